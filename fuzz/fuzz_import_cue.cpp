// Cue sheets and CD times over arbitrary text; the image's sector count comes from the first
// eight bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "import/redbook.hpp"
#include "harness.hpp"

namespace fuzz_import_cue {

RUV_FUZZ_ENTRY(data, size) {
  using namespace ruv::import;
  uint64_t sectors = 0;
  const size_t head = size < 8 ? size : 8;
  for (size_t i = 0; i < head; ++i) sectors = (sectors << 8) | data[i];
  const std::string_view text(reinterpret_cast<const char*>(data + head), size - head);
  auto tracks = parse_cue_sheet(text, sectors);
  if (tracks) {
    for (const CueTrack& t : tracks.value()) {
      if (!(t.start < t.end && t.end <= sectors)) __builtin_trap();
    }
  }
  (void)parse_msf(text);
  return 0;
}

}  // namespace fuzz_import_cue

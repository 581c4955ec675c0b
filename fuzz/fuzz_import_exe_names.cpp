// Name tables over arbitrary bytes: the first byte gives the arena-name count (0 to 20) and
// whether the level-name search sees the "Text Omitted" marker before the rest of the input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "import/exe_names.hpp"
#include "harness.hpp"

namespace fuzz_import_exe_names {

RUV_FUZZ_ENTRY(data, size) {
  using namespace ruv::import;
  if (size < 1) return 0;
  const uint32_t count = (data[0] >> 1) % 21;
  const std::span<const uint8_t> exe(data + 1, size - 1);
  (void)find_arena_names(exe, count);
  if (const auto le = read_le_fields(exe)) (void)find_le_object_data(exe, *le, kArenaObjectBase);
  if ((data[0] & 1) == 0) {
    (void)find_level_names(exe);
  } else {
    static const uint8_t kMarker[] = "Text Omitted";  // with its NUL
    std::vector<uint8_t> marked(kMarker, kMarker + sizeof kMarker);
    marked.insert(marked.end(), exe.begin(), exe.end());
    (void)find_level_names(marked);
  }
  return 0;
}

}  // namespace fuzz_import_exe_names

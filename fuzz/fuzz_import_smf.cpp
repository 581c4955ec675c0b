// Standard MIDI Files over arbitrary bytes: the reader, and the render length of whatever it reads.
#include <cstddef>
#include <cstdint>
#include <span>

#include "import/smf_reader.hpp"
#include "import/soundfont.hpp"
#include "harness.hpp"

namespace fuzz_import_smf {

RUV_FUZZ_ENTRY(data, size) {
  auto file = ruv::import::parse_smf(std::span(data, size));
  if (file) (void)ruv::import::gm_render_frames(*file, 44100);
  return 0;
}

}  // namespace fuzz_import_smf

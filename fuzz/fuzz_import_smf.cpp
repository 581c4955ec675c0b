// Standard MIDI Files over arbitrary bytes: the reader, and the render length of whatever it reads.
#include <cstddef>
#include <cstdint>
#include <span>

#include "import/smf_reader.hpp"
#include "import/soundfont.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto file = ruv::import::parse_smf(std::span(data, size));
  if (file) (void)ruv::import::gm_render_frames(*file, 44100);
  return 0;
}

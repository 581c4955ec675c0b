// The launcher's typeface, DejaVu Serif Bold 2.37, built into the program image from the system's
// copy of the font at build time (its licence: licenses/dejavu-fonts.txt).
#include <cstdint>
#include <span>

#include "app/screens/launcher_draw.hpp"

#ifndef RUV_LAUNCHER_FONT_FILE
#error "RUV_LAUNCHER_FONT_FILE names the font file to build in"
#endif

__asm__(
    ".pushsection .rodata.ruv_launcher_font,\"a\"\n"
    ".balign 16\n"
    ".globl ruv_launcher_font_begin\n"
    ".hidden ruv_launcher_font_begin\n"
    "ruv_launcher_font_begin:\n"
    ".incbin \"" RUV_LAUNCHER_FONT_FILE "\"\n"
    ".globl ruv_launcher_font_end\n"
    ".hidden ruv_launcher_font_end\n"
    "ruv_launcher_font_end:\n"
    ".popsection\n");

extern "C" const uint8_t ruv_launcher_font_begin[];
extern "C" const uint8_t ruv_launcher_font_end[];

namespace ruv::app {

std::span<const uint8_t> launcher_font_bytes() {
  return {ruv_launcher_font_begin, static_cast<size_t>(ruv_launcher_font_end - ruv_launcher_font_begin)};
}

}  // namespace ruv::app

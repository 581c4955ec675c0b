#pragma once
// FMV movie files made at test time, byte by byte, with nothing but the standard library, so that
// fuzz harnesses can build one without the rest of the test support.
#include <cstdint>
#include <optional>
#include <vector>

namespace ruv::test {

// An FMV file: the 12-byte header, then one picture frame per picture (each width x height
// bytes) holding a COPY chunk, the first also a COLOR_256 chunk of `palette` when given.
std::vector<uint8_t> fmv_movie(uint16_t width, uint16_t height, const std::vector<std::vector<uint8_t>>& pictures,
                               const std::optional<std::vector<uint8_t>>& palette = std::nullopt);

}  // namespace ruv::test

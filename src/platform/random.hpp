#pragma once
// Bytes from the system's random source, for secrets (keys a peer must not guess).
#include <cstdint>
#include <span>

#include "platform/result.hpp"

namespace ruv::platform {

// Fills `out` from the kernel's random source (getrandom), waiting for it to be seeded.
// Error: the system's text.
Status random_bytes(std::span<uint8_t> out);

}  // namespace ruv::platform

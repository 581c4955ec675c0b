#pragma once
// A scripted run of simulation sessions for the determinism check: free flight with both thrust
// models, and sessions over small hand-built worlds of both games, stepped from inputs drawn from
// a fixed generator, with model switches and pose conversions along the way.
#include <cstdint>

namespace ruv::test {

// FNV-1a 64 of the per-tick state bytes of every session of the script over `ticks` ticks.
uint64_t scripted_session_digest(int ticks);

}  // namespace ruv::test

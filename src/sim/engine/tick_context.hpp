#pragma once
// TickContext: the per-input scratch block that the world tick fills at its head and hands to the
// rule functions: the world's rule-options block, the frame counter, the conformance flag and the
// seat whose input is being processed (the context seat).
#include <array>
#include <cstdint>

namespace ruv::sim {

struct TickContext {
  std::array<uint8_t, 28> rule_options{};
  uint32_t frame = 0;
  uint8_t strict_retail = 0;  // a capture of the retail games is being replayed
  uint8_t seat = 0;
  // Bytes of the context seat's pose copy (flags A, B, C) and the status byte kept beside the tick
  // counter, read by the model 16 and 28 creatures. The tick's context block carries no pose copy,
  // so the tick leaves them 0.
  uint8_t pose_flag_a = 0;
  uint8_t pose_flag_b = 0;
  uint8_t pose_flag_c = 0;
  uint8_t status_flag = 0;
  bool operator==(const TickContext&) const = default;
};

}  // namespace ruv::sim

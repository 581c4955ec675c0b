#pragma once
// The HUD's queue of world messages (World::messages, oldest first, at most eight rows). A new
// message first removes the older rows it supersedes, then the oldest row when the queue is full;
// the application ages the queue by the whole ticks that pass between frames.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/engine/world.hpp"

namespace ruv::sim {

inline constexpr size_t kMaxWorldMessages = 8;

// Appends a row after dropping the rows it supersedes and, with eight or more left, the oldest.
void post_world_message(World& world, std::string text, uint16_t ticks, uint32_t colour, uint8_t kind,
                        bool from_seat, uint8_t seat);
// Removes every row that a new row (from_seat, seat, text, kind) supersedes: same sender (the seat
// compared only when the new row has one) and the same text, or the same kind other than 2.
void drop_duplicate_messages(std::vector<WorldMessage>& queue, bool from_seat, uint8_t seat, const std::string& text,
                             uint8_t kind);
// Ages every row by `elapsed` ticks (down to 0) and removes the rows that reach 0.
void decay_marker_counters(World& world, uint16_t elapsed);

}  // namespace ruv::sim

/*
 * Keeps messages in a vector in posting order, so the front is the oldest. Posting prunes before
 * it appends, and ageing removes rows wherever they stand.
 */
#include "sim/engine/messages.hpp"

#include <algorithm>
#include <utility>

namespace ruv::sim {

void drop_duplicate_messages(std::vector<WorldMessage>& queue, bool from_seat, uint8_t seat, const std::string& text,
                             uint8_t kind) {
  const uint8_t sender = from_seat ? 1 : 0;
  std::erase_if(queue, [&](const WorldMessage& row) {
    if (row.from_seat != sender) return false;
    if (from_seat && row.seat != seat) return false;
    // Rows of kind 2 give way only to the same text, so several different ones can stand together.
    return row.text == text || (row.kind == kind && kind != 2);
  });
}

void post_world_message(World& world, std::string text, uint16_t ticks, uint32_t colour, uint8_t kind,
                        bool from_seat, uint8_t seat) {
  // Runs before the text is moved away, and may free a row so that the oldest survives.
  drop_duplicate_messages(world.messages, from_seat, seat, text, kind);
  if (world.messages.size() >= kMaxWorldMessages) world.messages.erase(world.messages.begin());
  world.messages.push_back(WorldMessage{std::move(text), static_cast<uint8_t>(from_seat ? 1 : 0), seat, ticks, kind,
                                        colour & 0xFFFFFFu});
}

void decay_marker_counters(World& world, uint16_t elapsed) {
  // Compared first because unsigned subtraction would wrap: 3 less 5 must give 0.
  for (WorldMessage& row : world.messages) row.ticks = row.ticks < elapsed ? 0 : static_cast<uint16_t>(row.ticks - elapsed);
  std::erase_if(world.messages, [](const WorldMessage& row) { return row.ticks == 0; });
}

}  // namespace ruv::sim

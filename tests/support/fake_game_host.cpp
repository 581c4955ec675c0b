/*
 * Plays a game host whose settings and call log live in a HostRecord shared with the test. The
 * number of recorded steps drives the hash, snapshot, victory and failure. A successful start
 * resets that number, while unloading keeps the steps readable.
 */
#include "support/fake_game_host.hpp"

#include <stdexcept>

namespace ruv::test {

Status FakeHost::host_start_level(const HostStartRequest& request) {
  // A refused start leaves the record untouched, including any running level.
  if (r_->start_error) return make_error(*r_->start_error);
  r_->starts.push_back(request);
  r_->steps.clear();
  r_->lefts.clear();
  r_->running = true;
  return {};
}

uint64_t FakeHost::host_state_hash() {
  r_->hashes += 1;
  return r_->running ? 0x5eed0000u + r_->steps.size() : 0;
}

std::vector<uint8_t> FakeHost::host_snapshot() {
  if (!r_->running) return {};
  std::vector<uint8_t> bytes(r_->snapshot_bytes);
  // Adding 1 keeps the seed from being zero before the first step, where the xorshift would yield
  // only zeros.
  uint64_t x = 0x9e3779b97f4a7c15ull * (r_->steps.size() + 1);
  for (uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<uint8_t>(x);
  }
  r_->snapshots[r_->steps.size()] = bytes;
  return bytes;
}

void FakeHost::host_step(const std::vector<PortInput>& inputs, const std::vector<uint8_t>& left) {
  if (!r_->running) return;
  // Throwing comes before recording, so with throw_after = 2 the third step fails, and so does
  // every retry.
  if (r_->throw_after && r_->steps.size() >= *r_->throw_after)
    throw std::runtime_error("the host broke at step " + std::to_string(r_->steps.size()));
  r_->steps.push_back(inputs);
  r_->lefts.push_back(left);
}

std::optional<std::string> FakeHost::host_victory_message() {
  if (r_->running && r_->victory_after && r_->steps.size() >= *r_->victory_after) return r_->victory_text;
  return std::nullopt;
}

void FakeHost::host_unload() {
  r_->unloads += 1;
  r_->running = false;
}

uint8_t FakeHost::host_level_seats(const std::string& level) {
  auto at = r_->seat_masks.find(level);
  return at == r_->seat_masks.end() ? 0xFF : at->second;
}

PortInput input_for(size_t seat, uint64_t tick) {
  PortInput input;
  input.stick_x = static_cast<int16_t>(seat + 1);
  input.stick_y = static_cast<int16_t>(tick % 30000);
  return input;
}

}  // namespace ruv::test

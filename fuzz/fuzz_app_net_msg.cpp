// Netplay bodies and frames from a peer: arbitrary bytes read as one message body and as a stream
// of frames. Every message that reads must write back to a text that reads as the same message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/net/conn.hpp"
#include "app/net/message.hpp"
#include "harness.hpp"

namespace fuzz_app_net_msg {

namespace {

void check_round_trip(std::string_view body) {
  auto message = ruv::app::net::decode_msg(body);
  if (!message.ok()) return;
  const std::string text = ruv::app::net::msg_json(*message);
  auto again = ruv::app::net::decode_msg(text);
  if (!again.ok() || !(*again == *message) || ruv::app::net::msg_json(*again) != text) std::abort();
  (void)ruv::app::net::debug_text(*message);
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  check_round_trip(std::string_view(reinterpret_cast<const char*>(data), size));
  size_t at = 0;
  const ruv::app::net::ReadSome read = [&](char* out, size_t want) -> ruv::Result<size_t> {
    // Short reads, as a socket gives them.
    const size_t n = std::min({want, size - at, size_t{7} + at % 13});
    std::memcpy(out, data + at, n);
    at += n;
    return n;
  };
  for (int frames = 0; frames < 64; ++frames) {
    auto body = ruv::app::net::read_frame_body(read, ruv::app::net::kServerFrameLimit);
    if (!body.ok()) break;
    check_round_trip(*body);
  }
  return 0;
}

}  // namespace fuzz_app_net_msg

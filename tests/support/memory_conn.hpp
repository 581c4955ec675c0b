#pragma once
// Netplay connections without a network: the owner's NetConn writes into one end of a local
// socket pair and its channel is filled by the test, so that a test or a fuzz harness decides
// exactly what the owner's next poll finds and reads back every frame the owner wrote.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/net/conn.hpp"
#include "app/net/message.hpp"

namespace ruv::test {

struct MemoryPeer {
  int fd = -1;  // the peer's end of the pair
  std::shared_ptr<app::net::MsgChannel> to_owner;
  std::string unread;  // bytes of a frame not yet complete

  MemoryPeer() = default;
  MemoryPeer(MemoryPeer&& other) noexcept;
  MemoryPeer& operator=(MemoryPeer&& other) noexcept;
  MemoryPeer(const MemoryPeer&) = delete;
  MemoryPeer& operator=(const MemoryPeer&) = delete;
  ~MemoryPeer();
};

// A connection labelled `label` and its peer. Writes to the connection fail once the peer is
// closed.
std::pair<app::net::NetConn, MemoryPeer> memory_conn(std::string label);

// The owner's next polls find the message.
void peer_send(MemoryPeer& peer, app::net::Msg message);
// The owner's next poll finds the reader ended with `why`.
void peer_end(MemoryPeer& peer, std::string why);
// Closes the peer's end: the owner's writes fail from then on.
void peer_close(MemoryPeer& peer);
// A snapshot message's data as the server sends it: the bytes as one zstd stream, in Base64.
std::string snapshot_data(std::span<const uint8_t> bytes);

// A loopback port that refuses every connection for as long as this lives: a socket bound to
// 127.0.0.1 on a free port that never listens, so no other process can take the port meanwhile
// (a listener closed again leaves its port to whichever test binds next).
struct RefusingPort {
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int fd = -1;
  uint16_t port = 0;
};

// Every whole frame the owner has written since the last call, decoded (a frame that does not
// decode reads as a Notice "undecodable frame: {the decoder's text}").
std::vector<app::net::Msg> peer_read(MemoryPeer& peer);

}  // namespace ruv::test

/*
 * Stands in for the far end of a netplay connection. Traffic takes two separate paths: messages
 * for the owner go straight into its channel as objects, while what the owner writes crosses a
 * real socket pair as bytes, which peer_read cuts into frames and decodes. The peer owns its
 * descriptor and shares the channel with the connection.
 */
#include "support/memory_conn.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "formats/oblr.hpp"
#include "formats/zstd_bytes.hpp"

namespace ruv::test {

using app::net::Msg;

MemoryPeer::MemoryPeer(MemoryPeer&& other) noexcept
    : fd(other.fd), to_owner(std::move(other.to_owner)), unread(std::move(other.unread)) {
  // Ownership moves with the descriptor; without this both destructors would close the same
  // number.
  other.fd = -1;
}

MemoryPeer& MemoryPeer::operator=(MemoryPeer&& other) noexcept {
  // Moving onto itself would close the descriptor and then lose it.
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = other.fd;
    other.fd = -1;
    to_owner = std::move(other.to_owner);
    unread = std::move(other.unread);
  }
  return *this;
}

MemoryPeer::~MemoryPeer() {
  if (fd >= 0) ::close(fd);
}

std::pair<app::net::NetConn, MemoryPeer> memory_conn(std::string label) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  // 4 MiB each way lets the owner write many frames before the test reads any. The results are
  // ignored because the system may grant less.
  const int big = 4 << 20;
  (void)::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  (void)::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  (void)::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  app::net::NetConn conn;
  conn.rx = std::make_shared<app::net::MsgChannel>();
  conn.label = std::move(label);
  conn.opened = std::chrono::steady_clock::now();
  // From here the stream holds this end. The send timeout keeps a write into a full buffer from
  // blocking the test for good.
  conn.socket = platform::TcpStream(fds[0]);
  (void)conn.socket.set_send_timeout(std::chrono::milliseconds(200));
  MemoryPeer peer;
  peer.fd = fds[1];
  peer.to_owner = conn.rx;
  return {std::move(conn), std::move(peer)};
}

void peer_send(MemoryPeer& peer, Msg message) { peer.to_owner->send(std::move(message), 0); }

void peer_end(MemoryPeer& peer, std::string why) { peer.to_owner->send(Error{std::move(why)}, 0, true); }

void peer_close(MemoryPeer& peer) {
  if (peer.fd >= 0) ::close(peer.fd);
  // Marks the end as closed, so the destructor does not close it again and peer_read returns
  // nothing.
  peer.fd = -1;
}

std::vector<Msg> peer_read(MemoryPeer& peer) {
  std::vector<Msg> out;
  if (peer.fd < 0) return out;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(peer.fd, chunk, sizeof chunk);
    // The descriptor is non-blocking, so this ends the loop when no bytes are waiting as well as
    // when the owner has closed.
    if (n <= 0) break;
    peer.unread.append(chunk, static_cast<size_t>(n));
  }
  size_t at = 0;
  while (peer.unread.size() - at >= 4) {
    const auto* p = reinterpret_cast<const unsigned char*>(peer.unread.data() + at);
    // A frame is a four-byte little-endian length and then that many bytes: 05 00 00 00 announces
    // 5, and the next frame starts 9 bytes on. The top byte is widened first because shifting it
    // as an int could reach the sign bit.
    const size_t length = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<size_t>(p[3]) << 24);
    if (peer.unread.size() - at - 4 < length) break;
    auto message = app::net::decode_msg(std::string_view(peer.unread).substr(at + 4, length));
    out.push_back(message ? std::move(*message) : Msg(app::net::msg::Notice{"undecodable frame: " + message.error().message}));
    at += 4 + length;
  }
  // Drops only the whole frames; the start of an incomplete one waits for the next call.
  peer.unread.erase(0, at);
  return out;
}

std::string snapshot_data(std::span<const uint8_t> bytes) {
  return formats::encode_base64(formats::zstd_compress_bytes(bytes));
}

RefusingPort::RefusingPort() {
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) std::abort();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address still has port 0, so bind picks a free port and getsockname reads back which one.
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    std::abort();
  port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() { ::close(fd); }

}  // namespace ruv::test

#pragma once
// TCP sockets for netplay: socket addresses and their text, connected streams (blocking reads,
// whole-buffer writes that never raise SIGPIPE, an optional send timeout, shutdown, a second
// handle for a reader thread) and listeners (bind, accept, non-blocking mode), plus the start
// of a named thread. Errors carry the system's text.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/result.hpp"

namespace ruv::platform {

// An IPv4 or IPv6 socket address. For IPv4 the first four bytes of `ip` hold the address.
struct SocketAddress {
  bool v6 = false;
  std::array<uint8_t, 16> ip{};
  uint16_t port = 0;
  uint32_t flowinfo = 0;  // IPv6 only
  uint32_t scope_id = 0;  // IPv6 only

  static SocketAddress v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);
  static SocketAddress v6_loopback(uint16_t port);
  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// 0.0.0.0 or ::.
bool is_unspecified(const SocketAddress& address);

// "a.b.c.d:port", or "[v6]:port" ("[v6%scope]:port" with a scope id).
std::string to_string(const SocketAddress& address);

// The text of a send that made no progress within the stream's send timeout.
inline constexpr std::string_view kWriteTimedOut = "timed out: the peer took nothing for the whole send timeout";
// The texts of a stream that ended inside a read, and of a write that took no byte.
inline constexpr std::string_view kUnexpectedEof = "failed to fill whole buffer";
inline constexpr std::string_view kWriteZero = "failed to write whole buffer";

// A socket handle, closed when destroyed.
class SocketHandle {
 public:
  SocketHandle() = default;
  explicit SocketHandle(int fd) : fd_(fd) {}
  SocketHandle(SocketHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  SocketHandle& operator=(SocketHandle&& other) noexcept;
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;
  ~SocketHandle();

  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// One connected TCP stream.
class TcpStream {
 public:
  TcpStream() = default;
  explicit TcpStream(int fd) : fd_(fd) {}

  // Connects to "host:port" (a name, an IPv4 address or a bracketed IPv6 address), trying
  // every address the host resolves to in turn; the error of the last attempt counts.
  static Result<TcpStream> connect(std::string_view address);

  bool valid() const { return fd_.get() >= 0; }
  int fd() const { return fd_.get(); }

  // A second handle of the same stream.
  Result<TcpStream> try_clone() const;

  // Up to `size` bytes; 0 at the end of the stream. Interrupted reads are resumed.
  Result<size_t> read_some(char* data, size_t size);
  // The whole buffer, as one series of sends. Interrupted sends are resumed; a send that takes
  // nothing fails with kWriteZero, one that times out with kWriteTimedOut.
  Status write_all(const char* data, size_t size);

  // Shuts both directions down; failures are ignored.
  void shutdown();

  Status set_nodelay(bool on);
  Status set_nonblocking(bool on);
  // A send that makes no progress for this long fails (zero: no limit).
  Status set_send_timeout(std::chrono::milliseconds timeout);

  Result<SocketAddress> peer_address() const;
  Result<SocketAddress> local_address() const;

 private:
  SocketHandle fd_;
};

// One accepted connection.
struct Accepted {
  TcpStream stream;
  SocketAddress peer;
};

class TcpListener {
 public:
  TcpListener() = default;
  explicit TcpListener(int fd) : fd_(fd) {}

  // Binds "host:port" and listens, trying every address the host resolves to in turn.
  static Result<TcpListener> bind(std::string_view address);

  bool valid() const { return fd_.get() >= 0; }
  Result<SocketAddress> local_address() const;
  Status set_nonblocking(bool on);
  // The next connection; none when a non-blocking listener has nothing waiting.
  Result<std::optional<Accepted>> accept();

 private:
  SocketHandle fd_;
};

// Starts a thread whose system name is `name` (at most 15 bytes are kept). Error: the
// system's text when no thread can be started.
Result<std::thread> start_named_thread(std::string_view name, std::function<void()> body);

}  // namespace ruv::platform

/*
 * Turns "host:port" text into connected or listening sockets and wraps the calls made on them.
 * connect and bind share first_socket, which resolves the text, opens a socket for each address in
 * turn and runs the caller's setup step until one succeeds. The descriptor then moves into a
 * SocketHandle, which closes it exactly once. Failures travel through errno: a setup step must
 * leave its cause there, because first_socket reads it afterwards. Streams and listeners keep no
 * state besides their descriptor.
 */
#include "platform/tcp.hpp"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

namespace ruv::platform {

namespace {

Error system_error(int code) { return Error{std::strerror(code)}; }
// Must run before any other call that could overwrite errno, closing a socket included.
Error last_error() { return system_error(errno); }

// Port and flow info are converted to host byte order, while the address bytes stay in network
// order, the order inet_ntop expects. Any family other than AF_INET6 is read as IPv4.
SocketAddress from_sockaddr(const sockaddr_storage& storage) {
  SocketAddress out;
  if (storage.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
    out.v6 = true;
    std::memcpy(out.ip.data(), &in6.sin6_addr, 16);
    out.port = ntohs(in6.sin6_port);
    out.flowinfo = ntohl(in6.sin6_flowinfo);
    out.scope_id = in6.sin6_scope_id;
  } else {
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(storage);
    std::memcpy(out.ip.data(), &in4.sin_addr, 4);
    out.port = ntohs(in4.sin_port);
  }
  return out;
}

// "host:port" split at the last colon, brackets around an IPv6 host removed.
Result<std::pair<std::string, std::string>> split_host_port(std::string_view address) {
  // The last colon is taken because an IPv6 host has colons of its own: "[::1]:7000" gives host
  // "::1" and port "7000".
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return make_error("invalid socket address");
  std::string_view host = address.substr(0, colon);
  const std::string_view port = address.substr(colon + 1);
  // Length and digits are tested before std::stoul runs, so it can neither throw nor overflow.
  // Five digits can still be too many: "65535" passes, "65536" is refused.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos ||
      std::stoul(std::string(port)) > 65535) {
    return make_error("invalid port value");
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::pair<std::string, std::string>{std::string(host), std::string(port)};
}

// Lets unique_ptr release the whole list from getaddrinfo; the nodes must not be used after their
// owner is gone.
struct AddrInfoFree {
  void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};

Result<std::unique_ptr<addrinfo, AddrInfoFree>> resolve(std::string_view address, bool passive) {
  auto parts = split_host_port(address);
  if (!parts) return parts.error();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is already known to be digits, so no service name lookup is needed. AI_PASSIVE is for
  // addresses that will be bound.
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(parts->first.c_str(), parts->second.c_str(), &hints, &found);
  if (rc != 0) {
    // getaddrinfo has its own error codes; only EAI_SYSTEM says that the cause is in errno.
    return make_error(std::string("failed to lookup address information: ") +
                      (rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc)));
  }
  if (found == nullptr) return make_error("could not resolve to any addresses");
  return std::unique_ptr<addrinfo, AddrInfoFree>(found);
}

Status set_flag(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return last_error();
  // Only the O_NONBLOCK bit changes and the other status flags are written back as read. The
  // second fcntl is skipped when the mode is already right.
  const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) < 0) return last_error();
  return {};
}

Result<SocketAddress> name_of(int fd, bool peer) {
  sockaddr_storage storage{};
  socklen_t len = sizeof storage;
  const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &len)
                      : ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &len);
  if (rc != 0) return last_error();
  return from_sockaddr(storage);
}

// The first socket of the addresses `address` resolves to on which `setup` succeeds; the error
// of the last attempt when there is none.
template <class Setup>
Result<SocketHandle> first_socket(std::string_view address, bool passive, Setup setup) {
  auto found = resolve(address, passive);
  if (!found) return found.error();
  Error last{"could not resolve to any addresses"};
  for (addrinfo* at = found->get(); at != nullptr; at = at->ai_next) {
    SocketHandle socket(::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol));
    // errno is read here while the failed socket is still open; its handle closes it on the way to
    // the next address. A failed socket() call skips setup, so its own error is the one kept.
    if (socket.get() < 0 || !setup(socket.get(), *at)) {
      last = last_error();
      continue;
    }
    return socket;
  }
  return last;
}

}  // namespace

SocketAddress SocketAddress::v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
  SocketAddress out;
  out.ip[0] = a;
  out.ip[1] = b;
  out.ip[2] = c;
  out.ip[3] = d;
  out.port = port;
  return out;
}

SocketAddress SocketAddress::v6_loopback(uint16_t port) {
  SocketAddress out;
  out.v6 = true;
  out.ip[15] = 1;
  out.port = port;
  return out;
}

// Only the bytes in use are looked at: four for IPv4, sixteen for IPv6. The port plays no part.
bool is_unspecified(const SocketAddress& address) {
  const size_t n = address.v6 ? 16 : 4;
  for (size_t k = 0; k < n; ++k) {
    if (address.ip[k] != 0) return false;
  }
  return true;
}

std::string to_string(const SocketAddress& address) {
  // INET6_ADDRSTRLEN is enough for either family, with the terminating null. The scope id is added
  // separately because inet_ntop knows only the address bytes.
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.ip.data(), text, sizeof text);
  std::string out;
  if (address.v6) {
    out = "[";
    out += text;
    if (address.scope_id != 0) out += "%" + std::to_string(address.scope_id);
    out += "]";
  } else {
    out = text;
  }
  return out + ":" + std::to_string(address.port);
}

// --- Handles and streams ---------------------------------------------------------------------

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
  // Without this test, moving a handle onto itself would close its descriptor and lose it.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

SocketHandle::~SocketHandle() {
  if (fd_ >= 0) ::close(fd_);
}

Result<TcpStream> TcpStream::connect(std::string_view address) {
  auto socket = first_socket(address, false, [](int fd, const addrinfo& at) {
    if (::connect(fd, at.ai_addr, at.ai_addrlen) == 0) return true;
    if (errno != EINTR) return false;
    // An interrupted connect goes on in the background: calling it again would fail with
    // EALREADY. Wait until it ends and take its outcome.
    pollfd wait{fd, POLLOUT, 0};
    int rc = 0;
    do {
      rc = ::poll(&wait, 1, -1);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return false;
    // Writability only says that the attempt has ended. SO_ERROR tells how, and the result is put
    // in errno so that first_socket reports it as if connect had returned it.
    int outcome = 0;
    socklen_t len = sizeof outcome;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &outcome, &len) != 0) return false;
    errno = outcome;
    return outcome == 0;
  });
  if (!socket) return socket.error();
  TcpStream stream;
  stream.fd_ = std::move(*socket);
  return stream;
}

Result<TcpStream> TcpStream::try_clone() const {
  // Both descriptors refer to one socket, so the non-blocking mode, the options and a shutdown act
  // on both. The connection is released only when the last of them is closed.
  const int fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return last_error();
  return TcpStream(fd);
}

Result<size_t> TcpStream::read_some(char* data, size_t size) {
  for (;;) {
    const ssize_t n = ::recv(fd_.get(), data, size, 0);
    // Zero is the peer's orderly end of stream and is returned as a success, not as an error.
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return last_error();
  }
}

Status TcpStream::write_all(const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed connection fail with EPIPE instead of raising SIGPIPE, whose
    // default action ends the process.
    const ssize_t n = ::send(fd_.get(), data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // An expired SO_SNDTIMEO shows up as EAGAIN. Bytes taken by earlier sends stay sent, and the
      // caller is not told how many, so the buffer cannot simply be sent again after an error.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return make_error(std::string(kWriteTimedOut));
      return last_error();
    }
    if (n == 0) return make_error(std::string(kWriteZero));
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

void TcpStream::shutdown() {
  // The descriptor stays open, so its number cannot be reused while a thread is still reading from
  // a clone; that thread's blocked recv wakes up and sees the end of the stream.
  if (valid()) ::shutdown(fd_.get(), SHUT_RDWR);
}

Status TcpStream::set_nodelay(bool on) {
  const int value = on ? 1 : 0;
  if (::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0) return last_error();
  return {};
}

Status TcpStream::set_nonblocking(bool on) { return set_flag(fd_.get(), on); }

Status TcpStream::set_send_timeout(std::chrono::milliseconds timeout) {
  timeval tv{};
  // Whole seconds and the remainder in microseconds: 2500 ms becomes 2 s and 500000 us.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return last_error();
  return {};
}

Result<SocketAddress> TcpStream::peer_address() const { return name_of(fd_.get(), true); }
Result<SocketAddress> TcpStream::local_address() const { return name_of(fd_.get(), false); }

// --- Listeners ------------------------------------------------------------------------------

Result<TcpListener> TcpListener::bind(std::string_view address) {
  auto socket = first_socket(address, true, [](int fd, const addrinfo& at) {
    // Lets the port be bound again while connections of an earlier listener linger in TIME_WAIT.
    // It has to be set before bind to have an effect.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    return ::bind(fd, at.ai_addr, at.ai_addrlen) == 0 && ::listen(fd, 128) == 0;
  });
  if (!socket) return socket.error();
  TcpListener listener;
  listener.fd_ = std::move(*socket);
  return listener;
}

Result<SocketAddress> TcpListener::local_address() const { return name_of(fd_.get(), false); }

Status TcpListener::set_nonblocking(bool on) { return set_flag(fd_.get(), on); }

Result<std::optional<Accepted>> TcpListener::accept() {
  for (;;) {
    sockaddr_storage storage{};
    socklen_t len = sizeof storage;
    // On Linux the accepted socket does not inherit O_NONBLOCK, so a stream from a non-blocking
    // listener starts out blocking. Close-on-exec has to be asked for again too.
    const int fd = ::accept4(fd_.get(), reinterpret_cast<sockaddr*>(&storage), &len, SOCK_CLOEXEC);
    if (fd >= 0) return std::optional<Accepted>(Accepted{TcpStream(fd), from_sockaddr(storage)});
    if (errno == EINTR) continue;
    // Nothing waiting is a success holding an empty optional, so callers must test both the Result
    // and the optional.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<Accepted>();
    return last_error();
  }
}

// --- Threads --------------------------------------------------------------------------------

Result<std::thread> start_named_thread(std::string_view name, std::function<void()> body) {
  // Linux allows 16 bytes with the terminating null; a longer name would be refused whole, not
  // shortened.
  std::string short_name(name.substr(0, 15));
  try {
    // Name and body move into the thread's own closure, so neither depends on the caller's
    // arguments once this returns.
    return std::thread([short_name = std::move(short_name), body = std::move(body)] {
      ::pthread_setname_np(::pthread_self(), short_name.c_str());
      body();
    });
  } catch (const std::system_error& e) {
    return system_error(e.code().value());
  }
}

}  // namespace ruv::platform

#pragma once
// Netplay connections: frames (a 32-bit little-endian body length, then one message as JSON
// text), a reader thread per connection that hands decoded messages to the owner through a
// bounded channel polled without blocking, the goodbye sent when a connection closes, the build
// identifier peers compare in hello, the loopback address of a locally hosted server, and the
// context put before a netplay error's cause.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "app/net/message.hpp"
#include "platform/result.hpp"
#include "platform/tcp.hpp"

namespace ruv::app::net {

// The largest body a reader accepts: a client (snapshots need the room), and the server (no
// kind a client sends comes near it).
inline constexpr uint32_t kClientFrameLimit = 16 * 1024 * 1024;
inline constexpr uint32_t kServerFrameLimit = 64 * 1024;

// What one connection's channel holds at most before its reader waits (TCP then pushes back on
// the peer): messages, and their weight (body bytes plus the JSON value nodes they built).
inline constexpr size_t kChannelMessages = 1024;
inline constexpr size_t kChannelBytes = 32 * 1024 * 1024;

// A write that makes no progress for this long fails.
inline constexpr std::chrono::milliseconds kSendTimeout{5000};

// The reason a connection destroyed without one gives its peer.
inline constexpr std::string_view kByeLeft = "left";
// What a poll reports once the reader has ended and its error was taken.
inline constexpr std::string_view kConnectionLost = "connection lost";

// The source of a frame's bytes: up to `size` bytes into `data`, 0 at the end of the stream.
using ReadSome = std::function<Result<size_t>(char* data, size_t size)>;

// Reads one frame's body: the length, refused with "{L}-byte frame" when above `limit` before
// any body byte is read, then the body, whose buffer grows only as bytes arrive. A stream that
// ends inside the frame fails with "failed to fill whole buffer".
Result<std::string> read_frame_body(const ReadSome& read, uint32_t limit);
// read_frame_body, then decode_msg.
Result<Msg> read_frame(const ReadSome& read, uint32_t limit);
// The frame's bytes: the length, then the message's JSON text.
std::string frame_bytes(const Msg& message);

// The connection's channel: the reader thread sends, the owner takes without waiting. Bounded
// in messages (kChannelMessages) and weight (kChannelBytes; one item heavier than that still
// passes an empty channel); a full channel makes the sender wait until the owner takes
// something or goes away. Order is kept.
class MsgChannel {
 public:
  using Item = std::variant<Msg, Error>;

  // Waits while the channel is full; false when the receiver has gone (the item is dropped).
  // The last item (the reader's error) also closes the sending side.
  bool send(Item item, size_t weight, bool last = false);
  // The next item, or none when the channel is empty; `ended` tells whether the sender is gone.
  std::optional<Item> try_take(bool& ended);
  void close_sender();
  // Drops what is queued and wakes a waiting sender.
  void close_receiver();
  size_t size();

 private:
  struct Entry {
    Item item;
    size_t weight;
  };
  std::mutex mutex_;
  std::condition_variable space_;
  std::deque<Entry> items_;
  size_t weight_ = 0;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

struct NetLimits {
  uint32_t frame_limit = kClientFrameLimit;
  std::chrono::milliseconds send_timeout = kSendTimeout;
};

// One connection as its owner holds it. Destroying it says goodbye ("left") unless a bye was
// sent or received, shuts the stream down, and waits for its reader thread to end.
struct NetConn {
  std::shared_ptr<MsgChannel> rx;  // the reader's messages, then its error
  std::string label;               // names the peer
  std::chrono::steady_clock::time_point opened;
  platform::TcpStream socket;  // written by the owner only
  bool open = true;            // no bye sent or received yet
  bool broken = false;         // a write failed: the stream may hold part of a frame
  std::thread reader;

  NetConn() = default;
  NetConn(NetConn&& other) noexcept = default;
  NetConn& operator=(NetConn&& other) noexcept;
  NetConn(const NetConn&) = delete;
  NetConn& operator=(const NetConn&) = delete;
  ~NetConn();
};

// Takes a connected stream: switches no-delay on (a failure is ignored), sets the send timeout
// and starts the reader thread "net-rx" on a second handle. When the handle cannot be
// duplicated or the thread cannot start, the connection's first poll reports why.
NetConn spawn_net_reader(platform::TcpStream stream, std::string label, NetLimits limits);

// Writes one frame. After a failed write every later one fails at once with
// "an earlier write broke the stream".
Status write_frame(NetConn& conn, const Msg& message);

enum class RecvKind : uint8_t { message, empty, closed };
struct RecvOutcome {
  RecvKind kind = RecvKind::empty;
  Msg message;       // kind message
  std::string text;  // kind closed: the reader's error, then "connection lost"
};
// Never blocks.
RecvOutcome net_try_recv(NetConn& conn);

// Sends bye with `why` once (a failed write is ignored) and shuts the stream down.
void net_send_bye(NetConn& conn, std::string_view why);
// What destroying the connection does; the connection is then empty.
void drop_net_conn(NetConn& conn);

// "0.1.0+" and the 16 hex digits of the FNV-1a hash of the running executable's bytes (of the
// offset basis when the file cannot be read); build_id_of hashes the given file.
std::string build_id();
std::string build_id_of(const std::filesystem::path& executable);

// The address a client on this machine uses for a server bound to `bound`: 0.0.0.0 becomes
// 127.0.0.1 and :: becomes ::1, the port stays; as "ip:port" ("[ip]:port" for IPv6).
std::string local_server_address(const platform::SocketAddress& bound);

// "{context}: {cause}" with the cause's own leading "net: " dropped: the one "net: " of the line
// goes before the context, put there by whoever prints it.
std::string net_context(std::string_view context, std::string_view cause);

}  // namespace ruv::app::net

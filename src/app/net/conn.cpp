/*
 * Carries messages between an owner thread and a TCP peer. Incoming bytes go from the reader
 * thread's frame reads through decoding into a bounded channel, which the owner empties by
 * polling; outgoing messages are framed and written directly by the owner. The two threads share
 * only the channel, guarded by its mutex, and the connection underneath their separate stream
 * handles. Closing depends on order: the stream is shut down and the receiving side closed before
 * the reader is joined. The remaining functions build the executable's identifier, a local address
 * and error text.
 */
#include "app/net/conn.hpp"

#include <cstdio>
#include <vector>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "sim/fnv1a.hpp"

namespace ruv::app::net {

// The weight limit is waived for an empty queue, since an item heavier than the whole limit would
// otherwise wait for ever. With 20 MiB queued, a 13 MiB item waits, because 33 exceeds 32. An
// error of weight 0 still needs a free message slot.
bool MsgChannel::send(Item item, size_t weight, bool last) {
  std::unique_lock lock(mutex_);
  space_.wait(lock, [&] {
    return receiver_gone_ ||
           (items_.size() < kChannelMessages && (items_.empty() || weight_ + weight <= kChannelBytes));
  });
  if (receiver_gone_) return false;
  items_.push_back(Entry{std::move(item), weight});
  weight_ += weight;
  // Set under the same lock as the push, so the owner cannot see the sender gone while its last
  // item is still missing from the queue.
  sender_gone_ = sender_gone_ || last;
  return true;
}

// The flag and the queue are read under one lock, so an empty result with `ended` set means that
// nothing more will come. `ended` can also be true beside a returned item, while earlier items are
// still being drained.
std::optional<MsgChannel::Item> MsgChannel::try_take(bool& ended) {
  std::lock_guard lock(mutex_);
  ended = sender_gone_;
  if (items_.empty()) return std::nullopt;
  Entry entry = std::move(items_.front());
  items_.pop_front();
  weight_ -= entry.weight;
  space_.notify_one();
  return std::move(entry.item);
}

// Nobody is notified, because the owner polls and only senders wait on the condition variable.
void MsgChannel::close_sender() {
  std::lock_guard lock(mutex_);
  sender_gone_ = true;
}

void MsgChannel::close_receiver() {
  std::lock_guard lock(mutex_);
  receiver_gone_ = true;
  items_.clear();
  weight_ = 0;
  space_.notify_all();
}

size_t MsgChannel::size() {
  std::lock_guard lock(mutex_);
  return items_.size();
}

namespace {

// Fills the whole buffer from the stream; an end before it is full fails.
Status read_exact(const ReadSome& read, char* data, size_t size) {
  // A read may deliver fewer bytes than asked for, so a 4-byte header can arrive as 1 byte and
  // then 3.
  while (size > 0) {
    auto n = read(data, size);
    if (!n) return n.error();
    if (*n == 0) return make_error(std::string(platform::kUnexpectedEof));
    data += *n;
    size -= *n;
  }
  return {};
}

// What a body may take of memory ahead of the bytes that arrived for it.
constexpr size_t kBodyChunk = 64 * 1024;

// Runs until a read or decode fails or the owner goes away. One undecodable message ends the
// reader for good, and its error is queued behind the messages already decoded, so the owner sees
// those first.
void reader_loop(platform::TcpStream& stream, MsgChannel& channel, uint32_t limit) {
  const ReadSome read = [&stream](char* data, size_t size) { return stream.read_some(data, size); };
  for (;;) {
    auto body = read_frame_body(read, limit);
    if (!body) {
      channel.send(body.error(), 0, true);
      return;
    }
    auto message = decode_msg(*body);
    if (!message) {
      channel.send(message.error(), 0, true);
      return;
    }
    // Measured before the message is moved away. The nodes are counted because short JSON text can
    // build values that take far more memory than the text itself.
    const size_t weight = body->size() + msg_json_nodes(*message) * sizeof(formats::JsonValue);
    if (!channel.send(std::move(*message), weight)) return;
  }
}

// A connection whose reader could not be set up: its first poll reports why.
void fail_reader(MsgChannel& channel, std::string why) { channel.send(Error{std::move(why)}, 0, true); }

}  // namespace

Result<std::string> read_frame_body(const ReadSome& read, uint32_t limit) {
  unsigned char header[4];
  if (auto got = read_exact(read, reinterpret_cast<char*>(header), 4); !got) return got.error();
  // The lowest byte comes first: header bytes 00 01 00 00 give a length of 256.
  const uint32_t length = static_cast<uint32_t>(header[0]) | (static_cast<uint32_t>(header[1]) << 8) |
                          (static_cast<uint32_t>(header[2]) << 16) | (static_cast<uint32_t>(header[3]) << 24);
  if (length > limit) return make_error(std::to_string(length) + "-byte frame");
  std::string body;
  size_t got = 0;
  while (got < length) {
    // Memory grows by at most 64 KiB ahead of the data, whatever length the header claims. With
    // full reads, a 150000-byte body is taken as 65536, 65536 and 18928 bytes. After a short read
    // the next pass continues from `got`, so no gap is left.
    const size_t want = std::min<size_t>(length - got, kBodyChunk);
    body.resize(got + want);
    auto n = read(body.data() + got, want);
    if (!n) return n.error();
    if (*n == 0) return make_error(std::string(platform::kUnexpectedEof));
    got += *n;
  }
  body.resize(length);
  return body;
}

Result<Msg> read_frame(const ReadSome& read, uint32_t limit) {
  auto body = read_frame_body(read, limit);
  if (!body) return body.error();
  return decode_msg(*body);
}

std::string frame_bytes(const Msg& message) {
  formats::JsonWriter w;
  write_msg(w, message);
  const std::string& json = w.text();
  const uint32_t length = static_cast<uint32_t>(json.size());
  std::string frame;
  frame.reserve(4 + json.size());
  // A length of 300 is written as the bytes 2C 01 00 00, the order read_frame_body expects.
  for (int k = 0; k < 4; ++k) frame.push_back(static_cast<char>((length >> (8 * k)) & 0xFF));
  frame += json;
  return frame;
}

NetConn& NetConn::operator=(NetConn&& other) noexcept {
  if (this != &other) {
    // The connection being replaced must be closed first: assigning over a std::thread that is
    // still joinable terminates the program.
    drop_net_conn(*this);
    rx = std::move(other.rx);
    label = std::move(other.label);
    opened = other.opened;
    socket = std::move(other.socket);
    open = other.open;
    broken = other.broken;
    reader = std::move(other.reader);
  }
  return *this;
}

NetConn::~NetConn() { drop_net_conn(*this); }

NetConn spawn_net_reader(platform::TcpStream stream, std::string label, NetLimits limits) {
  NetConn conn;
  conn.rx = std::make_shared<MsgChannel>();
  conn.label = std::move(label);
  conn.opened = std::chrono::steady_clock::now();
  (void)stream.set_nodelay(true);
  (void)stream.set_send_timeout(limits.send_timeout);
  auto second = stream.try_clone();
  // The socket is stored before the early returns below, so a connection without a reader can
  // still say goodbye when it is dropped.
  conn.socket = std::move(stream);
  if (!second) {
    fail_reader(*conn.rx, "cannot duplicate the connection's handle: " + second.error().message);
    return conn;
  }
  auto handle = std::make_shared<platform::TcpStream>(std::move(*second));
  // The thread captures the shared stream handle and channel, not the NetConn, so the NetConn may
  // be moved while the reader runs.
  auto started = platform::start_named_thread("net-rx", [handle, channel = conn.rx, limit = limits.frame_limit] {
    reader_loop(*handle, *channel, limit);
    channel->close_sender();
  });
  if (!started) {
    fail_reader(*conn.rx, "cannot start the connection's reader: " + started.error().message);
    return conn;
  }
  conn.reader = std::move(*started);
  return conn;
}

Status write_frame(NetConn& conn, const Msg& message) {
  if (conn.broken) return make_error("an earlier write broke the stream");
  const std::string frame = frame_bytes(message);
  // frame_bytes cuts the length to 32 bits, so a larger body would carry a wrong header. Refusing
  // it here writes nothing, and the stream stays usable for later messages.
  if (frame.size() - 4 > UINT32_MAX) return make_error("a message of " + std::to_string(frame.size() - 4) + " bytes");
  auto written = conn.socket.write_all(frame.data(), frame.size());
  if (!written) conn.broken = true;
  return written;
}

// A reader's error is reported once with its own text; later polls find the channel empty and
// ended and report the lost connection. A received bye comes out as an ordinary message, and
// `open` is left unchanged here.
RecvOutcome net_try_recv(NetConn& conn) {
  RecvOutcome out;
  if (!conn.rx) {
    out.kind = RecvKind::closed;
    out.text = kConnectionLost;
    return out;
  }
  bool ended = false;
  auto item = conn.rx->try_take(ended);
  if (!item) {
    if (ended) {
      out.kind = RecvKind::closed;
      out.text = kConnectionLost;
    }
    return out;
  }
  if (auto* message = std::get_if<Msg>(&*item)) {
    out.kind = RecvKind::message;
    out.message = std::move(*message);
  } else {
    out.kind = RecvKind::closed;
    out.text = std::get<Error>(*item).message;
  }
  return out;
}

void net_send_bye(NetConn& conn, std::string_view why) {
  if (!conn.open) return;
  // Cleared before the write, so the goodbye is attempted once even if that write fails.
  conn.open = false;
  (void)write_frame(conn, msg::Bye{std::string(why)});
  conn.socket.shutdown();
}

// The reader may be blocked in a read or waiting for channel space. Shutting the stream down ends
// the first and closing the receiver ends the second; without both, the join could hang. A second
// call finds nothing left to close.
void drop_net_conn(NetConn& conn) {
  if (conn.socket.valid()) {
    net_send_bye(conn, kByeLeft);
    // Needed when `open` was already false, since net_send_bye then returns without shutting the
    // stream down.
    conn.socket.shutdown();
  }
  if (conn.rx) conn.rx->close_receiver();
  if (conn.reader.joinable()) conn.reader.join();
  conn.socket = platform::TcpStream();
  conn.rx.reset();
  conn.label.clear();
}

// The hash runs on from chunk to chunk, so a 2.5 MiB file is read as 1, 1 and 0.5 MiB with the
// same result as in one piece. A read that fails midway resets it, so a hash of part of the file
// is never returned.
std::string build_id_of(const std::filesystem::path& executable) {
  uint64_t h = sim::kFnvOffsetBasis;
  auto file = platform::open_input_file(executable);
  auto size = file ? platform::input_file_size(*file) : Result<uint64_t>(file.error());
  if (size) {
    std::vector<uint8_t> chunk(1 << 20);
    for (uint64_t at = 0; at < *size;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), *size - at));
      if (!platform::read_exact_at(*file, at, std::span<uint8_t>(chunk.data(), n))) {
        h = sim::kFnvOffsetBasis;
        break;
      }
      h = sim::fnv1a_bytes(h, chunk.data(), n);
      at += n;
    }
  }
  char text[32];
  std::snprintf(text, sizeof text, "0.1.0+%016llx", static_cast<unsigned long long>(h));
  return text;
}

std::string build_id() {
  auto path = platform::executable_path();
  return build_id_of(path ? *path : std::filesystem::path());
}

std::string local_server_address(const platform::SocketAddress& bound) {
  platform::SocketAddress address = bound;
  // An unspecified address means every interface when binding and is no destination to connect to.
  // A server bound to a specific address keeps it.
  if (platform::is_unspecified(address)) {
    address = address.v6 ? platform::SocketAddress::v6_loopback(address.port)
                         : platform::SocketAddress::v4(127, 0, 0, 1, address.port);
  }
  return platform::to_string(address);
}

std::string net_context(std::string_view context, std::string_view cause) {
  constexpr std::string_view prefix = "net: ";
  // Only one prefix is removed: context "join" with cause "net: timed out" gives "join: timed
  // out".
  if (cause.starts_with(prefix)) cause.remove_prefix(prefix.size());
  return std::string(context) + ": " + std::string(cause);
}

}  // namespace ruv::app::net

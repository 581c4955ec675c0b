/*
 * Runs a netplay server either on a background thread behind a HostedServer handle or on the
 * calling thread of a dedicated process. Both ways bind a listener, build a ServerState and call
 * server_loop with a short pause between passes. In the hosted way the starter creates a stop flag
 * and a status block, gives the thread its own shares of both and keeps the rest in the handle;
 * counts and a failure text come back through the status under its mutex. Stopping raises the flag
 * first and then joins, so a running thread finishes its pass, says goodbye to its members and
 * drops its state before the join returns.
 */
#include "app/net/hosted_server.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <initializer_list>

#include "app/config/args.hpp"
#include "app/config/config.hpp"
#include "app/config/level_paths.hpp"
#include "app/config/rules.hpp"
#include "app/net/client.hpp"
#include "app/net/conn.hpp"
#include "app/net/host_game.hpp"
#include "platform/diag.hpp"
#include "platform/random.hpp"
#include "sim/engine/switch_set.hpp"

namespace ruv::app::net {

namespace {

// The sleep after each pass in both loops. It keeps passes that return at once from spinning a
// core, and it adds to the time a raised stop flag takes to be noticed.
constexpr std::chrono::milliseconds kPassPause{1};

// "error: " and the texts, one line on standard error, from where nothing may be thrown; lost only
// when even the line cannot be made.
void report_error_line(std::initializer_list<std::string_view> texts) noexcept {
  try {
    std::string line = "error: ";
    for (std::string_view text : texts) line += escape_controls(text);
    platform::write_stderr(line + "\n");
  } catch (...) {
  }
}

// Raises the stop flag and joins the thread. A join that fails (std::system_error) is reported and
// the thread let go, so that the handle can go: the thread holds its own shares of the flag and the
// status.
void stop_thread(HostedServer& server) noexcept {
  // A default-made or moved-from handle has no flag and no joinable thread, so nothing happens for
  // it. The flag must go up before the join: apart from an exception, nothing else ends the pass
  // loop.
  if (server.stop) server.stop->store(true);
  if (!server.thread.joinable()) return;
  try {
    server.thread.join();
    return;
  } catch (const std::exception& e) {
    report_error_line({"net: server thread: join: ", e.what()});
  }
  // Destroying a joinable std::thread calls std::terminate, so a thread that could not be joined
  // must be detached before the handle goes.
  try {
    server.thread.detach();
  } catch (const std::exception& e) {
    report_error_line({"net: server thread: detach: ", e.what()});
  }
}

// The body of the server thread: the server built and passing until the stop flag, or ended by
// whatever it throws, which the members and the application learn.
void run_hosted_server(platform::TcpListener listener, ServerOptions options, std::unique_ptr<GameHost> host,
                       const std::atomic<bool>& stop, HostedServerStatus& status) {
  // Declared outside the try so that the code after it can tell a server that was built, and may
  // have members to inform, from one whose construction threw.
  std::optional<ServerState> state;
  std::string failure;
  try {
    state.emplace(server_state_new(std::move(listener), std::move(options), std::move(host)));
    hosted_server_main(*state, stop, status);
    // A stop as asked leaves here with status.failure still empty, which is how
    // hosted_server_failure tells it from a failure.
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "an unknown exception";
  }
  // The goodbyes can throw as well, and an exception leaving a thread's function ends the program,
  // so they have a try of their own.
  try {
    if (state) {
      for (MemberConn& member : state->conns) net_send_bye(member.conn, "the server failed: " + failure);
      server_say(*state, "failed: " + failure);
      drop_server_state(*state);
    } else {
      platform::write_stderr("server: failed: " + escape_controls(failure) + "\n");
    }
  } catch (...) {
    // Its connections close with the state; the failure below is what counts.
  }
  try {
    // Locking may throw std::system_error. The text is moved last, so in that case it is still
    // whole for the handler to print. The counts are zeroed because the figures of the last pass
    // would otherwise outlive the server.
    std::lock_guard<std::mutex> lock(status.mutex);
    status.members = 0;
    status.playing = 0;
    status.failure = std::move(failure);
  } catch (const std::exception& e) {
    // The application cannot learn of the failure: the player is told here.
    report_error_line({"net: the hosted server failed: ", failure, " (unrecorded: ", e.what(), ")"});
  }
}

}  // namespace

HostedServer& HostedServer::operator=(HostedServer&& other) noexcept {
  if (this != &other) {
    // The old thread must be stopped before its members are overwritten, since assigning over a
    // joinable std::thread calls std::terminate. The call therefore waits for that thread, and the
    // self-assignment test keeps a handle from stopping its own server.
    stop_thread(*this);
    admin_key = std::move(other.admin_key);
    address = other.address;
    stop = std::move(other.stop);
    status = std::move(other.status);
    thread = std::move(other.thread);
  }
  return *this;
}

HostedServer::~HostedServer() { stop_thread(*this); }

Result<std::string> make_admin_key() {
  std::array<uint8_t, 16> bytes{};
  if (Status drawn = platform::random_bytes(bytes); !drawn) return drawn.error();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (uint8_t b : bytes) {
    // High half first: byte 0xA7 (167) gives 167 >> 4 = 10, 'a', then 167 & 15 = 7, '7'. A byte
    // below 16 still gives two digits, so the length is fixed at 32.
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

Result<HostedServer> start_hosted_server(std::string_view address, ServerOptions options,
                                         std::unique_ptr<GameHost> host) {
  // Binding on the caller's thread lets a bad or occupied address come back as this function's
  // error instead of a later failure in the status.
  Result<platform::TcpListener> listener = platform::TcpListener::bind(address);
  if (!listener) return make_error("net: bind " + std::string(address) + ": " + listener.error().message);
  // Read back from the socket because it can differ from the requested text: with port 0 the
  // system picks the port.
  Result<platform::SocketAddress> bound = listener->local_address();
  if (!bound) return make_error("net: " + std::string(address) + ": " + bound.error().message);
  if (!options.admin_key) {
    Result<std::string> key = make_admin_key();
    if (!key) return make_error("net: admin key: " + key.error().message);
    options.admin_key = std::move(*key);
  }
  HostedServer server;
  // Copied now because the options are moved to the thread below, while the handle's owner still
  // needs the key.
  server.admin_key = *options.admin_key;
  server.address = *bound;
  server.stop = std::make_shared<std::atomic<bool>>(false);
  server.status = std::make_shared<HostedServerStatus>();
  // The thread takes the listener and the options; the flag and the status are shared.
  if (!host) host = std::make_unique<HostedGame>();
  // Shared boxes keep the lambda copyable although the host is a move-only unique_ptr. They also
  // let its const call operator move the contents out, which it could not do with values captured
  // directly. The contents are gone after one call.
  auto listener_box = std::make_shared<platform::TcpListener>(std::move(*listener));
  auto options_box = std::make_shared<ServerOptions>(std::move(options));
  auto host_box = std::make_shared<std::unique_ptr<GameHost>>(std::move(host));
  Result<std::thread> thread = platform::start_named_thread(
      "net-server", [listener_box, options_box, host_box, stop = server.stop, status = server.status] {
        // The flag and the status are passed as references into objects that the lambda's own
        // shared pointers hold, so a detached thread can go on using them after the handle is
        // destroyed.
        run_hosted_server(std::move(*listener_box), std::move(*options_box), std::move(*host_box), *stop, *status);
      });
  if (!thread) return make_error("net: server thread: " + thread.error().message);
  server.thread = std::move(*thread);
  platform::write_stderr("server: listening on " + platform::to_string(*bound) + "\n");
  return server;
}

void hosted_server_main(ServerState& state, const std::atomic<bool>& stop, HostedServerStatus& status) {
  while (!stop.load()) {
    server_loop(state);
    {
      // The lock covers just the two writes and is released before the sleep, so a reader does not
      // wait out the pause.
      std::lock_guard<std::mutex> lock(status.mutex);
      status.members = state.conns.size();
      status.playing = playing_seats(state);
    }
    std::this_thread::sleep_for(kPassPause);
  }
  for (MemberConn& member : state.conns) net_send_bye(member.conn, kServerStopped);
  server_say(state, "stopped");
  drop_server_state(state);
}

std::pair<size_t, size_t> hosted_server_status(const HostedServer& server) {
  if (!server.status) return {0, 0};
  // One lock around both reads makes the two counts come from the same pass.
  std::lock_guard<std::mutex> lock(server.status->mutex);
  return {server.status->members, server.status->playing};
}

std::optional<std::string> hosted_server_failure(const HostedServer& server) {
  if (!server.status) return std::nullopt;
  std::lock_guard<std::mutex> lock(server.status->mutex);
  return server.status->failure;
}

// The handle is taken by value, so the caller has to move it in. Its destructor calls stop_thread
// again, which finds nothing left to join.
void stop_hosted_server(HostedServer server) { stop_thread(server); }

std::optional<std::string> netplay_level_refusal(std::string_view option, std::string_view level, sim::GameId game) {
  Status checked = check_start_level(level, game);
  if (checked) return std::nullopt;
  return std::string(option) + ": " + checked.error().message;
}

int run_dedicated_server(std::string_view address, const Args& args) {
  if (!args.game) {
    platform::write_stderr("error: --serve needs --game vn1|vn1uf|vn2 (the one game its sessions play)\n");
    return 2;
  }
  const sim::GameId game = *args.game;
  const std::string level = args.level_given ? args.level_path.string() : baked_level_path_of_game(game, 50);
  // A path that names no game gives an empty result, which also compares unequal and is refused
  // here.
  if (parse_game_id(level) != game) {
    platform::write_stderr("error: --serve: " + level + " is not a " + std::string(game_title(game)) + " level\n");
    return 2;
  }
  if (std::optional<std::string> refused = netplay_level_refusal("--serve", level, game)) {
    platform::write_stderr("error: " + *refused + "\n");
    return 2;
  }
  ServerOptions options;
  options.passphrase = args.passphrase.value_or("");
  options.build = build_id();
  options.level = level;
  options.rules = default_session_rules(default_config());
  options.game = game;
  options.switches = sim::simulation_switches();
  // Blocks for as long as the server runs; a return means that the bind failed, hence exit code 1.
  const std::string failed = run_server_blocking(address, std::move(options), std::make_unique<HostedGame>());
  platform::write_stderr("error: " + failed + "\n");
  return 1;
}

std::string run_server_blocking(std::string_view address, ServerOptions options, std::unique_ptr<GameHost> host) {
  Result<platform::TcpListener> listener = platform::TcpListener::bind(address);
  if (!listener) return "net: bind " + std::string(address) + ": " + listener.error().message;
  Result<platform::SocketAddress> bound = listener->local_address();
  // An unreadable bound address is not an error here, unlike in start_hosted_server: the requested
  // text is shown instead.
  const std::string shown = bound ? platform::to_string(*bound) : std::string(address);
  // Taken before the options are moved into the state, because the line printed below needs it.
  const sim::GameId game = options.game;
  ServerState state = server_state_new(std::move(*listener), std::move(options), std::move(host));
  server_say(state, std::string(game_title(game)) + " on " + shown + " — the first player in is the admin");
  // No stop flag is watched here, so only an exception or the end of the process leaves this loop.
  for (;;) {
    server_loop(state);
    std::this_thread::sleep_for(kPassPause);
  }
}

}  // namespace ruv::app::net

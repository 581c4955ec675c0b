#pragma once
// The two ways a netplay server runs. Hosted: on a thread "net-server" inside the game program,
// behind a handle the application keeps; the thread owns the whole server and shares with the
// main thread only a stop flag and a pair of counts. Dedicated (--serve): on the main thread
// until the process ends.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "app/net/game_host.hpp"
#include "app/net/server.hpp"
#include "platform/result.hpp"
#include "platform/tcp.hpp"

namespace ruv::app {
struct Args;
}

namespace ruv::app::net {

// The counts the server thread publishes after each pass, and why it ended when it failed.
struct HostedServerStatus {
  std::mutex mutex;
  size_t members = 0;  // member connections
  size_t playing = 0;  // seats still playing in the running game; 0 when none runs
  std::optional<std::string> failure;
};

// The handle of a hosted server. Move-only; destroying a running one (or moving another over it)
// stops it. A join of the thread that fails is reported, "error: net: server thread: join: {cause}",
// and the thread let go to end by itself.
struct HostedServer {
  std::string admin_key;  // makes a client this server's admin
  platform::SocketAddress address;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<HostedServerStatus> status;
  std::thread thread;

  HostedServer() = default;
  HostedServer(HostedServer&&) noexcept = default;
  HostedServer& operator=(HostedServer&& other) noexcept;
  HostedServer(const HostedServer&) = delete;
  HostedServer& operator=(const HostedServer&) = delete;
  ~HostedServer();
};

// 32 lower-case hexadecimal digits of 128 random bits. Error: the random source's text.
Result<std::string> make_admin_key();

// Binds the address and starts the server thread with the game host (none: a HostedGame). Without
// an admin key in the options a fresh one is made. Errors: "net: bind {address}: {cause}",
// "net: {address}: {cause}" (the bound address unreadable), "net: admin key: {cause}",
// "net: server thread: {cause}". Prints "server: listening on {address}" on standard error.
//
// A failure inside the thread (an exception out of a pass or out of the game host) ends the server
// and not the program: every member is told "the server failed: {what}", the thread prints
// "server: failed: {what}" and ends, and hosted_server_failure gives {what} (when even the status
// cannot take it, the thread prints "error: net: the hosted server failed: {what} (unrecorded: {cause})").
Result<HostedServer> start_hosted_server(std::string_view address, ServerOptions options,
                                         std::unique_ptr<GameHost> host = nullptr);
// (member connections, seats still playing); (0, 0) once the thread failed.
std::pair<size_t, size_t> hosted_server_status(const HostedServer& server);
// Why the server thread failed, or none while it runs or after it stopped as asked.
std::optional<std::string> hosted_server_failure(const HostedServer& server);
// Raises the stop flag and joins the thread: every member is told "the server stopped".
void stop_hosted_server(HostedServer server);
// The server thread's body: passes until the stop flag is seen, publishing the counts after each.
void hosted_server_main(ServerState& state, const std::atomic<bool>& stop, HostedServerStatus& status);

// --serve: the start-up checks, then the server on this thread. Returns the exit code: 2 for a
// missing --game or a level that is not a baked level of that game, 1 when the server cannot
// start.
int run_dedicated_server(std::string_view address, const Args& args);
// Binds the address, prints "server: {title} on {address} — the first player in is the admin" and
// passes forever. Returns only the error of a failed bind: "net: bind {address}: {cause}".
std::string run_server_blocking(std::string_view address, ServerOptions options, std::unique_ptr<GameHost> host);

// The refusal of a level path that a server must not announce (its clients accept only the baked
// tree's own paths, check_start_level), or none: "{option}: level {level} is not a baked level of
// {title}".
std::optional<std::string> netplay_level_refusal(std::string_view option, std::string_view level, sim::GameId game);

}  // namespace ruv::app::net

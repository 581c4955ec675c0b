/*
 * Carries each connection from the listener through its hello into the lobby, then turns what
 * members send into changes of the lobby or the running game. A connection has one owner at a
 * time: it waits in state.pending, moves to state.conns when its hello passes, and is moved out
 * again to be refused or removed. Handlers do not send the lobby themselves; they raise
 * lobby_changed, and broadcast_lobby at the end of the pass sends the result. Since remove_member
 * erases from state.conns, loops over that list note whom to remove and do it afterwards.
 */
#include "app/net/server.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <type_traits>
#include <utility>

#include "app/config/config.hpp"
#include "app/config/level_paths.hpp"
#include "app/config/rules.hpp"
#include "sim/engine/switch_set.hpp"

namespace ruv::app::net {

namespace {

// Bytes outside A to Z, including those of multi-byte UTF-8 characters, stay as they are, so the
// result is as long as the input. The name check in hello_refusal relies on that when it compares
// sizes first.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The lowest slot the mask allows that no member holds.
std::optional<uint8_t> free_wizard_slot(const LobbyState& lobby) {
  for (uint8_t k = 0; k < kWizardSlots; ++k) {
    // Bit k of the mask stands for slot k: with open = 0b0101 and slot 0 held, slot 1 is skipped
    // as closed and 2 is returned.
    if (((lobby.open >> k) & 1u) == 0) continue;
    const bool held =
        std::any_of(lobby.members.begin(), lobby.members.end(), [&](const Member& m) { return m.wizard == k; });
    if (!held) return k;
  }
  return std::nullopt;
}

// The first failing hello check's refusal text, or none.
std::optional<std::string> hello_refusal(const ServerState& state, const msg::Hello& hello) {
  // The order decides what a peer is told. The checks against the lobby come after the passphrase,
  // so a peer with a wrong one does not learn which names are taken or whether the lobby is full.
  if (hello.protocol != kProtocolVersion) {
    return "protocol " + std::to_string(hello.protocol) + ", the server speaks " + std::to_string(kProtocolVersion);
  }
  // A hello that names no game passes this check; only a named, different game is refused.
  if (hello.game && *hello.game != state.game_id) return "this server runs " + std::string(game_title(state.game_id));
  if (hello.build != state.build) return "build " + hello.build + ", the server runs " + state.build;
  if (!state.passphrase.empty() && !equal_in_constant_time(hello.passphrase, state.passphrase)) {
    return std::string("wrong passphrase");
  }
  // Peers of one build still play other rules under other switches: refused at the door rather
  // than found out of step by the hash checks.
  if (auto why = switches_refusal(state.switches, hello.switches)) return why;
  if (hello.name.size() > kMaxNameBytes) return std::string("name too long");
  // An empty name is no name (headless clients and the second game's front end send none).
  const std::string name = lower_ascii(hello.name);
  // Names that differ only in ASCII case count as equal, so "Ann" is refused while "ANN" plays.
  // Comparing the sizes first spares lowering names that cannot match.
  for (const Member& m : state.lobby.members) {
    if (!name.empty() && m.name.size() == hello.name.size() && lower_ascii(m.name) == name) {
      return "a player named " + hello.name + " is already in this game - pick another name (Set Name)";
    }
  }
  // Both limits count: the level's mask can run out of slots before the capacity is reached, and
  // the capacity can be reached while slots are still free.
  if (!free_wizard_slot(state.lobby) || state.lobby.members.size() >= state.lobby.capacity) {
    return "the lobby is full (" + std::to_string(state.lobby.capacity) + " players)";
  }
  return std::nullopt;
}

// Expects a hello that hello_refusal has passed. The lobby can still turn the member down, and
// then the connection is refused with the lobby's own reason and no MemberConn is made.
void let_in(ServerState& state, NetConn conn, const msg::Hello& hello) {
  auto joined = lobby_member_joins(state.lobby, hello.name);
  if (!joined) {
    refuse_connection(state, std::move(conn), joined.error().message);
    return;
  }
  const uint32_t id = *joined;
  // A wrong admin key is no reason for refusal: the peer joins as an ordinary member. An empty key
  // in the hello is never compared.
  if (state.admin_key && !hello.admin_key.empty() && equal_in_constant_time(hello.admin_key, *state.admin_key)) {
    lobby_make_admin(state.lobby, id);
  }
  // The member that just joined is read as the last of the list, so this must stay directly after
  // the join, before anything else can alter the members.
  const Member& member = state.lobby.members.back();
  const bool admin = state.lobby.admin && *state.lobby.admin == id;
  server_say(state, member.name + " joined as wizard " + std::to_string(member.wizard + 1) + (admin ? " (admin)" : ""));
  state.conns.push_back(MemberConn{id, std::move(conn), MessageBudget{state.now(), 0, 0}});
  state.lobby_changed = true;
}

// Accepting stops for this pass at the first error, when nobody is waiting, or at the cap, so a
// burst of connections cannot keep the pass from serving the members.
void accept_connections(ServerState& state) {
  if (!state.listener.valid()) return;
  // With an empty waiting list and 70 peers in the backlog, one pass puts 32 in the list, refuses
  // the next 32 and leaves 6 for the next pass.
  for (size_t k = 0; k < kAcceptsPerPass; ++k) {
    auto accepted = state.listener.accept();
    if (!accepted) {
      server_say(state, "accept: " + accepted.error().message);
      return;
    }
    if (!*accepted) return;
    // The listener is non-blocking, but writes to a connection are meant to block up to the send
    // timeout, so the stream is put into blocking mode explicitly.
    platform::TcpStream stream = std::move((*accepted)->stream);
    (void)stream.set_nonblocking(false);
    std::string label = platform::to_string((*accepted)->peer);
    if (state.pending.size() >= kMaxWaitingConnections) {
      // No reader for a connection that is turned away at once.
      NetConn conn;
      conn.label = std::move(label);
      conn.opened = state.now();
      (void)stream.set_send_timeout(state.limits.send_timeout);
      // The send timeout has to be set before this point, because refuse_connection writes to the
      // socket. Otherwise a peer that does not read could hold up the whole pass. On the usual
      // path the limits go to spawn_net_reader instead.
      conn.socket = std::move(stream);
      refuse_connection(state, std::move(conn), kWaitingRefusal);
      continue;
    }
    NetConn conn = spawn_net_reader(std::move(stream), std::move(label), state.limits);
    server_take_connection(state, std::move(conn));
  }
}

// A connection on which the peer said goodbye is no longer open: no goodbye goes back.
void note_goodbye(NetConn& conn, const Msg& message) {
  if (std::holds_alternative<msg::Bye>(message)) conn.open = false;
}

// Takes at most one message from each waiting connection. What a peer sent right behind its hello
// stays queued and is read by collect, which runs later in the same pass.
void greet(ServerState& state) {
  // The list is moved out first because the loop puts connections that are still waiting back into
  // state.pending, and appending to a vector while iterating over it would invalidate the
  // iteration. The order of waiting is kept.
  std::vector<NetConn> waiting = std::move(state.pending);
  state.pending.clear();
  for (NetConn& conn : waiting) {
    RecvOutcome got = net_try_recv(conn);
    switch (got.kind) {
      case RecvKind::message:
        // Done before the refusal below, so that a peer whose first message is a goodbye is marked
        // as closed when refuse_connection gets the connection.
        note_goodbye(conn, got.message);
        if (const auto* hello = std::get_if<msg::Hello>(&got.message)) {
          if (auto why = hello_refusal(state, *hello)) {
            refuse_connection(state, std::move(conn), *why);
          } else {
            let_in(state, std::move(conn), *hello);
          }
        } else {
          refuse_connection(state, std::move(conn), "expected hello, got " + debug_text(got.message));
        }
        break;
      case RecvKind::empty:
        // The timeout is judged only when no message is queued, so a hello that has already
        // arrived is still answered even if the pass comes late.
        if (state.now() - conn.opened >= kHelloTimeout) {
          refuse_connection(state, std::move(conn), "no hello");
        } else {
          state.pending.push_back(std::move(conn));
        }
        break;
      case RecvKind::closed:
        // The stream has ended, so no refusal is written and nothing is logged.
        drop_net_conn(conn);
        break;
    }
  }
}

// One step for server_loop to carry out: a message to handle or a departure with its reason. A
// departure is the last item collect adds for that member in a pass.
struct Collected {
  uint32_t id = 0;
  std::optional<Msg> message;  // none: the member is gone
  std::string gone;
};

// Counts the message against the member's budget; false once the member is over it.
bool within_budget(ServerState& state, MessageBudget& budget, const Msg& message) {
  const auto now = state.now();
  // The window is fixed, not sliding: the first message a second or more after its start opens a
  // new one. The second test covers a clock that steps back, which an injected `now` can do;
  // without it the old window would last until the clock caught up.
  if (now - budget.window_start >= std::chrono::seconds(1) || now < budget.window_start) {
    budget = MessageBudget{now, 0, 0};
  }
  budget.messages += 1;
  // The size is that of the message written out as JSON again, not the number of bytes that came
  // over the network.
  budget.bytes += msg_json(message).size();
  // Both limits are inclusive: the 256th message of a window passes and the 257th fails.
  return budget.messages <= kBudgetMessages && budget.bytes <= kBudgetBytes;
}

// Only gathers; nothing is handled here, because handling can remove members and so erase from the
// list being walked. A later item may therefore name a member that an earlier one removed, and
// remove_member copes with that.
std::vector<Collected> collect(ServerState& state) {
  std::vector<Collected> out;
  for (MemberConn& member : state.conns) {
    // When many messages are queued at once, the budget of 256 per second normally ends this loop
    // long before the 1024 of kCollectPerPass; the bound holds even if windows roll over while it
    // runs.
    for (size_t taken = 0; taken < kCollectPerPass; ++taken) {
      RecvOutcome got = net_try_recv(member.conn);
      if (got.kind == RecvKind::empty) break;
      if (got.kind == RecvKind::closed) {
        out.push_back(Collected{member.id, std::nullopt, std::move(got.text)});
        break;
      }
      if (!within_budget(state, member.budget, got.message)) {
        // The message that broke the budget is discarded, but those taken before it are already in
        // the list and are handled before the member is removed.
        out.push_back(Collected{member.id, std::nullopt, std::string(kFloodReason)});
        break;
      }
      note_goodbye(member.conn, got.message);
      out.push_back(Collected{member.id, std::move(got.message), {}});
    }
  }
  return out;
}

bool is_admin(const ServerState& state, uint32_t id) { return state.lobby.admin && *state.lobby.admin == id; }

// The caller has checked that the sender is the admin. A refusal goes to the server's log only,
// and the lobby keeps its level.
void change_level(ServerState& state, uint32_t sender, const std::string& level) {
  const auto game = parse_game_id(std::filesystem::path(level));
  if (game != state.game_id) {
    server_say(state, "refused level " + level + ": not " + std::string(game_title(state.game_id)));
    return;
  }
  // Every client loads the level the start names: only the server game's baked levels.
  if (level != state.lobby.level && !is_baked_level_text(level, state.game_id)) {
    server_say(state, "refused level " + level + ": not a baked level of " + std::string(game_title(state.game_id)));
    return;
  }
  // The lobby asks for the new level's seat mask through the callback, so it needs no knowledge of
  // the host. The reference is captured for the length of this call only.
  GameHost& host = *state.host;
  const LevelChange change = lobby_change_level(state.lobby, sender, level,
                                                [&host](const std::string& path) { return host.host_level_seats(path); });
  if (change == LevelChange::changed) state.lobby_changed = true;
}

// The rules are tried on a throwaway default configuration before they are moved into the lobby,
// so a refused set leaves no trace there.
void change_rules(ServerState& state, uint32_t sender, formats::JsonValue rules) {
  if (!is_admin(state, sender)) return;
  // Rules that no configuration takes would only fail the next start on the host and on every
  // client: they are refused here, and the lobby keeps its own.
  if (auto applied = apply_session_rules(default_config(), rules); !applied) {
    server_say(state, "refused rules: " + applied.error().message);
    return;
  }
  state.lobby_changed |= lobby_change_rules(state.lobby, sender, std::move(rules));
}

// Payloads are moved out of the message, so it must not be used again afterwards. A type without a
// branch of its own, such as a second hello, costs the sender its membership.
void handle(ServerState& state, uint32_t sender, Msg& message) {
  std::visit(
      [&](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, msg::Wizard>) {
          // The flag is or-ed, not assigned: a request without effect must not wipe out a change
          // that an earlier message of the same pass made.
          state.lobby_changed |= lobby_choose_wizard(state.lobby, sender, m.want);
        } else if constexpr (std::is_same_v<M, msg::Agree>) {
          state.lobby_changed |= lobby_member_agrees(state.lobby, sender, m.rev);
        } else if constexpr (std::is_same_v<M, msg::Withdraw>) {
          state.lobby_changed |= lobby_member_withdraws(state.lobby, sender);
        } else if constexpr (std::is_same_v<M, msg::Models>) {
          // Every view carries the value and the host reads it: what is no control models is kept as null.
          formats::JsonValue models = control_models_from_json(m.models) ? std::move(m.models) : formats::JsonValue{};
          state.lobby_changed |= lobby_member_models(state.lobby, sender, std::move(models));
        } else if constexpr (std::is_same_v<M, msg::SetLevel>) {
          if (is_admin(state, sender)) change_level(state, sender, m.level);
        } else if constexpr (std::is_same_v<M, msg::SetAi>) {
          state.lobby_changed |= lobby_change_ai(state.lobby, sender, m.ai);
        } else if constexpr (std::is_same_v<M, msg::SetRules>) {
          change_rules(state, sender, std::move(m.rules));
        } else if constexpr (std::is_same_v<M, msg::SetCapacity>) {
          state.lobby_changed |= lobby_change_capacity(state.lobby, sender, m.capacity);
        } else if constexpr (std::is_same_v<M, msg::SetPassphrase>) {
          if (!is_admin(state, sender)) return;
          server_say(state, "the passphrase changed");
          // Only later hellos are checked against the new passphrase; present members stay. The
          // lobby counts as changed because the admin's view carries the passphrase.
          state.passphrase = std::move(m.passphrase);
          state.lobby_changed = true;
        } else if constexpr (std::is_same_v<M, msg::Kick>) {
          // The admin cannot kick itself; a request to do so is ignored.
          if (!is_admin(state, sender) || m.id == sender) return;
          server_say(state, "member " + std::to_string(m.id) + " kicked");
          remove_member(state, m.id, "kicked by the admin");
        } else if constexpr (std::is_same_v<M, msg::Play>) {
          if (is_admin(state, sender) && !state.game) server_start_game(state);
        } else if constexpr (std::is_same_v<M, msg::Leave>) {
          // Gives up the seat in the game only: the member keeps its connection and its place in
          // the lobby, unlike after a goodbye, which removes both.
          server_game_leave(state, sender);
        } else if constexpr (std::is_same_v<M, msg::Input>) {
          server_game_input(state, sender, m.tick, m.input);
        } else if constexpr (std::is_same_v<M, msg::Resync>) {
          server_game_resync(state, sender, m.tick);
        } else if constexpr (std::is_same_v<M, msg::Bye>) {
          remove_member(state, sender, m.why);
        } else {
          remove_member(state, sender, "sent " + debug_text(message));
        }
      },
      message);
}

}  // namespace

// Log lines carry names and reasons chosen by peers. With line breaks and terminal escapes written
// out, such a text stays on one line and cannot drive the terminal.
std::string escape_controls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto escaped = [](unsigned code) {
    std::string out = "\\u{";
    if (code >= 16) out += kHex[code >> 4];
    out += kHex[code & 15];
    return out + "}";
  };
  std::string out;
  out.reserve(text.size());
  for (size_t k = 0; k < text.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (c < 0x20 || c == 0x7F) {
      out += escaped(c);
    } else if (c == 0xC2 && k + 1 < text.size() && static_cast<unsigned char>(text[k + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[k + 1]) <= 0x9F) {
      out += escaped(static_cast<unsigned char>(text[k + 1]));
      ++k;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  const size_t n = std::max(a.size(), b.size());
  // Starting at 1 for unequal sizes matters because missing bytes are read as 0 below: "a" and "a"
  // followed by a zero byte would otherwise compare equal. Being volatile, the accumulator must be
  // updated in each round, so the loop cannot be cut short at the first difference.
  volatile unsigned diff = a.size() == b.size() ? 0u : 1u;
  for (size_t k = 0; k < n; ++k) {
    const unsigned x = k < a.size() ? static_cast<unsigned char>(a[k]) : 0u;
    const unsigned y = k < b.size() ? static_cast<unsigned char>(b[k]) : 0u;
    diff = diff | (x ^ y);
  }
  return diff == 0;
}

// The line break for standard error is added after the escaping, or it would be escaped too. A log
// sink gets the line without one.
void server_say(ServerState& state, std::string_view text) {
  std::string line = "server: " + escape_controls(text);
  if (state.log) {
    state.log(line);
  } else {
    line += '\n';
    std::fputs(line.c_str(), stderr);
  }
}

// The pointer leads into state.conns and is valid only until a member is added or removed.
MemberConn* member_conn(ServerState& state, uint32_t id) {
  for (MemberConn& m : state.conns) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

// The host must not be null, as it is asked for the level's seats before this returns. An invalid
// listener is allowed: accept_connections then does nothing, and connections can still come
// through server_take_connection.
ServerState server_state_new(platform::TcpListener listener, ServerOptions options, std::unique_ptr<GameHost> host) {
  ServerState state;
  if (listener.valid()) (void)listener.set_nonblocking(true);
  state.listener = std::move(listener);
  state.lobby = lobby_state_new(options.level, std::move(options.rules), options.game);
  state.passphrase = std::move(options.passphrase);
  state.build = std::move(options.build);
  state.switches = std::move(options.switches);
  // switches_refusal runs std::set_difference over this list, which needs it in ascending order.
  std::sort(state.switches.begin(), state.switches.end());
  // An empty key is treated as no key at all, so nobody can become admin through it.
  if (options.admin_key && !options.admin_key->empty()) state.admin_key = std::move(options.admin_key);
  state.input_timeout = options.input_timeout;
  state.game_id = options.game;
  state.host = std::move(host);
  // The level is read a second time here, which is why it was not moved into the lobby above.
  lobby_assign_wizards(state.lobby, state.host->host_level_seats(options.level));
  return state;
}

std::optional<std::string> switches_refusal(const std::vector<std::string>& server, std::string_view hello) {
  std::vector<std::string_view> client;
  // The longest valid list is bounded by the entry count times the entry size plus one separator,
  // so an overlong text is turned away before it is split.
  if (hello.size() > sim::kMaxSwitchEntries * (sim::kMaxSwitchEntryBytes + 1)) return "malformed switch list";
  while (!hello.empty()) {
    const size_t space = hello.find(' ');
    const std::string_view entry = hello.substr(0, space);
    // Requiring each entry to be greater than the one before rules out duplicates as well as
    // disorder: "a a" fails like "b a". The set differences below depend on this order.
    if (client.size() == sim::kMaxSwitchEntries || !sim::simulation_switch_entry_known(entry) ||
        (!client.empty() && !(client.back() < entry)))
      return "malformed switch list";
    client.push_back(entry);
    if (space == std::string_view::npos) break;
    hello.remove_prefix(space + 1);
    if (hello.empty()) return "malformed switch list";  // a trailing space
  }
  std::vector<std::string_view> only_here, only_there;
  std::set_difference(server.begin(), server.end(), client.begin(), client.end(), std::back_inserter(only_here));
  std::set_difference(client.begin(), client.end(), server.begin(), server.end(), std::back_inserter(only_there));
  if (only_here.empty() && only_there.empty()) return std::nullopt;
  constexpr size_t kNamed = 3;
  // One counter serves both lists, so the limit of three holds for the whole message. If the
  // server has a and b and the client c and d, the text reads "with a, b set and without c (and 1
  // more)": 2 + 2 - 3 = 1.
  size_t named = 0;
  const auto names = [&](const std::vector<std::string_view>& list) {
    std::string text;
    for (size_t k = 0; k < list.size() && named < kNamed; ++k, ++named)
      text += (k > 0 ? ", " : "") + std::string(list[k]);
    return text;
  };
  std::string why = "this server runs";
  if (const std::string with = names(only_here); !with.empty()) why += " with " + with + " set";
  if (const std::string without = names(only_there); !without.empty())
    why += (only_here.empty() ? " without " : " and without ") + without;
  const size_t rest = only_here.size() + only_there.size() - named;
  if (rest > 0) why += " (and " + std::to_string(rest) + " more)";
  return why + "; start with the same switches";
}

// The hello timeout runs from this moment, whatever time the connection carried before. The
// connection is consumed either way.
void server_take_connection(ServerState& state, NetConn conn) {
  conn.opened = state.now();
  if (state.pending.size() >= kMaxWaitingConnections) {
    refuse_connection(state, std::move(conn), kWaitingRefusal);
    return;
  }
  state.pending.push_back(std::move(conn));
}

// The order matters. A peer let in by greet can have its next messages handled in the same pass,
// inputs are applied before supervise_game judges who is late, and the broadcast comes last so
// that many changes cost one lobby view per member.
void server_loop(ServerState& state) {
  accept_connections(state);
  greet(state);
  std::vector<Collected> collected = collect(state);
  for (Collected& item : collected) {
    if (item.message) {
      handle(state, item.id, *item.message);
    } else {
      remove_member(state, item.id, item.gone);
    }
  }
  supervise_game(state);
  broadcast_lobby(state);
}

// May be called again for a member already gone: the seat is no longer playing, no connection is
// found, and nothing is logged. It erases from state.conns, so it must not be called from a loop
// over that list.
void remove_member(ServerState& state, uint32_t id, std::string_view why) {
  // The seat goes first. Dropping it can send turns to the players who remain, and the leaver is
  // skipped there because its seat no longer counts as playing.
  if (auto seat = seat_of_member(state, id)) drop_seat(state, *seat, why);
  auto at = std::find_if(state.conns.begin(), state.conns.end(), [&](const MemberConn& m) { return m.id == id; });
  if (at != state.conns.end()) {
    // The connection is moved out before its entry is erased, as the goodbye still has to be
    // written to it.
    NetConn conn = std::move(at->conn);
    state.conns.erase(at);
    net_send_bye(conn, why);
    server_say(state, "member " + std::to_string(id) + " left (" + std::string(why) + ")");
    drop_net_conn(conn);
  }
  if (lobby_member_leaves(state.lobby, id)) state.lobby_changed = true;
}

void broadcast_lobby(ServerState& state) {
  // A failed send removes its member, which changes the lobby again and calls for another round.
  // Each extra round follows a removal, so the loop ends.
  while (state.lobby_changed) {
    state.lobby_changed = false;
    std::vector<std::pair<uint32_t, std::string>> failed;
    for (MemberConn& member : state.conns) {
      // Members in the middle of a game get no lobby views. They receive one once their seat has
      // left or the game has ended, since both raise lobby_changed.
      if (auto seat = seat_of_member(state, member.id);
          seat && state.game->seats[*seat].state == SeatState::playing) {
        continue;
      }
      LobbyView view = lobby_view_for(state.lobby, member.id);
      // Only the admin's copy of the view is given the passphrase.
      if (is_admin(state, member.id)) view.passphrase = state.passphrase;
      if (auto sent = write_frame(member.conn, msg::Lobby{std::move(view)}); !sent) {
        failed.emplace_back(member.id, sent.error().message);
      }
    }
    for (const auto& [id, text] : failed) remove_member(state, id, text);
  }
}

// Owns the connection and ends it whatever becomes of the writes; a failed refusal is ignored
// because the connection is dropped anyway.
void refuse_connection(ServerState& state, NetConn conn, std::string_view why) {
  server_say(state, "refused " + conn.label + ": " + std::string(why));
  (void)write_frame(conn, msg::Refuse{std::string(why)});
  net_send_bye(conn, why);
  drop_net_conn(conn);
}

// Connections still waiting for their hello are released without a goodbye. Seats are not dropped
// one by one, so no further turns are sent.
void drop_server_state(ServerState& state) {
  for (MemberConn& member : state.conns) net_send_bye(member.conn, kServerStopped);
  state.pending.clear();
  state.conns.clear();
  state.listener = platform::TcpListener();
  state.game.reset();
  state.host.reset();
  state.lobby = LobbyState{};
  state.passphrase.clear();
  state.build.clear();
  state.admin_key.reset();
}

}  // namespace ruv::app::net

// The lobby rules under arbitrary sequences of joins, leaves and lobby actions. After every step:
// member ids are unique and never 0, the capacity lies within 2..max_capacity, a new revision has
// withdrawn every agreement, the admin is a member exactly while there are members and shows
// no agreement of its own; at the end the view of every member reads back from its JSON form.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "app/net/lobby.hpp"
#include "formats/json.hpp"
#include "harness.hpp"

namespace fuzz_app_net_lobby {

namespace {

using namespace ruv::app::net;

// Past the end, next() returns 0 and leaves at where it is, so a step whose operands are cut short
// still runs, with zeros for the missing ones.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
  bool done() const { return at >= size; }
};

// Aborts unless s is a state that one step from before may leave; before is needed only for the
// revision rule, the rest looks at s alone.
void check(const LobbyState& before, const LobbyState& s) {
  std::set<uint32_t> ids;
  for (const Member& m : s.members) {
    if (m.id == 0 || !ids.insert(m.id).second) std::abort();
    // Ids stay below the counter, so that the next one handed out cannot repeat a member's; a
    // counter of 0 skips the bound.
    if (s.next_id != 0 && m.id >= s.next_id) std::abort();
  }
  if (s.capacity < 2 || s.capacity > s.max_capacity) std::abort();
  // The bound is max_capacity, not capacity, so a capacity below the present number of members
  // does not abort here.
  if (s.members.size() > s.max_capacity) std::abort();
  // One step raises the revision by one at most: from 4, a step may leave 4 or 5, but 6 aborts.
  // While it stays at 4, agreements may stand.
  if (s.rev != before.rev) {
    if (s.rev != before.rev + 1) std::abort();
    for (const Member& m : s.members) {
      if (m.agreed) std::abort();
    }
  }
  if (s.admin.has_value() != !s.members.empty()) std::abort();
  if (s.admin) {
    // A set admin is not enough: the id must still belong to a member, or a leave has left it
    // dangling.
    auto admin = std::find_if(s.members.begin(), s.members.end(), [&](const Member& m) { return m.id == *s.admin; });
    if (admin == s.members.end() || admin->agreed) std::abort();
  }
}

// Every member's view reads back from its JSON form.
void check_views(const LobbyState& s) {
  for (const Member& m : s.members) {
    const LobbyView view = lobby_view_for(s, m.id);
    ruv::formats::JsonWriter w;
    serialize_lobby_view(view, w);
    auto back = lobby_view_from_json(w.text());
    if (!back.ok() || !(*back == view)) std::abort();
    // The start rule is tested on each member's own view: fewer than two members must never be
    // able to start.
    if (lobby_can_start(view) && view.members.size() < 2) std::abort();
  }
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  Bytes in{data, size};
  const char* levels[] = {"baked/vn1/level-001.obll", "baked/vn1/level-002.obll", "baked/vn2/level-003.obll",
                          "level-004.obll"};
  LobbyState s = lobby_state_new(levels[0], ruv::formats::JsonValue{}, ruv::sim::GameId::vn1);
  lobby_assign_wizards(s, in.next());
  // Picks the member an action names. With three members, byte 7 gives index 1; bytes from 200 up
  // go through as plain ids, so that ids of no member are tried too. In an empty lobby every byte
  // is the id itself, 0 included.
  auto member = [&] {
    const uint8_t pick = in.next();
    if (s.members.empty() || pick >= 200) return uint32_t{pick};
    return s.members[pick % s.members.size()].id;
  };
  for (int steps = 0; steps < 256 && !in.done(); ++steps) {
    const LobbyState before = s;
    switch (in.next() % 15) {
      case 0:
        (void)lobby_member_joins(s, std::string(1, static_cast<char>('a' + in.next() % 26)));
        break;
      case 1:
        lobby_member_leaves(s, member());
        break;
      case 2:
        lobby_make_admin(s, member());
        break;
      case 3: {
        // The member is read in a statement of its own, because two reads within one call's
        // arguments would have no fixed order and the same input could then run differently.
        const uint32_t who = member();
        lobby_choose_wizard(s, who, in.next());
        break;
      }
      case 4: {
        const uint32_t who = member();
        // A byte below 128 agrees to the current revision; otherwise a second byte is the
        // revision, so 200 then 3 agrees to revision 3, whatever the current one is.
        lobby_member_agrees(s, who, in.next() < 128 ? s.rev : in.next());
        break;
      }
      case 5:
        lobby_member_withdraws(s, member());
        break;
      case 6: {
        const uint32_t who = member();
        lobby_member_models(s, who, ruv::formats::JsonValue(static_cast<uint64_t>(in.next() % 3)));
        break;
      }
      case 7: {
        const uint32_t who = member();
        lobby_change_capacity(s, who, in.next());
        break;
      }
      case 8: {
        const uint32_t who = member();
        lobby_change_ai(s, who, in.next());
        break;
      }
      case 9: {
        const uint32_t who = member();
        lobby_change_rules(s, who, ruv::formats::JsonValue(static_cast<uint64_t>(in.next() % 3)));
        break;
      }
      case 10: {
        const uint32_t who = member();
        const uint8_t mask = in.next();
        lobby_change_level(s, who, levels[in.next() % 4], [&](const std::string&) { return mask; });
        break;
      }
      case 11:
        lobby_assign_wizards(s, in.next());
        break;
      case 12: {
        // Id 0 belongs to no member, so this is an outsider's view. The two conditions keep a
        // start from being tried during a game or before the lobby allows it.
        const LobbyView view = lobby_view_for(s, 0);
        if (!s.playing && lobby_can_start(view)) lobby_game_starts(s);
        break;
      }
      case 13:
        lobby_game_ends(s);
        break;
      case 14: {
        const LobbyView view = lobby_view_for(s, 0);
        const auto slot = lobby_cycle_wizard(view, in.next(), static_cast<int8_t>(in.next()));
        // An offered slot must be held by no member and have its bit set in open: with open at
        // binary 101, slot 2 may be offered but slot 1 aborts.
        if (slot && (std::any_of(view.members.begin(), view.members.end(),
                                 [&](const Member& m) { return m.wizard == *slot; }) ||
                     ((view.open >> *slot) & 1u) == 0)) {
          std::abort();
        }
        break;
      }
    }
    check(before, s);
  }
  check_views(s);
  return 0;
}

}  // namespace fuzz_app_net_lobby

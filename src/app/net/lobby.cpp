/*
 * Applies the lobby's rules to its record and makes the views that members are sent. Rules acting
 * for a member look up that member or check for the admin first, return with nothing changed when
 * the action is not allowed, and otherwise edit the record and report the change. Agreements hang
 * on the revision: changes of level, rules or computer wizards go through advance_rev, which
 * clears them, while slots, models and capacity leave it alone. A new seat mask may move members
 * and tighten capacity and computer wizards in the same step. Nothing here locks, so calls on one
 * record must not overlap.
 */
#include "app/net/lobby.hpp"

#include <algorithm>
#include <bit>

#include "app/config/level_paths.hpp"
#include "app/net/wire.hpp"

namespace ruv::app::net {

namespace {

// The range test comes first because a requested slot can be any uint8_t and a shift by 32 or more
// is undefined. With mask 5 (binary 101), slot 2 gives 5 >> 2 = 1, allowed; slot 1 gives 5 >> 1 =
// 2, whose low bit is 0, refused.
bool slot_allowed(uint8_t mask, uint8_t slot) { return slot < kWizardSlots && ((mask >> slot) & 1u) != 0; }

template <class Members>
bool slot_held(const Members& members, uint8_t slot) {
  // The asking member counts too, so choosing the slot one already has is refused as held.
  return std::any_of(members.begin(), members.end(), [&](const Member& m) { return m.wizard == slot; });
}

// The lowest slot the mask allows that no member holds.
std::optional<uint8_t> free_slot(const std::vector<Member>& members, uint8_t mask) {
  for (uint8_t k = 0; k < kWizardSlots; ++k) {
    if (slot_allowed(mask, k) && !slot_held(members, k)) return k;
  }
  return std::nullopt;
}

// The pointer leads into the members vector, so it must not be kept across a join or a leave.
Member* find_member(LobbyState& state, uint32_t id) {
  for (Member& m : state.members) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

bool is_admin(const LobbyState& state, uint32_t id) { return state.admin && *state.admin == id; }

// Slots the mask allows less the members (none when the members fill them).
uint32_t slots_left(const LobbyState& state) {
  const uint32_t p = static_cast<uint32_t>(std::popcount(state.open));
  const uint32_t n = static_cast<uint32_t>(state.members.size());
  // The numbers are unsigned: with 4 members on 3 allowed slots, p - n would wrap to a huge count
  // instead of giving 0.
  return n >= p ? 0 : p - n;
}

// A new revision: every agreement is withdrawn with it.
void advance_rev(LobbyState& state) {
  // An agreement sent before its member saw the change still carries the old number, and
  // lobby_member_agrees turns it down.
  ++state.rev;
  for (Member& m : state.members) m.agreed = false;
}

}  // namespace

bool members_eq(std::span<const Member> a, std::span<const Member> b) {
  if (a.size() != b.size()) return false;
  // Compared by position, so the same members in another order count as different.
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].id != b[k].id || a[k].wizard != b[k].wizard || a[k].agreed != b[k].agreed || a[k].name != b[k].name ||
        !formats::json_same(a[k].models, b[k].models)) {
      return false;
    }
  }
  return true;
}

bool operator==(const LobbyView& a, const LobbyView& b) {
  return a.you == b.you && a.rev == b.rev && a.capacity == b.capacity && a.ai == b.ai && a.playing == b.playing &&
         a.open == b.open && a.game == b.game && a.level == b.level && formats::json_same(a.rules, b.rules) &&
         members_eq(a.members, b.members) && a.admin == b.admin && a.passphrase == b.passphrase;
}

LobbyState lobby_state_new(std::string level, formats::JsonValue rules, sim::GameId game) {
  LobbyState state;
  state.level = std::move(level);
  state.rules = std::move(rules);
  state.game = game;
  return state;
}

LobbyView lobby_view_for(const LobbyState& state, uint32_t you) {
  LobbyView view;
  view.members = state.members;
  if (state.admin) {
    // The admin's stored flag stays false, because lobby_member_agrees refuses the admin. It is
    // set only in this copy, and lobby_can_start relies on that: it asks for agreement from every
    // member of the view.
    for (Member& m : view.members) {
      if (m.id == *state.admin) m.agreed = true;
    }
  }
  view.level = state.level;
  view.rules = state.rules;
  view.rev = state.rev;
  view.game = state.game;
  view.admin = state.admin;
  view.ai = state.ai;
  view.open = state.open;
  view.playing = state.playing;
  view.capacity = static_cast<uint8_t>(state.capacity);
  view.you = you;
  return view;
}

void lobby_assign_wizards(LobbyState& state, uint8_t mask) {
  if (mask == state.open) return;
  state.open = mask;
  // A member off the mask holds no allowed slot, so it never counts against its own choice.
  for (Member& m : state.members) {
    if (slot_allowed(mask, m.wizard)) continue;
    // Moves happen in join order, and each search sees the moves before it. With mask 3 (slots 0
    // and 1) and members on 0, 5 and 6, the first stays, the second moves to 1, and the third
    // finds nothing and keeps 6, which lobby_can_start then rejects.
    if (const auto slot = free_slot(state.members, mask)) m.wizard = *slot;
  }
  const uint32_t p = static_cast<uint32_t>(std::popcount(mask));
  const uint32_t n = static_cast<uint32_t>(state.members.size());
  // The capacity shrinks with the mask but not below the members present or 2. From capacity 8
  // with four slots allowed, two members give max(4, 2) = 4 and six members give max(4, 6) = 6. A
  // wider mask later does not raise it again.
  state.capacity = std::max(std::min(p, state.capacity), std::min(state.max_capacity, std::max(2u, n)));
  // slots_left reads state.open, so the mask must already be stored. With four slots and three
  // members, at most one computer wizard remains.
  state.ai = static_cast<uint8_t>(std::min<uint32_t>(state.ai, slots_left(state)));
}

bool lobby_can_start(const LobbyView& view) {
  if (view.members.size() < 2) return false;
  for (const Member& m : view.members) {
    if (!slot_allowed(view.open, m.wizard)) return false;
  }
  return std::all_of(view.members.begin(), view.members.end(), [](const Member& m) { return m.agreed; });
}

std::optional<uint8_t> lobby_cycle_wizard(const LobbyView& view, uint8_t current, int8_t direction) {
  const int d = direction > 0 ? 1 : direction < 0 ? -1 : 0;
  for (int k = 1; k < kWizardSlots; ++k) {
    // The mask by 7 wraps both ways: from 0 downwards, -1 & 7 is 7. Seven steps reach each other
    // slot once and stop short of the start. Direction 0 tests the current slot each time, so it
    // gives none when a member holds that slot.
    const uint8_t candidate = static_cast<uint8_t>((current + k * d) & 7);
    if (slot_allowed(view.open, candidate) && !slot_held(view.members, candidate)) return candidate;
  }
  return std::nullopt;
}

void serialize_member(const Member& member, formats::JsonWriter& w) { wire::write_value(w, member); }
void serialize_lobby_view(const LobbyView& view, formats::JsonWriter& w) { wire::write_value(w, view); }

Result<Member> member_from_json(std::string_view text) { return wire::parse_record<Member>(text); }
Result<LobbyView> lobby_view_from_json(std::string_view text) { return wire::parse_record<LobbyView>(text); }

// --- Lobby rules ----------------------------------------------------------------------------

Result<uint32_t> lobby_member_joins(LobbyState& state, std::string name) {
  const auto slot = free_slot(state.members, state.open);
  // Ids never wrap around to 0 or to an id still in use: a server that has used them all is full.
  if (!slot || state.members.size() >= state.capacity || state.next_id == 0) {
    return make_error("the lobby is full (" + std::to_string(state.capacity) + " players)");
  }
  Member member;
  // Giving out 4294967295 wraps next_id to 0, and the test above then refuses every later join.
  member.id = state.next_id++;
  member.wizard = *slot;
  member.name = std::move(name);
  state.members.push_back(std::move(member));
  // The admin is unset just while the lobby is empty, so a lobby that emptied and fills again gets
  // a new admin here.
  if (!state.admin) state.admin = state.members.back().id;
  return state.members.back().id;
}

bool lobby_make_admin(LobbyState& state, uint32_t member) {
  if (is_admin(state, member) || find_member(state, member) == nullptr) return false;
  state.admin = member;
  // The view shows an admin as agreed anyway. Clearing the stored flag means that this member must
  // agree afresh if the role later passes on. The former admin's flag is already false, so it now
  // has to agree like the others.
  find_member(state, member)->agreed = false;
  return true;
}

bool lobby_member_leaves(LobbyState& state, uint32_t member) {
  auto at = std::find_if(state.members.begin(), state.members.end(), [&](const Member& m) { return m.id == member; });
  if (at == state.members.end()) return false;
  state.members.erase(at);
  if (is_admin(state, member)) {
    if (state.members.empty()) {
      state.admin.reset();
    } else {
      // Joins append and erase keeps the order, so the front is the member who has been here
      // longest.
      state.admin = state.members.front().id;
      state.members.front().agreed = false;
    }
  }
  return true;
}

bool lobby_choose_wizard(LobbyState& state, uint32_t member, uint8_t want) {
  Member* m = find_member(state, member);
  if (m == nullptr || !slot_allowed(state.open, want) || slot_held(state.members, want)) return false;
  // The revision does not move, so agreements already given stand.
  m->wizard = want;
  return true;
}

bool lobby_member_agrees(LobbyState& state, uint32_t member, uint32_t rev) {
  Member* m = find_member(state, member);
  // The revision must match exactly: agreement to 4 is refused once the lobby is at 5. A repeated
  // agreement returns false, so it causes no new broadcast.
  if (m == nullptr || is_admin(state, member) || rev != state.rev || m->agreed) return false;
  m->agreed = true;
  return true;
}

bool lobby_member_withdraws(LobbyState& state, uint32_t member) {
  Member* m = find_member(state, member);
  if (m == nullptr || is_admin(state, member) || !m->agreed) return false;
  m->agreed = false;
  return true;
}

bool lobby_member_models(LobbyState& state, uint32_t member, formats::JsonValue models) {
  Member* m = find_member(state, member);
  if (m == nullptr || formats::json_same(m->models, models)) return false;
  m->models = std::move(models);
  return true;
}

bool lobby_change_capacity(LobbyState& state, uint32_t admin, uint32_t requested) {
  if (!is_admin(state, admin)) return false;
  const uint32_t n = static_cast<uint32_t>(state.members.size());
  const uint32_t p = static_cast<uint32_t>(std::popcount(state.open));
  const uint32_t lo = std::max(2u, n);
  const uint32_t hi = std::max(2u, std::min(p, state.max_capacity));
  // Out-of-range requests are clamped, not refused. With three members, four allowed slots and a
  // maximum of 8, the range is 3..4: a request for 1 gives 3 and one for 9 gives 4.
  const uint32_t capacity = std::min(hi, std::max(requested, lo));
  if (capacity == state.capacity) return false;
  state.capacity = capacity;
  return true;
}

bool lobby_change_ai(LobbyState& state, uint32_t admin, uint8_t requested) {
  if (!is_admin(state, admin)) return false;
  const uint8_t ai = static_cast<uint8_t>(std::min<uint32_t>(requested, slots_left(state)));
  // Compared after clamping, so a request that ends at the present number does not cost the
  // members their agreements. With two members on eight slots, 200 becomes 6.
  if (ai == state.ai) return false;
  state.ai = ai;
  advance_rev(state);
  return true;
}

bool lobby_change_rules(LobbyState& state, uint32_t admin, formats::JsonValue rules) {
  if (!is_admin(state, admin) || formats::json_same(rules, state.rules)) return false;
  state.rules = std::move(rules);
  advance_rev(state);
  return true;
}

LevelChange lobby_change_level(LobbyState& state, uint32_t admin, std::string level,
                               sim::FnRef<uint8_t(const std::string&)> seat_mask) {
  if (!is_admin(state, admin)) return LevelChange::ignored;
  const auto game = parse_game_id(std::filesystem::path(level));
  if (!game || *game != state.game) return LevelChange::other_game;
  if (level == state.level) return LevelChange::unchanged;
  // The mask must be fetched before the path is moved away, and it is asked for only when the
  // level really changes.
  const uint8_t mask = seat_mask(level);
  state.level = std::move(level);
  advance_rev(state);
  lobby_assign_wizards(state, mask);
  return LevelChange::changed;
}

void lobby_game_starts(LobbyState& state) { state.playing = true; }

void lobby_game_ends(LobbyState& state) {
  state.playing = false;
  // With the revision unchanged, old agreements would otherwise still count and the next game
  // could start without a new round.
  for (Member& m : state.members) m.agreed = false;
}

}  // namespace ruv::app::net

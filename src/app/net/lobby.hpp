#pragma once
// The netplay lobby: the server's record of it (LobbyState), one player in it (Member), the view
// one member is sent (LobbyView) with its JSON form and equality, and the lobby rules as pure
// operations on the record: joining and leaving, wizard slots under the level's seat mask, the
// bounds of the capacity and of the computer wizards, and the revision that agreements bind to.
// Only the server's thread touches a LobbyState; views travel inside messages.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/json.hpp"
#include "platform/result.hpp"
#include "sim/fn_ref.hpp"
#include "sim/game_id.hpp"

namespace ruv::app::net {

// A wizard slot is 0..7; the seat mask has bit k set when slot k may be taken.
inline constexpr uint8_t kWizardSlots = 8;
inline constexpr uint32_t kLobbyMaxCapacity = 8;

struct Member {
  uint32_t id = 0;     // given at join: 1, 2, ... never 0, never reused in a server run
  uint8_t wizard = 0;  // the member's wizard slot
  std::string name;
  formats::JsonValue models;  // the member's control models; null until it sent some
  bool agreed = false;        // agreed to the current revision
};

// Same id, slot, agreement, name (byte for byte) and models, member by member.
bool members_eq(std::span<const Member> a, std::span<const Member> b);

struct LobbyView {
  uint32_t you = 0;  // the member this view is for
  uint32_t rev = 0;
  sim::GameId game = sim::GameId::vn1;
  std::string level;
  formats::JsonValue rules;
  std::vector<Member> members;  // in join order; the admin always shows agreed
  std::optional<uint32_t> admin;
  std::optional<std::string> passphrase;  // only in the admin's own view
  uint8_t capacity = 0;
  uint8_t ai = 0;
  bool playing = false;
  uint8_t open = 0xFF;  // the level's seat mask
};

bool operator==(const LobbyView& a, const LobbyView& b);

struct LobbyState {
  std::string level;
  std::vector<Member> members;
  std::optional<uint32_t> admin;
  formats::JsonValue rules;
  uint32_t capacity = kLobbyMaxCapacity;      // 2..max_capacity
  uint32_t max_capacity = kLobbyMaxCapacity;  // never changes
  uint32_t rev = 0;
  uint32_t next_id = 1;
  bool playing = false;
  sim::GameId game = sim::GameId::vn1;
  uint8_t ai = 0;
  uint8_t open = 0xFF;
};

// A lobby with no members, at revision 0, admitting all eight slots; the server then installs
// its first level's mask with lobby_assign_wizards.
LobbyState lobby_state_new(std::string level, formats::JsonValue rules, sim::GameId game);

// The view for one recipient: the admin shown as agreed, no passphrase.
LobbyView lobby_view_for(const LobbyState& state, uint32_t you);

// Installs a new seat mask: members keep allowed slots, the others move to the lowest free
// allowed slot (or keep theirs when none is free); capacity and computer wizards are bounded
// by the mask. A mask equal to `open` changes nothing.
void lobby_assign_wizards(LobbyState& state, uint8_t mask);

// At least two members, each on a slot the mask allows, all agreed.
bool lobby_can_start(const LobbyView& view);

// The next slot from `current` in the sign of `direction` that the mask allows and no member
// holds; none when there is no such slot.
std::optional<uint8_t> lobby_cycle_wizard(const LobbyView& view, uint8_t current, int8_t direction);

// The JSON forms: objects with the fields in order; a view writes "admin" as null when absent
// and leaves "passphrase" out when absent.
void serialize_member(const Member& member, formats::JsonWriter& w);
void serialize_lobby_view(const LobbyView& view, formats::JsonWriter& w);

// Reads one record from a whole JSON text, as an object (keys in any order, unknown keys
// skipped) or as an array of its fields in order.
Result<Member> member_from_json(std::string_view text);
Result<LobbyView> lobby_view_from_json(std::string_view text);

// --- Lobby rules ----------------------------------------------------------------------------
// Each returns whether the members' views changed (the server then broadcasts them). Actions
// from a member that the rule does not allow, or that break a rule, change nothing.

// Admits a member under `name` on the lowest free slot the mask allows; the first member in
// becomes the admin. Error: "the lobby is full ({capacity} players)" when no slot is free or the
// lobby holds `capacity` members.
Result<uint32_t> lobby_member_joins(LobbyState& state, std::string name);
// Makes a member the admin (the server's admin key).
bool lobby_make_admin(LobbyState& state, uint32_t member);
// Removes a member; when it was the admin, the longest-present remaining member takes over and
// its agreement is withdrawn.
bool lobby_member_leaves(LobbyState& state, uint32_t member);
// A free slot the mask allows.
bool lobby_choose_wizard(LobbyState& state, uint32_t member, uint8_t want);
// Agreement to revision `rev`; only the current revision counts, and never from the admin.
bool lobby_member_agrees(LobbyState& state, uint32_t member, uint32_t rev);
bool lobby_member_withdraws(LobbyState& state, uint32_t member);
// The member's control models; the revision stays.
bool lobby_member_models(LobbyState& state, uint32_t member, formats::JsonValue models);

// Admin only: capacity within max(2, members)..max(2, min(slots allowed, max_capacity)).
bool lobby_change_capacity(LobbyState& state, uint32_t admin, uint32_t requested);
// Admin only: computer wizards up to the slots left free by the members; a change advances the
// revision and withdraws every agreement.
bool lobby_change_ai(LobbyState& state, uint32_t admin, uint8_t requested);
// Admin only: new rules advance the revision and withdraw every agreement.
bool lobby_change_rules(LobbyState& state, uint32_t admin, formats::JsonValue rules);

enum class LevelChange : uint8_t {
  ignored,     // not from the admin
  other_game,  // the level's folder names another game, or none (the server says so)
  unchanged,   // the level already set
  changed,
};
// Admin only: a level of the lobby's game replaces the current one, advances the revision,
// withdraws every agreement and installs the level's seat mask from `seat_mask`.
LevelChange lobby_change_level(LobbyState& state, uint32_t admin, std::string level,
                               sim::FnRef<uint8_t(const std::string&)> seat_mask);

// A game starts (playing) or ends (not playing, every agreement withdrawn; the revision stays).
void lobby_game_starts(LobbyState& state);
void lobby_game_ends(LobbyState& state);

}  // namespace ruv::app::net

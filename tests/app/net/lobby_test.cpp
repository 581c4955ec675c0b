/*
 * Drives the lobby's free functions from app/net/lobby.hpp on plain LobbyState and LobbyView
 * values, with no network involved. The rules are checked by a table: each case changes a fresh
 * three-member lobby, returns a short text of what the calls answered, and is then compared with a
 * one-line summary of the resulting state. Further tests turn a state into the view one member
 * gets, ask that view whether the game can start and which slot comes next, and take it through
 * JSON and back. View equality is tested separately, because the round trip relies on it.
 */
#include "app/net/lobby.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "formats/json.hpp"

namespace net_lobby_test {

namespace {

using namespace ruv::app::net;
using ruv::formats::JsonValue;
using ruv::sim::GameId;

// "rev=R cap=C ai=A admin=I open=MASK [id@slot*, ...]" (* marks an agreement), plus " playing".
std::string summary(const LobbyState& s) {
  // Slots and masks print as plain decimals, so an open mask of 0x07 reads "open=7" and a lobby
  // without an admin reads "admin=-".
  std::string text = "rev=" + std::to_string(s.rev) + " cap=" + std::to_string(s.capacity) +
                     " ai=" + std::to_string(s.ai) + " admin=" + (s.admin ? std::to_string(*s.admin) : "-") +
                     " open=" + std::to_string(s.open) + " [";
  for (size_t k = 0; k < s.members.size(); ++k) {
    const Member& m = s.members[k];
    // The mark comes from the member's own record. The admin therefore shows no star here,
    // although the view made by lobby_view_for reports the admin as agreed.
    text += (k > 0 ? ", " : "") + std::to_string(m.id) + "@" + std::to_string(m.wizard) + (m.agreed ? "*" : "");
  }
  return text + "]" + (s.playing ? " playing" : "");
}

// The parse result is unwrapped without a check, so pass only literals that are valid JSON.
JsonValue rules_of(const std::string& json) { return ruv::formats::parse_json_value(json).value(); }

// A lobby on vn1's level 1 whose members Ann, Bo and Cy joined in that order (ids 1, 2, 3).
LobbyState three_members(uint8_t mask = 0xFF) {
  // The mask goes in before the joins, since a join takes its slot from the open ones. With the
  // default 0xFF the three get slots 0, 1 and 2, Ann becomes admin, and the revision is still 0.
  // The table's expected summaries build on exactly this state.
  LobbyState s = lobby_state_new("baked/vn1/level-001.obll", rules_of(R"({"a":1})"), GameId::vn1);
  lobby_assign_wizards(s, mask);
  for (const char* name : {"Ann", "Bo", "Cy"}) EXPECT_TRUE(lobby_member_joins(s, name));
  return s;
}

// 0x0C has bits 2 and 3 set, so level-002 offers slots 2 and 3, while any other path offers all
// eight.
uint8_t mask_of_level(const std::string& level) { return level.find("level-002") != std::string::npos ? 0x0C : 0xFF; }

TEST(AppNetLobby, RulesTable) {
  using Step = std::function<std::string(LobbyState&)>;
  // The functions under test return true only when they altered the lobby; spelling that out lets
  // several answers be chained into one result text.
  auto changed = [](bool c) { return std::string(c ? "changed" : "same"); };
  // Joined in order (the elements of a braced list are evaluated left to right).
  auto seq = [](std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& part : parts) out += part;
    return out;
  };
  // A case holds the step to run, the text the step must return and the summary the lobby must
  // have afterwards. A step with nothing to report returns "-".
  const struct {
    const char* name;
    Step step;
    std::string result;
    std::string after;
  } cases[] = {
      {"joins fill the lowest free slots; the first member in is the admin",
       [&](LobbyState&) { return std::string("-"); }, "-", "rev=0 cap=8 ai=0 admin=1 open=255 [1@0, 2@1, 3@2]"},
      {"a join needs a free allowed slot",
       [&](LobbyState& s) {
         // 0x07 opens slots 0 to 2, which the three members already hold. The capacity drops from
         // 8 to 3 with it, and the refusal quotes that number.
         lobby_assign_wizards(s, 0x07);
         auto joined = lobby_member_joins(s, "Di");
         return joined ? std::to_string(*joined) : joined.error().message;
       },
       "the lobby is full (3 players)", "rev=0 cap=3 ai=0 admin=1 open=7 [1@0, 2@1, 3@2]"},
      {"a join needs room under the capacity",
       [&](LobbyState& s) {
         // Cy is removed straight from the list, leaving two members and slot 2 free. With the
         // capacity at 2, only the capacity can be what refuses the join.
         s.members.pop_back();
         s.capacity = 2;
         auto joined = lobby_member_joins(s, "Di");
         return joined ? std::to_string(*joined) : joined.error().message;
       },
       "the lobby is full (2 players)", "rev=0 cap=2 ai=0 admin=1 open=255 [1@0, 2@1]"},
      {"ids are never reused",
       [&](LobbyState& s) {
         // Di gets the slot Cy freed but a new id, 4, so a late message carrying id 3 cannot be
         // taken for hers.
         lobby_member_leaves(s, 3);
         return std::to_string(lobby_member_joins(s, "Di").value());
       },
       "4", "rev=0 cap=8 ai=0 admin=1 open=255 [1@0, 2@1, 4@2]"},
      {"the admin leaving hands over to the next member, whose agreement is withdrawn",
       [&](LobbyState& s) {
         // Both agree at revision 0. When Ann leaves, Bo becomes admin and loses his mark, while
         // Cy keeps hers and nobody changes slot.
         lobby_member_agrees(s, 2, 0);
         lobby_member_agrees(s, 3, 0);
         return changed(lobby_member_leaves(s, 1));
       },
       "changed", "rev=0 cap=8 ai=0 admin=2 open=255 [2@1, 3@2*]"},
      {"the last member leaving leaves no admin",
       [&](LobbyState& s) {
         lobby_member_leaves(s, 1);
         lobby_member_leaves(s, 2);
         // The second call names an id that is already gone and must report no change.
         return seq({changed(lobby_member_leaves(s, 3)), changed(lobby_member_leaves(s, 3))});
       },
       "changedsame", "rev=0 cap=8 ai=0 admin=- open=255 []"},
      {"the admin key hands the admin role over",
       [&](LobbyState& s) {
         return seq({changed(lobby_make_admin(s, 3)), changed(lobby_make_admin(s, 3))});
       },
       "changedsame", "rev=0 cap=8 ai=0 admin=3 open=255 [1@0, 2@1, 3@2]"},
      {"a slot must be free and allowed",
       [&](LobbyState& s) {
         // Bo moves from slot 1 to the free slot 5. Cy is then refused slot 5 because it is taken
         // and slot 8 because slots end at 7, and id 9 belongs to no member.
         return seq({changed(lobby_choose_wizard(s, 2, 5)), changed(lobby_choose_wizard(s, 3, 5)),
                     changed(lobby_choose_wizard(s, 3, 8)), changed(lobby_choose_wizard(s, 9, 6))});
       },
       "changedsamesamesame", "rev=0 cap=8 ai=0 admin=1 open=255 [1@0, 2@5, 3@2]"},
      {"agreements count only for the current revision and never from the admin",
       [&](LobbyState& s) {
         // The revision is set by hand so that an agreement to 3 is out of date. Ann's names the
         // current revision but she is the admin, and Cy's second one finds the mark already set.
         s.rev = 4;
         return seq({changed(lobby_member_agrees(s, 2, 3)), changed(lobby_member_agrees(s, 1, 4)),
                     changed(lobby_member_agrees(s, 3, 4)), changed(lobby_member_agrees(s, 3, 4))});
       },
       "samesamechangedsame", "rev=4 cap=8 ai=0 admin=1 open=255 [1@0, 2@1, 3@2*]"},
      {"withdrawing clears an agreement",
       [&](LobbyState& s) {
         // Only Cy has a mark to lose, so her second withdrawal and the admin's both report no
         // change.
         lobby_member_agrees(s, 3, 0);
         return seq({changed(lobby_member_withdraws(s, 3)), changed(lobby_member_withdraws(s, 3)),
                     changed(lobby_member_withdraws(s, 1))});
       },
       "changedsamesame", "rev=0 cap=8 ai=0 admin=1 open=255 [1@0, 2@1, 3@2]"},
      {"control models replace without a new revision",
       [&](LobbyState& s) {
         // Bo's agreement is given first to show that it survives the change of models. Sending
         // equal models again counts as no change.
         lobby_member_agrees(s, 2, 0);
         return seq({changed(lobby_member_models(s, 2, rules_of(R"({"thrust":"classic"})"))),
                     changed(lobby_member_models(s, 2, rules_of(R"({"thrust":"classic"})")))});
       },
       "changedsame", "rev=0 cap=8 ai=0 admin=1 open=255 [1@0, 2@1*, 3@2]"},
      {"capacity is kept within the members and the level's slots",
       [&](LobbyState& s) {
         std::string out = changed(lobby_change_capacity(s, 2, 4));  // not the admin
         // Three members are the lower bound and eight slots the upper one, so 0 and 1 become 3, 5
         // stays, and 200 becomes 8.
         for (uint32_t want : {0u, 1u, 5u, 200u}) {
           lobby_change_capacity(s, 1, want);
           out += " " + std::to_string(s.capacity);
         }
         return out;
       },
       "same 3 3 5 8", "rev=0 cap=8 ai=0 admin=1 open=255 [1@0, 2@1, 3@2]"},
      {"capacity takes the level's slots when the members outnumber them",
       [&](LobbyState& s) {
         // Two slots for three members put the lower bound, 3, above the upper one, 2, and the
         // upper one wins. A plain std::clamp would be undefined with bounds crossed like this.
         s.open = 0x03;
         return changed(lobby_change_capacity(s, 1, 6));
       },
       "changed", "rev=0 cap=2 ai=0 admin=1 open=3 [1@0, 2@1, 3@2]"},
      {"computer wizards fill only free slots; a change is a new revision",
       [&](LobbyState& s) {
         // Eight slots less three members leave five, so 9 is cut to 5 and raises the revision,
         // which clears Bo's agreement. 200 is cut to the same 5 and changes nothing, and Bo is
         // refused because he is not the admin.
         lobby_member_agrees(s, 2, 0);
         return seq({changed(lobby_change_ai(s, 1, 9)), changed(lobby_change_ai(s, 1, 200)),
                     changed(lobby_change_ai(s, 2, 1))});
       },
       "changedsamesame", "rev=1 cap=8 ai=5 admin=1 open=255 [1@0, 2@1, 3@2]"},
      {"rules equal in any key order change nothing; new rules are a new revision",
       [&](LobbyState& s) {
         lobby_member_agrees(s, 2, 0);
         // The number's kind counts: 1 and 1.0 are different rules, so the second call raises the
         // revision and drops Bo's agreement.
         return seq({changed(lobby_change_rules(s, 1, rules_of(R"({"a":1})"))),
                     changed(lobby_change_rules(s, 1, rules_of(R"({"a":1.0})"))),
                     changed(lobby_change_rules(s, 3, rules_of(R"({"a":2})")))});
       },
       "samechangedsame", "rev=1 cap=8 ai=0 admin=1 open=255 [1@0, 2@1, 3@2]"},
      {"a level of the lobby's game moves members into its slots",
       [&](LobbyState& s) {
         // The computer wizards raise the revision to 1, which is why Cy agrees to 1 and not 0.
         // The level then raises it to 2 and clears her mark. Of slots 2 and 3, Cy keeps 2 and Ann
         // moves to 3; Bo finds none left and stays on 1, outside the mask. Capacity stops at the
         // three members, and no slot remains for computer wizards.
         lobby_member_agrees(s, 2, 0);
         lobby_change_ai(s, 1, 4);
         lobby_member_agrees(s, 3, 1);
         const auto result = lobby_change_level(s, 1, "baked/vn1/level-002.obll", mask_of_level);
         return std::to_string(static_cast<int>(result)) + " " + s.level;
       },
       "3 baked/vn1/level-002.obll", "rev=2 cap=3 ai=0 admin=1 open=12 [1@3, 2@1, 3@2]"},
      {"the level already set, another game's level and a non-admin change nothing",
       [&](LobbyState& s) {
         std::string out;
         // The answers are 2 for the level already set, 1 for a path outside the lobby's game
         // directory, including a bare file name, and 0 for a caller who is not the admin. The
         // case above shows 3 for a real change.
         for (auto [who, level] : {std::pair<uint32_t, const char*>{1, "baked/vn1/level-001.obll"},
                                   {1, "baked/vn2/level-002.obll"},
                                   {1, "level-002.obll"},
                                   {2, "baked/vn1/level-002.obll"}}) {
           out += std::to_string(static_cast<int>(lobby_change_level(s, who, level, mask_of_level)));
         }
         return out;
       },
       "2110", "rev=0 cap=8 ai=0 admin=1 open=255 [1@0, 2@1, 3@2]"},
      {"a game's end withdraws agreements and keeps the revision",
       [&](LobbyState& s) {
         lobby_member_agrees(s, 2, 0);
         lobby_game_starts(s);
         // Taken while the game runs: Bo's mark is still there, and it goes only when the game
         // ends.
         std::string during = summary(s);
         lobby_game_ends(s);
         return during;
       },
       "rev=0 cap=8 ai=0 admin=1 open=255 [1@0, 2@1*, 3@2] playing",
       "rev=0 cap=8 ai=0 admin=1 open=255 [1@0, 2@1, 3@2]"},
      {"a new mask repairs slots, capacity and computer wizards",
       [&](LobbyState& s) {
         // Ann and Bo already hold the two open slots, so Cy has nowhere to go and keeps slot 5.
         // The capacity falls to the member count, not to the two slots, and the revision stays 0.
         s.members[2].wizard = 5;
         s.ai = 3;
         lobby_assign_wizards(s, 0x03);
         return std::string("-");
       },
       "-", "rev=0 cap=3 ai=0 admin=1 open=3 [1@0, 2@1, 3@5]"},
      {"the mask already open changes nothing, even a member off it",
       [&](LobbyState& s) {
         // The mask is written directly so that the call below sees no difference. The capacity of
         // 8 and Cy's slot 5 then stay unrepaired.
         s.open = 0x03;
         s.members[2].wizard = 5;
         lobby_assign_wizards(s, 0x03);
         return std::string("-");
       },
       "-", "rev=0 cap=8 ai=0 admin=1 open=3 [1@0, 2@1, 3@5]"},
      {"a single-slot level keeps a capacity of two",
       [&](LobbyState& s) {
         // Only Ann is left, and 0x10 moves her to slot 4. One member is under the capacity of
         // two, so Bo is refused for want of a slot, yet the message still quotes the capacity.
         lobby_member_leaves(s, 3);
         lobby_member_leaves(s, 2);
         lobby_assign_wizards(s, 0x10);
         auto joined = lobby_member_joins(s, "Bo");
         return joined ? std::to_string(*joined) : joined.error().message;
       },
       "the lobby is full (2 players)", "rev=0 cap=2 ai=0 admin=1 open=16 [1@4]"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so steps may write to the state freely and cases do not depend on
    // their order.
    LobbyState s = three_members();
    EXPECT_EQ(c.step(s), c.result) << c.name;
    EXPECT_EQ(summary(s), c.after) << c.name;
  }
}

// Ids count up from 1 in list order. No admin is set, so a member's agreement is exactly the flag
// passed in.
LobbyView view_of(std::initializer_list<std::pair<uint8_t, bool>> members, uint8_t open = 0xFF) {
  LobbyView v;
  uint32_t id = 1;
  for (auto [wizard, agreed] : members) {
    Member m;
    m.id = id++;
    m.wizard = wizard;
    m.agreed = agreed;
    v.members.push_back(m);
  }
  v.open = open;
  return v;
}

TEST(AppNetLobby, StartAndSlotCycling) {
  // Starting takes at least two members, each agreed and each on a slot below 8 that the mask
  // opens. With 0x07, slot 2 passes and slot 3 does not.
  const struct {
    LobbyView view;
    bool can_start;
  } starts[] = {
      {view_of({{0, true}}), false},
      {view_of({{0, true}, {1, true}}), true},
      {view_of({{0, true}, {1, false}}), false},
      {view_of({{0, true}, {255, true}}), false},
      {view_of({{0, true}, {8, true}}), false},
      {view_of({{0, true}, {3, true}}, 0x07), false},
      {view_of({{0, true}, {2, true}}, 0x07), true},
  };
  for (const auto& c : starts) EXPECT_EQ(lobby_can_start(c.view), c.can_start);

  // The view shows the admin as agreed, whatever its record holds.
  LobbyState s = three_members();
  lobby_member_agrees(s, 2, 0);
  lobby_member_agrees(s, 3, 0);
  EXPECT_FALSE(s.members[0].agreed);
  const LobbyView view = lobby_view_for(s, 2);
  EXPECT_TRUE(view.members[0].agreed);
  EXPECT_TRUE(lobby_can_start(view));
  EXPECT_EQ(view.you, 2u);
  EXPECT_FALSE(view.passphrase.has_value());
  // Without an admin nobody is shown as agreed by right, so Ann's own unset flag now blocks the
  // start.
  s.admin.reset();
  EXPECT_FALSE(lobby_can_start(lobby_view_for(s, 2)));

  // The search goes one slot at a time, wraps around at 8 and skips closed or held slots. With
  // 0x05 open, going up from 6 passes 7 (closed) and 0 (held) and ends at 2. Only the sign of the
  // direction counts: 5 from slot 3 goes to 4, held, and then 5. Direction 0 tests the current
  // slot itself, which gives nothing while a member holds it.
  const struct {
    LobbyView view;
    uint8_t current;
    int8_t direction;
    std::optional<uint8_t> next;
  } cycles[] = {
      {view_of({{6, false}, {0, false}}, 0x05), 6, 1, 2},
      {view_of({{6, false}, {0, false}, {2, false}}, 0x05), 6, 1, std::nullopt},
      {view_of({{7, false}}), 7, 1, 0},
      {view_of({{0, false}}), 0, -1, 7},
      {view_of({{0, false}}), 0, -100, 7},
      {view_of({{3, false}, {4, false}}), 3, 5, 5},
      {view_of({{3, false}}), 3, 0, std::nullopt},
      {view_of({}), 3, 0, 3},
  };
  for (const auto& c : cycles) {
    EXPECT_EQ(lobby_cycle_wizard(c.view, c.current, c.direction), c.next) << int(c.current) << " " << int(c.direction);
  }
}

TEST(AppNetLobby, JsonForms) {
  LobbyState s = three_members();
  // Thrust is given first but written second below, because object keys come out sorted.
  lobby_member_models(s, 2, rules_of(R"({"thrust":"enhanced","altitude":"classic"})"));
  LobbyView view = lobby_view_for(s, 3);
  ruv::formats::JsonWriter w;
  serialize_lobby_view(view, w);
  EXPECT_EQ(w.text(),
            R"({"you":3,"rev":0,"game":"vn1","level":"baked/vn1/level-001.obll","rules":{"a":1},"members":[)"
            R"({"id":1,"wizard":0,"name":"Ann","models":null,"agreed":true},)"
            R"({"id":2,"wizard":1,"name":"Bo","models":{"altitude":"classic","thrust":"enhanced"},"agreed":false},)"
            R"({"id":3,"wizard":2,"name":"Cy","models":null,"agreed":false}],)"
            R"("admin":1,"capacity":8,"ai":0,"playing":false,"open":255})");
  auto back = lobby_view_from_json(w.text());
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_TRUE(*back == view);

  // An empty passphrase is still a passphrase and is written, whereas the absent one above leaves
  // its key out. An absent admin is written as null.
  view.passphrase = "";
  view.admin.reset();
  ruv::formats::JsonWriter w2;
  serialize_lobby_view(view, w2);
  EXPECT_NE(w2.text().find(R"("admin":null,"passphrase":"","capacity")"), std::string::npos) << w2.text();

  // Left without its closing brace and without the capacity so that each row can add its own
  // ending. The rules put b before a so that the check on their text proves the sorting.
  const std::string base = R"("you":1,"rev":2,"game":"vn2","level":"l","rules":{"b":[1,2],"a":1},"members":[])";
  // Capacity is required, while a missing open mask reads as 255. The array form lists the fields
  // in the order they are written, with capacity ninth: nine elements are enough, eight are too
  // few and thirteen too many. The cut-off text is 93 characters long, which is the column its
  // error names.
  const struct {
    std::string json;
    std::string want;  // "open=.. passphrase=.. admin=.." or the error
  } views[] = {
      {"{" + base + R"(,"capacity":4})", "open=255 passphrase=none admin=none ai=0 playing=0"},
      {"{" + base + R"(,"capacity":4,"passphrase":null,"admin":null})",
       "open=255 passphrase=none admin=none ai=0 playing=0"},
      {"{" + base + R"(,"capacity":4,"passphrase":"pw","admin":7,"ai":2,"playing":true,"open":12,"x":{}})",
       "open=12 passphrase=pw admin=7 ai=2 playing=1"},
      {"{" + base + "}", "missing field `capacity`"},
      {"{" + base + R"(,"capacity":4,"capacity":4})", "duplicate field `capacity`"},
      {"{" + base + R"(,"capacity":256})", "invalid value: integer `256`, expected u8"},
      {"{" + base + R"(,"capacity":4,"playing":1})", "invalid type: integer `1`, expected a boolean"},
      {"{" + base + R"(,"capacity":4,"passphrase":5})", "invalid type: integer `5`, expected a string"},
      {R"([1,2,"vn2","l",{"a":1,"b":[1,2]},[],null,null,4])", "open=255 passphrase=none admin=none ai=0 playing=0"},
      {R"([1,2,"vn2","l",null,[],null,null,4,0,false,3,null])",
       "invalid length 13, expected struct LobbyView with 12 elements"},
      {R"([1,2,"vn2","l",null,[],null,null])", "invalid length 8, expected struct LobbyView with 12 elements"},
      {"7", "invalid type: integer `7`, expected struct LobbyView"},
      {"{" + base + R"(,"capacity":4)", "EOF while parsing an object at line 1 column 93"},
  };
  for (const auto& c : views) {
    auto read = lobby_view_from_json(c.json);
    if (!read) {
      EXPECT_EQ(read.error().message, c.want) << c.json;
      continue;
    }
    const std::string got = "open=" + std::to_string(read->open) +
                            " passphrase=" + (read->passphrase ? *read->passphrase : "none") +
                            " admin=" + (read->admin ? std::to_string(*read->admin) : "none") +
                            " ai=" + std::to_string(read->ai) + " playing=" + std::to_string(read->playing);
    EXPECT_EQ(got, c.want) << c.json;
    // Reached only by rows that parsed, all of which carry the same two rules.
    EXPECT_EQ(ruv::formats::to_json_text(read->rules), R"({"a":1,"b":[1,2]})");
  }

  // An object may leave out name and models, which read as empty and null, but not agreed. A name
  // given as null is an error, unlike a missing one. The array form needs all five elements.
  const struct {
    std::string json;
    std::string want;
  } members[] = {
      {R"({"id":4,"wizard":2,"agreed":true})", "4 2 '' null 1"},
      {R"({"agreed":false,"models":[1],"name":"é","wizard":0,"id":1,"extra":null})", "1 0 'é' [1] 0"},
      {R"([4,2,"n",null,true])", "4 2 'n' null 1"},
      {R"([4,2,"n",null])", "invalid length 4, expected struct Member with 5 elements"},
      {R"({"id":4,"wizard":2})", "missing field `agreed`"},
      {R"({"id":0,"wizard":2,"name":null,"agreed":true})", "invalid type: null, expected a string"},
  };
  for (const auto& c : members) {
    auto read = member_from_json(c.json);
    const std::string got = read ? std::to_string(read->id) + " " + std::to_string(read->wizard) + " '" + read->name +
                                       "' " + ruv::formats::to_json_text(read->models) + " " +
                                       std::to_string(read->agreed)
                                 : read.error().message;
    EXPECT_EQ(got, c.want) << c.json;
  }
}

TEST(AppNetLobby, ViewEquality) {
  LobbyState s = three_members();
  const LobbyView a = lobby_view_for(s, 1);
  // Key order differs, and the models, ai, playing and passphrase are left out, so their defaults
  // must equal what the view holds. Ann is given as agreed because the view shows its admin that
  // way.
  auto reordered = lobby_view_from_json(
      R"({"open":255,"you":1,"rev":0,"game":"vn1","level":"baked/vn1/level-001.obll","rules":{"a":1},"members":[)"
      R"({"agreed":true,"id":1,"wizard":0,"name":"Ann"},{"id":2,"wizard":1,"name":"Bo","agreed":false},)"
      R"({"id":3,"wizard":2,"name":"Cy","agreed":false}],"admin":1,"capacity":8})");
  ASSERT_TRUE(reordered) << reordered.error().message;
  EXPECT_TRUE(a == *reordered);

  auto differs = [&](const std::function<void(LobbyView&)>& change) {
    LobbyView b = a;
    change(b);
    return !(a == b);
  };
  // Equality must tell 1 from 1.0 just as a change of rules does, while the spacing in the next
  // line must not matter.
  EXPECT_TRUE(differs([](LobbyView& v) { v.rules = rules_of(R"({"a":1.0})"); }));
  EXPECT_FALSE(differs([](LobbyView& v) { v.rules = rules_of(R"({ "a" : 1 })"); }));
  EXPECT_TRUE(differs([](LobbyView& v) { v.passphrase = ""; }));
  EXPECT_TRUE(differs([](LobbyView& v) { v.admin.reset(); }));
  EXPECT_TRUE(differs([](LobbyView& v) { v.members[1].name = "bo"; }));
  // An empty object is not the same as the null models of a member who sent none.
  EXPECT_TRUE(differs([](LobbyView& v) { v.members[1].models = JsonValue::object(); }));
  EXPECT_TRUE(differs([](LobbyView& v) { v.members.pop_back(); }));
  EXPECT_TRUE(differs([](LobbyView& v) { v.you = 2; }));
  EXPECT_TRUE(differs([](LobbyView& v) { v.open = 1; }));
}

}  // namespace

}  // namespace net_lobby_test

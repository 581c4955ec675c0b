/*
 * Checks the helpers that filter, name and split spell lists, and the one that carries the seats'
 * flight models into a restart. Spell ids serve as indexes into masks and flag arrays, and much of
 * the testing is about which flag values count and what happens to an id outside the array. The
 * tests share no state, since each builds its own input.
 */
#include "app/level/level_spellbook.hpp"

#include <gtest/gtest.h>

namespace ruv::app {
namespace {

using Names = std::vector<std::string>;
using Ids = std::vector<uint8_t>;

TEST(AppLevelSpellbook, MasksStripPermitAndFilterStartingSpells) {
  // The ids are out of order on purpose: the stripped and permitted lists must keep this order,
  // while the starting spells come out ascending.
  const Ids ids = {15, 3, 23, 0};
  struct Row {
    const char* what;
    std::optional<Ids> allowed;
    Names stripped;
    Ids permitted;
    Ids starting;  // of starting spells {0, 3, 15, 23}
  };
  // A mask byte of exactly 1 allows a spell. In the "flag 2 strips" row, id 15 has 0 and id 3 has
  // 2, so both are stripped; id 23 lies past the 16 entries and stays permitted, but is no
  // starting spell. An empty mask is not the same as no mask: it leaves no starting spells at all.
  const Row rows[] = {
      {"no mask", std::nullopt, {}, {15, 3, 23, 0}, {0, 3, 15, 23}},
      {"all allowed", Ids(24, 1), {}, {15, 3, 23, 0}, {0, 3, 15, 23}},
      // Shorter than the id: permitted by the mask rule, not by the starting-spell rule.
      {"short mask", Ids{1, 1, 1, 1}, {}, {15, 3, 23, 0}, {0, 3}},
      {"flag 2 strips", Ids{1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {"Lightning Bolt", "Possess"}, {23, 0}, {0}},
      {"empty mask", Ids{}, {}, {15, 3, 23, 0}, {}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(vn1_stripped_spell_names(ids, r.allowed), r.stripped) << r.what;
    EXPECT_EQ(vn1_permitted_spell_ids(ids, r.allowed), r.permitted) << r.what;
    formats::WizardConfig config;
    config.starting_spells = Ids(24, 0);
    // Spell 15 gets 7 to show that a starting flag other than 1 counts too.
    for (uint8_t id : {0, 3, 15, 23}) config.starting_spells[id] = id == 15 ? 7 : 1;
    config.allowed_spells = r.allowed;
    EXPECT_EQ(permitted_starting_spells(config), r.starting) << r.what;
  }
  formats::WizardConfig none;
  EXPECT_TRUE(permitted_starting_spells(none).empty());
}

TEST(AppLevelSpellbook, NamesTextsAndPairs) {
  EXPECT_EQ(vn1_spell_name_list(Ids{23, 0, 11}), (Names{"Rapid Fireball", "Fireball", "Duel to the Death"}));
  EXPECT_TRUE(vn1_spell_name_list({}).empty());
  // Zero and negative experience are printed like other values, and such entries are not skipped.
  const std::vector<SpellbookEntry> book = {{25, 40}, {22, -3}, {0, 0}};
  EXPECT_EQ(vn2_spellbook_text(book), (Names{"Cave-In:40", "Fool's Mana:-3", "Fireball:0"}));

  std::array<uint8_t, 24> held{};
  held[0] = 1;
  held[7] = 9;
  held[23] = 1;
  EXPECT_EQ(known_spell_indices(held, 0, 24), (Ids{0, 7, 23}));
  // The range includes its start and excludes its end, so 0 and 23 both drop out. The results are
  // spell ids, not offsets from the start: 7, not 6.
  EXPECT_EQ(known_spell_indices(held, 1, 23), (Ids{7}));
  EXPECT_TRUE(known_spell_indices({}, 0, 24).empty());

  const std::vector<SpellbookEntry> pairs = spell_xp_pairs({0, 1, 9}, 24);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[2].spell, 9);
  for (const SpellbookEntry& e : pairs) EXPECT_EQ(e.experience, 24);
}

TEST(AppLevelSpellbook, SplitByGrantedFlagsFromTheStartId) {
  std::array<uint8_t, 26> present{};
  std::array<int32_t, 26> xp{};
  std::array<uint8_t, 26> granted{};
  for (size_t i = 0; i < 26; ++i) xp[i] = static_cast<int32_t>(i * 10);
  present[0] = 1;
  present[2] = 1;
  present[3] = 2;  // only exactly 1 counts
  present[5] = 1;
  present[25] = 1;
  granted[2] = 1;
  // A granted flag counts when it is nonzero, unlike the present flag, which must be exactly 1.
  granted[25] = 3;
  const auto spells = [](const std::vector<SpellbookEntry>& list) {
    Ids out;
    for (const SpellbookEntry& e : list) out.push_back(e.spell);
    return out;
  };
  SpellXpSplit split = level_spell_split(present, xp, granted);
  EXPECT_EQ(spells(split.granted), (Ids{2, 25}));
  EXPECT_EQ(spells(split.owned), (Ids{0, 5}));
  // Experience is looked up by spell id, not by list position: the second granted entry is spell
  // 25, so 25 * 10 = 250.
  EXPECT_EQ(split.granted[1].experience, 250);
  // Starting at id 3 drops spells 0 and 2, and the remaining ones keep their ids.
  split = level_spell_split(present, xp, granted, 3);
  EXPECT_EQ(spells(split.granted), (Ids{25}));
  EXPECT_EQ(spells(split.owned), (Ids{5}));
}

TEST(AppLevelSpellbook, RestartKeepsEverySeatsModels) {
  using sim::AltitudeModel;
  using sim::ThrustModel;
  const std::vector<ThrustModel> thrust = {ThrustModel::enhanced, ThrustModel::classic, ThrustModel::enhanced};
  const std::vector<AltitudeModel> altitude = {AltitudeModel::classic, AltitudeModel::enhanced, AltitudeModel::enhanced};
  // Each pair holds thrust, then altitude, with 1 for enhanced and 0 for classic: seat 0 flies
  // enhanced thrust and classic altitude, giving {1, 0}.
  EXPECT_EQ(death_restart_seats(thrust, altitude, 3),
            (std::vector<std::pair<uint8_t, uint8_t>>{{1, 0}, {0, 1}, {1, 1}}));
  // The seat count limits the result even when more models are supplied.
  EXPECT_EQ(death_restart_seats(thrust, altitude, 1), (std::vector<std::pair<uint8_t, uint8_t>>{{1, 0}}));
  EXPECT_TRUE(death_restart_seats(thrust, altitude, 0).empty());
}

}  // namespace
}  // namespace ruv::app

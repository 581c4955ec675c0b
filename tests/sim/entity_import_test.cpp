// The retail entity import: the field table of both games, their special cases, the second game's
// flag and owner rules, and the switches that send a rule back to the original's.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/engine/entity_import.hpp"
#include "support/child.hpp"

namespace ruv::sim::entity_import_test {
namespace {

// Builds a raw entity record of N bytes for the import functions. The bytes start at zero, so a
// field that a test doesn't set reads as 0. Each setter returns the record, which allows chained
// calls; a later write over the same bytes wins, and the tests use that to change one field
// between two imports. Offsets are not checked, so they must lie inside N.
template <size_t N>
struct Rec {
  std::array<uint8_t, N> b{};
  Rec& u8(size_t at, uint8_t v) {
    b[at] = v;
    return *this;
  }
  Rec& u16(size_t at, uint16_t v) {
    cap_put_u16(b, at, v);
    return *this;
  }
  Rec& u32(size_t at, uint32_t v) {
    cap_put_u32(b, at, v);
    return *this;
  }
};
using R1 = Rec<kVn1WideThingBytes>;
using R2 = Rec<kVn2WideThingBytes>;

// Stands in for the mapping from old slots to new ones. 0 stays 0, meaning no link, and other
// values gain 100, so a mapped field can be told from a copied one: 7 becomes 107 if mapped and
// stays 7 if not.
uint16_t shift100(uint16_t v) { return v == 0 ? 0 : static_cast<uint16_t>(v + 100); }

// Fills one record with distinct values at many offsets, so that a field read from the wrong place
// gives a wrong number. The second argument of the import, 17, comes back as type_row and is not
// read from the record.
TEST(SimEntityImport, FirstGameFieldsAndLinks) {
  R1 r;
  r.u32(0, static_cast<uint32_t>(-5)).u16(4, 3).u32(48, 0xDEADBEEF).u32(52, 900).u32(56, 800).u32(60, 0x40FF);
  r.u32(68, 111).u32(72, 222).u16(90, 7).u16(92, 0xFFFE).u16(94, 28).u16(96, 2047).u16(104, 4).u16(114, 48);
  r.u16(124, 0x1111).u16(126, 0x2222).u16(128, 0xFFF0).u16(136, 9).u32(140, 0x00020001).u16(148, 6);
  r.u32(152, 0x00060005).u16(156, 0xFFFF).u8(158, 0x80).u8(162, 63).u8(163, 5).u8(164, 2).u8(169, 70).u8(170, 71);
  r.u8(171, 1).u8(172, 9);
  const Entity e = import_vn1_entity(r.b, 17, shift100);
  EXPECT_EQ(e.mail0.amt, -5);  // first-game amounts stay negative
  EXPECT_EQ(e.mail0.src, 103);
  EXPECT_EQ(e.rand, 0xDEADBEEF);
  EXPECT_EQ(e.flags, 0x40FBu);  // bit 0x4 cleared, the rest kept
  EXPECT_EQ(e.f136, 111);
  EXPECT_EQ(e.f140, 222);
  EXPECT_EQ(e.next20, 0);
  EXPECT_EQ(e.prev22, 0);
  EXPECT_EQ(e.id24, 107);
  // The word 0xFFFE is read as signed; z (0xFFF0 to -16) and site_z (0xFFFF to -1) are too.
  EXPECT_EQ(e.f26, -2);
  EXPECT_EQ(e.f28, 28);
  EXPECT_EQ(e.f30, 2047);
  // A link, so it goes through the mapping: 4 becomes 104.
  EXPECT_EQ(e.f38, 104);
  EXPECT_EQ(e.raw48, 48);
  EXPECT_EQ(e.f2e, 0);
  EXPECT_EQ(e.z, -16);
  EXPECT_EQ(e.f84, 9);
  // The double word 0x00020001 fills two fields, its low half f126 and its high half f128. The
  // word for dest_x and dest_y is split the same way.
  EXPECT_EQ(e.f126, 1);
  EXPECT_EQ(e.f128, 2);
  EXPECT_EQ(e.f146, 106);
  EXPECT_EQ(e.dest_x, 5);
  EXPECT_EQ(e.dest_y, 6);
  EXPECT_EQ(e.site_z, -1);
  // Stays 128: this byte is unsigned.
  EXPECT_EQ(e.f58, 0x80);
  EXPECT_EQ(e.f63, 63);
  EXPECT_EQ(e.class64, 5);
  EXPECT_EQ(e.model65, 2);
  EXPECT_EQ(e.f70, 70);
  EXPECT_EQ(e.f71, 71);
  EXPECT_EQ(e.frames89, 9);
  EXPECT_EQ(e.type_row, 17);
}

// The class byte at 163, in some cases with the model at 164, selects rules that override the
// plain field table.
TEST(SimEntityImport, FirstGameSpecialCases) {
  {
    R1 r;  // switches keep their id unmapped
    r.u8(163, 11).u16(90, 7);
    EXPECT_EQ(import_vn1_entity(r.b, 0, shift100).id24, 7);
  }
  // Each row is the state, the word at 114 and the expected f59. In state 5 the words 1 and 3 come
  // through unchanged, while 4 gives 1 and 9 gives 6, three less; in state 4 the result is 0.
  for (const auto& [state, v, f59] : {std::tuple{5, 1, 1}, std::tuple{5, 4, 1}, std::tuple{5, 9, 6},
                                      std::tuple{5, 3, 3}, std::tuple{4, 3, 0}}) {
    R1 r;  // castles
    // Byte 159 is set to 99 to show that a castle's f59 is not copied from there.
    r.u8(163, 3).u8(164, 2).u8(169, static_cast<uint8_t>(state)).u16(114, static_cast<uint16_t>(v)).u8(159, 99);
    EXPECT_EQ(import_vn1_entity(r.b, 0, shift100).f59, f59) << state << " " << v;
  }
  {
    R1 r;  // painters
    r.u8(163, 10).u8(164, 41).u16(108, 33).u16(114, 44);
    // The link keeps its raw 33 where a mapped one would be 133, and f28 comes from offset 114
    // instead of 94.
    const Entity e = import_vn1_entity(r.b, 0, shift100);
    EXPECT_EQ(e.link42, 33);
    EXPECT_EQ(e.f28, 44);
  }
  {
    R1 r;  // spell tokens
    r.u8(163, 12).u16(108, 8).u16(114, 30);
    Entity e = import_vn1_entity(r.b, 0, shift100);
    // The word at offset 108 is 8, which maps to 108; the equal numbers are a coincidence.
    EXPECT_EQ(e.f144, 108);
    EXPECT_EQ(e.f26, 30);
    // Once the word at 146 is not zero it takes the place of the one at 108, so 9 gives 109.
    r.u16(146, 9);
    EXPECT_EQ(import_vn1_entity(r.b, 0, shift100).f144, 109);
  }
}

// Changes one record step by step, so the order of the writes matters. The owner is the parent at
// 108 if there is one, else the word at 94, else the thing's own slot, which is not mapped; byte
// 177 = 14 takes the parent out of the choice.
TEST(SimEntityImport, SecondGameFlagsMailAndOwner) {
  R2 r;
  r.u32(0, static_cast<uint32_t>(-5)).u8(167, 5).u8(168, 3).u32(60, 0x1);
  Entity e = import_vn2_entity(r.b, 40, 0, shift100);
  // Unlike in the first game, a negative amount becomes 0.
  EXPECT_EQ(e.mail0.amt, 0);
  EXPECT_EQ(e.flags, 0x80000001u);
  EXPECT_EQ(e.id24, 40);  // no owner recorded: its own slot
  r.u16(94, 2);
  EXPECT_EQ(import_vn2_entity(r.b, 40, 0, shift100).id24, 102);
  r.u16(108, 3);
  EXPECT_EQ(import_vn2_entity(r.b, 40, 0, shift100).id24, 103);
  r.u8(177, 14);  // an ally's parent is not its owner
  EXPECT_EQ(import_vn2_entity(r.b, 40, 0, shift100).id24, 102);

  // Each row is the source flags, class, model and expected flags. Bits may be kept (0x28), moved
  // (0x800 to 0x4000000), dropped (0x20000) or joined by another (0x2). The row with no source
  // bits gains 0x20000000 from class 9 and model 1 alone.
  const std::tuple<uint32_t, uint8_t, uint8_t, uint32_t> flag_cases[] = {
      {0x2, 5, 0, 0x2000002},     {0x28, 5, 0, 0x28},         {0x800, 5, 0, 0x4000000},
      {0x10000, 10, 42, 0x210000}, {0x20000, 5, 0, 0x0},  {0x40000, 5, 0, 0x8000000},
      {0x10000000, 5, 0, 0x400000}, {0x0, 9, 1, 0x20000000},  {0x400000, 5, 0, 0x100000},
  };
  for (const auto& [f, c, m, want] : flag_cases) EXPECT_EQ(import_vn2_flags(f, c, m), want) << std::hex << f;
}

TEST(SimEntityImport, SecondGameFieldCases) {
  {
    R2 r;  // shot 17: the square root of the value word
    r.u8(167, 9).u8(168, 17).u32(64, 65536);
    // The root of 65536 is 256, and f26 comes out as 1, a 256th of it.
    EXPECT_EQ(import_vn2_entity(r.b, 1, 0, shift100).f26, 1);
    r.u32(64, static_cast<uint32_t>(-4));
    // A negative value has no real root and gives 0, the same as a value of 0.
    EXPECT_EQ(import_vn2_entity(r.b, 1, 0, shift100).f26, 0);
    r.u32(64, 0);
    EXPECT_EQ(import_vn2_entity(r.b, 1, 0, shift100).f26, 0);
  }
  {
    R2 r;  // creatures: f46 from signed byte 165, site from signed byte 177
    r.u8(167, 5).u8(168, 4).u8(165, 0xFE).u8(177, 0xF0).u16(114, 9);
    // The bytes are widened with their sign: 0xFE gives -2 and 0xF0 gives -16.
    const Entity e = import_vn2_entity(r.b, 1, 0, shift100);
    EXPECT_EQ(e.f46, -2);
    EXPECT_EQ(e.f2e, 9);
    EXPECT_EQ(e.site_z, -16);
  }
  {
    R2 r;  // tokens
    r.u8(167, 15).u16(114, 3).u16(116, 4).u16(110, 5).u16(112, 6).u16(122, 7).u16(124, 8).u32(72, static_cast<uint32_t>(-1));
    r.u16(96, 11).u16(64, 12).u8(173, 78);
    const Entity e = import_vn2_entity(r.b, 1, 0, shift100);
    EXPECT_EQ(e.f28, 4);
    EXPECT_EQ(e.f30, 5);
    EXPECT_EQ(e.f44, 6);
    EXPECT_EQ(e.f54, 7);
    EXPECT_EQ(e.f36, 8);
    // The source is -1; it is held at 0 because max_life is unsigned and would otherwise become a
    // huge life.
    EXPECT_EQ(e.max_life, 0u);
    EXPECT_EQ(e.f46, 11);
    EXPECT_EQ(e.f50, 12);
    EXPECT_EQ(e.f26, 3);
  }
  {
    R2 r;  // effect 79 takes its fields from their own places
    r.u8(167, 10).u8(168, 79).u16(124, 1).u16(150, 2).u16(112, 3).u16(96, 4).u16(98, 5).u16(64, 6).u8(165, 7);
    const Entity e = import_vn2_entity(r.b, 1, 0, shift100);
    EXPECT_EQ(e.f26, 1);
    // Only this one of the fields checked here is mapped as a link, 2 to 102; the others are plain
    // copies.
    EXPECT_EQ(e.f28, 102);
    EXPECT_EQ(e.f30, 3);
    EXPECT_EQ(e.f34, 4);
    EXPECT_EQ(e.f36, 5);
    EXPECT_EQ(e.f44, 6);
    EXPECT_EQ(e.f69, 7);
  }
  {
    R2 r;  // effect 0: home and speed words
    r.u8(167, 10).u8(168, 0).u16(110, 77).u16(112, 88).u8(160, 9);
    const Entity e = import_vn2_entity(r.b, 1, 0, shift100);
    EXPECT_EQ(e.f140, 77);
    EXPECT_EQ(e.f44, 88);
    EXPECT_EQ(e.f56, 9);
  }
  {
    R2 r;  // castle pieces of class 3
    r.u8(167, 3).u8(168, 3).u32(60, 0x1);
    // Bit 0x1 survives the import for this class and model.
    EXPECT_EQ(import_vn2_entity(r.b, 1, 0, shift100).flags & 0x1u, 0x1u);
    r.u8(168, 1).u16(112, 0x55);
    EXPECT_EQ(import_vn2_entity(r.b, 1, 0, shift100).f46, 0x55);
  }
}

// Reports four imports, one for each switch that the next test sets: the flags of a tossed
// creature, the owner of an ally, bit 0x8 of a node and the reach of a shot. It runs only when
// that test starts it in a child process.
TEST(SimEntityImport, DISABLED_ChildSwitches) {
  R2 tossed;
  tossed.u8(167, 5).u32(60, 0x1);
  R2 ally;
  ally.u8(167, 5).u8(177, 14).u16(108, 3).u16(94, 2);
  R2 node;
  node.u8(167, 9).u8(168, 2).u32(60, 0x8);
  R2 shot;
  shot.u8(167, 9).u8(168, 17).u32(64, 65536);
  test::child_report(std::to_string(import_vn2_entity(tossed.b, 1, 0, shift100).flags) + " " +
                     std::to_string(import_vn2_entity(ally.b, 1, 0, shift100).id24) + " " +
                     std::to_string(import_vn2_entity(node.b, 1, 0, shift100).flags & 0x8u) + " " +
                     std::to_string(import_vn2_entity(shot.b, 1, 0, shift100).f26));
}

TEST(SimEntityImport, SwitchesSendRulesBackToTheOriginal) {
  // The first row, with no variable, is the baseline, and each later row differs from it in one
  // column. The flags are printed in decimal: 2147483649 is 0x80000001.
  const std::pair<std::string, std::string> cases[] = {
      {"", "2147483649 102 8 1"},
      {"RUV_NO_VN2_TOSSED_IMPORT", "1 102 8 1"},
      {"RUV_NO_VN2_ALLIANCE_PARENT_SEAT", "2147483649 103 8 1"},
      {"RUV_NO_LIGHTNING_NODE_COLLIDE", "2147483649 102 0 1"},
      {"RUV_NO_VN2_POSSES_REACH_ROOT", "2147483649 102 8 0"},
  };
  for (const auto& [variable, expect] : cases) {
    std::vector<std::pair<std::string, std::string>> env;
    // The value is empty on purpose: for these switches being present in the environment is
    // enough.
    if (!variable.empty()) env.push_back({variable, ""});
    const auto run = test::run_child_test("SimEntityImport.DISABLED_ChildSwitches", env);
    EXPECT_EQ(run.out, expect + "\n") << variable;
  }
}

// The flag word of a creature whose F holds the buff, sacrifice, grab and render bits (hex), f140
// of effects 23 and 15, f44 of creature 0 and f26 of a summoned creature.
TEST(SimEntityImport, DISABLED_ChildFlagAndFieldSwitches) {
  R2 buffed;
  // By default 0x4000 and 0x40000000 are kept, 0x20000 is dropped, 0x400000 moves to 0x100000 and
  // 0x10000000 moves to 0x400000, which adds up to 0x40504000. Each flag switch in the table below
  // undoes part of that sum.
  buffed.u8(167, 5).u32(60, 0x4000 | 0x20000 | 0x400000 | 0x10000000 | 0x40000000);
  R2 effect23;
  // Two candidates for f140 with different values, 77 at offset 110 and 5 at offset 76, so the
  // result shows which one was read.
  effect23.u8(167, 10).u8(168, 23).u16(110, 77).u32(76, 5);
  R2 effect15 = effect23;
  effect15.u8(168, 15);
  R2 creature0;
  // Here f44 can come from 110 (44) or 112 (33); the default reads 112.
  creature0.u8(167, 5).u8(168, 0).u16(110, 44).u16(112, 33);
  R2 summoned;
  // f26 is 100 if read from offset 64 and 200 if read from 114.
  summoned.u8(167, 5).u8(168, 4).u8(177, 12).u8(173, 7).u16(64, 100).u16(114, 200);
  // Eight hex digits and the closing zero fit easily.
  char flags[16];
  std::snprintf(flags, sizeof flags, "%x", import_vn2_entity(buffed.b, 1, 0, shift100).flags);
  test::child_report(std::string(flags) + " " + std::to_string(import_vn2_entity(effect23.b, 1, 0, shift100).f140) +
                     " " + std::to_string(import_vn2_entity(effect15.b, 1, 0, shift100).f140) + " " +
                     std::to_string(import_vn2_entity(creature0.b, 1, 0, shift100).f44) + " " +
                     std::to_string(import_vn2_entity(summoned.b, 1, 0, shift100).f26));
}

TEST(SimEntityImport, FlagAndFieldSwitchesTakeTheOriginalsRule) {
  struct Case {
    const char* variable;
    const char* value;  // the buff-bits switch counts only when it reads exactly "1"
    const char* expect;
  };
  // The buff-bits switch appears twice: "1" removes 0x4000 and 0x100000 from the flags, while an
  // empty value leaves the baseline. The other switches act with an empty value.
  const Case cases[] = {
      {"", "", "40504000 5 5 33 100"},
      {"RUV_NO_RIVAL_BUFF_BITS", "1", "40400000 5 5 33 100"},
      {"RUV_NO_RIVAL_BUFF_BITS", "", "40504000 5 5 33 100"},
      {"RUV_NO_VN2_SAC_BIT", "", "40524000 5 5 33 100"},
      {"RUV_NO_VN2_GRAB_IMPORT", "", "40104000 5 5 33 100"},
      {"RUV_NO_VN2_RENDER_ARM_IMPORT", "", "504000 5 5 33 100"},
      {"RUV_NO_C10_2A_HOME", "", "40504000 77 5 33 100"},
      {"RUV_NO_C10_FIELD_HOME", "", "40504000 5 77 33 100"},
      {"RUV_NO_VN2_M0_2C_HOME", "", "40504000 5 5 44 100"},
      {"RUV_NO_SUMMON_LEASE_FIELD", "", "40504000 5 5 33 200"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> env;
    if (c.variable[0] != '\0') env.push_back({c.variable, c.value});
    const auto run = test::run_child_test("SimEntityImport.DISABLED_ChildFlagAndFieldSwitches", env);
    EXPECT_EQ(run.out, std::string(c.expect) + "\n") << c.variable << "=" << c.value;
  }
}

}  // namespace
}  // namespace ruv::sim::entity_import_test

/*
 * Two games' capture records are converted here into the engine's Entity by reading numbers at
 * fixed byte offsets. Each importer starts from a blank entity, copies the fields whose offsets
 * the two layouts share, then the position block and the rest of its own layout. Cases by class
 * and model come last and overwrite what the general copy wrote, so the general copy has to stay
 * in front of them. Words that hold slot numbers go through the caller's map, while plain values
 * are stored as read. The second game also has its flag word rebuilt bit by bit, with behaviour
 * switches choosing between alternative homes for some fields.
 */
#include "sim/engine/entity_import.hpp"

#include <algorithm>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"

namespace ruv::sim {

namespace {

// Reads of a wide record at the offsets of its own table.
template <size_t N>
struct WideReader {
  // The reader holds a reference, so the record has to outlive it.
  const std::array<uint8_t, N>& r;
  uint8_t b(size_t at) const { return cap_u8(r, at); }
  int16_t sb(size_t at) const { return cap_i8(r, at); }
  uint16_t w(size_t at) const { return cap_u16(r, at); }
  int16_t sw(size_t at) const { return cap_i16(r, at); }
  uint32_t d(size_t at) const { return cap_u32(r, at); }
  int32_t sd(size_t at) const { return cap_i32(r, at); }
};

template <size_t N>
void copy_shared_fields(Entity& e, const WideReader<N>& in, SlotMap16 remap, bool clamp_mail) {
  // Six mail slots of 8 bytes each, amount first and source slot 4 bytes later: slot 5 starts at
  // 40 and ends at 48, where the random state begins.
  for (int k = 0; k < 6; ++k) {
    MailSlot& m = e.mail(k);
    m.amt = in.sd(8 * static_cast<size_t>(k));
    // Negative amounts become 0 for the second game; the first game's are kept as they are.
    if (clamp_mail) m.amt = std::max(m.amt, 0);
    m.src = remap(in.w(8 * static_cast<size_t>(k) + 4));
  }
  e.rand = in.d(48);
  e.max_life = in.d(52);
  e.act_life = in.sd(56);
  e.f38 = remap(in.w(104));
  e.f40 = remap(in.w(106));
  e.f50 = in.sw(116);
  e.f30 = in.w(96);
  e.f32 = in.w(98);
  e.f44 = in.w(110);
  e.f34 = in.w(100);
  e.f52 = remap(in.w(118));
  e.f54 = remap(in.w(120));
  e.f56 = in.w(122);
}

// The 8 bytes of x, y, z, f78 and of f80, f82, f84, type86.
template <size_t N>
void copy_position_block(Entity& e, const WideReader<N>& in, size_t pos, size_t box) {
  e.x = in.w(pos);
  e.y = in.w(pos + 2);
  e.z = in.sw(pos + 4);
  e.f78 = in.w(pos + 6);
  e.f80 = in.w(box);
  e.f82 = in.w(box + 2);
  e.f84 = in.w(box + 4);
  e.type86 = in.w(box + 6);
}

}  // namespace

Entity import_vn1_entity(const Vn1WideThing& record, uint8_t type_row, SlotMap16 remap) {
  const WideReader<kVn1WideThingBytes> in{record};
  Entity e{};
  copy_shared_fields(e, in, remap, false);
  const uint8_t c = in.b(163);
  const uint8_t m = in.b(164);
  // The linked flag is cleared because the imported entity is not yet in the map lists; the caller
  // links it.
  e.flags = in.d(60) & ~kEntLinked;
  e.f136 = in.sd(68);
  e.f140 = in.sd(72);
  // For a switch this word is kept as read instead of being mapped like a slot number.
  e.id24 = c == kClassSwitch ? in.w(90) : remap(in.w(90));
  e.f46 = in.sw(112);
  e.f144 = remap(in.w(146));
  e.f26 = in.sw(92);
  e.raw48 = in.w(114);
  e.f28 = in.w(94);
  e.f36 = in.w(102);
  e.f58 = in.b(158);
  copy_position_block(e, in, 124, 132);
  e.f126 = in.sw(140);
  e.f128 = in.sw(142);
  e.f130 = in.sw(144);
  e.f146 = remap(in.w(148));
  e.dest_x = in.w(152);
  e.dest_y = in.w(154);
  e.site_z = in.sw(156);
  e.f68 = in.b(167);
  e.f69 = in.b(168);
  e.f59 = in.b(159);
  e.f63 = in.b(162);
  e.class64 = c;
  e.model65 = m;
  e.f66 = in.b(165);
  e.f67 = in.b(166);
  e.f70 = in.b(169);
  e.f71 = in.b(170);
  e.frame88 = in.b(171);
  e.frames89 = in.b(172);
  e.type_row = type_row;

  // f59 is recomputed here, and is nonzero only when byte 169 is 5. A value of 1 or 4 gives 1;
  // others are cut to a byte and then capped at 6, so 3 stays 3, 9 gives 6 and -1 (255 as a byte)
  // also gives 6.
  if (c == kClassWizard && m == 2) {
    e.f59 = 0;
    if (in.b(169) == 5) {
      const int16_t v = in.sw(114);
      e.f59 = v == 1 || v == 4 ? 1 : std::min<uint8_t>(static_cast<uint8_t>(v), 6);
    }
  }
  if (c == kClassEffect && (m == 41 || m == 42)) {
    e.link42 = in.w(108);
    if (m == 41) e.f28 = in.w(114);
  }
  if (c == kClassVn1Spell) {
    // The word at 108 stands in when the one at 146 is zero.
    e.f144 = remap(in.w(146) != 0 ? in.w(146) : in.w(108));
    e.f26 = in.sw(114);
  }
  return e;
}

// Starts from zero and carries over chosen bits, some moved to new places, so a bit not named here
// is dropped. The additions act as ORs because the bits involved do not overlap. With the switches
// off and a class other than a shot, 0x803 gives 1 + 0x2000002 + 0x4000000 = 0x6000003.
uint32_t import_vn2_flags(uint32_t f, uint8_t c, uint8_t m) {
  uint32_t a = 0;
  if ((f & 0x1u) != 0) a = fix_on(Fix::VN2_TOSSED_IMPORT) ? 0x80000001u : 0x1u;
  uint32_t b = a | (f & 0x28u);
  if ((f & 0x2u) != 0) b += 0x2000002u;
  uint32_t flags = (f & 0x2400u) | ((f & 0x800u) << 15) | b;
  if (fix_on(Fix::RIVAL_BUFF_BITS)) flags |= ((f >> 2) & 0x100000u) | (f & 0xC000u);
  if ((f & 0x10000u) != 0) {
    flags |= 0x10000u;
    if (c == kClassEffect && m == 42) flags |= 0x200000u;
  }
  if ((f & 0x20000u) != 0 && !fix_on(Fix::VN2_SAC_BIT)) flags |= 0x20000u;
  flags |= ((f & 0x300000u) << 8) | ((f & 0x40000u) << 9);
  if ((f & 0x10000000u) != 0 && fix_on(Fix::VN2_GRAB_IMPORT)) flags |= 0x400000u;
  if ((f & 0x40000000u) != 0 && fix_on(Fix::VN2_RENDER_ARM_IMPORT)) flags |= 0x40000000u;
  if (c == kClassShot && m != 13) {
    flags |= 0x20000000u;
    // Runs last because bit 0x8 was already copied from the record above.
    if (!fix_on(Fix::LIGHTNING_NODE_COLLIDE)) flags &= ~0x8u;
  }
  return flags;
}

namespace {

// Tries the word at 108, then the one at 94, and falls back to the entity's own slot, which is
// returned unmapped. Zero means no owner. Creature model 10 skips the first word, which its import
// stores in f36 instead.
uint16_t vn2_owner(const WideReader<kVn2WideThingBytes>& in, uint16_t slot, SlotMap16 remap) {
  const uint8_t c = in.b(167);
  const uint8_t m = in.b(168);
  const bool parent_excluded =
      c == kClassCreature && (m == 10 || (in.b(177) == 14 && fix_on(Fix::VN2_ALLIANCE_PARENT_SEAT)));
  if (in.w(108) != 0 && !parent_excluded) return remap(in.w(108));
  if (in.w(94) != 0) return remap(in.w(94));
  return slot;
}

// f26 of a summoned creature under the lease switches (both off: the value word).
bool summon_lease_from_114(const WideReader<kVn2WideThingBytes>& in, uint8_t m) {
  // False leaves f26 as the caller has already set it; for model 21 that is the signed byte at
  // 172.
  if (fix_on(Fix::SUMMON_LEASE_FIELD) || m == 21) return false;
  const uint8_t kind = in.b(177);
  if (kind != 12 && kind != 13 && kind != 14 && kind != 16 && kind != 17) return false;
  // The low three bits must all be set: 15 passes, 12 does not.
  if (fix_on(Fix::SUMMON_LEASE_SPLIT)) return (in.b(173) & 7u) == 7u;
  if (m == 10) return false;
  if (m == 0 || m == 19 || m == 27) return kind == 16 || kind == 17;
  return true;
}

// Zero and negative input gives 0, so the cast to unsigned never sees a negative number.
int16_t isqrt_high(int32_t v) { return v > 0 ? static_cast<int16_t>(isqrt(static_cast<uint32_t>(v)) >> 8) : 0; }

// Places the two words at 110 and 112 by model. It has to run after the general copy, which has
// already put the word at 110 into f44 and the value at 76 into f140; a model without a case keeps
// those.
void vn2_class10_fields(Entity& e, const WideReader<kVn2WideThingBytes>& in, uint8_t m, SlotMap16 remap) {
  const uint16_t p = in.w(110);
  const uint16_t q = in.w(112);
  switch (m) {
    case 0: case 6: case 9: case 76: case 77: case 18: case 19: case 71:
      e.f140 = p;
      e.f44 = q;
      break;
    case 11: case 74: case 17: case 65: case 66:
      e.f140 = p;
      break;
    case 16:
      e.f44 = q;
      break;
    case 23: case 38: case 51:
      if (!fix_on(Fix::C10_2A_HOME)) e.f140 = p;
      break;
    case 39: case 57:
      e.f46 = static_cast<int16_t>(q);
      // The flag conversion drops bit 0x40, so these two models set it again from the record.
      if ((in.d(60) & 0x40u) != 0) e.flags |= 0x40u;
      break;
    case 79:
      // This model has its own arrangement: f28 becomes a mapped slot number, while f54 goes back
      // to a plain word after the shared copy had mapped it.
      e.f26 = in.sw(124);
      e.f28 = remap(in.w(150));
      e.f30 = q;
      e.f34 = in.w(96);
      e.f36 = in.w(98);
      e.f44 = in.w(64);
      e.f54 = in.w(122);
      e.f67 = in.b(171);
      e.f68 = in.b(172);
      e.f69 = in.b(165);
      break;
    case 89:
      e.f44 = q;
      e.f54 = in.w(122);
      break;
    default: break;
  }
  if (m == 67) e.f44 = q;
  if ((m == 1 || m == 15 || m == 25 || m == 67 || m == 22 || m == 75) && !fix_on(Fix::C10_FIELD_HOME)) {
    e.f140 = p;
    if (m == 22 || m == 75) e.f44 = q;
    if (m == 75) e.f50 = in.sw(122);
  }
}

// Overrides the general copy for tokens, whose record keeps many values at other offsets.
void vn2_token_fields(Entity& e, const WideReader<kVn2WideThingBytes>& in, SlotMap16 remap) {
  e.f26 = in.sw(114);
  e.f28 = in.w(116);
  e.f30 = in.w(110);
  e.f44 = in.w(112);
  e.f54 = in.w(122);
  if (in.b(176) == 0 && fix_on(Fix::VN2_JAR_HAND_HINT_SEAT)) e.f36 = in.w(124);
  e.f59 = in.b(163);
  e.f136 = in.sd(68);
  // max_life is unsigned, so a negative value is raised to 0 first; -1 would otherwise become the
  // largest possible life.
  e.max_life = static_cast<uint32_t>(std::max(in.sd(72), 0));
  e.f46 = fix_on(Fix::VN2_STOLEN_ARC_YAW) ? in.sw(96) : int16_t{0};
  e.f50 = 0;
  e.f56 = 0;
  // Byte 173 is also the f70 state. In state 78 the word at 64 goes to f50 under the switch, and
  // f26 then keeps the word at 114; without it, that word replaces f26.
  if (in.b(173) == 78) {
    const auto v = in.sw(64);
    if (fix_on(Fix::VN2_STOLEN_ARC_KEEPS_CAST_STATE)) {
      e.f50 = v;
    } else {
      e.f26 = v;
    }
    if (!fix_on(Fix::VN2_ARC_KEEPS_KILLER_LATCH)) e.f38 = remap(in.w(106));
  }
}

}  // namespace

// Fills general defaults first, then applies the cases, where a later assignment wins. Moving a
// case up can change the result: f46, for example, is written by the general copy, again by class,
// and for some effects once more by the class helper.
Entity import_vn2_entity(const Vn2WideThing& record, uint16_t slot, uint8_t type_row, SlotMap16 remap) {
  const WideReader<kVn2WideThingBytes> in{record};
  Entity e{};
  copy_shared_fields(e, in, remap, true);
  const uint8_t c = in.b(167);
  const uint8_t m = in.b(168);
  e.flags = import_vn2_flags(in.d(60), c, m);
  e.value = c == kClassEffect && (m == 18 || m == 91) ? in.sd(64) : 0;
  e.f136 = in.sd(72);
  e.f140 = in.sd(76);
  e.id24 = vn2_owner(in, slot, remap);
  e.f46 = in.sw(114);
  e.f144 = remap(in.w(148));
  e.f26 = in.sw(64);
  e.f2e = in.sw(114);
  e.f28 = in.b(160);
  e.f56 = c == kClassScenery || c == kClassEffect ? uint16_t{in.b(160)} : in.w(122);
  e.f58 = in.b(161);
  copy_position_block(e, in, 126, 134);
  e.f126 = in.sw(142);
  e.f128 = in.sw(144);
  e.f130 = in.sw(146);
  e.f146 = remap(in.w(150));
  e.dest_x = in.w(154);
  e.dest_y = in.w(156);
  // For a creature this is the kind byte that the lease test also reads.
  e.site_z = c == kClassCreature ? in.sb(177) : in.sw(158);
  e.f68 = in.b(171);
  e.f69 = in.b(172);
  e.f59 = in.b(162);
  e.f63 = in.b(166);
  e.class64 = c;
  e.model65 = m;
  e.f66 = in.b(169);
  e.f67 = in.b(170);
  e.f70 = in.b(173);
  e.f71 = in.b(174);
  e.frame88 = in.b(178);
  e.frames89 = in.b(179);
  e.type_row = type_row;

  // Field cases by class and model.
  if ((c == kClassCreature && ((m == 0 && fix_on(Fix::VN2_M0_2C_HOME)) || m == 21 || m == 22 || m == 23 || m == 27)) ||
      (c == kClassScenery && (m == 7 || m == 8)) || (c == kClassVn2Cave && m == 2))
    e.f44 = in.w(112);
  if (c == kClassCreature && m == 27) {
    e.f50 = in.sb(163);
    e.f136 = in.sd(68);
    e.f36 = in.w(102);
  }
  if (c == kClassCreature && m == 10) {
    e.f50 = in.sw(124);
    e.f36 = in.w(108);
  }
  if (c == kClassEffect && m == 77 && !fix_on(Fix::ORB_SAT_FOV)) e.f36 = in.w(102);
  // The word is stored with its top bit set, so 5 becomes 0x8005; 0xFFFF leaves f36 untouched.
  if (c == kClassEffect && m == 78 && in.w(122) != 0xFFFF) e.f36 = static_cast<uint16_t>(in.w(122) | 0x8000u);
  if (c == kClassCreature) {
    if (m == 10) {
      e.f46 = fix_on(Fix::VN2_PYRAMID_TURN_RATE_IMPORT) ? in.sw(112) : in.sb(165);
    } else if (m == 22) {
      e.f46 = in.sw(110);
    } else {
      e.f46 = in.sb(165);
    }
  }
  if (c == kClassEffect && (m == 45 || m == 78 || ((m == 76 || m == 77) && !fix_on(Fix::ORB_BREATHE_HOME))))
    e.f46 = in.sb(165);
  if (c == kClassWizard && m == 2) {
    e.f46 = in.sw(112);
    // Takes the low byte of the word without the cap that the first game's import applies.
    e.f59 = static_cast<uint8_t>(in.w(114));
  }
  if (c == kClassEffect && m == 42 && fix_on(Fix::VN2_PAINTER_SETTLE_LANE)) e.f59 = in.b(163);
  if (c == kClassCreature && m == 21) e.f26 = in.sb(172);
  if ((c == kClassShot && m == 17 && fix_on(Fix::VN2_POSSES_REACH_ROOT)) ||
      (c == kClassEffect && (m == 54 || m == 69)))
    e.f26 = isqrt_high(in.sd(64));
  if (c == kClassVn2Token) e.f26 = in.sw(114);
  // Comes after the other f26 cases, so a lease word replaces the value read at 64.
  if (c == kClassCreature && summon_lease_from_114(in, m)) e.f26 = in.sw(114);

  if (c == kClassVn2Token) vn2_token_fields(e, in, remap);
  if (c == kClassEffect) vn2_class10_fields(e, in, m, remap);
  if (c == kClassWizard && m == 3 && (in.d(60) & 0x1u) != 0) e.flags |= 0x1u;
  if (c == kClassWizard && m < 2) e.f46 = in.sw(112);
  return e;
}

}  // namespace ruv::sim

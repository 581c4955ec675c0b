// State images of retail captures: both decoders, the second game's thing-base search and base160
// recovery, the capture probe over whole takes, and the frame and pacing tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/capture_image.hpp"
#include "formats/oblr.hpp"
#include "formats/oblr_reader.hpp"
#include "support/capture_images.hpp"
#include "support/child.hpp"

namespace ruv::formats::capture_image_test {
namespace {

using test::ImageBytes;
using test::put_u16;
using test::put_u32;
using test::put_u8;
using test::vn1_thing_address;
using test::vn2_player_at;
using test::vn2_thing_at;

// The synthetic images place thing slot 0 at this address, so a base search that succeeds on
// addresses from vn2_address must return exactly this value.
constexpr uint32_t kBase = 0x00500000;
// Thing records are 168 bytes apart. Slot 3, for example, lies at 0x00500000 + 504 = 0x005001F8.
uint32_t vn2_address(size_t slot) { return kBase + static_cast<uint32_t>(168 * slot); }

std::string take_of(const std::string& game, const std::vector<std::string>& lines) {
  std::string out = R"({"format":1,"game":")" + game +
                    R"(","source":"retail","tick_hz":24,"channels":{"input":"devices","obs":false,"state":true,"hash":false}})" +
                    "\n";
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

std::string state_line(uint64_t t, const ImageBytes& image) {
  return R"({"t":)" + std::to_string(t) + R"(,"state":{"struct_b64":")" + encode_base64(image) + "\"}}";
}

// A failure to open the text and a failure of the probe come back through the same Result, so a
// caller sees one kind of error for both.
Result<bool> probe_text(const std::string& text) {
  auto reader = open_recording_bytes(text);
  if (!reader.ok()) return reader.error();
  return probe_vn2_capture(*reader);
}

// A refused image is recorded as a non-fatal failure and a default image is returned, so the
// calling test goes on and may report further mismatches that follow from the first.
sim::Vn2StructImage decoded_vn2(const ImageBytes& image) {
  auto v = decode_vn2_struct_image(image);
  EXPECT_TRUE(v.ok());
  return v.ok() ? std::move(*v) : sim::Vn2StructImage{};
}

// --- First game ------------------------------------------------------------------------------

TEST(FormatsCaptureVn1Image, RefusesEveryOtherLength) {
  // Covers an empty image, one byte either side of the right length, and the length of the other
  // game's image, which must not be taken for this one.
  for (size_t n : {size_t{0}, sim::kVn1ImageBytes - 1, sim::kVn1ImageBytes + 1, sim::kVn2ImageBytes}) {
    auto got = decode_vn1_struct_image(ImageBytes(n, 0));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message, "VN1 struct image is " + std::to_string(n) + " bytes, want 232713");
  }
}

TEST(FormatsCaptureVn1Image, AddressRuleNamesThingsOnTheirRecords) {
  // Things start at 152227 and are 164 bytes apart: 152227 + 164 * 999 = 316063 is the last one,
  // and 316227 would be slot 1000. An address one byte off a record start names no thing, rather
  // than being rounded to the nearest.
  const std::pair<uint32_t, std::optional<uint16_t>> cases[] = {
      {152227, 0},           {152391, 1},           {316063, 999},         {152226, std::nullopt},
      {152228, std::nullopt}, {316227, std::nullopt}, {0, std::nullopt}, {0xFFFFFFFF, std::nullopt},
  };
  for (const auto& [address, thing] : cases) EXPECT_EQ(vn1_thing_of_address(address), thing) << address;
}

TEST(FormatsCaptureVn1Image, ListsReadCountPlusOneEntriesAndKeepThings) {
  struct Case {
    uint32_t count;
    size_t expect;
  };
  // The stored count is the index of the last entry, so 0 means one entry and 999 means the full
  // 1000. A count of 1000 would need 1001 entries and gives an empty list, not a cut one;
  // 0xFFFFFFFF must give an empty list too.
  for (const Case& c : {Case{0, 1}, Case{2, 3}, Case{999, 1000}, Case{1000, 0}, Case{0xFFFFFFFF, 0}}) {
    ImageBytes b = test::blank_vn1_image();
    put_u32(b, sim::vn1_image::count_a, c.count);
    // All 1000 entries hold valid addresses whatever the count, so the decoded size depends on the
    // count alone. With count 0 the single entry is thing 0, which shows that thing 0 is kept.
    for (size_t k = 0; k < 1000; ++k) put_u32(b, sim::vn1_image::list_a + 4 * k, vn1_thing_address(k));
    auto v = decode_vn1_struct_image(b);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->list_a.size(), c.expect) << c.count;
  }
  ImageBytes b = test::blank_vn1_image();
  // The values 1 and address + 2 are not record starts. They are dropped without leaving a gap, so
  // four entries decode to two things in their original order.
  test::put_vn1_list(b, true, {vn1_thing_address(3), 1, vn1_thing_address(3) + 2, vn1_thing_address(998)});
  auto v = decode_vn1_struct_image(b);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->list_b, (std::vector<uint16_t>{3, 998}));
}

TEST(FormatsCaptureVn1Image, CopiesHeaderRecordsAndLinks) {
  ImageBytes b = test::vn1_capture_scene();
  put_u16(b, sim::vn1_image::local_player, 3);
  put_u8(b, sim::vn1_image::block12 + 19, 0xAB);
  put_u16(b, sim::vn1_image::word232707, 0xBEEF);
  // The link is the first four bytes of a thing's record. An address of thing 12 decodes to 12,
  // while 77 on thing 7 is no thing address and decodes to 0.
  put_u32(b, test::vn1_thing_at(9), vn1_thing_address(12));
  put_u32(b, test::vn1_thing_at(7), 77);
  auto v = decode_vn1_struct_image(b);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->word4, 0x12345678u);
  EXPECT_EQ(v->local_player, 3);
  EXPECT_EQ(v->block12[19], 0xAB);
  EXPECT_EQ(v->word232707, 0xBEEF);
  ASSERT_EQ(v->players.size(), 8u);
  ASSERT_EQ(v->things.size(), 1000u);
  EXPECT_EQ(v->things[5][64], 3);
  EXPECT_EQ(v->links[9], 12);
  EXPECT_EQ(v->links[7], 0);
  EXPECT_EQ(v->list_a.size(), 995u);
  EXPECT_TRUE(v->list_b.empty());
}

// --- Second game: base search --------------------------------------------------------------

TEST(FormatsCaptureVn2Image, RefusesEveryOtherLength) {
  for (size_t n : {size_t{0}, sim::kVn2ImageBytes - 1, sim::kVn1ImageBytes}) {
    auto got = decode_vn2_struct_image(ImageBytes(n, 0));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message, "VN2 struct image is " + std::to_string(n) + " bytes, want 224790");
  }
  // The right length is enough: a blank image, with no live things to find a base from, still
  // decodes.
  EXPECT_TRUE(decode_vn2_struct_image(test::blank_vn2_image()).ok());
}

// The search looks for the base that puts each listed address on a live slot, with slot = (address
// - base) / 168. The expected bases are therefore written as b minus a multiple of 168.
TEST(FormatsCaptureVn2Image, BaseSearchPutsListedThingsOnLiveSlots) {
  struct Case {
    std::string name;
    std::vector<size_t> live;
    std::vector<uint32_t> list;
    ThingBase plain;
  };
  const uint32_t b = 0x00600000;
  // With slots 4 and 6 live, b and b + 336 fit when b is slot 4, in either list order. An address
  // of 1680 on slot 500 would need a base of 1680 - 84000, below zero. In the last case b on slot
  // 1 would push the other address to slot 1000, past the pool. An expected value of {} means no
  // base was found.
  const Case cases[] = {
      {"thing 1 live", {1}, {b}, {true, b - 168}},
      {"thing 1 dead, 2 live", {2}, {b}, {true, b - 336}},
      {"two apart", {4, 6}, {b, b + 336}, {true, b - 4 * 168}},
      {"order of the list", {4, 6}, {b + 336, b}, {true, b - 4 * 168}},
      {"not a multiple", {1, 2}, {b, b + 100}, {}},
      {"nothing live", {}, {b}, {}},
      {"empty list", {1}, {}, {}},
      {"base below zero", {500}, {168 * 10}, {}},
      {"spread beyond the pool", {1, 999}, {b, b + 168 * 999}, {}},
  };
  for (const Case& c : cases) {
    ImageBytes image = test::blank_vn2_image();
    for (size_t slot : c.live) test::put_vn2_thing(image, slot, 5, 1);
    EXPECT_EQ(find_vn2_thing_base(image, c.list, BaseTest::plain), c.plain) << c.name;
  }
  // Slots 1 and 2 are both live, so being live fits two bases, b - 168 and b - 336. Bit 0x02 of
  // byte 14 is set on thing 2 alone, which leaves b - 336 for the flagged search.
  ImageBytes image = test::blank_vn2_image();
  test::put_vn2_thing(image, 1, 5, 1);
  test::put_vn2_thing(image, 2, 5, 1);
  put_u8(image, vn2_thing_at(2) + 14, 0x02);
  EXPECT_EQ(find_vn2_thing_base(image, std::vector<uint32_t>{b}, BaseTest::flagged), (ThingBase{true, b - 336}));
}

// The two addresses of list A differ by 5, not by a multiple of 168, so list A can give no base.
// Thing 4 carries the flag bit and is the sole entry of list B, so a flagged search there gives
// vn2_address(4) - 4 * 168 = kBase.
ImageBytes list_b_only_image() {
  ImageBytes b = test::blank_vn2_image();
  test::put_vn2_thing(b, 3, 5, 1);
  test::put_vn2_thing(b, 4, 5, 1);
  put_u8(b, vn2_thing_at(4) + 14, 0x02);
  test::put_vn2_list(b, false, {vn2_address(3), vn2_address(3) + 5});  // no base
  test::put_vn2_list(b, true, {vn2_address(4)});
  return b;
}

TEST(FormatsCaptureVn2Image, ListBIsSearchedFlaggedWhenListAFindsNoBase) {
  const sim::Vn2StructImage v = decoded_vn2(list_b_only_image());
  EXPECT_TRUE(v.thing_base_found);
  EXPECT_EQ(v.thing_base, kBase);
  // A base found through list B is applied to list A as well: its first address becomes thing 3,
  // and the one 5 bytes further on is dropped.
  EXPECT_EQ(v.list_a, (std::vector<uint16_t>{3}));
  EXPECT_EQ(v.list_b, (std::vector<uint16_t>{4}));
}

// Meant to run through run_child_test from the next test, which sets the switch. It prints whether
// a base was found and the size of list B for the parent to compare.
TEST(FormatsCaptureVn2Image, DISABLED_ChildSacBitOff) {
  const sim::Vn2StructImage v = decoded_vn2(list_b_only_image());
  test::child_report(std::to_string(v.thing_base_found) + " " + std::to_string(v.list_b.size()));
}

TEST(FormatsCaptureVn2Image, WithoutTheSacBitOnlyListAIsSearched) {
  // The switch goes into the child's environment, so the other tests in this process keep the
  // default behaviour. The expected "0 0" means no base, and without a base list B decodes to
  // nothing.
  const auto run = test::run_child_test("FormatsCaptureVn2Image.DISABLED_ChildSacBitOff", {{"RUV_NO_VN2_SAC_BIT", ""}});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "0 0\n");
}

TEST(FormatsCaptureVn2Image, WithoutABaseOnlyKindSixTargetsKeepAThing) {
  ImageBytes b = test::blank_vn2_image();
  const uint8_t kinds[] = {1, 4, 6, 6, 5, 2};
  const uint32_t targets[] = {vn2_address(7), vn2_address(8), 999, 1000, vn2_address(9), 0x12345678};
  // A target record is 10 bytes: the kind at +0, the flag at +1 and the 32-bit target at +6. Kind
  // 6 stores a slot number instead of an address, so it needs no base: 999 is kept and 1000 is
  // past the pool.
  for (size_t s = 0; s < 6; ++s) {
    put_u8(b, sim::vn2_image::targets + 10 * s, kinds[s]);
    put_u8(b, sim::vn2_image::targets + 10 * s + 1, static_cast<uint8_t>(s));
    put_u32(b, sim::vn2_image::targets + 10 * s + 6, targets[s]);
  }
  // A linked record is 8 bytes: the kind at +0, flags at +1 and the address at +4. This first
  // entry decodes to 0 now and to 7 once the image has a base.
  put_u8(b, sim::vn2_image::linked, 3);
  put_u32(b, sim::vn2_image::linked + 4, vn2_address(7));
  sim::Vn2StructImage v = decoded_vn2(b);
  EXPECT_FALSE(v.thing_base_found);
  EXPECT_FALSE(v.targets[0].thing.has_value());
  // The low half of the raw target survives even when no thing can be named. Here 0x00500000 + 7 *
  // 168 = 0x00500498 gives 0x0498.
  EXPECT_EQ(v.targets[0].low16, static_cast<uint16_t>(vn2_address(7)));
  EXPECT_EQ(v.targets[2].thing, std::optional<uint16_t>(999));
  EXPECT_FALSE(v.targets[3].thing.has_value());
  EXPECT_EQ(v.targets[5].flag, 5);
  EXPECT_EQ(v.linked[0], 0);

  // With a base: kinds 1..4 by address, linked entries of kinds 3, 4, 5, 8, 9 without bit 1.
  test::put_vn2_thing(b, 7, 5, 1);
  // Slot 7 is the single live thing, so the search can give nothing but kBase. Slots 8 and 9 stay
  // dead, yet the addresses below still resolve to them: a target need not be live.
  test::put_vn2_list(b, false, {vn2_address(7)});
  put_u8(b, sim::vn2_image::linked + 8, 9);
  put_u8(b, sim::vn2_image::linked + 9, 0x02);
  put_u32(b, sim::vn2_image::linked + 12, vn2_address(8));
  put_u8(b, sim::vn2_image::linked + 16, 0x14);
  put_u32(b, sim::vn2_image::linked + 20, vn2_address(9));
  put_u8(b, sim::vn2_image::linked + 24, 6);
  put_u32(b, sim::vn2_image::linked + 28, vn2_address(9));
  v = decoded_vn2(b);
  ASSERT_TRUE(v.thing_base_found);
  EXPECT_EQ(v.targets[0].thing, std::optional<uint16_t>(7));
  EXPECT_EQ(v.targets[1].thing, std::optional<uint16_t>(8));
  // Kind 5 names no thing even though its address is that of slot 9 and the base is now known.
  EXPECT_FALSE(v.targets[4].thing.has_value());
  EXPECT_EQ(v.linked[0], 7);
  EXPECT_EQ(v.linked[1], 0);  // bit 1 of its flags
  EXPECT_EQ(v.linked[2], 9);  // kind 0x14 & 0x0F = 4
  EXPECT_EQ(v.linked[3], 0);  // kind 6
}

// The type link of a live thing is recovered + 34 * n. When the image records no base160, it is
// derived from the thing base, provided the links give rows from -59 to 97. One row outside that
// range, such as 98 beside a good row 0, leaves base160 at 0.
TEST(FormatsCaptureVn2Image, Base160IsRecoveredFromLiveThings) {
  struct Case {
    std::string name;
    std::vector<int32_t> rows;  // per live thing: n in base - 736026 + 34 n
    uint32_t recorded;
    uint32_t expect;
  };
  // With kBase = 5242880 this is 4506854. A thing on row 97 then links to 4506854 + 3298 =
  // 4510152.
  const uint32_t recovered = kBase - 736026;
  const Case cases[] = {
      {"rows in range", {-59, 0, 97}, 0, recovered},
      {"row 98", {0, 98}, 0, 0},
      {"row -60", {-60}, 0, 0},
      {"recorded kept", {0}, 77, 77},
  };
  for (const Case& c : cases) {
    ImageBytes b = test::blank_vn2_image();
    for (size_t k = 0; k < c.rows.size(); ++k) {
      test::put_vn2_thing(b, 10 + k, 5, 1);
      // A negative row wraps in the cast to unsigned, and the addition wraps back: row -59 ends up
      // 2006 below recovered.
      put_u32(b, vn2_thing_at(10 + k) + sim::vn2_thing::type_link, recovered + static_cast<uint32_t>(34 * c.rows[k]));
    }
    test::put_vn2_list(b, false, {vn2_address(10)});
    // A recorded value other than 0 wins over recovery, so 77 stays 77 although the thing's link
    // would yield a valid result.
    put_u32(b, sim::vn2_image::base160, c.recorded);
    EXPECT_EQ(decoded_vn2(b).base160, c.expect) << c.name;
  }
  ImageBytes b = test::blank_vn2_image();
  put_u32(b, vn2_thing_at(10) + sim::vn2_thing::type_link, 1);  // not live
  EXPECT_EQ(decoded_vn2(b).base160, 0u);
  EXPECT_EQ(decoded_vn2(test::vn2_capture_scene()).base160, recovered);
}

// The number of player records is capped at 8, but player_count keeps the recorded value. A count
// of 0xFFFF gives 8 players and a player_count of 65535, so it must not be used to index players.
TEST(FormatsCaptureVn2Image, PlayerCountIsCutToEight) {
  for (uint16_t count : {uint16_t{0}, uint16_t{3}, uint16_t{8}, uint16_t{9}, uint16_t{0xFFFF}}) {
    const sim::Vn2StructImage v = decoded_vn2(test::blank_vn2_image(count));
    EXPECT_EQ(v.players.size(), std::min<size_t>(count, 8)) << count;
    EXPECT_EQ(v.player_count, count);
  }
}

// --- Probe -----------------------------------------------------------------------------------

ImageBytes probe_image(uint8_t block_byte) {
  ImageBytes b = test::blank_vn2_image();
  put_u8(b, vn2_player_at(0) + sim::vn2_player::block1713 + 50, block_byte);
  return b;
}

TEST(FormatsCaptureProbe, FlagFollowsTheTake) {
  ImageBytes with_thing = probe_image(1);
  test::put_vn2_thing(with_thing, 40, 14, 5);
  put_u8(with_thing, vn2_thing_at(40) + 12, 0x01);
  ImageBytes with_clear_thing = probe_image(1);
  test::put_vn2_thing(with_clear_thing, 41, 14, 5);
  ImageBytes far_player = probe_image(2);
  // Player 100 lies outside the image, so the probe has no block to read for it.
  put_u16(far_player, sim::vn2_image::local_player, 100);
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    bool flag;
  };
  // A thing of class 14 and model 5 decides the result by bit 0x01 of its byte 12, even after the
  // block has changed, and reading stops there: the line that is not JSON is never reached.
  // Without such a thing the flag is true when at least one block was seen and none differed. An
  // image with a far player is passed over, so it neither counts as a change nor as a block seen.
  const Case cases[] = {
      {"no state images", {R"({"t":1})", R"({"t":2,"state":{}})"}, false},
      {"block never changes", {state_line(1, probe_image(1)), state_line(2, probe_image(1))}, true},
      {"block changes", {state_line(1, probe_image(1)), state_line(2, probe_image(2))}, false},
      {"first class-14 model-5 thing", {state_line(1, probe_image(1)), state_line(2, probe_image(3)),
                                       state_line(3, with_thing), R"(not json)"}, true},
      {"its flag bit clear", {state_line(1, with_clear_thing)}, false},
      {"player beyond the image", {state_line(1, probe_image(1)), state_line(2, far_player)}, true},
      {"only a far player", {state_line(1, far_player)}, false},
  };
  for (const Case& c : cases) {
    auto got = probe_text(take_of("vn2", c.lines));
    // The streamed message is evaluated when the assertion fails, so error() is not called on a
    // good result.
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message;
    EXPECT_EQ(*got, c.flag) << c.name;
  }
}

TEST(FormatsCaptureProbe, NamesEveryFault) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{R"({"t":1,"state":{"struct_b64":5}})"}, "line 2: "},
      {{R"({"t":1,"state":{"struct_b64":"QUJ"}})"}, "struct_b64: bad base64: Invalid input length: 3"},
      {{state_line(1, ImageBytes(100, 0))}, "VN2 struct image is 100 bytes, want 224790"},
  };
  for (const auto& [lines, text] : cases) {
    auto got = probe_text(take_of("vn2", lines));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message.substr(0, text.size()), text);
  }
  auto missing = probe_vn2_capture(std::filesystem::path("/nonexistent/take.oblr"));
  ASSERT_FALSE(missing.ok());
  // The overload that takes a path must name the file it could not open.
  EXPECT_NE(missing.error().message.find("/nonexistent/take.oblr"), std::string::npos);
}

// --- Frame and pacing tests ----------------------------------------------------------------

sim::Vn2StructImage paced(uint32_t rng, const std::vector<std::pair<size_t, uint8_t>>& live) {
  ImageBytes b = test::blank_vn2_image();
  put_u32(b, sim::vn2_image::rng, rng);
  for (const auto& [slot, tick] : live) {
    test::put_vn2_thing(b, slot, 5, 1);
    put_u8(b, vn2_thing_at(slot) + sim::vn2_thing::frame_tick, tick);
  }
  return decoded_vn2(b);
}

TEST(FormatsCaptureFrames, FrameTestWantsTheRandomStepAndStillThings) {
  const auto prev = paced(1, {{3, 10}, {4, 20}});
  // One random step is next = prev * 9377 + 9439 modulo 2^32, so a state of 1 becomes 18816. The
  // frame test also needs at least one live thing and unchanged ticks on the live things.
  EXPECT_TRUE(capture_rng_step_matches(prev, paced(18816, {{3, 10}, {4, 20}})));
  EXPECT_FALSE(capture_rng_step_matches(prev, paced(18817, {{3, 10}, {4, 20}})));
  EXPECT_FALSE(capture_rng_step_matches(prev, paced(18816, {{3, 11}, {4, 20}})));
  EXPECT_FALSE(capture_rng_step_matches(paced(1, {}), paced(18816, {})));
  EXPECT_FALSE(capture_rng_step_matches(paced(1, {{0, 1}}), paced(18816, {{0, 1}})));  // slot 0 not counted
  // Checks the wrap: 0xFFFFFFFF acts as -1, so the next state is 9439 - 9377 = 62. It also shows
  // that the last slot, 999, is counted.
  EXPECT_TRUE(capture_rng_step_matches(paced(0xFFFFFFFF, {{999, 1}}), paced(0xFFFFFFFFu * 9377u + 9439u, {{999, 1}})));
}

TEST(FormatsCaptureFrames, PacingWantsMostCountersStepOne) {
  struct Case {
    std::string name;
    std::vector<uint8_t> before, after;
    bool pass;
  };
  // The step is taken modulo 256, so 255 to 0 is a step of one. The first case has three such
  // steps against one counter standing still; a tie with steps of two still passes, while one
  // against two standing fails.
  const Case cases[] = {
      {"most by one", {1, 2, 3, 255}, {2, 3, 3, 0}, true},
      {"as many by two", {1, 1}, {2, 3}, true},
      {"more standing", {1, 1, 1}, {2, 1, 1}, false},
      {"none by one", {1, 1}, {3, 5}, false},
      {"no live things", {}, {}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<size_t, uint8_t>> a, b;
    for (size_t k = 0; k < c.before.size(); ++k) {
      // Slots start at 10 to stay clear of slot 0, which the frame test above shows is not
      // counted.
      a.push_back({10 + k, c.before[k]});
      b.push_back({10 + k, c.after[k]});
    }
    EXPECT_EQ(capture_counter_steps_by_one(paced(0, a), paced(0, b)), c.pass) << c.name;
  }
  // A thing that changed its model is not counted.
  sim::Vn2StructImage next = paced(0, {{10, 2}, {11, 6}});
  // The change is made on the decoded record, so slot 11 has model 1 in the earlier image and
  // model 2 in the later one.
  next.things[11][sim::vn2_thing::model] = 2;
  EXPECT_TRUE(capture_counter_steps_by_one(paced(0, {{10, 1}, {11, 6}}), next));
  EXPECT_FALSE(capture_counter_steps_by_one(sim::Vn2StructImage{}, sim::Vn2StructImage{}));
}

}  // namespace
}  // namespace ruv::formats::capture_image_test

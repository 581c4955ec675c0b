/*
 * Holds fixed timelines of frame-stamped events for the movies and hands out the one that matches
 * a movie name. Small constexpr builders turn each entry into a MovieEvent, the arrays collect
 * them per movie, and a name table maps names to arrays for the lookup at the end. Everything is
 * constant data with static storage, so a returned span stays valid for the whole run and nothing
 * is copied or freed. Entries stand in ascending frame order, which suits a player that keeps a
 * single next_event index into the script.
 */
#include "app/screens/movie_scripts.hpp"

#include <array>

namespace ruv::app {
namespace {

using K = MovieEventKind;

// The builders fill MovieEvent by position: frame, kind, rate, number, name. A kind leaves the
// slots it doesn't use at 0 or empty, so reordering the struct's fields would mean changing each
// builder.
constexpr MovieEvent rate(uint16_t f, uint16_t r) { return {f, K::rate, r, 0, {}}; }
// The name is kept as a view, so it must outlive the event; the scripts pass string literals,
// which do.
constexpr MovieEvent music(uint16_t f, std::string_view n) { return {f, K::music, 0, 0, n}; }
constexpr MovieEvent music_loop(uint16_t f, std::string_view n) { return {f, K::music_loop, 0, 0, n}; }
constexpr MovieEvent music_off(uint16_t f) { return {f, K::music_off, 0, 0, {}}; }
constexpr MovieEvent bank(uint16_t f, uint32_t b) { return {f, K::bank, 0, b, {}}; }
constexpr MovieEvent sample(uint16_t f, uint32_t s) { return {f, K::sample, 0, s, {}}; }
constexpr MovieEvent sample_loop(uint16_t f, uint32_t s) { return {f, K::sample_loop, 0, s, {}}; }
constexpr MovieEvent sample_off(uint16_t f, uint32_t s) { return {f, K::sample_off, 0, s, {}}; }
constexpr MovieEvent subs_on(uint16_t f) { return {f, K::subtitles_on, 0, 0, {}}; }
constexpr MovieEvent subs_off(uint16_t f) { return {f, K::subtitles_off, 0, 0, {}}; }
constexpr MovieEvent line(uint16_t f, uint32_t n) { return {f, K::line, 0, n, {}}; }

// A rate stays until the next rate event, so a change for a single frame takes two entries: 400 at
// frame 54 is replaced by 20 at frame 55. Sample numbers are reused after a bank change: sample 1
// at frame 20 follows bank 1, while sample 1 at frame 129 follows bank 2, set at frame 119. Each
// sample_loop has a later sample_off with the same number, such as sample 2 from frame 343 to 642;
// keep these pairs together when editing.
constexpr std::array kIntro{
    subs_on(0), bank(0, 1), music(1, "cintro4"), rate(1, 300), rate(4, 10), sample(20, 1), line(20, 0),
    rate(54, 400), rate(55, 20), sample(56, 2), line(56, 1), rate(65, 90), line(66, 2), rate(66, 400),
    rate(68, 20), sample(76, 3), line(76, 3), rate(80, 600), rate(81, 20), line(84, 4), sample(84, 4),
    rate(93, 700), rate(94, 20), sample(98, 5), line(98, 5), rate(106, 200), rate(107, 20), line(110, 6),
    rate(118, 150), bank(119, 2), rate(120, 20), sample(129, 1), line(129, 7), rate(132, 400), rate(133, 20),
    line(136, 8), rate(145, 500), rate(146, 20), sample(152, 2), line(152, 9), rate(156, 250), line(157, 10),
    rate(159, 20), sample(165, 3), line(165, 11), rate(169, 300), line(170, 12), rate(172, 20), sample(179, 4),
    line(179, 13), rate(184, 500), rate(185, 20), sample(188, 5), line(188, 14), rate(197, 200), rate(198, 20),
    rate(210, 100), rate(211, 20), line(211, 15), sample(212, 6), rate(221, 5), music(290, "cintro5"),
    rate(300, 5), bank(308, 3), sample(318, 3), sample_loop(343, 2), rate(371, 10), line(371, 16),
    sample(372, 1), rate(420, 2), subs_off(425), sample_off(642, 2), sample(643, 4), rate(685, 80),
    rate(686, 2), bank(686, 4), sample(950, 1), music_loop(996, "cintro6"), sample(1059, 2), sample(1080, 11),
    sample(1214, 3), sample(1234, 4), sample_loop(1318, 5), sample_off(1534, 5), sample(1534, 12),
    sample(1545, 2), sample(1655, 14), sample(1667, 6), sample(1720, 7), sample(1800, 11), sample(1893, 8),
    sample(1950, 13), sample(2027, 2), sample(2062, 9), sample(2087, 6), sample(2125, 7), sample(2180, 15),
    sample(2234, 6), sample(2282, 10), sample(2310, 9), rate(2372, 100), bank(2373, 12), rate(2374, 2),
    sample(2374, 4), sample(2395, 5), sample_loop(2484, 2), sample(2537, 1), sample_off(2594, 2),
    sample_loop(2594, 3), sample_off(2674, 3), sample(2697, 9), sample_loop(2725, 3), sample_off(2792, 3),
    sample(2796, 7), sample(2818, 10), sample(2822, 8), sample(2831, 6), sample(2844, 8), sample(2844, 11),
    sample(2925, 5), music(2930, "cintro5"), rate(2943, 200), rate(2944, 5)};

constexpr std::array kLogo{rate(0, 10), bank(0, 11), sample(1, 1)};

// Shared by two table entries, title-01 and title-03, so an edit here changes both movies.
constexpr std::array kTitle{rate(0, 5),    bank(0, 10),   sample(2, 1),  sample(12, 2), sample(18, 2),
                            sample(24, 1), sample(34, 2), sample(40, 1), sample(48, 1), sample(56, 2),
                            sample(62, 1), sample(80, 2), sample(86, 1), sample(92, 1), sample(100, 2)};

// Differs from kLevelWon2 in the bank and in the frame of its one sample, 200 against 180; the
// music is the same.
constexpr std::array kLevelWon1{rate(0, 10), bank(0, 6), music(1, "cintro5"), sample(200, 1)};
constexpr std::array kLevelWon2{rate(0, 10), bank(0, 7), music(1, "cintro5"), sample(180, 1)};
constexpr std::array kLevelLost{rate(0, 10), bank(0, 8), sample(1, 1)};
constexpr std::array kOutro{rate(0, 8),    bank(0, 9),    music(1, "cintro5"),
                            sample(30, 1), sample(43, 2), sample(130, 3)};
// Turns subtitles and music off explicitly rather than relying on the state it starts in.
constexpr std::array kIntro2{rate(0, 3),     subs_off(0),    bank(0, 4), music_off(1),
                             sample(1, 18), sample(10, 19), rate(96, 100)};

// The opening every cut-scene shares: bank, subtitles on, rate 5, the cut-scene music, the six
// samples before the narration starts at frame 124 with rate 10, sample 1 and the first line.
#define CUT_OPENING(b, first_line)                                                                            \
  bank(0, b), subs_on(0), rate(0, 5), music(1, "vn2-cuts"), sample(24, 2), sample(66, 2), sample(70, 2),       \
      sample(72, 2), sample(92, 2), sample(94, 2), rate(124, 10), sample(124, 1), line(124, first_line)

constexpr std::array kCut1{CUT_OPENING(5, 266), line(210, 267), line(280, 268), line(340, 269), subs_off(450),
                           sample(460, 3),      sample(470, 3), sample(474, 3), sample(478, 3)};
constexpr std::array kCut2{CUT_OPENING(6, 270), line(200, 271), line(280, 272), line(340, 273), sample(440, 3),
                           subs_off(450),       sample(464, 3), sample(478, 3), sample(515, 3)};
constexpr std::array kCut3{CUT_OPENING(7, 274), line(222, 275), subs_off(350),  sample(354, 3), sample(364, 3),
                           sample(374, 3),      sample(384, 3), sample(394, 3), sample(404, 3), sample(414, 3),
                           sample(424, 3),      sample(434, 3)};
constexpr std::array kCut4{CUT_OPENING(8, 276), line(200, 277), line(280, 278), subs_off(350), sample(360, 3),
                           sample(365, 3),      sample(370, 3), sample(380, 3), sample(385, 3), sample(390, 3),
                           sample(400, 3)};
// Has no subs_off, unlike the other four scripts with this opening, so the subtitle flag is still
// on when its events run out.
constexpr std::array kCut5{CUT_OPENING(9, 279), line(200, 280)};
#undef CUT_OPENING

// Doesn't use the shared opening: it has no narration and leaves the subtitle flag untouched.
constexpr std::array kCut6{rate(0, 5), bank(0, 4), music(1, "vn2-day"), sample(30, 9), sample(56, 10)};

constexpr std::array kIntroVn2{
    rate(0, 10),     bank(0, 4),         subs_on(0),      line(0, 16),     music(2, "vn2-intro"),
    sample(5, 3),    line(72, 17),       line(135, 18),   rate(189, 240),  rate(190, 5),
    sample_loop(190, 1), sample(260, 2), sample(350, 11), sample(365, 13), sample_off(400, 1),
    rate(404, 7),    sample(410, 6),     line(410, 19),   sample(510, 4),  line(510, 20),
    sample(582, 9),  rate(589, 5),       sample(615, 10), sample(700, 8),  line(700, 21),
    sample(717, 12), sample_loop(802, 14), rate(910, 9),  rate(1021, 5),   sample_off(1021, 14),
    sample(1023, 7), line(1040, 22),     rate(1047, 10),  sample(1047, 5), rate(1104, 5),
    sample(1120, 15), sample(1225, 16),  sample(1230, 17)};

// Both members are views: the name points at a literal and the events at one of the arrays above,
// so a row costs no copy of its script.
struct NamedScript {
  std::string_view name;
  std::span<const MovieEvent> events;
};

// Names must be unique, since the lookup stops at the first match. A new script has no effect
// until it has a row here or a special case in movie_script.
constexpr std::array kScripts{
    NamedScript{"intro", kIntro},       NamedScript{"logo", kLogo},         NamedScript{"title-01", kTitle},
    NamedScript{"title-03", kTitle},    NamedScript{"levelw1", kLevelWon1}, NamedScript{"levelw2", kLevelWon2},
    NamedScript{"levelose", kLevelLost}, NamedScript{"outro", kOutro},      NamedScript{"intro2", kIntro2},
    NamedScript{"cut1", kCut1},         NamedScript{"cut2", kCut2},         NamedScript{"cut3", kCut3},
    NamedScript{"cut4", kCut4},         NamedScript{"cut5", kCut5},         NamedScript{"cut6", kCut6}};

}  // namespace

// Matching is exact and case-sensitive. The two flags are handled before the table search, because
// each changes which script a name stands for.
std::span<const MovieEvent> movie_script(std::string_view name, bool second_game, bool win2_movie_score) {
  if (name == "intro" && second_game) return kIntroVn2;
  // Swaps the whole script, not just the music: "levelw2" then gets bank 6 and its sample at frame
  // 200 instead of bank 7 and frame 180.
  if (name == "levelw2" && !win2_movie_score) name = "levelw1";
  for (const NamedScript& script : kScripts) {
    if (script.name == name) return script.events;
  }
  // An unknown name, such as "title-02", is not an error: it gives an empty span, meaning a movie
  // without events.
  return {};
}

}  // namespace ruv::app

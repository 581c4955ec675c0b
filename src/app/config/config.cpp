/*
 * Converts the configuration between its C++ records and a JSON value tree, driven by one field
 * list per record and one spelling list per enumeration. Reading recurses through the read_value
 * overloads, which stop at the first fault and share a Reader that holds the key path for the
 * message. Writing recurses through write_value over the same field lists, after a check that the
 * record can be written at all. The order of the gameplay patch list also numbers the patches,
 * which patch_arm looks up by index and world_patch_record packs into bytes.
 */
#include "app/config/config.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "formats/json.hpp"
#include "platform/env.hpp"

namespace ruv::app {

using formats::JsonValue;

namespace {

// --- Enumeration spellings ----------------------------------------------------------------------

struct Spelling {
  const char* name;
  // Numeric value of the enumerator; entries of one list that share a code are aliases of each
  // other.
  uint8_t code;
};

// Declared without a body, so only a type specialised below has `spellings`, which is what the
// Enumeration concept tests.
template <class E>
struct EnumInfo;

// The commas inside the braced pairs split them into separate macro arguments; the variadic part
// puts them back together unchanged.
#define RUV_ENUM_INFO(E, ...)                                         \
  template <>                                                         \
  struct EnumInfo<E> {                                                \
    static constexpr Spelling spellings[] = {__VA_ARGS__};            \
  };

// Every accepted spelling in list order, aliases included; the primary name of a value is the
// spelling that the value's own entry carries (the first with its code that is not an alias).
RUV_ENUM_INFO(GameSpeed, {"slow", 0}, {"normal", 1}, {"fast", 2}, {"very-fast", 3})
RUV_ENUM_INFO(WindowSize, {"640x480", 0}, {"1280x960", 1}, {"1600x1200", 2}, {"1920x1440", 3},
              {"1920x1080", 4}, {"2560x1440", 5}, {"3840x2160", 6})
RUV_ENUM_INFO(AntiAliasing, {"off", 0}, {"msaa", 1}, {"ssaa15", 2}, {"ssaa2", 3})
RUV_ENUM_INFO(RivalTags, {"auto", 0}, {"on", 1}, {"off", 2})
RUV_ENUM_INFO(FireEffects, {"classic", 0}, {"enhanced", 1})
RUV_ENUM_INFO(LightningEffects, {"classic", 0}, {"enhanced", 1})
RUV_ENUM_INFO(HudTransparency, {"vn1", 0}, {"on", 0}, {"off", 1}, {"opaque", 1})
RUV_ENUM_INFO(Bindings, {"classic", 0}, {"wasd", 1})
RUV_ENUM_INFO(FlyAssistant, {"on", 0}, {"auto", 1}, {"off", 1})
RUV_ENUM_INFO(ThrustModel, {"classic", 0}, {"vn1", 0}, {"enhanced", 1})
RUV_ENUM_INFO(AltitudeModel, {"classic", 0}, {"faithful", 0}, {"enhanced", 1}, {"extended-lift", 1})
RUV_ENUM_INFO(MusicArrangement, {"auto", 0}, {"fm", 1}, {"gm", 2})
RUV_ENUM_INFO(Subtitles, {"auto", 0}, {"on", 0}, {"off", 1})
RUV_ENUM_INFO(SpellSelector, {"auto", 0}, {"vn1", 1}, {"vn2", 2}, {"vn1+vn2", 3})
RUV_ENUM_INFO(PatchArm, {"off", 0}, {"retail", 0}, {"fixed", 1}, {"on", 1}, {"patched", 1})
#undef RUV_ENUM_INFO

// Primary names by code, where the list order puts an alias first.
template <class E>
const char* primary_name(E value) {
  // The four types tested next have an alias ahead of the primary name for at least one code, so
  // the loop at the end would pick the wrong spelling: HudTransparency code 0 would come out as
  // "vn1" instead of "on". A new enumeration needs such a line only if its list does the same.
  const auto code = static_cast<uint8_t>(value);
  if constexpr (std::is_same_v<E, HudTransparency>) return code == 0 ? "on" : "off";
  if constexpr (std::is_same_v<E, FlyAssistant>) return code == 0 ? "on" : "off";
  if constexpr (std::is_same_v<E, Subtitles>) return code == 0 ? "on" : "off";
  if constexpr (std::is_same_v<E, PatchArm>) return code == 0 ? "retail" : "patched";
  for (const auto& s : EnumInfo<E>::spellings)
    if (s.code == code) return s.name;
  return "";
}

template <class E>
concept Enumeration = requires { EnumInfo<E>::spellings; };

// --- Records --------------------------------------------------------------------------------------

template <class R>
struct RecordInfo;

// `fields` is a template over the record type, so one list serves a mutable record when reading
// and a const one when writing. The visitor receives each key as text and the field itself by
// reference, in list order.
#define RUV_RECORD(R, ...)                       \
  template <>                                    \
  struct RecordInfo<R> {                         \
    static constexpr const char* name = #R;      \
    template <class S, class V>                  \
    static void fields(S& r, V&& v) {            \
      __VA_ARGS__                                \
    }                                            \
  };

// F(sky) expands to v("sky", r.sky); so a key is spelled exactly like its field, and renaming a
// field renames its key.
#define F(key) v(#key, r.key);

// The order within a list matters: a JSON array is read into the fields by position, and the
// position in GameplayPatches is the index of a patch. A field missing from its list is neither
// read nor written.
RUV_RECORD(SimParameters, F(entity_pool_size) F(awake_range))
RUV_RECORD(SimOptions, F(game_speed))
RUV_RECORD(SimConfig, F(parameters) F(options))
RUV_RECORD(DevConfig, F(plausible_spellbook))
RUV_RECORD(RenderPreference, F(crosshair) F(sky) F(reflections) F(horizon_cull) F(light_sources) F(fog_distance)
                                 F(vsync) F(fullscreen) F(window_size) F(movies) F(stats_screen) F(anti_aliasing)
                                     F(movie_subtitles) F(rival_tags))
RUV_RECORD(RenderEnhancement, F(smooth_shading) F(smooth_textures) F(segment_order) F(smooth_motion)
                                  F(hud_transparency) F(map_owned_buildings) F(expose_jar_spells) F(map_marker_scale)
                                      F(map_marker_icons) F(autocontrasting_markers) F(map_extent_fog)
                                          F(map_beyond_sight_areas) F(fire) F(lightning) F(vn2_fancy_exit))
RUV_RECORD(RenderDebug, F(health_bars) F(autoaim_hints) F(map_trigger_areas) F(grace_meter) F(fps) F(coords)
                            F(entities))
RUV_RECORD(RenderConfig, F(preference) F(enhancement) F(debug))
RUV_RECORD(ControlPreferences, F(bindings) F(mouse_sensitivity) F(mouse_sensitivity_x) F(mouse_sensitivity_y)
                                   F(invert_y) F(fly_assistant) F(autofire) F(disable_suicide_key)
                                       F(disable_barrel_roll))
RUV_RECORD(ControlModels, F(thrust) F(altitude))
RUV_RECORD(ControlsConfig, F(preferences) F(models))
RUV_RECORD(AudioConfig, F(sound) F(music) F(sfx_volume) F(music_volume) F(arrangement) F(speech) F(subtitles))
RUV_RECORD(GameplayEnhancement, F(spell_selector) F(wheel_spells))
RUV_RECORD(GameplayPatches,
           F(jar_ground_snap) F(ball_ground_track) F(map_wide_ball_rolling) F(ball_owner_recolor)
               F(possessed_footprint) F(vn2_downgrade_overflow) F(vn2_dweller_invisibility) F(win2_movie_score)
                   F(castle_latch_bug) F(no_spell_loss) F(vn1_fix_dragon_tail) F(vn1_pack_speed_restore)
                       F(vn2_phantom_castle) F(dual_wield_muzzle) F(one_castle_per_wizard)
                           F(vn2_wyvern_alliance_brain) F(vn2_orphan_balloon_reap) F(vn2_house_flag_color)
                               F(vn2_immediate_reap) F(vn1_recycle_victim_revalidate)
                                   F(vn1_castle_transform_watchdog) F(vn1_crushed_site_collapse)
                                       F(vn2_building_pad_saturate) F(vn1_building_pad_saturate)
                                           F(vn1_segment_chain_revalidate) F(volcano_register_revalidate)
                                               F(vn2_leviathan_high_lunge) F(vn2_flyers_clear_terrain)
                                                   F(skeletons_convert_traders))
RUV_RECORD(GameplayCheat, F(dev_spells) F(invincible) F(ghost) F(inert) F(weightless))
RUV_RECORD(GameplayConfig, F(enhancement) F(patches) F(cheat))
RUV_RECORD(Config, F(sim) F(render) F(controls) F(audio) F(gameplay) F(dev) F(gamedata))
#undef F
#undef RUV_RECORD

template <class R>
concept Record = requires { RecordInfo<R>::name; };

// Counts by visiting a default record, so the number follows the field list without being kept by
// hand.
template <class R>
size_t field_count() {
  R r{};
  size_t n = 0;
  RecordInfo<R>::fields(r, [&](const char*, auto&) { ++n; });
  return n;
}

// A path is kept as the only optional text field; everything else optional is a number.
struct PathTag {};

// --- Reading from a value tree ----------------------------------------------------------------------

struct Reader {
  // Keys from the root down to the value being read. A key is pushed before its field is read and
  // popped only on success, so after a fault the path still names the place.
  std::vector<const char*> path;
  std::string fault;

  // Returns false so that a reader can report and leave in one statement. With the path render,
  // debug, fps the message begins "render.debug.fps: "; at the root it has no prefix.
  bool fail(std::string message) {
    if (!path.empty()) {
      std::string where;
      for (const char* key : path) {
        if (!where.empty()) where += '.';
        where += key;
      }
      message = where + ": " + message;
    }
    fault = std::move(message);
    return false;
  }
  bool invalid_type(const JsonValue& v, std::string_view expected) {
    return fail("invalid type: " + formats::describe_json_value(v) + ", expected " + std::string(expected));
  }
  bool invalid_value(const JsonValue& v, std::string_view expected) {
    return fail("invalid value: " + formats::describe_json_value(v) + ", expected " + std::string(expected));
  }
};

bool read_value(Reader& rd, const JsonValue& v, bool& out) {
  if (!v.is_boolean()) return rd.invalid_type(v, "a boolean");
  out = v.get<bool>();
  return true;
}

bool read_value(Reader& rd, const JsonValue& v, uint32_t& out) {
  // The type tag of the value decides first: a number held as a float, such as 3.0, falls to the
  // default and is refused as a wrong type even though it is whole.
  switch (v.type()) {
    case JsonValue::value_t::number_unsigned:
      if (v.get<uint64_t>() > 0xFFFFFFFFu) return rd.invalid_value(v, "u32");
      out = static_cast<uint32_t>(v.get<uint64_t>());
      return true;
    case JsonValue::value_t::number_integer: return rd.invalid_value(v, "u32");
    default: return rd.invalid_type(v, "u32");
  }
}

// The nearest float; a number beyond the float range (1e39) would be infinity, which no key holds.
bool read_value(Reader& rd, const JsonValue& v, float& out) {
  // Converted in a local, so `out` keeps its value when the number is refused.
  float f = 0.0f;
  switch (v.type()) {
    case JsonValue::value_t::number_unsigned: f = static_cast<float>(v.get<uint64_t>()); break;
    case JsonValue::value_t::number_integer: f = static_cast<float>(v.get<int64_t>()); break;
    case JsonValue::value_t::number_float: f = formats::round_to_f32(v.get<double>()); break;
    default: return rd.invalid_type(v, "f32");
  }
  if (!std::isfinite(f)) return rd.invalid_value(v, "a finite f32");
  out = f;
  return true;
}

// Null clears the field; any other value has to pass the plain uint32_t reader, and `out` is
// assigned only after it has.
bool read_value(Reader& rd, const JsonValue& v, std::optional<uint32_t>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  uint32_t value = 0;
  if (!read_value(rd, v, value)) return false;
  out = value;
  return true;
}

// The only optional text of the configuration is the gamedata path.
bool read_value(Reader& rd, const JsonValue& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  if (!v.is_string()) return rd.invalid_type(v, "path string");
  out = v.get<std::string>();
  return true;
}

// Formats the accepted names for a fault message. Two names give "`classic` or `wasd`", three or
// more give "one of `auto`, `on`, `off`". The caller passes its whole spelling list, so aliases
// are shown too.
std::string expected_names(const Spelling* spellings, size_t count) {
  std::string text;
  if (count == 1) return std::string("`") + spellings[0].name + "`";
  if (count == 2) return std::string("`") + spellings[0].name + "` or `" + spellings[1].name + "`";
  text = "one of ";
  for (size_t k = 0; k < count; ++k) {
    if (k > 0) text += ", ";
    text += std::string("`") + spellings[k].name + "`";
  }
  return text;
}

// Accepts a name either as a string or as an object with that name as its single key and null as
// its value, so "fm" and {"fm": null} read the same.
template <Enumeration E>
bool read_value(Reader& rd, const JsonValue& v, E& out) {
  const auto& spellings = EnumInfo<E>::spellings;
  const size_t count = std::size(spellings);
  // Points at text held by the tree rather than a copy, so it is good only while `v` lives.
  const std::string* name = nullptr;
  if (v.is_string()) {
    name = &v.get_ref<const std::string&>();
  } else if (v.is_object()) {
    if (v.size() != 1) return rd.invalid_value(v, "map with a single key");
    name = &v.begin().key();
  } else {
    return rd.invalid_type(v, "string or map");
  }
  // The comparison is exact, case included. Aliases need no special care, because "off" and
  // "retail" carry the same PatchArm code.
  for (const auto& s : spellings) {
    if (*name == s.name) {
      // Tested only once the name has matched, so an unknown key is reported as an unknown variant
      // whatever its value is.
      if (v.is_object() && !v.begin().value().is_null()) return rd.invalid_type(v.begin().value(), "unit variant");
      out = static_cast<E>(s.code);
      return true;
    }
  }
  return rd.fail("unknown variant `" + *name + "`, expected " + expected_names(spellings, count));
}

template <Record R>
bool read_value(Reader& rd, const JsonValue& v, R& out) {
  // Resetting first means that a key left out gets its default, not whatever `out` held before. A
  // nested record is reset in the same way, so reading replaces a record and does not merge into
  // it.
  out = R{};
  if (v.is_object()) {
    for (auto member = v.begin(); member != v.end(); ++member) {
      bool ok = true;
      // The fields have different types and cannot be indexed by name, so each member is offered
      // to the whole list and the one with the equal key takes it. A key that no field has matches
      // nothing and is skipped without a fault.
      RecordInfo<R>::fields(out, [&](const char* key, auto& field) {
        if (!ok || member.key() != key) return;
        rd.path.push_back(key);
        ok = read_value(rd, member.value(), field);
        if (ok) rd.path.pop_back();
      });
      if (!ok) return false;
    }
    return true;
  }
  if (v.is_array()) {
    size_t index = 0;
    bool ok = true;
    RecordInfo<R>::fields(out, [&](const char* key, auto& field) {
      // Elements go to the fields in list order, and a short array leaves the remaining fields at
      // their defaults: [2000] for SimParameters sets entity_pool_size and does not touch
      // awake_range.
      if (!ok || index >= v.size()) return;
      rd.path.push_back(key);
      ok = read_value(rd, v[index++], field);
      if (ok) rd.path.pop_back();
    });
    if (!ok) return false;
    // Compared after the elements are read, so a fault inside one of the leading elements is
    // reported ahead of the excess length.
    if (v.size() > field_count<R>())
      return rd.fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    return true;
  }
  return rd.invalid_type(v, std::string("struct ") + RecordInfo<R>::name);
}

// --- Writing to a value tree --------------------------------------------------------------------

// A float as the number whose shortest text is the float's own shortest text, so that the
// tree prints "0.1" for 0.1f. Only finite floats: config_to_json refuses a record with another.
JsonValue float_value(float f) {
  RUV_ASSERT(std::isfinite(f));
  // Casting 0.1f straight to double gives 0.10000000149011612; parsing the text "0.1" gives the
  // double that prints as 0.1.
  return JsonValue(static_cast<double>(std::strtod(formats::format_f32(f).c_str(), nullptr)));
}

JsonValue write_value(bool v) { return JsonValue(static_cast<bool>(v)); }
JsonValue write_value(uint32_t v) { return JsonValue(static_cast<uint64_t>(v)); }
JsonValue write_value(float v) { return float_value(v); }
// An unset number is written as null, which the reader turns back into unset, so the key stays
// present in the tree.
JsonValue write_value(const std::optional<uint32_t>& v) { return v ? JsonValue(static_cast<uint64_t>(*v)) : JsonValue{}; }
JsonValue write_value(const std::optional<std::string>& v) { return v ? JsonValue(*v) : JsonValue{}; }

template <Enumeration E>
JsonValue write_value(E v) {
  // An alias is not preserved: a patch read as "fixed" is written as "patched".
  return JsonValue(primary_name(v));
}

template <Record R>
JsonValue write_value(const R& r) {
  JsonValue object = JsonValue::object();
  RecordInfo<R>::fields(r, [&](const char* key, const auto& field) {
    // The test has to be made at compile time, since `!field` would not compile for a field that
    // is itself a record.
    if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::optional<std::string>>) {
      if (!field) return;  // gamedata is left out while unset
    }
    object[key] = write_value(field);
  });
  return object;
}

// The dotted key of the first float of the record that is not finite; empty when all are.
template <Record R>
std::string non_finite_key(const R& r) {
  std::string key;
  RecordInfo<R>::fields(r, [&](const char* name, const auto& field) {
    // The visitor cannot break off the walk, so once a key is found the remaining fields return at
    // once and the first hit stays.
    if (!key.empty()) return;
    using T = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<T, float>) {
      if (!std::isfinite(field)) key = name;
    } else if constexpr (Record<T>) {
      // Each level puts its own name in front of what the level below returned, which builds the
      // dotted key from the inside out.
      const std::string inner = non_finite_key(field);
      if (!inner.empty()) key = std::string(name) + "." + inner;
    }
  });
  return key;
}

}  // namespace

// Filled in the same order in which patch_arm counts, so kPatchKeys[i] names the arm that
// patch_arm(patches, i) returns. kPatchCount has to equal the number of fields in the
// GameplayPatches list: a larger list would write past the array, and a shorter one would leave
// null entries at the end.
const std::array<const char*, kPatchCount> kPatchKeys = [] {
  std::array<const char*, kPatchCount> keys{};
  GameplayPatches p;
  size_t n = 0;
  RecordInfo<GameplayPatches>::fields(p, [&](const char* key, auto&) { keys[n++] = key; });
  return keys;
}();

// `index` counts from 0 in field-list order and must name a listed patch; any other value ends in
// the assertion. The reference points into `patches`, so the caller can set the arm through it.
PatchArm& patch_arm(GameplayPatches& patches, int index) {
  PatchArm* found = nullptr;
  int n = 0;
  // Taking PatchArm& instead of auto& makes the build fail if a field of another type is added to
  // the list.
  RecordInfo<GameplayPatches>::fields(patches, [&](const char*, PatchArm& arm) {
    if (n++ == index) found = &arm;
  });
  RUV_ASSERT(found != nullptr);
  return *found;
}

PatchArm patch_arm(const GameplayPatches& patches, int index) {
  // The cast only reuses the lookup above. The arm is copied out, so nothing is written to the
  // const record.
  return patch_arm(const_cast<GameplayPatches&>(patches), index);
}

// Packs the patch arms into the fixed byte layout of WorldPatches. The bytes do not follow the
// keys one to one, so inserting or moving a key in the GameplayPatches list shifts the numbers
// used here and they have to be changed with it.
WorldPatches world_patch_record(const GameplayPatches& p, bool any_human_enhanced_altitude) {
  WorldPatches w;
  // Key numbers count from 1 while patch_arm counts from 0, so arm(9) is index 8,
  // castle_latch_bug.
  auto arm = [&](int key_number) { return static_cast<uint8_t>(patch_arm(p, key_number - 1)); };
  w.bytes[0] = arm(1);
  w.bytes[1] = arm(2);
  w.bytes[2] = arm(3);
  // A pin that is set replaces the arm of ball_owner_recolor. It has no entry in the field list,
  // so it does not come from the tree and is not written to it.
  w.bytes[3] = p.ball_owner_recolor_pin ? static_cast<uint8_t>(*p.ball_owner_recolor_pin) : arm(4);
  w.bytes[4] = arm(5);
  w.bytes[5] = arm(6);
  // Keys 7 and 8, vn2_dweller_invisibility and win2_movie_score, get no byte. From here the byte
  // number is the key number minus 3: byte 6 holds key 9 and byte 19 holds key 22, and the next
  // loop goes on with byte 20 for key 23.
  for (int k = 0; k < 14; ++k) w.bytes[6 + k] = arm(9 + k);
  for (int k = 0; k < 4; ++k) w.bytes[20 + k] = arm(23 + k);
  // Key 27, vn2_leviathan_high_lunge, fills two bytes: this one also needs the altitude flag
  // passed in, the next holds the arm alone. The byte number is therefore the key number minus 2
  // from byte 25 on.
  w.bytes[24] = (arm(27) == 1 && any_human_enhanced_altitude) ? 1 : 0;
  w.bytes[25] = arm(27);
  w.bytes[26] = arm(28);
  w.bytes[27] = arm(29);
  return w;
}

std::array<uint32_t, 2> window_pixels(WindowSize size) {
  switch (size) {
    case WindowSize::w640x480: return {640, 480};
    case WindowSize::w1280x960: return {1280, 960};
    case WindowSize::w1600x1200: return {1600, 1200};
    case WindowSize::w1920x1440: return {1920, 1440};
    case WindowSize::w1920x1080: return {1920, 1080};
    case WindowSize::w2560x1440: return {2560, 1440};
    case WindowSize::w3840x2160: return {3840, 2160};
  }
  // Reached only by a value that is none of the enumerators above, as a cast from a number could
  // make.
  return {1280, 960};
}

Result<Config> config_from_json(const JsonValue& tree) {
  Reader rd;
  Config config;
  // A partly filled record is dropped on a fault, so the caller gets either a complete
  // configuration or a message with the key path.
  if (!read_value(rd, tree, config)) return make_error(rd.fault);
  return config;
}

Result<JsonValue> config_to_json(const Config& config) {
  // Both checks come before any writing: JSON text has to be UTF-8, and float_value asserts on a
  // float that is not finite. Here they become ordinary errors that the caller can show.
  if (config.gamedata && !platform::is_valid_utf8(*config.gamedata))
    return make_error("path contains invalid UTF-8 characters");
  if (const std::string key = non_finite_key(config); !key.empty()) return make_error(key + ": not a finite number");
  return write_value(config);
}

JsonValue config_tree(const Config& config) {
  auto tree = config_to_json(config);
  // A failure is treated as a broken invariant instead of being returned, so this is for
  // configurations already known to be writable; others go through config_to_json.
  if (!tree.ok()) invariant_failed("config serializes", __FILE__, __LINE__);
  return std::move(*tree);
}

// Follows a dotted key one segment at a time, so "render.debug.fps" steps through render and debug
// to fps. The result is null as soon as a segment is not found; otherwise it points into `tree`,
// and the caller can change the value in place.
JsonValue* config_tree_find(JsonValue& tree, std::string_view key) {
  JsonValue* node = &tree;
  for (;;) {
    const size_t dot = key.find('.');
    // In the last segment there is no dot, `dot` is npos and substr takes all that remains.
    const std::string_view segment = key.substr(0, dot);
    JsonValue* next = formats::json_member(*node, segment);
    if (next == nullptr) return nullptr;
    node = next;
    if (dot == std::string_view::npos) return node;
    key.remove_prefix(dot + 1);
  }
}

const JsonValue* config_tree_find(const JsonValue& tree, std::string_view key) {
  // The cast lets both overloads share one walk; the result becomes const again on return.
  return config_tree_find(const_cast<JsonValue&>(tree), key);
}

Status check_entity_pool_size(std::optional<uint64_t> size) {
  // An unset size passes. The parameter is 64 bits wide, so a value such as 70000 or 2^32 + 5 is
  // compared whole and not cut down first.
  if (size && (*size < 2 || *size > 60000))
    return make_error("sim.parameters.entity_pool_size must be in 2..=60000 (slots are u16)");
  return {};
}

Result<ControlModels> control_models_from_json(const JsonValue& tree) {
  // Both models must be named: an object with `thrust` and `altitude` (other keys skipped; the
  // tree holds a key once) or a two-element array. The configuration's own reader would fill in
  // defaults, which would differ between peers of different configurations.
  if (tree.is_object()) {
    for (const char* key : {"thrust", "altitude"}) {
      if (formats::json_member(tree, key) == nullptr) return make_error(std::string("missing field `") + key + "`");
    }
  } else if (tree.is_array() && tree.size() != 2) {
    // The record reader alone would accept a short array: ["classic"] would set thrust and leave
    // altitude at its default.
    return make_error("invalid length " + std::to_string(tree.size()) + ", expected 2 elements in array");
  }
  Reader rd;
  ControlModels models;
  // A value that is neither object nor array gets past the checks above and is refused here as an
  // invalid type.
  if (!read_value(rd, tree, models)) return make_error(rd.fault);
  return models;
}

// Writes the object form with both names present, which control_models_from_json accepts.
JsonValue control_models_to_json(const ControlModels& models) { return write_value(models); }

// primary_name is local to this file; these overloads offer it to other code, one per enumeration.
// The returned text is a string literal and needs no freeing.
const char* enum_name(GameSpeed v) { return primary_name(v); }
const char* enum_name(WindowSize v) { return primary_name(v); }
const char* enum_name(AntiAliasing v) { return primary_name(v); }
const char* enum_name(RivalTags v) { return primary_name(v); }
const char* enum_name(FireEffects v) { return primary_name(v); }
const char* enum_name(LightningEffects v) { return primary_name(v); }
const char* enum_name(HudTransparency v) { return primary_name(v); }
const char* enum_name(Bindings v) { return primary_name(v); }
const char* enum_name(FlyAssistant v) { return primary_name(v); }
const char* enum_name(ThrustModel v) { return primary_name(v); }
const char* enum_name(AltitudeModel v) { return primary_name(v); }
const char* enum_name(MusicArrangement v) { return primary_name(v); }
const char* enum_name(Subtitles v) { return primary_name(v); }
const char* enum_name(SpellSelector v) { return primary_name(v); }
const char* enum_name(PatchArm v) { return primary_name(v); }

}  // namespace ruv::app

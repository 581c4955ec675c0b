/*
 * Turns a Msg variant into JSON and back, and gives its debug text and node count. Each kind has a
 * wire::Record listing its fields, while tags, names and readers sit in arrays indexed by the
 * kind's position in the variant. Decoding goes over the body twice: the first pass checks the
 * whole text and finds the tag, the second reads the fields of the kind it names. That lets the
 * tag stand anywhere in an object, before or after the fields whose types it decides. Writing
 * needs one pass and puts the tag first.
 */
#include "app/net/message.hpp"

#include <array>

#include "app/net/wire.hpp"

namespace ruv::app::net {

namespace wire {

using Absent::omitted;

// The array form carries values without keys, so the order of this tuple is part of the format:
// moving a field changes which element it is read from. The passphrase and the admin key carry
// Show marks, unlike the other fields; keep them when editing.
template <>
struct Record<msg::Hello> {
  static constexpr auto fields = std::make_tuple(
      field("protocol", &msg::Hello::protocol), field("build", &msg::Hello::build),
      field("passphrase", &msg::Hello::passphrase, Absent::required, Show::hidden), field("name", &msg::Hello::name),
      field("game", &msg::Hello::game, omitted), field("admin_key", &msg::Hello::admin_key, omitted, Show::presence),
      field("switches", &msg::Hello::switches, omitted));
};
template <>
struct Record<msg::Refuse> {
  static constexpr auto fields = std::make_tuple(field("why", &msg::Refuse::why));
};
template <>
struct Record<msg::Lobby> {
  static constexpr auto fields = std::make_tuple(field("view", &msg::Lobby::view));
};
template <>
struct Record<msg::Notice> {
  static constexpr auto fields = std::make_tuple(field("text", &msg::Notice::text));
};
template <>
struct Record<msg::Wizard> {
  static constexpr auto fields = std::make_tuple(field("want", &msg::Wizard::want));
};
template <>
struct Record<msg::Agree> {
  static constexpr auto fields = std::make_tuple(field("rev", &msg::Agree::rev));
};
// A kind without fields still has its record, with an empty tuple. It is written as the tag alone,
// {"msg":"withdraw"}, and its field count of 0 makes read_kind call it a unit variant in errors.
template <>
struct Record<msg::Withdraw> {
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<msg::Models> {
  static constexpr auto fields = std::make_tuple(field("models", &msg::Models::models));
};
template <>
struct Record<msg::SetLevel> {
  static constexpr auto fields = std::make_tuple(field("level", &msg::SetLevel::level));
};
template <>
struct Record<msg::SetAi> {
  static constexpr auto fields = std::make_tuple(field("ai", &msg::SetAi::ai));
};
template <>
struct Record<msg::SetRules> {
  static constexpr auto fields = std::make_tuple(field("rules", &msg::SetRules::rules));
};
template <>
struct Record<msg::SetCapacity> {
  static constexpr auto fields = std::make_tuple(field("capacity", &msg::SetCapacity::capacity));
};
// Absent::required is spelled out because the Show argument can only be given after it.
template <>
struct Record<msg::SetPassphrase> {
  static constexpr auto fields =
      std::make_tuple(field("passphrase", &msg::SetPassphrase::passphrase, Absent::required, Show::hidden));
};
template <>
struct Record<msg::Kick> {
  static constexpr auto fields = std::make_tuple(field("id", &msg::Kick::id));
};
template <>
struct Record<msg::Play> {
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<msg::Start> {
  static constexpr auto fields = std::make_tuple(field("seats", &msg::Start::seats), field("names", &msg::Start::names),
                                                 field("models", &msg::Start::models), field("ai", &msg::Start::ai),
                                                 field("local", &msg::Start::local), field("level", &msg::Start::level),
                                                 field("rules", &msg::Start::rules));
};
template <>
struct Record<msg::Leave> {
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<msg::Input> {
  static constexpr auto fields = std::make_tuple(field("tick", &msg::Input::tick), field("input", &msg::Input::input));
};
template <>
struct Record<msg::Turn> {
  static constexpr auto fields = std::make_tuple(
      field("tick", &msg::Turn::tick), field("inputs", &msg::Turn::inputs), field("check", &msg::Turn::check, omitted),
      field("left", &msg::Turn::left, omitted), field("over", &msg::Turn::over, omitted));
};
template <>
struct Record<msg::Resync> {
  static constexpr auto fields = std::make_tuple(field("tick", &msg::Resync::tick));
};
template <>
struct Record<msg::Snapshot> {
  static constexpr auto fields = std::make_tuple(
      field("tick", &msg::Snapshot::tick), field("hash", &msg::Snapshot::hash), field("data", &msg::Snapshot::data));
};
template <>
struct Record<msg::Bye> {
  static constexpr auto fields = std::make_tuple(field("why", &msg::Bye::why));
};

}  // namespace wire

namespace {

// Taken from the variant, so adding a kind resizes the arrays below along with it.
constexpr size_t kKinds = std::variant_size_v<Msg>;

// Indexed by Msg::index(), so the order must be that of the variant's alternatives. An entry too
// many does not compile, but one too few does and leaves an empty tag at the end.
constexpr std::array<std::string_view, kKinds> kTags = {
    "hello",     "refuse", "lobby",     "notice",       "wizard",         "agree", "withdraw", "models",
    "set_level", "set_ai", "set_rules", "set_capacity", "set_passphrase", "kick",  "play",     "start",
    "leave",     "input",  "turn",      "resync",       "snapshot",       "bye"};

// Must stay in step with kTags: index 9 is "set_ai" there and "SetAi" here. These names go into
// debug text and read errors, not into the JSON.
constexpr std::array<std::string_view, kKinds> kNames = {
    "Hello",    "Refuse", "Lobby",    "Notice",      "Wizard",        "Agree", "Withdraw", "Models",
    "SetLevel", "SetAi",  "SetRules", "SetCapacity", "SetPassphrase", "Kick",  "Play",     "Start",
    "Leave",    "Input",  "Turn",     "Resync",      "Snapshot",      "Bye"};

std::string unknown_tag_text(std::string_view text) {
  std::string message = "unknown variant `";
  message.append(text).append("`, expected one of ");
  // The list is built from kTags, so a new tag shows up in the error text without a change here.
  for (size_t k = 0; k < kKinds; ++k) {
    if (k > 0) message += ", ";
    message.append("`").append(kTags[k]).append("`");
  }
  return message;
}

// Stage one: the whole body, checked to be one object or array, well-formed within the nesting
// budget, holding exactly one tag (a string naming one of the kinds); nothing but white space
// after it. Its faults carry their places.
struct Outer {
  // Zero is also the index of "hello", so this number alone does not show that a tag was read;
  // found does.
  size_t kind = 0;
  bool found = false;
};

bool tag_scalar(formats::JsonReader& r, const formats::JsonType&, void* target, formats::JsonScalar& value) {
  if (value.kind != formats::JsonScalar::Kind::string) return r.fail_invalid_type(value, "a message tag");
  // The position of the match is the variant index that decode_msg later uses to pick the reader.
  // The search is by exact bytes, so "Hello" is not accepted for "hello".
  for (size_t k = 0; k < kKinds; ++k) {
    if (kTags[k] == *value.text) {
      static_cast<Outer*>(target)->kind = k;
      return true;
    }
  }
  return r.fail(unknown_tag_text(*value.text), r.token_end());
}

// Reached when the tag's value is itself an object or an array, as in {"msg":[]}, which is
// reported as a sequence.
bool tag_open(formats::JsonReader& r, formats::JsonFrame& frame) {
  return r.fail_invalid_type(frame.object ? "map" : "sequence", "a message tag");
}

// The tag's reader looks at its first byte before it reads it: an input that ends there is
// "expected value".
constexpr formats::JsonType kTagType{formats::JsonExpect::present, nullptr, &tag_scalar, &tag_open, nullptr,
                                     nullptr,                      nullptr, nullptr,     nullptr,   nullptr};

// Reached when the whole body is a bare value such as 5, which can hold no tag.
bool outer_scalar(formats::JsonReader& r, const formats::JsonType&, void*, formats::JsonScalar& value) {
  return r.fail_invalid_type(value, "internally tagged enum Msg");
}

bool outer_open(formats::JsonReader& r, formats::JsonFrame& frame) {
  if (!frame.object) wire::note_array_open(r, frame);
  return true;
}

// The array form: the tag first.
bool outer_element(formats::JsonReader&, formats::JsonFrame& frame, formats::JsonSlot& slot) {
  Outer& outer = *static_cast<Outer*>(frame.target);
  // In ["set_ai",3] the first element is read as the tag. The 3 goes to the checking type with no
  // target, so it is checked but not stored: its proper type is known only in the second pass.
  if (frame.count++ == 0) {
    outer.found = true;
    slot = formats::JsonSlot{&kTagType, &outer};
  } else {
    slot = formats::JsonSlot{&wire::check_type(), nullptr};
  }
  return true;
}

// The object form: the tag under "msg".
bool outer_member(formats::JsonReader& r, formats::JsonFrame& frame, std::string& key, formats::JsonSlot& slot) {
  Outer& outer = *static_cast<Outer*>(frame.target);
  // Other keys are checked and not stored, because the tag may still follow, as in
  // {"ai":3,"msg":"set_ai"}. Unknown keys are not judged at this point.
  if (key != "msg") {
    slot = formats::JsonSlot{&wire::check_type(), nullptr};
    return true;
  }
  // The flag is set at the first "msg" key, so a second one fails even when both name the same
  // kind.
  if (outer.found) return r.fail_after_colon("duplicate field `msg`");
  outer.found = true;
  slot = formats::JsonSlot{&kTagType, &outer};
  return true;
}

bool outer_close(formats::JsonReader& r, formats::JsonFrame& frame) {
  // Pairs with note_array_open in outer_open; both must stay limited to the array form or the
  // notes no longer match.
  if (!frame.object) wire::note_array_close(r, frame);
  // This also catches an empty array, for which outer_element is not called.
  if (!static_cast<Outer*>(frame.target)->found) return r.fail("missing field `msg`", r.token_end());
  return true;
}

formats::JsonExpect outer_element_expect(const formats::JsonFrame&) { return formats::JsonExpect::any; }

constexpr formats::JsonType kOuterType{formats::JsonExpect::any, nullptr,       &outer_scalar,       &outer_open,
                                       &outer_element,           &outer_member, &outer_close,        &wire::standard_rule,
                                       &outer_element_expect,    nullptr};

// Stage two: the kind's record, its tag passed over in the array form; its faults carry no place.
template <size_t I>
bool read_kind(formats::JsonReader& r, Msg& out) {
  using Kind = std::variant_alternative_t<I, Msg>;
  // Static, so the record and the type made from it are built on the first message of each kind
  // and reused after that. The language runs this initialisation once even when several threads
  // arrive together.
  static const wire::ReadRecord record = wire::make_read_record<Kind>(
      std::string(wire::field_count<Kind>() == 0 ? "unit variant Msg::" : "struct variant Msg::") + std::string(kNames[I]),
      1);
  static const formats::JsonType type = wire::record_type(record);
  // Read into a local first, so a failed read leaves out as it was.
  Kind kind{};
  if (!r.read(type, &kind)) return false;
  out.template emplace<I>(std::move(kind));
  return true;
}

template <size_t... I>
constexpr auto make_kind_readers(std::index_sequence<I...>) {
  // Expands to one read_kind per alternative in variant order. This turns the index found at run
  // time into a compile-time type: entry 9 reads a SetAi.
  return std::array<bool (*)(formats::JsonReader&, Msg&), kKinds>{&read_kind<I>...};
}

constexpr auto kKindReaders = make_kind_readers(std::make_index_sequence<kKinds>());

}  // namespace

std::string_view msg_tag(const Msg& message) { return kTags[message.index()]; }
std::string_view msg_name(const Msg& message) { return kNames[message.index()]; }

void write_msg(formats::JsonWriter& w, const Msg& message) {
  w.begin_object();
  w.key("msg");
  // The tag goes first, although decode_msg finds it anywhere in an object. A SetAi of 3 becomes
  // {"msg":"set_ai","ai":3}.
  w.string(msg_tag(message));
  // std::visit hands over the alternative with its own type, which selects the matching
  // wire::Record.
  std::visit([&](const auto& kind) { wire::write_members(w, kind); }, message);
  w.end_object();
}

std::string msg_json(const Msg& message) {
  formats::JsonWriter w;
  write_msg(w, message);
  return w.take();
}

Result<Msg> decode_msg(std::string_view body) {
  // One object serves both readers, so it is declared before them and must outlive them; it is not
  // reset between the passes.
  wire::ArrayCounts counts;
  Outer outer;
  {
    formats::JsonReader r(body);
    r.set_context(&counts);
    // A failure ends decoding here, so the second pass runs only on text that is well-formed and
    // has one known tag. That keeps outer.kind below kKinds.
    if (!r.read(kOuterType, &outer)) return formats::to_error(r.error());
  }
  // A new reader starts again at the first byte, since the first one has used up the body.
  formats::JsonReader r(body);
  r.set_context(&counts);
  Msg out;
  // Only the error's message is passed on here, whereas the first pass converts its whole error.
  if (!kKindReaders[outer.kind](r, out)) return Error{r.error().message};
  return out;
}

std::string debug_text(const Msg& message) {
  // The name is looked up from the variant and passed in, because inside the visitor only the
  // kind's own type is at hand.
  return std::visit([&](const auto& kind) { return wire::debug_record(msg_name(message), kind); }, message);
}

size_t msg_json_nodes(const Msg& message) {
  return std::visit([](const auto& kind) { return wire::nodes_of(kind); }, message);
}

}  // namespace ruv::app::net

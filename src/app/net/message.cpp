#include "app/net/message.hpp"

#include <array>

#include "app/net/wire.hpp"

namespace ruv::app::net {

namespace wire {

using Absent::omitted;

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

constexpr size_t kKinds = std::variant_size_v<Msg>;

constexpr std::array<std::string_view, kKinds> kTags = {
    "hello",     "refuse", "lobby",     "notice",       "wizard",         "agree", "withdraw", "models",
    "set_level", "set_ai", "set_rules", "set_capacity", "set_passphrase", "kick",  "play",     "start",
    "leave",     "input",  "turn",      "resync",       "snapshot",       "bye"};

constexpr std::array<std::string_view, kKinds> kNames = {
    "Hello",    "Refuse", "Lobby",    "Notice",      "Wizard",        "Agree", "Withdraw", "Models",
    "SetLevel", "SetAi",  "SetRules", "SetCapacity", "SetPassphrase", "Kick",  "Play",     "Start",
    "Leave",    "Input",  "Turn",     "Resync",      "Snapshot",      "Bye"};

std::string unknown_tag_text(std::string_view text) {
  std::string message = "unknown variant `";
  message.append(text).append("`, expected one of ");
  for (size_t k = 0; k < kKinds; ++k) {
    if (k > 0) message += ", ";
    message.append("`").append(kTags[k]).append("`");
  }
  return message;
}

// Stage one: the tag at the reader's place (a string naming one of the kinds).
bool read_tag(formats::JsonReader& r, size_t& kind) {
  if (r.peek_value() != '"') return r.invalid_type("a message tag");
  r.eat();
  std::string_view text;
  if (!r.parse_string(text)) return false;
  for (size_t k = 0; k < kKinds; ++k) {
    if (kTags[k] == text) {
      kind = k;
      return true;
    }
  }
  r.fail_data(unknown_tag_text(text));
  r.fix_position();
  return false;
}

bool fail_placed(formats::JsonReader& r, std::string message) {
  r.fail_data(std::move(message));
  r.fix_position();
  return false;
}

// Stage one over the whole body: one object or array, well-formed within the nesting budget,
// holding exactly one tag; nothing but white space after it.
bool read_outer(formats::JsonReader& r, size_t& kind) {
  const int c = r.peek_value();
  if (c < 0) return r.fail_peek(formats::JsonSyntax::eof_while_parsing_value);
  bool found = false;
  if (c == '{') {
    const bool read = wire::read_members(r, [&](std::string_view key) {
      if (key != "msg") return wire::check_value(r);
      if (found) return fail_placed(r, "duplicate field `msg`");
      found = true;
      return read_tag(r, kind);
    });
    if (!read) return false;
  } else if (c == '[') {
    const bool read = wire::read_elements(r, [&](size_t index) {
      if (index > 0) return wire::check_value(r);
      found = true;
      return read_tag(r, kind);
    });
    if (!read) return false;
  } else {
    return r.invalid_type("internally tagged enum Msg");
  }
  if (!found) return fail_placed(r, "missing field `msg`");
  return r.finish();
}

template <size_t I>
bool read_kind(wire::Decoder& d, Msg& out) {
  using Kind = std::variant_alternative_t<I, Msg>;
  Kind kind{};
  const std::string what = std::string(wire::field_count<Kind>() == 0 ? "unit variant Msg::" : "struct variant Msg::") +
                           std::string(kNames[I]);
  if (!wire::read_record(d, kind, what, 1)) return false;
  out.template emplace<I>(std::move(kind));
  return true;
}

template <size_t... I>
constexpr auto make_kind_readers(std::index_sequence<I...>) {
  return std::array<bool (*)(wire::Decoder&, Msg&), kKinds>{&read_kind<I>...};
}

constexpr auto kKindReaders = make_kind_readers(std::make_index_sequence<kKinds>());

}  // namespace

std::string_view msg_tag(const Msg& message) { return kTags[message.index()]; }
std::string_view msg_name(const Msg& message) { return kNames[message.index()]; }

void write_msg(formats::JsonWriter& w, const Msg& message) {
  w.begin_object();
  w.key("msg");
  w.string(msg_tag(message));
  std::visit([&](const auto& kind) { wire::write_members(w, kind); }, message);
  w.end_object();
}

std::string msg_json(const Msg& message) {
  formats::JsonWriter w;
  write_msg(w, message);
  return w.take();
}

Result<Msg> decode_msg(std::string_view body) {
  size_t kind = 0;
  {
    formats::JsonReader r(body);
    if (!read_outer(r, kind)) return formats::to_error(r.error());
  }
  formats::JsonReader r(body);
  wire::Decoder d{r};
  Msg out;
  if (!kKindReaders[kind](d, out)) return Error{r.error().message};
  return out;
}

std::string debug_text(const Msg& message) {
  return std::visit([&](const auto& kind) { return wire::debug_record(msg_name(message), kind); }, message);
}

size_t msg_json_nodes(const Msg& message) {
  return std::visit([](const auto& kind) { return wire::nodes_of(kind); }, message);
}

}  // namespace ruv::app::net

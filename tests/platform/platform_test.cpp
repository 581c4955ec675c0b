/*
 * Tests the platform helpers through their public calls: UTF-8 checks and trimming, environment
 * variables, results with error text, the executable path and clock, and quit signals. The string
 * tests run tables of bytes against expected answers. The environment test changes the variables
 * of the test process itself, so it clears its variable at both ends. The signal test has to die
 * to succeed, so its body runs in a child process.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/result.hpp"
#include "platform/signals.hpp"

namespace platform_test {

namespace {

using ruv::platform::is_valid_utf8;
using ruv::platform::trim_unicode_space;

TEST(PlatformEnv, Utf8Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},           // U+1F600
      {"\xC3", false},                      // truncated
      {"\xC0\xAF", false},                  // overlong '/'
      {"\xED\xA0\x80", false},              // surrogate
      {"\xF4\x90\x80\x80", false},          // past U+10FFFF
      {"\xFF", false},
      {"a\x80", false},                     // stray continuation
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(PlatformEnv, TrimUnicodeSpace) {
  EXPECT_EQ(trim_unicode_space("  5 "), "5");
  // The literal is split because a hex escape takes every hex digit that follows: "\xA07" would be
  // read as one escape.
  EXPECT_EQ(trim_unicode_space("\xC2\xA0" "7\xE3\x80\x80"), "7");  // NBSP and ideographic space
  EXPECT_EQ(trim_unicode_space("\t\n"), "");
  EXPECT_EQ(trim_unicode_space("a b"), "a b");
  EXPECT_EQ(trim_unicode_space("\xC3\xA9"), "\xC3\xA9");
}

TEST(PlatformEnv, PresenceAndText) {
  // Clears a value inherited from the shell, which would make the next check fail.
  ruv::platform::env_unset("RUV_PLATFORM_TEST_VAR");
  EXPECT_FALSE(ruv::platform::env_present("RUV_PLATFORM_TEST_VAR"));
  // An empty value still counts as present and reads back as an empty string, unlike an unset
  // variable.
  ruv::platform::env_set("RUV_PLATFORM_TEST_VAR", "");
  EXPECT_TRUE(ruv::platform::env_present("RUV_PLATFORM_TEST_VAR"));
  EXPECT_EQ(ruv::platform::env_text("RUV_PLATFORM_TEST_VAR"), std::string());
  // 0xFF occurs nowhere in valid UTF-8, so the raw bytes can be read while the text form gives
  // nothing.
  ruv::platform::env_set("RUV_PLATFORM_TEST_VAR", "\xFF");
  EXPECT_TRUE(ruv::platform::env_bytes("RUV_PLATFORM_TEST_VAR").has_value());
  EXPECT_FALSE(ruv::platform::env_text("RUV_PLATFORM_TEST_VAR").has_value());
  ruv::platform::env_unset("RUV_PLATFORM_TEST_VAR");
}

TEST(PlatformResult, ContextIsPrefixed) {
  ruv::Result<int> r = ruv::make_error("bad size");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_context("baked/vn1/level-001.obll").message, "baked/vn1/level-001.obll: bad size");
  ruv::Result<int> v = 7;
  EXPECT_EQ(*v, 7);
}

TEST(PlatformProcess, ExecutableAndClock) {
  auto exe = ruv::platform::executable_path();
  ASSERT_TRUE(exe.ok());
  EXPECT_TRUE(exe->is_absolute());
  const auto a = ruv::platform::monotonic_ns();
  const auto b = ruv::platform::monotonic_ns();
  // Equal readings are allowed, since both calls may fall within one step of the clock.
  EXPECT_LE(a, b);
}

// The first quit signal is only noted, whichever it is; the second, of either kind, ends the
// process by its default action. Each case runs in a child process.
TEST(PlatformSignals, TheFirstIsNotedTheSecondEnds) {
  const std::pair<int, int> cases[] = {{SIGINT, SIGINT}, {SIGTERM, SIGTERM}, {SIGINT, SIGTERM}, {SIGTERM, SIGINT}};
  for (const auto& [first, second] : cases) {
    SCOPED_TRACE(ruv::platform::quit_signal_name(first) + std::string(" then ") +
                 ruv::platform::quit_signal_name(second));
    // The exit codes tell the stages apart: 3 means a signal was noted before one was raised, 4
    // that the first was not noted under its own number, 5 that the second did not end the
    // process. KilledBySignal accepts none of them, only death by the second signal.
    EXPECT_EXIT(
        {
          ruv::platform::catch_quit_signals();
          if (ruv::platform::quit_signal() != 0) std::_Exit(3);
          std::raise(first);
          if (ruv::platform::quit_signal() != first) std::_Exit(4);
          std::raise(second);
          std::_Exit(5);
        },
        testing::KilledBySignal(second), "");
  }
}

}  // namespace

}  // namespace platform_test

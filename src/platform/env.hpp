#pragma once
// The process environment, looked up by exact name.
#include <optional>
#include <string>
#include <string_view>

namespace ruv::platform {

// The raw bytes of the variable, or none when it is absent. An empty value is present.
std::optional<std::string> env_bytes(const char* name);

// The value when the variable is present and its bytes are valid UTF-8 text; none otherwise
// (absent, or not valid text).
std::optional<std::string> env_text(const char* name);

bool env_present(const char* name);

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Whether the code point is Unicode white space (the White_Space property).
bool is_unicode_space(uint32_t cp);

// Leading and trailing Unicode white space removed (the input must be valid UTF-8).
std::string_view trim_unicode_space(std::string_view text);

// Sets or removes a variable of this process (for tests and child set-up).
void env_set(const char* name, const char* value);
void env_unset(const char* name);

}  // namespace ruv::platform

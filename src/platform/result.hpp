#pragma once
// Result<T>: a value or an Error carrying a human-readable message. Callers add context
// with Error::context ("{path}: {cause}").
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace ruv {

struct Error {
  std::string message;

  // A new error whose message is "{prefix}: {message}".
  Error context(std::string_view prefix) const {
    std::string text;
    text.reserve(prefix.size() + 2 + message.size());
    text.append(prefix).append(": ").append(message);
    return Error{std::move(text)};
  }
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

[[noreturn]] inline void invariant_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "error: internal invariant violated: %s (%s:%d)\n", what, file, line);
  std::abort();
}

// Internal invariant check: aborts with a message. Never used for outside input.
#define RUV_ASSERT(cond) \
  ((cond) ? static_cast<void>(0) : ::ruv::invariant_failed(#cond, __FILE__, __LINE__))

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    if (!ok()) invariant_failed("Result::value() on an error", __FILE__, __LINE__);
    return std::get<0>(data_);
  }
  const T& value() const& {
    if (!ok()) invariant_failed("Result::value() on an error", __FILE__, __LINE__);
    return std::get<0>(data_);
  }
  T&& value() && {
    if (!ok()) invariant_failed("Result::value() on an error", __FILE__, __LINE__);
    return std::get<0>(std::move(data_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const {
    if (ok()) invariant_failed("Result::error() on a value", __FILE__, __LINE__);
    return std::get<1>(data_);
  }
  // The error with "{prefix}: " in front of its message.
  Error error_context(std::string_view prefix) const { return error().context(prefix); }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const {
    if (!failed_) invariant_failed("Result::error() on success", __FILE__, __LINE__);
    return error_;
  }
  Error error_context(std::string_view prefix) const { return error().context(prefix); }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

// A value or an error record of type E that callers inspect (its kind, its fields). to_error()
// gives the Error carrying the record's text, `to_string(E)` found by argument-dependent lookup.
template <class T, class E>
class [[nodiscard]] ResultOf {
 public:
  ResultOf(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  ResultOf(E error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & {
    if (!ok()) invariant_failed("ResultOf::value() on an error", __FILE__, __LINE__);
    return std::get<0>(data_);
  }
  const T& value() const& {
    if (!ok()) invariant_failed("ResultOf::value() on an error", __FILE__, __LINE__);
    return std::get<0>(data_);
  }
  T&& value() && {
    if (!ok()) invariant_failed("ResultOf::value() on an error", __FILE__, __LINE__);
    return std::get<0>(std::move(data_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const E& error() const {
    if (ok()) invariant_failed("ResultOf::error() on a value", __FILE__, __LINE__);
    return std::get<1>(data_);
  }
  Error to_error() const { return Error{to_string(error())}; }

 private:
  std::variant<T, E> data_;
};

}  // namespace ruv

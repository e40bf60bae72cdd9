#pragma once
// A decoded value or the reason it could not be produced. Decoders and other fallible kit
// functions return this instead of throwing, so callers can drop bad input with one branch.
#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tolvek {

template <class T>
class Result {
 public:
  // Implicit from anything T can be made from, so `return signal::Waiting{};` works where a
  // Result<SignalMessage> is expected.
  template <class U = T>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Result>)
      Result(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT(implicit)

  static Result failure(std::string error) { return Result(Error{std::move(error)}); }

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& operator*() & {
    assert(ok());
    return *std::get_if<0>(&state_);
  }
  const T& operator*() const& {
    assert(ok());
    return *std::get_if<0>(&state_);
  }
  T&& operator*() && {
    assert(ok());
    return std::move(*std::get_if<0>(&state_));
  }
  T* operator->() {
    assert(ok());
    return std::get_if<0>(&state_);
  }
  const T* operator->() const {
    assert(ok());
    return std::get_if<0>(&state_);
  }

  // Checked access: throws std::bad_variant_access when this holds an error.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::move(std::get<0>(state_)); }

  // The failure text; empty when this holds a value.
  const std::string& error() const {
    static const std::string none;
    const Error* e = std::get_if<1>(&state_);
    return e ? e->text : none;
  }

 private:
  struct Error {
    std::string text;
  };
  explicit Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  std::variant<T, Error> state_;
};

}  // namespace tolvek

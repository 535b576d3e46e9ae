// The one way a fallible function outside COM answers: a value, or why there
// is none. The error is a message unless the caller needs more (a file and
// line, a status to answer), in which case it is that record.
//
//   Result<int> Port(std::string_view text);     // a port, or why not
//   Result<void> Check(std::string_view name);   // fine, or why not
//   Result<Page, ParseError> Parse(...);         // a page, or where and why
//
// A function returns a value as it is (`return port;`), a failure through
// Fail (`return Fail("not a port");`), and Result<void>'s success as Ok().
// Failures are kept apart from values by Fail, so Result<std::string> tells
// a text from a message.
//
// A failure is passed on in one line, as abseil's users do:
//
//   VEXLO_ASSIGN_OR_RETURN(std::string bytes, ReadWholeFile(name));
//   VEXLO_RETURN_IF_ERROR(Check(name));
//
// The first declares (or assigns) bytes from the value of the Result, or
// returns its error from the function; the second returns the error of a
// failed Result and goes on after a success. The error is passed on as Fail
// would make it, so it converts to the error type of the function's Result.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vexlo {

// The error side of a Result as Fail makes it; converts to every Result whose
// error can be made from it.
template <typename E>
struct ResultFailure {
  E error;
};

// A failure with error (a message, or an error record). Errors: none.
template <typename E>
[[nodiscard]] ResultFailure<std::decay_t<E>> Fail(E&& error) {
  return {std::forward<E>(error)};
}

// The success of a Result<void>, as Ok makes it.
struct Success {};

// Success without a value: converts to every Result<void, E>. Errors: none.
[[nodiscard]] constexpr Success Ok() noexcept { return {}; }

template <typename T, typename E = std::string>
class Result;

namespace detail {
template <typename U>
struct IsWrapper : std::false_type {};
template <typename G>
struct IsWrapper<ResultFailure<G>> : std::true_type {};
template <>
struct IsWrapper<Success> : std::true_type {};
template <typename T, typename E>
struct IsWrapper<Result<T, E>> : std::true_type {};
}  // namespace detail

// A value of type T, or an error of type E (by default the message).
template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  // A success holding value; implicit, so that `return value;` reads.
  template <
      typename U = T,
      std::enable_if_t<!detail::IsWrapper<std::remove_cvref_t<U>>::value && std::is_constructible_v<T, U&&>, int> = 0>
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  // A failure holding failure's error.
  template <typename G, std::enable_if_t<std::is_constructible_v<E, G&&>, int> = 0>
  Result(ResultFailure<G> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  // Whether there is a value. Errors: none.
  bool ok() const noexcept { return state_.index() == 0; }

  // The value. Errors: throws std::bad_variant_access after a failure.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The value, or fallback after a failure. Errors: none of its own.
  template <typename U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }
  template <typename U>
  T value_or(U&& fallback) && {
    return ok() ? std::move(*this).value() : static_cast<T>(std::forward<U>(fallback));
  }

  // Why there is no value. Errors: throws std::bad_variant_access after a success.
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// Success, or an error of type E (by default the message).
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  // Success.
  Result(Success) noexcept {}
  // A failure holding failure's error.
  template <typename G, std::enable_if_t<std::is_constructible_v<E, G&&>, int> = 0>
  Result(ResultFailure<G> failure) : error_(std::move(failure.error)) {}

  // Whether it succeeded. Errors: none.
  bool ok() const noexcept { return !error_.has_value(); }

  // Why it failed. Errors: throws std::bad_optional_access after a success.
  const E& error() const& { return error_.value(); }
  E&& error() && { return std::move(error_).value(); }

 private:
  std::optional<E> error_;
};

}  // namespace vexlo

// Returns the error of the Result that the expression gives, if it failed.
#define VEXLO_RETURN_IF_ERROR(...)                               \
  do {                                                           \
    if (auto vexloPassedOn = (__VA_ARGS__); !vexloPassedOn.ok()) \
      return ::vexlo::Fail(std::move(vexloPassedOn).error());    \
  } while (false)

// lhs (a declaration, or something assignable) from the value of the Result
// that the expression gives; the function returns its error when it failed.
// The expression is evaluated once.
#define VEXLO_ASSIGN_OR_RETURN(lhs, ...) \
  VEXLO_RESULT_ASSIGN_OR_RETURN_(VEXLO_RESULT_JOIN_(vexloPassedOn, __COUNTER__), lhs, __VA_ARGS__)

#define VEXLO_RESULT_JOIN_(a, b) VEXLO_RESULT_JOIN_AGAIN_(a, b)
#define VEXLO_RESULT_JOIN_AGAIN_(a, b) a##b
#define VEXLO_RESULT_ASSIGN_OR_RETURN_(result, lhs, ...)             \
  auto result = (__VA_ARGS__);                                       \
  if (!result.ok()) return ::vexlo::Fail(std::move(result).error()); \
  lhs = std::move(result).value()

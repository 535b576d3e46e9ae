// Error-trapping mode: a method runs its steps through Step, and a failing
// step is abandoned with its number recorded instead of ending the call.
#pragma once

#include <new>
#include <utility>

#include "vexlo/values/error.h"

namespace vexlo {

class ErrorTrap {
 public:
  // Turning the mode on sets the error number to ErrorNumber::kNone.
  ErrorTrap() noexcept = default;

  // Runs one step. Returns true when it completed; false when it failed, the
  // error number then holding the failure's number.
  template <class F>
  bool Step(F&& step) noexcept {
    try {
      std::forward<F>(step)();
      return true;
    } catch (const Error& e) {
      number_ = e.Number();
    } catch (const std::bad_alloc&) {
      number_ = ErrorNumber::kOutOfMemory;
    }
    return false;
  }

  ErrorNumber Number() const noexcept { return number_; }
  void Clear() noexcept { number_ = ErrorNumber::kNone; }

 private:
  ErrorNumber number_ = ErrorNumber::kNone;
};

}  // namespace vexlo

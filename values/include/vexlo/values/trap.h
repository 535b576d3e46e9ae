// Error-trapping mode: a method runs its steps through Step, and a failing
// step is abandoned with its number recorded instead of ending the call.
#pragma once

#include <new>
#include <utility>

#include "vexlo/values/error.h"

namespace vexlo {

class ErrorTrap {
 public:
  // Turning the mode on sets the error number to 0.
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
      number_ = err::kOutOfMemory;
    }
    return false;
  }

  int Number() const noexcept { return number_; }
  void Clear() noexcept { number_ = 0; }

 private:
  int number_ = 0;
};

}  // namespace vexlo

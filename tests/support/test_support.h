// Small helpers the test suites share.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "vexlo/values/error.h"
#include "vexlo/values/utf8.h"

namespace vexlo::test {

// The error f raises; a test failure when it raises none.
inline Error Caught(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e;
  }
  ADD_FAILURE() << "no error raised";
  return Error::OfNumber(ErrorNumber::kNone);
}

// Text for test messages.
inline std::string Narrow(std::u16string_view s) { return ToUtf8(s); }

}  // namespace vexlo::test

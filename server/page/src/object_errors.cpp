/*
 * Raises the errors that page objects report to a script. CheckArity and RefusePut word what is
 * wrong with a call and pass it to BadArguments, which puts the general text for an invalid
 * argument before it and throws through ThrowError.
 */
#include "vexlo/server/page/object_errors.h"

#include <string>

#include "member_table.h"
#include "vexlo/values/error.h"

namespace vexlo::server {

[[noreturn]] void ThrowError(HRESULT hr, std::u16string_view description) {
  throw Error::OfStatus(hr, std::u16string(description));
}

[[noreturn]] void BadArguments(std::u16string_view what) {
  ThrowError(HresultOf(ErrorNumber::kInvalidArgument),
             std::u16string(u"Invalid procedure call or argument: ") + std::u16string(what));
}

namespace {

std::u16string Count(std::size_t n) {
  std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string Arguments(std::size_t n) { return Count(n) + (n == 1 ? u" argument" : u" arguments"); }

}  // namespace

void CheckArity(std::u16string_view object, std::u16string_view name, Arity takes, std::size_t given) {
  if (given >= takes.least && given <= takes.most) return;
  std::u16string what = std::u16string(object) + u"." + std::u16string(name) + u" takes ";
  // Zero is tested first, since {0, 0} would otherwise read "0 arguments". For {0, 1} and three
  // given, the text is "takes 0 to 1 argument, not 3": the noun follows the upper count.
  if (takes.most == 0) {
    what += u"no arguments";
  } else if (takes.least == takes.most) {
    what += Arguments(takes.most);
  } else {
    what += Count(takes.least) + u" to " + Arguments(takes.most);
  }
  BadArguments(what + u", not " + Count(given));
}

[[noreturn]] void RefusePut(std::u16string_view object, std::u16string_view name) {
  BadArguments(std::u16string(object) + u"." + std::u16string(name) + u" cannot be set");
}

}  // namespace vexlo::server

// What a call is expected to give, worked out from the value model and, for
// the page methods, from the model of the page (oracle.h).
#include "calls.h"

namespace vexlo::fuzz::calls {

namespace {

template <class F>
std::optional<Failure> Fails(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return FailureOf(e);
  }
  return std::nullopt;
}

std::int32_t Weigh(std::u16string_view t) {
  const std::int16_t* codes = platform::AnsiCodeTable();
  std::int32_t n = 0;
  for (char16_t c : t) n += static_cast<std::uint16_t>(codes[c]) > 255 ? 2 : 1;
  return n;
}

}  // namespace

Expected Harness::Expect(const Directive& d, int m, std::vector<VARIANT>& argv, VARIANT* target) {
  Expected want;
  auto refuse = [&](HRESULT status) {
    want.reached = false;
    want.status = status;
    return want;
  };
  if (d.otherRiid) return refuse(DISP_E_UNKNOWNINTERFACE);
  if (m < 0) return refuse(DISP_E_MEMBERNOTFOUND);
  if ((d.flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0 ||
      (d.flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0)
    return refuse(DISP_E_MEMBERNOTFOUND);
  // The argument named as the method's parameter (DISPID 0) stands for the
  // positional one; a method without a parameter has nothing to name.
  if (d.named && argv.empty()) return refuse(E_INVALIDARG);
  if (d.named && kMethods[static_cast<std::size_t>(m)].param.empty()) return refuse(DISP_E_PARAMNOTFOUND);
  if (argv.size() != (TakesArgument(m) ? 1u : 0u)) return refuse(DISP_E_BADPARAMCOUNT);

  auto fail = [&](Failure f) {
    want.failure = std::move(f);
    return want;
  };
  auto page = [&](Outcome o) {
    if (!o.reached) return refuse(o.status);
    want.failure = o.failure;
    if (!o.failure && HasResult(m)) want.result = std::move(o.result);
    if (m == kFormatbody && !o.writes.empty()) {
      want.written = o.writes[0];
      o.writes.clear();
    }
    want.page = std::move(o);
    return want;
  };
  auto verdict = [&](bool v) {
    want.result = Variant::Bool(v);
    return want;
  };

  // What the body works on: a by-value argument as given (each method
  // follows a reference itself, chkbool and chkmoney inside their trapped
  // step); the caller's variable, or a copy, for a by-reference one.
  std::optional<Variant> copy;
  const VARIANT* input = nullptr;
  if (TakesArgument(m) && m != kOnStartPage) {
    if (ByValue(m)) {
      input = &argv[0];
    } else if (target != nullptr) {
      input = target;
    } else {
      if (auto f = Fails([&] { copy = Variant::CopyOf(argv[0]); })) return fail(*f);
      input = &copy->Raw();
    }
  }

  switch (m) {
    case kOnStartPage:
      return page(model_.OnStartPage(argv[0]));
    case kOnEndPage:
      return page(model_.OnEndPage());
    case kChkrq:
      return page(model_.chkrq());
    case kGetIP:
      return page(model_.getIP());
    case kFormatbody:
      return page(model_.formatbody(target, *input));
    case kChkbool:
      return verdict(!Fails([&] { CBool(*input); }));
    case kChkmoney:
      return verdict(!Fails([&] { CCur(*input); }));
    case kChkID:
    case kChkStr:
    case kChkNum:
    case kChkEmail: {
      Text t = TextOfValue(*input);
      if (t.failure) return fail(*t.failure);
      if (t.null) return fail(ValueFailure(ErrorNumber::kInvalidNull));
      want.resultKind = VT_BOOL;
      return want;
    }
    case kChkcn: {
      Text t = TextOfValue(*input);
      if (t.failure || t.null || TrimSpaces(t.text).empty() || t.text.size() > 32767) return verdict(false);
      const std::int16_t* codes = platform::AnsiCodeTable();
      for (char16_t c : t.text)
        if (codes[c] >= 0) return verdict(false);
      return verdict(true);
    }
    case kChkLen: {
      Text t = TextOfValue(*input);
      if (t.failure) return fail(*t.failure);
      if (t.null) return fail(ValueFailure(ErrorNumber::kInvalidNull));
      std::u16string_view trimmed = TrimSpaces(t.text);
      want.written = std::u16string(trimmed);
      std::int32_t count = Weigh(trimmed);
      if (trimmed.size() >= 32767 || count > 32767) return fail(ValueFailure(ErrorNumber::kOverflow));
      want.result = Variant::I2(static_cast<std::int16_t>(count));
      return want;
    }
    case kMakeRnd: {
      std::int64_t n = 0;
      if (auto f = Fails([&] { n = LoopPasses(*input); })) return fail(*f);
      if (n <= 0) {
        want.result = Variant();
        return want;
      }
      if (static_cast<double>(n) > kMaxText) return fail(ValueFailure(ErrorNumber::kOutOfMemory));
      if (static_cast<double>(n) > kMaxCode) {
        want.skip = true;
        return want;
      }
      want.resultKind = VT_BSTR;
      want.codeLength = static_cast<std::size_t>(n);
      return want;
    }
    case kMakeCard: {
      // An object stands for its default value; Null makes no code.
      std::optional<Resolved> resolved;
      if (auto f = Fails([&] { resolved.emplace(*input); })) return fail(*f);
      const VARIANT& v = **resolved;
      if (v.vt == VT_NULL) {
        want.result = Variant();
        return want;
      }
      double bound = 0;
      if (auto f = Fails([&] { bound = CDbl(v); })) return fail(*f);
      if (!(bound > 0)) {
        want.result = Variant();
        return want;
      }
      if (bound > kMaxText) return fail(ValueFailure(ErrorNumber::kOutOfMemory));
      if (bound > kMaxCode) {
        want.skip = true;
        return want;
      }
      want.codeLength = static_cast<std::size_t>(std::ceil(bound));
      return want;
    }
    default:
      break;
  }
  return want;
}

}  // namespace vexlo::fuzz::calls

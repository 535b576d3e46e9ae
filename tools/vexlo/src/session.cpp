#include "vexlo/cli/session.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "vexlo/component/methods.h"
#include "vexlo/values/error.h"
#include "vexlo/values/text.h"

namespace vexlo::cli {

namespace {

using platform::Bstr;

bool StartsWith(std::u16string_view text, std::u16string_view prefix) noexcept {
  // substr cuts its count to the length of text, so a text shorter than prefix compares unequal
  // and nothing is read past its end.
  return text.substr(0, prefix.size()) == prefix;
}

// Whether a script variable still holds the value it held before a call.
bool SameValue(const VARIANT& a, const VARIANT& b) noexcept {
  // A new type counts as a change even when the number is equal: VT_I2 holding 5 differs from
  // VT_I4 holding 5.
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return true;
    case VT_BSTR:
      return platform::View(a.bstrVal) == platform::View(b.bstrVal);
    case VT_I2:
      return a.iVal == b.iVal;
    case VT_BOOL:
      return a.boolVal == b.boolVal;
    case VT_I4:
      return a.lVal == b.lVal;
    case VT_R4:
      // Comparing bytes keeps an untouched NaN equal to itself, which == would report as changed.
      return std::memcmp(&a.fltVal, &b.fltVal, sizeof a.fltVal) == 0;
    case VT_R8:
      return std::memcmp(&a.dblVal, &b.dblVal, sizeof a.dblVal) == 0;
    case VT_ARRAY | VT_VARIANT:
      // The copy kept for comparison is an array of its own; no method
      // writes an array into its argument.
      return true;
    default:
      // For a type that holds a pointer this tells whether the pointer is the same, not whether
      // the thing it points to has changed.
      return a.llVal == b.llVal;
  }
}

std::u16string ArgumentName(int index) {
  // index counts from zero and the text from one, so index 0 gives "argument 1". The digits are
  // ASCII, which makes widening them char by char correct.
  std::string digits = std::to_string(index + 1);
  return u"argument " + std::u16string(digits.begin(), digits.end());
}

}  // namespace

bool CallError::IsScriptNumber() const noexcept {
  auto u = static_cast<std::uint32_t>(status);
  // Either test is enough. 0x800A01B6 passes the first; DISP_E_UNKNOWNNAME passes the second,
  // because ErrorOf gave it the number 438. E_FAIL passes neither, since its number is the status
  // itself.
  return (u & 0xFFFF0000u) == 0x800A0000u || number != static_cast<int>(status);
}

CallError ErrorOf(HRESULT hr, ErrorRecord* info, std::u16string_view member) {
  CallError e;
  e.status = hr;
  if (hr == DISP_E_EXCEPTION && info != nullptr) {
    // DISP_E_EXCEPTION only says that the record holds the real error, so the status is replaced
    // before it is classified below.
    e.status = info->Status(hr);
    e.description = info->Description();
  }
  auto u = static_cast<std::uint32_t>(e.status);
  std::u16string_view fixed;
  if ((u & 0xFFFF0000u) == 0x800A0000u) {
    // The low 16 bits are the script number: 0x800A000D gives 13.
    e.number = static_cast<int>(u & 0xFFFFu);
    fixed = DescriptionOf(ErrorNumber{e.number});
  } else {
    // The numbers a script engine reports for the dispatch failures.
    struct Known {
      HRESULT status;
      int number;
      std::u16string_view description;
    };
    // A zero in the number column means that the script has no number of its own for the status;
    // only the description is then taken from the row.
    static constexpr Known kKnown[] = {
        {DISP_E_UNKNOWNNAME, 438, u"Object doesn't support this property or method"},
        {DISP_E_MEMBERNOTFOUND, 438, u"Object doesn't support this property or method"},
        {DISP_E_BADPARAMCOUNT, 450, u"Wrong number of arguments or invalid property assignment"},
        {DISP_E_PARAMNOTOPTIONAL, 449, u"Argument not optional"},
        {DISP_E_NONAMEDARGS, 446, u"Object doesn't support named arguments"},
        {DISP_E_TYPEMISMATCH, 13, u"Type mismatch"},
        {DISP_E_OVERFLOW, 6, u"Overflow"},
        // The host's own status: error 7 is the module's running out.
        {E_OUTOFMEMORY, 0, u"Out of memory"},
        {E_FAIL, 0, u"Unspecified error"},
        {E_UNEXPECTED, 0, u"Catastrophic failure"},
        {E_NOTIMPL, 0, u"Not implemented"},
        {E_NOINTERFACE, 0, u"No such interface supported"},
        {E_POINTER, 0, u"Invalid pointer"},
        {E_INVALIDARG, 0, u"The parameter is incorrect"},
        {E_ACCESSDENIED, 0, u"Access is denied"},
        {DISP_E_UNKNOWNINTERFACE, 0, u"Unknown interface"},
        {DISP_E_EXCEPTION, 0, u"Exception occurred"},
    };
    // This value stays for a status that the table lacks or lists with zero.
    e.number = static_cast<int>(e.status);
    for (const Known& k : kKnown) {
      if (k.status != e.status) continue;
      if (k.number != 0) e.number = k.number;
      fixed = k.description;
      break;
    }
  }
  // A description from the object's own record wins over the fixed text.
  if (e.description.empty()) e.description = fixed;
  // For a member Foo the text ends in "method: 'Foo'".
  if (e.number == 438 && !member.empty()) e.description += u": '" + std::u16string(member) + u"'";
  return e;
}

PageRun::PageRun(platform::ComPtr<IDispatch> object, const std::vector<ServerVariable>& request)
    : object_(std::move(object)), request_(request) {
  for (const ServerVariable& v : request_) sim_.SetServerVariable(v.name, v.value);
}

PageRun::~PageRun() {
  // A failure here has no caller left to hear of it.
  if (started_ && !finished_) (void)Finish();
}

std::optional<std::u16string> PageRun::RequestValue(std::u16string_view name) const {
  // Searching from the back lets the later of two entries with the same name win.
  for (auto it = request_.rbegin(); it != request_.rend(); ++it)
    if (EqualsIgnoringAsciiCase(it->name, name)) return it->value;
  return std::nullopt;
}

namespace {

// GetIDsOfNames and Invoke, as a script engine calls a member by name.
// rgvarg holds the arguments last first. Errors: the CallError of the name
// lookup or the call.
Result<void, CallError> InvokeByName(IDispatch* object, std::u16string_view name, WORD flags,
                                     std::vector<VARIANT>& rgvarg, VARIANT* result) {
  // GetIDsOfNames wants a writable, null-terminated string, and a string_view promises neither.
  Bstr text = Bstr::Alloc(name);
  if (!text) return Fail(ErrorOf(E_OUTOFMEMORY, nullptr));
  LPOLESTR names[1] = {text.Get()};
  DISPID id = DISPID_UNKNOWN;
  if (HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id); FAILED(hr))
    return Fail(ErrorOf(hr, nullptr, name));
  DISPPARAMS params{};
  // The arguments are only lent to the call: nothing here clears them, so whatever they point to
  // must stay alive until Invoke returns.
  params.rgvarg = rgvarg.empty() ? nullptr : rgvarg.data();
  params.cArgs = static_cast<UINT>(rgvarg.size());
  ErrorRecord info;
  UINT argError = 0;
  HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, info.Put(), &argError);
  if (FAILED(hr)) return Fail(ErrorOf(hr, &info, name));
  return Ok();
}

}  // namespace

Result<void, CallError> PageRun::Start() {
  // The host hands the context over as an object, not as a variable.
  std::vector<VARIANT> rgvarg(1);
  VariantInit(&rgvarg[0]);
  rgvarg[0].vt = VT_DISPATCH;
  rgvarg[0].pdispVal = sim_.Context();
  // Set before the call, so that OnEndPage still follows from the destructor when OnStartPage
  // fails.
  started_ = true;
  return InvokeByName(object_.Get(), u"OnStartPage", DISPATCH_METHOD, rgvarg, nullptr);
}

Result<void, CallError> PageRun::Finish() {
  // Set before the call, so that the destructor does not repeat an OnEndPage that failed.
  finished_ = true;
  std::vector<VARIANT> none;
  return InvokeByName(object_.Get(), u"OnEndPage", DISPATCH_METHOD, none, nullptr);
}

CallReport PageRun::Call(std::u16string_view method, std::vector<Variant> args) {
  CallReport report;
  // A name missing from the table is still sent to the object, so the error in the report is the
  // object's own answer.
  const component::MethodSpec* entry = component::FindMethod(method);
  report.method = entry != nullptr ? std::u16string(entry->name) : std::u16string(method);
  // The page lives through several calls; these two marks separate what this call adds from what
  // was there before.
  const std::size_t logStart = sim_.Log().size();
  const std::size_t outputStart = sim_.Output().size();

  // report.args keeps the values as passed, while args holds the live variables that the method
  // may change.
  report.args = args;
  const std::vector<Variant>& before = report.args;
  // Each argument is a variable of the script, passed by reference; the
  // method decides whether it reads a copy or works on the variable.
  std::vector<VARIANT> rgvarg(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Arguments go last first: of three, args[0] lands in slot 2. The slots point into args, so
    // that vector must not be resized before the call returns.
    VARIANT& slot = rgvarg[args.size() - 1 - i];
    VariantInit(&slot);
    slot.vt = VT_BYREF | VT_VARIANT;
    slot.pvarVal = &args[i].Raw();
  }
  Variant result;
  Result<void, CallError> called =
      InvokeByName(object_.Get(), method, DISPATCH_METHOD | DISPATCH_PROPERTYGET, rgvarg, &result.Raw());
  if (called.ok()) {
    report.result = std::move(result);
  } else {
    report.error = std::move(called).error();
  }

  // A call refused by the dispatch itself never reached the method.
  const HRESULT refused = report.error ? report.error->status : S_OK;
  // Other errors, such as a type mismatch or an overflow, count as having run, because the method
  // may have assigned its argument before failing.
  const bool ran = refused != DISP_E_UNKNOWNNAME && refused != DISP_E_MEMBERNOTFOUND &&
                   refused != DISP_E_BADPARAMCOUNT && refused != DISP_E_NONAMEDARGS &&
                   refused != DISP_E_PARAMNOTOPTIONAL;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Only the first argument can be one that the method assigns. It is reported even when the
    // assigned value equals the old one; the others need a visible change.
    bool assigned = ran && entry != nullptr && entry->assigns && i == 0;
    if (!assigned && SameValue(before[i].Raw(), args[i].Raw())) continue;
    std::u16string name = entry != nullptr && i == 0 && !entry->param.empty() ? std::u16string(entry->param)
                                                                              : ArgumentName(static_cast<int>(i));
    report.after.push_back(ArgumentAfter{static_cast<int>(i), std::move(name), std::move(args[i])});
  }

  constexpr std::u16string_view kLookup = u"Request.ServerVariables(";
  const std::vector<std::u16string>& log = sim_.Log();
  for (std::size_t i = logStart; i < log.size(); ++i) {
    std::u16string_view entryText = log[i];
    if (StartsWith(entryText, u"Request.") || StartsWith(entryText, u"Response.")) report.usedPage = true;
    if (!StartsWith(entryText, kLookup) || entryText.back() != u')') continue;
    // The view cuts off the prefix and the closing parenthesis: "Request.ServerVariables(URL)" has
    // 28 characters, and 28 - 24 - 1 leaves the 3 of URL.
    std::u16string_view name = entryText.substr(kLookup.size(), entryText.size() - kLookup.size() - 1);
    bool seen = false;
    // Names are compared exactly here, so two spellings that differ in case give two entries,
    // though RequestValue finds the same value for both.
    for (const VariableRead& r : report.reads) seen = seen || r.name == name;
    if (!seen) report.reads.push_back(VariableRead{std::u16string(name), RequestValue(name)});
  }
  report.output = sim_.Output().substr(outputStart);
  report.ended = sim_.Ended();
  return report;
}

}  // namespace vexlo::cli

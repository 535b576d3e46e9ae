// The input of fuzz_calls read as a small script: one directive a line,
// tokens separated by spaces. Anything that does not parse is skipped, so
// every input is a script.
//
//   var NAME VALUE          server variable NAME (objects allowed; by-reference
//                           forms give the value they point at)
//   unset NAME
//   fail KEY HR [NTH]       host call KEY fails with DISP_E_EXCEPTION (scode HR)
//   status KEY HR [NTH]     host call KEY returns HR itself
//   answer KEY VALUE [NTH]  host call KEY succeeds with VALUE and has no effect
//   empty KEY [NTH]         the same with an empty object reference
//   refuse OBJECT           OBJECT does not offer its own interface
//   clear                   drops every fault and refusal
//   call NAME [/FLAGS] ARG...  GetIDsOfNames(NAME) and Invoke
//   id N [/FLAGS] ARG...    Invoke of dispatch identifier 0x60030000+N (N < 64) or N
//   vcall NAME [/n] [ARG]   the method through the vtable of _function (NAME in
//                           any letter case; the argument count must fit)
//   new                     releases the component object and creates another
//   alloc N                 the next call's Nth allocation fails (N 1 to 4096)
//   cp N                    the host's ANSI code page becomes one of the
//                           supported ones, chosen by N (936 again after the input)
//   qi N                    QueryInterface for one of a few interfaces, chosen by N
//   typeinfo N              GetTypeInfoCount and GetTypeInfo(N)
//   names NAME NAME...      GetIDsOfNames with all the names (later ones are parameters)
//
// FLAGS: g also DISPATCH_PROPERTYGET, m no DISPATCH_METHOD, p
// DISPATCH_PROPERTYPUT, n no result slot, x no EXCEPINFO, N the argument
// named (DISPID 0), r riid IID_IDispatch.
// HR: E_FAIL, E_ACCESSDENIED, E_OUTOFMEMORY, E_NOTIMPL, E_INVALIDARG or hex;
// a failure, except that fail and f: also take S_FALSE and other statuses
// that are not failures (a host's record that says nothing failed).
//
// VALUE (prefix form, may span several tokens):
//   e  n  i2:N  i4:N  r4:X  r8:X  cy:N (ten-thousandths)  b:N (VT_BOOL N, 1 is -1)
//   s:TEXT   text; \s space, \t, \r, \n, \\, \uXXXX (any unit, lone surrogates too)
//   x:N:TEXT TEXT repeated N times     s0  a null BSTR
//   d VALUE  an object whose default value is VALUE    f:HR  one whose default value fails
//   nd  an empty object reference      ctx  the page's scripting context (uctx: through IUnknown)
//   a K VALUE*K  array of VARIANT      as K VALUE*K  array of BSTR (texts of the values)
//   r VALUE  VT_BYREF|VT_VARIANT       rs:TEXT  VT_BYREF|VT_BSTR
//   ri4:N  rr8:X  rb:N  rctx           typed by-reference values
//   i1:N u1:N u2:N u4:N i8:N u8:N int:N uint:N   the other integer kinds
//   err:N  date:X  dec  rec  tag:N     error value, date, decimal, record, any tag
//   u VALUE  the object through IUnknown    nu  an empty IUnknown
//   so:TEXT  text of odd byte length   an  a null array descriptor
//   ai K VALUE*K  ab K VALUE*K         arrays of I4 / UI1 elements
//   rt VALUE  a typed reference to VALUE's payload   rn:N  a null reference
//   rc  a variable that refers to itself
//   end VALUE  an object whose default-value read ends the page, then gives VALUE
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/platform/com.h"

namespace vexlo::fuzz {

struct Spec {
  enum class Kind : std::uint8_t {
    kEmpty,
    kNull,
    kI2,
    kI4,
    kR4,
    kR8,
    kCy,
    kBool,
    kText,
    kNullText,
    kObject,  // items[0] is the default value
    kFailing,
    kNullObject,
    kContext,
    kArray,
    kTextArray,
    kRef,  // items[0] is the target
    kRefText,
    kRefI4,
    kRefR8,
    kRefBool,
    kRefContext,
    kWhole,    // an integer of kind vt (I1, UI1, UI2, UI4, I8, UI8, INT, UINT), bits in i
    kTagged,   // any tag vt with an all-zero payload but for i (error values, dates, records, invalid tags)
    kUnknown,  // an object through IUnknown; items[0] is the default value
    kNullUnknown,
    kOddText,         // text whose byte length is odd (one byte more than text)
    kNullRef,         // VT_BYREF | vt with nothing behind it
    kTypedRef,        // VT_BYREF | the kind of items[0], pointing at its payload
    kCycle,           // a variable that refers to itself
    kNullArray,       // VT_ARRAY | vt with a null descriptor
    kWholeArray,      // an array of vt (VT_I4 or VT_UI1) elements, each an item's i
    kEnder,           // an object whose default-value read ends the page first; items[0] is the value
    kUnknownContext,  // the page's scripting context through IUnknown
  };
  Kind kind = Kind::kEmpty;
  VARTYPE vt = VT_EMPTY;
  std::int64_t i = 0;
  double d = 0;
  HRESULT hr = E_FAIL;
  std::u16string text;
  std::vector<Spec> items;
};

struct Directive {
  enum class Op : std::uint8_t {
    kVar,
    kUnset,
    kFail,
    kStatus,
    kAnswer,
    kEmptyAnswer,
    kRefuse,
    kClear,
    kCall,
    kId,
    kVcall,
    kNew,
    kAlloc,     // the next call's nth allocation fails
    kCodePage,  // the host's ANSI code page becomes nth
    kQuery,     // QueryInterface for the nth of a few interfaces
    kTypeInfo,  // GetTypeInfoCount, GetTypeInfo(nth)
    kNames,     // GetIDsOfNames with a method name and parameter names
  };
  Op op = Op::kClear;
  std::u16string name;  // variable, fault key, object or method name
  HRESULT hr = E_FAIL;
  int nth = 0;
  Spec value;
  std::vector<Spec> args;
  DISPID id = 0;
  WORD flags = DISPATCH_METHOD;
  bool noResult = false;
  bool noInfo = false;
  bool named = false;                 // the argument is passed as named (DISPID 0)
  bool otherRiid = false;             // riid is IID_IDispatch instead of IID_NULL
  std::vector<std::u16string> names;  // kNames: the names after the first
};

// Bounds that keep one input fast: directives, arguments and code units.
inline constexpr std::size_t kMaxDirectives = 64;
inline constexpr std::size_t kMaxArgs = 3;
inline constexpr std::size_t kMaxUnits = 1'100'000;

std::vector<Directive> ParseScript(std::string_view input);

}  // namespace vexlo::fuzz

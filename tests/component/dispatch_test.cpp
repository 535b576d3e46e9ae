// The dispatch side of _function: names, identifiers, argument passing,
// write-back and how errors reach a script.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bound_object.h"
#include "script.h"
#include "vexlo/pageobjects/sim.h"
#include "vexlo/values/error.h"

namespace vexlo::test {

using namespace vexlo::component;
namespace {

constexpr HRESULT kOk = S_OK;

// The fifteen methods have consecutive identifiers, from 0x60030000 for OnStartPage to 0x6003000E
// for OnEndPage, and the later tests use those numbers as literals. Moving a method in the table
// breaks them as well as the rows here. Some names appear in several spellings, which must all
// lead to one identifier.
TEST(Dispatch, NamesInAnyLetterCaseGiveTheTableIdentifiers) {
  struct Row {
    std::u16string_view name;
    DISPID id;
  } rows[] = {
      {u"OnStartPage", 0x60030000}, {u"onstartpage", 0x60030000}, {u"chkrq", 0x60030001},
      {u"CHKBOOL", 0x60030002},     {u"chkMoney", 0x60030003},    {u"ChkID", 0x60030004},
      {u"chkstr", 0x60030005},      {u"ChkCn", 0x60030006},       {u"CHKLEN", 0x60030007},
      {u"ChkNum", 0x60030008},      {u"chkemail", 0x60030009},    {u"makernd", 0x6003000A},
      {u"MakeCard", 0x6003000B},    {u"getIP", 0x6003000C},       {u"GETIP", 0x6003000C},
      {u"formatbody", 0x6003000D},  {u"FORMATBODY", 0x6003000D},  {u"FormatBody", 0x6003000D},
      {u"OnEndPage", 0x6003000E},   {u"ONENDPAGE", 0x6003000E},
  };
  ComPtr<IDispatch> o = NewObject();
  for (const Row& row : rows) EXPECT_EQ(IdOf(o.Get(), row.name), row.id) << Narrow(row.name);
}

TEST(Dispatch, OtherNamesAreUnknown) {
  ComPtr<IDispatch> o = NewObject();
  // Near misses of real names: one letter short, one letter long, a space before or after, and
  // ChkLen followed by U+0130, a letter outside ASCII whose lower case is based on i. The match
  // must cover the whole name and trim nothing.
  for (std::u16string_view name : {u"", u"foo", u"formatbod", u"formatbodyx", u" chkrq", u"chkrq ", u"Value",
                                   u"ChkLen\u0130", u"QueryInterface", u"Invoke"}) {
    // GetIDsOfNames takes writable, null-terminated strings, and a view promises neither, so each
    // name is copied into a string that lives through the call.
    std::u16string text(name);
    LPOLESTR names[1] = {platform::AsOle(text.data())};
    // Starts at a value that is neither a valid identifier nor DISPID_UNKNOWN, so the check below
    // passes only if the failing call wrote to it.
    DISPID id = 7;
    EXPECT_EQ(o->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME) << Narrow(name);
    EXPECT_EQ(id, DISPID_UNKNOWN);
  }
}

TEST(Dispatch, LaterNamesAreTheParameterName) {
  ComPtr<IDispatch> o = NewObject();
  std::u16string method = u"chklen", good = u"TXT", bad = u"str";
  LPOLESTR names[3] = {platform::AsOle(method.data()), platform::AsOle(good.data()), platform::AsOle(bad.data())};
  DISPID ids[3] = {};
  // One unknown name fails the whole call, yet each slot still gets its own answer: chklen gives
  // 0x60030007, TXT matches the parameter in another letter case and gives 0, and str gives
  // DISPID_UNKNOWN. A caller can therefore tell which name was wrong.
  EXPECT_EQ(o->GetIDsOfNames(IID_NULL, names, 3, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 0x60030007);
  EXPECT_EQ(ids[1], 0);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
}

// Each failing row departs from a good call in one respect, the flags, the identifier or the
// number of arguments, so the status expected shows which check refused it. 0x6003000F is one past
// OnEndPage, the last method. Asking for DISPID_VALUE fails because the object has no default
// member.
TEST(Dispatch, CallProtocolIsChecked) {
  Variant text = Variant::Text(u"12");
  struct Row {
    const char* what;
    DISPID id;
    // These are plain copies of the VARIANT, which share the string of text without owning it.
    // text is declared before the rows so that it outlives them.
    std::vector<VARIANT> args;
    WORD flags;
    HRESULT expected;
  } rows[] = {
      {"method flag", 0x60030008, {text.Raw()}, DISPATCH_METHOD, kOk},
      {"property-get flag", 0x60030008, {text.Raw()}, DISPATCH_PROPERTYGET, kOk},
      {"both flags", 0x60030008, {text.Raw()}, DISPATCH_METHOD | DISPATCH_PROPERTYGET, kOk},
      {"property put", 0x60030008, {text.Raw()}, DISPATCH_PROPERTYPUT, DISP_E_MEMBERNOTFOUND},
      {"put by reference", 0x60030008, {text.Raw()}, DISPATCH_PROPERTYPUTREF, DISP_E_MEMBERNOTFOUND},
      {"no flag", 0x60030008, {text.Raw()}, 0, DISP_E_MEMBERNOTFOUND},
      {"identifier below", 0x5FFFFFFF, {}, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND},
      {"identifier above", 0x6003000F, {}, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND},
      {"default member", DISPID_VALUE, {}, DISPATCH_PROPERTYGET, DISP_E_MEMBERNOTFOUND},
      {"no argument for one", 0x60030008, {}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
      {"two for one", 0x60030007, {text.Raw(), text.Raw()}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
      {"one for none", 0x60030001, {text.Raw()}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
      {"one for OnEndPage", 0x6003000E, {text.Raw()}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
      {"none for OnStartPage", 0x60030000, {}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
  };
  ComPtr<IDispatch> o = NewObject();
  for (Row& row : rows) EXPECT_EQ(InvokeId(o.Get(), row.id, row.args, row.flags).hr, row.expected) << row.what;
}

TEST(Dispatch, TheOneNamedArgumentIsTheMethodsParameter) {
  ComPtr<IDispatch> o = NewObject();
  Variant text = Variant::Text(u"12");
  Variant other = Variant::Text(u"x");
  struct Row {
    const char* what;
    DISPID id;
    std::vector<DISPID> named;
    UINT argc;
    HRESULT expected;
    // The index in the argument array of the argument at fault, as Invoke reports it. With names 0
    // and 5 the second is unknown, so 1 is expected. Where the counts are wrong no single argument
    // is to blame, and the caller's variable must keep its ~0u.
    UINT argError;  // ~0u: left alone
  } rows[] = {
      {"ChkNum str:=", 0x60030008, {0}, 1, kOk, ~0u},
      {"ChkLen txt:=", 0x60030007, {0}, 1, kOk, ~0u},
      {"an unknown name", 0x60030008, {DISPID_UNKNOWN}, 1, DISP_E_PARAMNOTFOUND, 0},
      {"another identifier", 0x60030008, {1}, 1, DISP_E_PARAMNOTFOUND, 0},
      {"a name for a method without parameters", 0x60030001, {0}, 1, DISP_E_PARAMNOTFOUND, 0},
      {"the second name unknown", 0x60030008, {0, 5}, 2, DISP_E_PARAMNOTFOUND, 1},
      {"the parameter named twice", 0x60030008, {0, 0}, 2, DISP_E_BADPARAMCOUNT, ~0u},
      {"a name and a positional argument", 0x60030008, {0}, 2, DISP_E_BADPARAMCOUNT, ~0u},
      {"more names than arguments", 0x60030008, {0, 0}, 1, E_INVALIDARG, ~0u},
  };
  for (Row& row : rows) {
    // Both slots are filled in each round, and argc says how many of them the call may look at.
    // The row with more names than arguments passes one argument and two names, which is a
    // malformed call (E_INVALIDARG) and not merely a wrong count.
    VARIANT args[2] = {text.Raw(), other.Raw()};
    DISPPARAMS params{args, row.named.data(), row.argc, static_cast<UINT>(row.named.size())};
    Variant result;
    UINT argError = ~0u;
    EXPECT_EQ(o->Invoke(row.id, IID_NULL, 0, DISPATCH_METHOD, &params, &result.Raw(), nullptr, &argError), row.expected)
        << row.what;
    EXPECT_EQ(argError, row.argError) << row.what;
    // The result starts empty, so any other type shows that the named call reached the method and
    // did not just return success.
    if (row.expected == kOk) {
      EXPECT_NE(result.Raw().vt, VT_EMPTY) << row.what;
    }
  }
  // The named argument is the variable, as a positional one is.
  Variant variable = Variant::Text(u"  ab ");
  // Passing the variable by reference under its name must still let ChkLen assign to it: the text
  // with blanks around it becomes "ab".
  VARIANT ref = Ref(variable);
  DISPID named = 0;
  DISPPARAMS params{&ref, &named, 1, 1};
  Variant result;
  ASSERT_EQ(o->Invoke(0x60030007, IID_NULL, 0, DISPATCH_METHOD, &params, &result.Raw(), nullptr, nullptr), kOk);
  EXPECT_EQ(platform::View(variable.Raw().bstrVal), u"ab");
  // The count of names stays 1 while the array is now null. The call must be refused before the
  // array is read.
  params.rgdispidNamedArgs = nullptr;
  EXPECT_EQ(o->Invoke(0x60030007, IID_NULL, 0, DISPATCH_METHOD, &params, &result.Raw(), nullptr, nullptr),
            E_INVALIDARG);
}

TEST(Dispatch, ForeignInterfacesAreRefused) {
  ComPtr<IDispatch> o = NewObject();
  Variant text = Variant::Text(u"12");
  VARIANT arg = text.Raw();
  DISPPARAMS params{&arg, nullptr, 1, 0};
  Variant result;
  // The interface argument is reserved and must be IID_NULL. Everything else in this call is
  // valid, so only IID_IDispatch in that place can cause the refusal; GetIDsOfNames below follows
  // the same rule.
  EXPECT_EQ(o->Invoke(0x60030008, IID_IDispatch, 0, DISPATCH_METHOD, &params, &result.Raw(), nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  std::u16string name = u"ChkNum";
  LPOLESTR names[1] = {platform::AsOle(name.data())};
  DISPID id = 0;
  EXPECT_EQ(o->GetIDsOfNames(IID_IDispatch, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
}

TEST(Dispatch, ResultSlotIsOptionalAndUntouchedByThePageMethods) {
  ComPtr<IDispatch> o = NewObject();
  Variant text = Variant::Text(u"12");
  VARIANT arg = text.Raw();
  DISPPARAMS params{&arg, nullptr, 1, 0};
  // A script that calls a method as a statement passes no result slot. ChkNum has an answer to
  // give, and must drop it and not write through the null pointer.
  EXPECT_EQ(o->Invoke(0x60030008, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);

  pageobjects::SimPage page;
  Variant context = Obj(page.Context());
  DISPPARAMS start{&context.Raw(), nullptr, 1, 0};
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // A known value put in beforehand, so that even clearing the slot to empty would show.
  // OnStartPage and OnEndPage return nothing and must leave the caller's slot as they found it.
  Variant slot = Variant::I4(123);
  EXPECT_EQ(o->Invoke(0x60030000, IID_NULL, 0, DISPATCH_METHOD, &start, &slot.Raw(), nullptr, nullptr), S_OK);
  EXPECT_EQ(o->Invoke(0x6003000E, IID_NULL, 0, DISPATCH_METHOD, &none, &slot.Raw(), nullptr, nullptr), S_OK);
  EXPECT_EQ(slot.Raw().vt, VT_I4);
  EXPECT_EQ(slot.Raw().lVal, 123);
}

// ---- By-reference arguments ----

class WriteBack : public BoundObjectTest {};

TEST_F(WriteBack, ChkLenAndFormatbodyAssignTheScriptVariable) {
  struct Row {
    std::u16string_view method, before, after, result;
  } rows[] = {
      {u"ChkLen", u"  ab c  ", u"ab c", {}},
      {u"formatbody", u"a<b\r\nc", u"a&lt;b\r\nc", u"a&lt;b<br />c"},
  };
  for (const Row& row : rows) {
    Variant variable = Variant::Text(row.before);
    Outcome out = Call(o_.Get(), row.method, {Ref(variable)});
    ASSERT_EQ(out.hr, S_OK) << Narrow(row.method);
    EXPECT_EQ(TextOf(variable), row.after) << Narrow(row.method);
    // An empty result in a row means that it isn't compared as text, since ChkLen returns a
    // number. For formatbody the two outputs differ: the variable gets the encoded text with its
    // CR LF kept, and only the returned text has the break replaced by a tag.
    if (!row.result.empty()) {
      EXPECT_EQ(TextOf(out.result), row.result);
    }
  }
}

// Rows shared by the two tests below, which reach the same variable text by different kinds of
// reference. Only the assigned text is kept here, not the method's result.
struct WriteBackRow {
  std::u16string_view method, before, after;
};
constexpr WriteBackRow kWriteBackRows[] = {
    {u"ChkLen", u"  ab c  ", u"ab c"},
    {u"ChkLen", u"ab", u"ab"},  // nothing to trim
    {u"formatbody", u"a<b\r\nc", u"a&lt;b\r\nc"},
};

TEST_F(WriteBack, AChainOfReferencesWritesToItsLastVariable) {
  for (const WriteBackRow& row : kWriteBackRows) {
    for (int links : {2, 3}) {
      SCOPED_TRACE(Narrow(row.method) + " through " + std::to_string(links) + " references");
      Variant variable = Variant::Text(row.before);
      Variant middle = Ref(variable);  // refers to the variable
      Variant outer = Ref(middle);     // refers to the reference
      Variant third = Ref(outer);
      // With two links the path is outer, middle, variable; with three it is third, outer, middle,
      // variable. The new text belongs in the last one. Writing to the first VARIANT reached would
      // replace a reference with a string and cut the script's variable off from its alias.
      Outcome out = Call(o_.Get(), row.method, {links == 2 ? outer : third});
      ASSERT_EQ(out.hr, S_OK);
      EXPECT_EQ(TextOf(variable), row.after);
      // Every reference on the way is as it was.
      EXPECT_EQ(middle.Raw().vt, VT_BYREF | VT_VARIANT);
      EXPECT_EQ(middle.Raw().pvarVal, &variable.Raw());
      EXPECT_EQ(outer.Raw().vt, VT_BYREF | VT_VARIANT);
      EXPECT_EQ(outer.Raw().pvarVal, &middle.Raw());
      EXPECT_EQ(third.Raw().pvarVal, &outer.Raw());
    }
  }
  // The assignment stays made when the method fails afterwards.
  Variant variable = Variant::Text(u" " + std::u16string(32767, u'a') + u" ");
  Variant middle = Ref(variable);
  Outcome out = Call(o_.Get(), u"ChkLen", {Ref(middle)});
  // The result is a VT_I2, which can hold 32767, but a text of 32,767 units is already an overflow
  // here. The two blanks are trimmed and assigned before that, so the variable goes from 32,769
  // units to 32,767.
  EXPECT_EQ(out.scode, HresultOf(ErrorNumber::kOverflow));
  EXPECT_EQ(TextOf(variable).size(), 32767u);
  EXPECT_EQ(middle.Raw().pvarVal, &variable.Raw());
}

TEST_F(WriteBack, ATypedStringReferenceGetsTheNewText) {
  for (const WriteBackRow& row : kWriteBackRows) {
    for (bool behindReference : {false, true}) {
      SCOPED_TRACE(Narrow(row.method) + (behindReference ? " behind a reference" : ""));
      // The slot owns its string; the method frees it when it stores anew.
      BSTR slot = platform::Bstr::Alloc(row.before).Detach();
      VARIANT typed;
      VariantInit(&typed);
      typed.vt = VT_BYREF | VT_BSTR;
      typed.pbstrVal = &slot;
      // Behind a reference, the argument is a VT_VARIANT reference to typed, which in turn refers
      // to the slot. Both steps must be followed to reach the string.
      ASSERT_EQ(Call(o_.Get(), row.method, {behindReference ? Ref(typed).Raw() : typed}).hr, S_OK);
      EXPECT_EQ(platform::View(slot), row.after);
      // The method replaces the string held in the slot and not the address of the slot, which
      // belongs to the caller.
      EXPECT_EQ(typed.pbstrVal, &slot);
      // Ownership is taken only after the call, because the slot may by then hold a different
      // string from the one allocated above. An owner made earlier would free a string that the
      // method had already freed.
      platform::Bstr owner = platform::Bstr::Adopt(slot);
    }
  }
  // Assigned, then the count overflows: the new text is in the slot.
  BSTR slot = platform::Bstr::Alloc(u" " + std::u16string(32767, u'a') + u" ").Detach();
  VARIANT typed;
  VariantInit(&typed);
  typed.vt = VT_BYREF | VT_BSTR;
  typed.pbstrVal = &slot;
  EXPECT_EQ(Call(o_.Get(), u"ChkLen", {typed}).scode, HresultOf(ErrorNumber::kOverflow));
  EXPECT_EQ(platform::View(slot).size(), 32767u);
  platform::Bstr owner = platform::Bstr::Adopt(slot);
  // A failure before the assignment leaves the slot as it was.
  page_.Fail(u"Server.HTMLEncode", E_ACCESSDENIED);
  BSTR kept = platform::Bstr::Alloc(u"a<b").Detach();
  typed.pbstrVal = &kept;
  // The text is encoded before anything is assigned, so when the encoder fails the old string is
  // still in the slot and still valid to adopt.
  EXPECT_EQ(Call(o_.Get(), u"formatbody", {typed}).scode, E_ACCESSDENIED);
  EXPECT_EQ(platform::View(kept), u"a<b");
  platform::Bstr keptOwner = platform::Bstr::Adopt(kept);
}

TEST_F(WriteBack, NoWriteBackThroughValuesOrOtherTypedReferences) {
  for (std::u16string_view method : {u"ChkLen", u"formatbody"}) {
    // By value.
    Variant value = Variant::Text(u"  x<  ");
    // The text gives both methods something to change, blanks for ChkLen and a < for formatbody,
    // so an assignment through a plain value would be visible.
    ASSERT_EQ(Call(o_.Get(), method, {value.Raw()}).hr, S_OK);
    EXPECT_EQ(TextOf(value), u"  x<  ") << Narrow(method);
    // A reference to a typed number slot: the method works on a copy.
    LONG number = 12;
    VARIANT typed;
    VariantInit(&typed);
    typed.vt = VT_BYREF | VT_I4;
    typed.plVal = &number;
    ASSERT_EQ(Call(o_.Get(), method, {typed}).hr, S_OK);
    // Storing the method's text here would need a conversion back to a number or a change of the
    // slot's type. The number and the type must both stay as they were.
    EXPECT_EQ(number, 12);
    EXPECT_EQ(typed.vt, VT_BYREF | VT_I4);
  }
  // A reference to nothing is a type mismatch.
  VARIANT nothing;
  VariantInit(&nothing);
  nothing.vt = VT_BYREF | VT_VARIANT;
  nothing.pvarVal = nullptr;
  // The outer reference is good and the one it leads to is null, so the failure comes at the
  // second step and must be an error, not a crash.
  Variant broken = Ref(nothing);
  EXPECT_EQ(Call(o_.Get(), u"ChkLen", {broken}).scode, HresultOf(ErrorNumber::kTypeMismatch));
}

TEST_F(WriteBack, TheOtherMethodsLeaveTheirVariableAsItWas) {
  struct Row {
    std::u16string_view method;
    Variant value;
  } rows[] = {
      {u"chkcn", Variant::Text(u" \u4E2D ")},
      {u"ChkEmail", Variant::Text(u" a@b.cn ")},
      {u"MakeRnd", Variant::Text(u" 4.5 ")},
      {u"makeCard", Variant::Text(u" 3 ")},
      {u"chkcn", Variant::I2(7)},
      {u"MakeRnd", Variant::R8(2.5)},
  };
  for (Row& row : rows) {
    // The method gets a copy, and the row keeps the original to compare with afterwards.
    Variant variable = row.value;
    Outcome out = Call(o_.Get(), row.method, {Ref(variable)});
    ASSERT_EQ(out.hr, S_OK) << Narrow(row.method);
    // The type is compared first because a method that converts its argument in place would turn "
    // 4.5 " into a number. The blanks around the texts would likewise reveal a trimmed text
    // written back. For the numeric rows only the type is checked.
    ASSERT_EQ(variable.Raw().vt, row.value.Raw().vt) << Narrow(row.method);
    if (variable.Raw().vt == VT_BSTR) {
      EXPECT_EQ(TextOf(variable), TextOf(row.value)) << Narrow(row.method);
    }
  }
}

TEST_F(WriteBack, WriteBackStaysWhenTheMethodFailsAfterwards) {
  // 32,767 code units survive trimming and then overflow the count.
  Variant variable = Variant::Text(u" " + std::u16string(32767, u'a') + u" ");
  Outcome out = Call(o_.Get(), u"ChkLen", {Ref(variable)});
  // Through Invoke the status is only DISP_E_EXCEPTION; the actual error is in the exception
  // record's scode. The result slot stays empty although the argument has already been changed.
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(out.scode, HresultOf(ErrorNumber::kOverflow));
  EXPECT_EQ(TextOf(variable).size(), 32767u);
  EXPECT_EQ(out.result.Raw().vt, VT_EMPTY);
}

// ---- Errors ----

TEST(DispatchErrors, ValueErrorsArriveAsAutomationErrors) {
  pageobjects::SimPage page;
  struct Row {
    const char* what;
    std::u16string_view method;
    Variant arg;
    ErrorNumber number;
  } rows[] = {
      {"ChkLen(Null)", u"ChkLen", Variant::Null(), ErrorNumber::kInvalidNull},
      {"ChkID(Null)", u"ChkID", Variant::Null(), ErrorNumber::kInvalidNull},
      {"MakeRnd(abc)", u"MakeRnd", Variant::Text(u"abc"), ErrorNumber::kTypeMismatch},
      {"makeCard(x1)", u"makeCard", Variant::Text(u"x1"), ErrorNumber::kTypeMismatch},
      {"ChkLen(32767 a)", u"ChkLen", Variant::Text(std::u16string(32767, u'a')), ErrorNumber::kOverflow},
      {"MakeRnd(1e12)", u"MakeRnd", Variant::R8(1e12), ErrorNumber::kOutOfMemory},
      {"formatbody unbound", u"formatbody", Variant::Text(u"x"), ErrorNumber::kObjectRequired},
      // An object argument whose default value fails with a bare number.
      {"invalid argument", u"ChkNum", Variant::Dispatch(page.FailingValue(HresultOf(ErrorNumber::kInvalidArgument))),
       ErrorNumber::kInvalidArgument},
      {"subscript", u"ChkNum", Variant::Dispatch(page.FailingValue(HresultOf(ErrorNumber::kSubscript))),
       ErrorNumber::kSubscript},
  };
  // This object is never bound to a page, which is what makes formatbody, chkrq and getIP fail
  // with "Object required". The page above only supplies objects whose default value fails.
  ComPtr<IDispatch> o = NewObject();
  for (Row& row : rows) {
    // Clears what an earlier call may have left on this thread, so that a record found after the
    // call can only come from it.
    platform::ClearThreadErrorInfo();
    Outcome out = Call(o.Get(), row.method, {row.arg.Raw()});
    // The record is the script engine's reading: nothing stays on the thread.
    EXPECT_FALSE(platform::TakeThreadErrorInfo().has_value()) << row.what;
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION) << row.what;
    EXPECT_EQ(out.scode, HresultOf(row.number)) << row.what;
    // An exception record carries its error in either wCode or scode, and the other must be zero.
    // These errors use scode.
    EXPECT_EQ(out.wCode, 0) << row.what;
    EXPECT_EQ(out.source, u"vexlo.function") << row.what;
    EXPECT_EQ(out.description, DescriptionOf(row.number)) << row.what;
    EXPECT_EQ(out.result.Raw().vt, VT_EMPTY) << row.what;
  }
  for (std::u16string_view method : {u"chkrq", u"getIP"}) {
    Outcome out = Call(o.Get(), method);
    EXPECT_EQ(out.scode, HresultOf(ErrorNumber::kObjectRequired)) << Narrow(method);
    EXPECT_EQ(out.description, u"Object required");
  }
  // The host's out of memory is the host's status, not error 7.
  Variant failing = Variant::Dispatch(page.FailingValue(E_OUTOFMEMORY));
  Outcome out = Call(o.Get(), u"ChkStr", {failing.Raw()});
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  // MakeRnd(1e12) above reports the script error number for out of memory, with its own HRESULT.
  // Here the object's E_OUTOFMEMORY must pass through unchanged, so the two remain
  // distinguishable.
  EXPECT_EQ(out.scode, E_OUTOFMEMORY);
}

TEST(DispatchErrors, HostFailuresKeepTheHostsStatusAndDescription) {
  pageobjects::SimPage page;
  ComPtr<IDispatch> o = NewObject();
  ASSERT_EQ(InvokeId(o.Get(), 0x60030000, {Obj(page.Context())}).hr, S_OK);
  constexpr HRESULT kHostStatus = static_cast<HRESULT>(0x80004005u);
  // The description given here must reach the script in place of a standard one, while the source
  // still names this component.
  page.Fail(u"Server.HTMLEncode", kHostStatus, u"encoder gone");
  Variant variable = Variant::Text(u"<x>");
  Outcome out = Call(o.Get(), u"formatbody", {Ref(variable)});
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(out.scode, kHostStatus);
  EXPECT_EQ(out.description, u"encoder gone");
  EXPECT_EQ(out.source, u"vexlo.function");
  EXPECT_EQ(TextOf(variable), u"<x>");
}

TEST(DispatchErrors, WithoutExcepinfoTheStatusItselfIsReturned) {
  ComPtr<IDispatch> o = NewObject();
  Variant null = Variant::Null();
  VARIANT arg = null.Raw();
  DISPPARAMS params{&arg, nullptr, 1, 0};
  Variant result;
  platform::ClearThreadErrorInfo();
  // The last two arguments are null, so there is no record to fill. DISP_E_EXCEPTION would then
  // tell the caller nothing, and the error's own HRESULT is returned instead.
  EXPECT_EQ(o->Invoke(0x60030007, IID_NULL, 0, DISPATCH_METHOD, &params, &result.Raw(), nullptr, nullptr),
            HresultOf(ErrorNumber::kInvalidNull));
  // With no record to fill, the description goes to the thread's error object.
  std::optional<platform::ThreadErrorInfo> object = platform::TakeThreadErrorInfo();
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->description, u"Invalid use of Null");
}

// chkbool and chkmoney trap the reading of their argument as well as its
// conversion: a reference that cannot be followed is False, not error 13,
// by name and through the vtable alike. The other checks fail with 13.
TEST(DispatchErrors, AnUnreadableReferenceIsFalseForTheTrappingChecks) {
  std::vector<VARIANT> chain(70);
  // Elements 0 to 68 each refer to the next, and the last holds the number 1. The value at the end
  // is readable, so only the length of the chain can make the reading fail. The vector must not
  // grow after this, because its elements point into it.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    chain[i].vt = VT_BYREF | VT_VARIANT;
    chain[i].pvarVal = &chain[i + 1];
  }
  chain.back().vt = VT_I4;
  chain.back().lVal = 1;
  auto byref = [](VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | vt;
    // The pointer members of a VARIANT share storage, so clearing byref makes a null reference of
    // whichever type is asked for.
    v.byref = nullptr;
    return v;
  };
  struct Row {
    const char* what;
    VARIANT arg;
  } rows[] = {
      {"null variable", byref(VT_VARIANT)},
      {"null I4", byref(VT_I4)},
      {"null BSTR", byref(VT_BSTR)},
      {"chain of 70", chain.front()},
  };
  ComPtr<IDispatch> o = NewObject();
  ComPtr<_function> f;
  // The same checks are also called directly through the vtable, where no Invoke stands between
  // the caller and the method to prepare the argument or turn an error into an answer.
  ASSERT_EQ(o.As(IID__function, &f), S_OK);
  for (const Row& row : rows) {
    for (std::u16string_view method : {u"chkbool", u"chkmoney"}) {
      Outcome out = Call(o.Get(), method, {row.arg});
      EXPECT_EQ(out.hr, S_OK) << row.what << " " << Narrow(method);
      EXPECT_EQ(out.result.Raw().vt, VT_BOOL) << row.what << " " << Narrow(method);
      EXPECT_EQ(out.result.Raw().boolVal, VARIANT_FALSE) << row.what << " " << Narrow(method);
    }
    // Both start empty, so finding VT_BOOL afterwards proves that False was stored and not just
    // that S_OK was returned.
    Variant a, b;
    EXPECT_EQ(f->chkbool(row.arg, &a.Raw()), S_OK) << row.what;
    EXPECT_EQ(f->chkmoney(row.arg, &b.Raw()), S_OK) << row.what;
    EXPECT_TRUE(a.Raw().vt == VT_BOOL && a.Raw().boolVal == VARIANT_FALSE) << row.what;
    EXPECT_TRUE(b.Raw().vt == VT_BOOL && b.Raw().boolVal == VARIANT_FALSE) << row.what;
    for (std::u16string_view method : {u"ChkID", u"ChkStr", u"ChkNum"}) {
      Outcome out = Call(o.Get(), method, {row.arg});
      EXPECT_EQ(out.scode, HresultOf(ErrorNumber::kTypeMismatch)) << row.what << " " << Narrow(method);
    }
  }
  // A reference that can be read is still followed.
  Variant yes = Variant::Text(u"True");
  // Guards against the trap being too wide: if every reference were treated as unreadable, the
  // rows above would still pass, but this one would give False.
  Outcome out = Call(o.Get(), u"chkbool", {Ref(yes)});
  EXPECT_EQ(out.result.Raw().vt, VT_BOOL);
  EXPECT_EQ(out.result.Raw().boolVal, VARIANT_TRUE);
}

// ---- The context argument ----

TEST(DispatchContext, AnyObjectFormIsAccepted) {
  pageobjects::SimPage page;
  IDispatch* context = page.Context();
  // A by-reference argument needs the address of a pointer of the matching type, so the context is
  // held once as IDispatch and once as IUnknown.
  IDispatch* slot = context;
  IUnknown* unknownSlot = context;
  Variant variable = Variant::Dispatch(context);
  // The rows borrow the context: the page holds it throughout.
  const auto borrowed = [&](VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    // One assignment serves both types, since IDispatch derives from IUnknown and the two pointers
    // share storage in the VARIANT. No reference is added, so these values must not be cleared.
    v.punkVal = context;
    return v;
  };
  struct Row {
    const char* what;
    VARIANT arg;
  } rows[] = {
      {"VT_DISPATCH", borrowed(VT_DISPATCH)},
      {"VT_UNKNOWN", borrowed(VT_UNKNOWN)},
      {"VT_BYREF|VT_DISPATCH",
       [&] {
         VARIANT v;
         VariantInit(&v);
         v.vt = VT_BYREF | VT_DISPATCH;
         v.ppdispVal = &slot;
         return v;
       }()},
      {"VT_BYREF|VT_UNKNOWN",
       [&] {
         VARIANT v;
         VariantInit(&v);
         v.vt = VT_BYREF | VT_UNKNOWN;
         v.ppunkVal = &unknownSlot;
         return v;
       }()},
      {"a variable", Ref(variable)},
  };
  for (Row& row : rows) {
    ComPtr<IDispatch> o = NewObject();
    Outcome out = InvokeId(o.Get(), 0x60030000, {row.arg});
    EXPECT_EQ(out.hr, S_OK) << row.what;
    // Shows that the object really bound to the page, taking one reference to Request, and did not
    // merely accept the argument. OnEndPage below gives it back, so the next row's count starts
    // afresh.
    EXPECT_EQ(page.RefCount(u"Request"), 1) << row.what;
    EXPECT_EQ(InvokeId(o.Get(), 0x6003000E, {}).hr, S_OK);
  }
  // The variable has held the context since the start of the test and must let go before the
  // page's references are counted.
  variable.Clear();
  EXPECT_TRUE(page.Balanced()) << page.Report();
}

TEST(DispatchContext, NonObjectsAreATypeMismatch) {
  Variant text = Variant::Text(u"context"), number = Variant::I4(1), empty;
  ComPtr<IDispatch> o = NewObject();
  for (const Variant* arg : {&text, &number, &empty}) {
    Outcome out = InvokeId(o.Get(), 0x60030000, {arg->Raw()});
    // A wrong type is refused as a fault of the call, with a plain status and the argument's index
    // 0. It does not arrive as an exception with a script error number, as a type mismatch inside
    // a method does.
    EXPECT_EQ(out.hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(out.argError, 0u);
  }
}

TEST(DispatchContext, NothingIsAnEmptyContextAndFailsAsObjectRequired) {
  ComPtr<IDispatch> o = NewObject();
  // A null object pointer still has an object type, so it passes the check that refused text and
  // numbers in the test above. The failure comes later, when the context is used, and so arrives
  // as an exception.
  Outcome out = InvokeId(o.Get(), 0x60030000, {Obj(nullptr)});
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(out.scode, HresultOf(ErrorNumber::kObjectRequired));
}

}  // namespace
}  // namespace vexlo::test

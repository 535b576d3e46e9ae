// The dispatch side of _function: names, identifiers, argument passing,
// write-back and how errors reach a script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script.h"
#include "vexlo/host/sim.h"
#include "vexlo/values/error.h"

namespace vexlo::test {

using namespace vexlo::component;
namespace {

constexpr HRESULT kOk = S_OK;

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
  for (std::u16string_view name : {u"", u"foo", u"formatbod", u"formatbodyx", u" chkrq", u"chkrq ", u"Value",
                                   u"ChkLen\u0130", u"QueryInterface", u"Invoke"}) {
    std::u16string text(name);
    LPOLESTR names[1] = {platform::AsOle(text.data())};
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
  EXPECT_EQ(o->GetIDsOfNames(IID_NULL, names, 3, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 0x60030007);
  EXPECT_EQ(ids[1], 0);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
}

TEST(Dispatch, CallProtocolIsChecked) {
  Variant text = Variant::Text(u"12");
  struct Row {
    const char* what;
    DISPID id;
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

TEST(Dispatch, NamedArgumentsAndForeignInterfacesAreRefused) {
  ComPtr<IDispatch> o = NewObject();
  Variant text = Variant::Text(u"12");
  VARIANT arg = text.Raw();
  DISPID named = 0;
  DISPPARAMS params{&arg, &named, 1, 1};
  Variant result;
  EXPECT_EQ(o->Invoke(0x60030008, IID_NULL, 0, DISPATCH_METHOD, &params, &result.Raw(), nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  params.cNamedArgs = 0;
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
  EXPECT_EQ(o->Invoke(0x60030008, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);

  host::SimPage page;
  VARIANT context = Obj(page.Context());
  DISPPARAMS start{&context, nullptr, 1, 0};
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant slot = Variant::I4(123);
  EXPECT_EQ(o->Invoke(0x60030000, IID_NULL, 0, DISPATCH_METHOD, &start, &slot.Raw(), nullptr, nullptr), S_OK);
  EXPECT_EQ(o->Invoke(0x6003000E, IID_NULL, 0, DISPATCH_METHOD, &none, &slot.Raw(), nullptr, nullptr), S_OK);
  EXPECT_EQ(slot.Raw().vt, VT_I4);
  EXPECT_EQ(slot.Raw().lVal, 123);
}

// ---- By-reference arguments ----

class WriteBack : public ::testing::Test {
 protected:
  void SetUp() override {
    VARIANT context = Obj(page_.Context());
    ASSERT_EQ(InvokeId(o_.Get(), 0x60030000, {context}).hr, S_OK);
  }
  void TearDown() override { EXPECT_EQ(InvokeId(o_.Get(), 0x6003000E, {}).hr, S_OK); }

  host::SimPage page_;
  ComPtr<IDispatch> o_ = NewObject();
};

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
    if (!row.result.empty()) {
      EXPECT_EQ(TextOf(out.result), row.result);
    }
  }
}

TEST_F(WriteBack, NoWriteBackThroughValuesOrTypedReferences) {
  for (std::u16string_view method : {u"ChkLen", u"formatbody"}) {
    // By value.
    Variant value = Variant::Text(u"  x<  ");
    ASSERT_EQ(Call(o_.Get(), method, {value.Raw()}).hr, S_OK);
    EXPECT_EQ(TextOf(value), u"  x<  ") << Narrow(method);
    // A reference to a typed slot, not to a variable.
    platform::Bstr slot = platform::Bstr::Alloc(u"  y<  ");
    BSTR raw = slot.Get();
    VARIANT typed;
    VariantInit(&typed);
    typed.vt = VT_BYREF | VT_BSTR;
    typed.pbstrVal = &raw;
    ASSERT_EQ(Call(o_.Get(), method, {typed}).hr, S_OK);
    EXPECT_EQ(raw, slot.Get());
    EXPECT_EQ(slot.View(), u"  y<  ") << Narrow(method);
  }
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
    Variant variable = row.value;
    Outcome out = Call(o_.Get(), row.method, {Ref(variable)});
    ASSERT_EQ(out.hr, S_OK) << Narrow(row.method);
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
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(out.scode, HresultOf(ErrorNumber::kOverflow));
  EXPECT_EQ(TextOf(variable).size(), 32767u);
  EXPECT_EQ(out.result.Raw().vt, VT_EMPTY);
}

// ---- Errors ----

TEST(DispatchErrors, ValueErrorsArriveAsAutomationErrors) {
  host::SimPage page;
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
      {"out of memory", u"ChkStr", Variant::Dispatch(page.FailingValue(E_OUTOFMEMORY)), ErrorNumber::kOutOfMemory},
  };
  ComPtr<IDispatch> o = NewObject();
  for (Row& row : rows) {
    Outcome out = Call(o.Get(), row.method, {row.arg.Raw()});
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION) << row.what;
    EXPECT_EQ(out.scode, HresultOf(row.number)) << row.what;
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
}

TEST(DispatchErrors, HostFailuresKeepTheHostsStatusAndDescription) {
  host::SimPage page;
  ComPtr<IDispatch> o = NewObject();
  ASSERT_EQ(InvokeId(o.Get(), 0x60030000, {Obj(page.Context())}).hr, S_OK);
  constexpr HRESULT kHostStatus = static_cast<HRESULT>(0x80004005u);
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
  EXPECT_EQ(o->Invoke(0x60030007, IID_NULL, 0, DISPATCH_METHOD, &params, &result.Raw(), nullptr, nullptr),
            HresultOf(ErrorNumber::kInvalidNull));
}

// ---- The context argument ----

TEST(DispatchContext, AnyObjectFormIsAccepted) {
  host::SimPage page;
  IDispatch* context = page.Context();
  IDispatch* slot = context;
  IUnknown* unknownSlot = context;
  Variant variable = Variant::Dispatch(context);
  struct Row {
    const char* what;
    VARIANT arg;
  } rows[] = {
      {"VT_DISPATCH", Obj(context)},
      {"VT_UNKNOWN",
       [&] {
         VARIANT v = Obj(context);
         v.vt = VT_UNKNOWN;
         return v;
       }()},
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
    EXPECT_EQ(page.RefCount(u"Request"), 1) << row.what;
    EXPECT_EQ(InvokeId(o.Get(), 0x6003000E, {}).hr, S_OK);
  }
  variable.Clear();
  EXPECT_TRUE(page.Balanced()) << page.Report();
}

TEST(DispatchContext, NonObjectsAreATypeMismatch) {
  Variant text = Variant::Text(u"context"), number = Variant::I4(1), empty;
  ComPtr<IDispatch> o = NewObject();
  for (const Variant* arg : {&text, &number, &empty}) {
    Outcome out = InvokeId(o.Get(), 0x60030000, {arg->Raw()});
    EXPECT_EQ(out.hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(out.argError, 0u);
  }
}

TEST(DispatchContext, NothingIsAnEmptyContextAndFailsAsObjectRequired) {
  ComPtr<IDispatch> o = NewObject();
  Outcome out = InvokeId(o.Get(), 0x60030000, {Obj(nullptr)});
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(out.scode, HresultOf(ErrorNumber::kObjectRequired));
}

}  // namespace
}  // namespace vexlo::test

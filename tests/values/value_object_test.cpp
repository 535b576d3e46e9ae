// The object that stands for a value: its one member, its interfaces and the
// references its value holds.
#include "vexlo/values/value_object.h"

#include <gtest/gtest.h>

#include "fake_object.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/dispatch.h"

namespace vexlo::test {
namespace {

using platform::ComPtr;

TEST(ValueObject, OnlyTheDefaultMemberReadWithoutArgumentsAnswers) {
  ComPtr<IDispatch> object = MakeValueObject(Variant::Text(u"kept"));
  VARIANT one = Variant::I4(1).Detach();
  struct Row {
    const char* what;
    DISPID id;
    WORD flags;
    UINT args;
    HRESULT expected;
  } rows[] = {
      {"property get", DISPID_VALUE, DISPATCH_PROPERTYGET, 0, S_OK},
      {"method", DISPID_VALUE, DISPATCH_METHOD, 0, S_OK},
      {"both, as scripts call", DISPID_VALUE, DISPATCH_PROPERTYGET | DISPATCH_METHOD, 0, S_OK},
      {"an assignment", DISPID_VALUE, DISPATCH_PROPERTYPUT, 0, DISP_E_MEMBERNOTFOUND},
      {"another member", 1, DISPATCH_PROPERTYGET, 0, DISP_E_MEMBERNOTFOUND},
      {"an argument", DISPID_VALUE, DISPATCH_PROPERTYGET, 1, DISP_E_BADPARAMCOUNT},
  };
  for (const Row& row : rows) {
    DISPPARAMS params{row.args != 0 ? &one : nullptr, nullptr, row.args, 0};
    Variant result;
    EXPECT_EQ(object->Invoke(row.id, IID_NULL, 0, row.flags, &params, &result.Raw(), nullptr, nullptr), row.expected)
        << row.what;
    EXPECT_EQ(result.Kind(), row.expected == S_OK ? VT_BSTR : VT_EMPTY) << row.what;
    if (row.expected == S_OK) {
      EXPECT_EQ(platform::View(result.Raw().bstrVal), u"kept") << row.what;
    }
  }
  // No parameters and no result slot: nothing to read, nothing refused.
  EXPECT_EQ(object->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, nullptr, nullptr, nullptr), S_OK);
}

TEST(ValueObject, NoMemberHasAName) {
  ComPtr<IDispatch> object = MakeValueObject(Variant::I4(5));
  OLECHAR value[] = {'V', 'a', 'l', 'u', 'e', 0}, item[] = {'I', 't', 'e', 'm', 0};
  LPOLESTR names[] = {value, item};
  DISPID ids[] = {7, 7};
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

TEST(ValueObject, HoldsACopyAndItsObjectsReferenceUntilReleased) {
  ComPtr<TestObject> inner = TestObject::Returning(Variant::Text(u"inner"));
  Variant given = Variant::Dispatch(inner.Get());
  EXPECT_EQ(inner->References(), 2u);
  ComPtr<IDispatch> outer = MakeValueObject(given);
  EXPECT_EQ(inner->References(), 3u);
  given = Variant::I4(0);
  EXPECT_EQ(inner->References(), 2u);
  // Read through both objects, as a conversion does.
  EXPECT_EQ(TextOf(Variant::Dispatch(outer.Get())).View(), u"inner");
  EXPECT_EQ(inner->Reads(), 1);
  outer.Reset();
  EXPECT_EQ(inner->References(), 1u);
}

TEST(ValueObject, AnswersIUnknownAndIDispatchOnly) {
  ComPtr<IDispatch> object = MakeValueObject(Variant::Null());
  struct Row {
    const IID& iid;
    HRESULT expected;
  } rows[] = {
      {IID_IUnknown, S_OK}, {IID_IDispatch, S_OK}, {IID_IEnumVARIANT, E_NOINTERFACE}, {IID_NULL, E_NOINTERFACE}};
  for (const Row& row : rows) {
    ComPtr<IUnknown> got;
    EXPECT_EQ(object->QueryInterface(row.iid, got.PutVoid()), row.expected);
    EXPECT_EQ(static_cast<bool>(got), row.expected == S_OK);
  }
  EXPECT_EQ(DefaultValue(object.Get()).Kind(), VT_NULL);
}

}  // namespace
}  // namespace vexlo::test

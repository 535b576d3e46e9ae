// The simulated host as a raw IDispatch client sees it: the contract other
// suites rely on when they run the component against it.
#include "vexlo/pageobjects/sim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch_calls.h"
#include "vexlo/pageobjects/page.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/error.h"

namespace vexlo::test {

using namespace vexlo::pageobjects;
namespace {

// The dispatch identifier of a name, or DISPID_UNKNOWN when it is unknown.
DISPID LookUp(IDispatch* object, std::u16string name) {
  // GetIDsOfNames takes pointers to writable characters; the by-value parameter provides a buffer
  // that lives through the call.
  LPOLESTR names[1] = {platform::AsOle(name.data())};
  // No row expects this number, so a success that leaves the identifier unwritten shows as a
  // mismatch.
  DISPID id = 12345;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  return FAILED(hr) ? DISPID_UNKNOWN : id;
}

class SimTest : public ::testing::Test {
 protected:
  // The check runs once the ComPtr and Outcome locals of the body have released what they held.
  void TearDown() override { EXPECT_TRUE(page_.Balanced()) << page_.Report(); }
  SimPage page_;
};

TEST_F(SimTest, EachObjectAnswersItsOwnInterfaceOnly) {
  struct Row {
    IDispatch* object;
    const IID* own;
  };
  // Each object is asked for all six interfaces, 36 queries of which six succeed. The comparison
  // is by the address of the identifier constant, which is unique per row.
  const Row rows[] = {{page_.Context(), &kIID_IScriptingContext},
                      {page_.Application(), &kIID_IApplicationObject},
                      {page_.Request(), &kIID_IRequest},
                      {page_.Response(), &kIID_IResponse},
                      {page_.Server(), &kIID_IServer},
                      {page_.Session(), &kIID_ISessionObject}};
  for (const Row& row : rows) {
    // Built from a raw pointer, the ComPtr takes a reference of its own, which its destructor
    // gives back.
    platform::ComPtr<IDispatch> object(row.object);
    for (const Row& other : rows) {
      platform::ComPtr<IUnknown> got;
      EXPECT_EQ(object.As(*other.own, &got), other.own == row.own ? S_OK : E_NOINTERFACE);
      // A refused query must also leave the result pointer null, not just return a failure.
      EXPECT_EQ(got.Get(), other.own == row.own ? object.Get() : nullptr);
    }
    platform::ComPtr<IUnknown> unknown;
    platform::ComPtr<IDispatch> dispatch;
    EXPECT_EQ(object.As(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(object.As(IID_IDispatch, &dispatch), S_OK);
  }
}

TEST_F(SimTest, RefusedInterface) {
  // The refusal covers the Server's own interface only: IDispatch still answers on the same
  // object, and Request is not affected.
  page_.RefuseInterface(u"Server");
  platform::ComPtr<IDispatch> server(page_.Server());
  platform::ComPtr<IUnknown> got;
  EXPECT_EQ(server.As(kIID_IServer, &got), E_NOINTERFACE);
  EXPECT_EQ(server.As(IID_IDispatch, &got), S_OK);
  platform::ComPtr<IDispatch> request(page_.Request());
  EXPECT_EQ(request.As(kIID_IRequest, &got), S_OK);
}

TEST(SimReferences, CountsAndOverRelease) {
  SimPage page;
  platform::ComPtr<IDispatch> a(page.Request());
  platform::ComPtr<IDispatch> b(page.Request());
  EXPECT_EQ(page.RefCount(u"Request"), 2);
  // The count can be asked for by name or by object; both views must agree.
  EXPECT_EQ(page.RefCount(page.Request()), 2);
  EXPECT_EQ(page.Outstanding(), 2);
  EXPECT_FALSE(page.Balanced());
  a.Reset();
  b.Reset();
  EXPECT_TRUE(page.Balanced());
  // An unknown name gives -1, which keeps it apart from a known object with no references, as
  // Response has below.
  EXPECT_EQ(page.RefCount(u"Nothing"), -1);
  // A release with no reference held is recorded, not applied.
  page.Response()->Release();
  EXPECT_EQ(page.OverReleases(), 1);
  EXPECT_EQ(page.RefCount(u"Response"), 0);
  EXPECT_FALSE(page.Balanced());
  EXPECT_EQ(page.Report(), "Response refs 0 over-released 1");
}

// Only the release that leaves an object with no outside reference counts,
// and only for the page's six objects.
TEST(SimReferences, LastReleasesInOrder) {
  SimPage page;
  platform::ComPtr<IDispatch> session(page.Session());
  platform::ComPtr<IDispatch> context(page.Context());
  platform::ComPtr<IDispatch> second(page.Context());
  platform::ComPtr<IDispatch> value(page.Value(Variant::I4(1)));
  // Context is held twice, so this release takes it from 2 to 1 and is not listed. The value
  // object does drop to 0 but is not a page object. Session follows, and Context is listed only
  // when second lets go.
  context.Reset();
  EXPECT_TRUE(page.LastReleases().empty());
  value.Reset();
  session.Reset();
  second.Reset();
  EXPECT_EQ(page.LastReleases(), (std::vector<std::u16string>{u"Session", u"Context"}));
  page.ClearLog();
  EXPECT_TRUE(page.LastReleases().empty());
  // A page object the page also keeps as a value is released when the
  // outside reference goes, not when the page's own does.
  page.SetServerVariable(u"X", Variant::Dispatch(page.Server()));
  // Setting the variable passed the Server through a temporary Variant whose release may be listed
  // too; clearing here leaves just the release below.
  page.ClearLog();
  platform::ComPtr<IDispatch> server(page.Server());
  server.Reset();
  EXPECT_EQ(page.LastReleases(), std::vector<std::u16string>{u"Server"});
  EXPECT_TRUE(page.Balanced()) << page.Report();
}

TEST(SimReferences, ValuesThePageKeepsAreNotOutstanding) {
  SimPage page;
  // Value objects are named by the order of their creation, so this one is Value1 in the queries
  // by name.
  IDispatch* inner = page.Value(Variant::I4(1));
  page.Value(Variant::Dispatch(inner));
  page.SetServerVariable(u"X", Variant::Dispatch(inner));
  page.Answer(u"Server.HTMLEncode", Variant::Dispatch(inner));
  // The page keeps inner as a value, inside another value, as a server variable and as an answer.
  // None of these references count, since RefCount tells only what is held outside the page.
  EXPECT_EQ(page.RefCount(inner), 0);
  platform::ComPtr<IDispatch> held(inner);
  EXPECT_EQ(page.RefCount(u"Value1"), 1);
  held.Reset();
  EXPECT_TRUE(page.Balanced()) << page.Report();
  // A release that takes a reference the page holds shows as one too few.
  inner->Release();
  // Unlike the Response release above, this one finds a reference to take, the page's own, so it
  // is applied and the outside count falls below zero.
  EXPECT_EQ(page.RefCount(inner), -1);
  EXPECT_FALSE(page.Balanced());
  // Gives the page back the reference taken above, so that its own holds are complete again when
  // it is destroyed.
  inner->AddRef();
}

TEST(SimLogging, OffKeepsOutputAndFaults) {
  SimPage page;
  page.SetLogging(false);
  // Faults are still counted with logging off: the second write fails and the third passes, which
  // leaves ac as the output.
  page.FailStatus(u"Response.Write", E_FAIL, 2);
  Write(page.Response(), u"a");
  EXPECT_THROW(Write(page.Response(), u"b"), Error);
  Write(page.Response(), u"c");
  EXPECT_EQ(page.Output(), u"ac");
  EXPECT_TRUE(page.Log().empty());
  EXPECT_TRUE(page.Writes().empty());
  page.ClearOutput();
  EXPECT_EQ(page.Output(), u"");
}

TEST_F(SimTest, TypeInfoAndNames) {
  // A start value other than 0 proves that the call writes the count.
  UINT count = 9;
  EXPECT_EQ(page_.Context()->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&count);
  EXPECT_EQ(page_.Context()->GetTypeInfo(0, 0, &info), E_NOTIMPL);
  EXPECT_EQ(info, nullptr);
  struct Row {
    IDispatch* object;
    std::u16string name;
    DISPID id;
  };
  // Names match in any letter case but only as a whole, so Writ does not find Write. MapPath and
  // SessionID are members the simulation does not offer.
  const Row rows[] = {
      {page_.Context(), u"application", 1},
      {page_.Context(), u"SESSION", 5},
      {page_.Request(), u"serverVARIABLES", 1},
      {page_.Response(), u"write", 1},
      {page_.Response(), u"END", 2},
      {page_.Server(), u"HtmlEncode", 1},
      {page_.Response(), u"Writ", DISPID_UNKNOWN},
      {page_.Server(), u"MapPath", DISPID_UNKNOWN},
      {page_.Session(), u"SessionID", DISPID_UNKNOWN},
  };
  for (const Row& row : rows) EXPECT_EQ(LookUp(row.object, row.name), row.id);
}

TEST_F(SimTest, InvokeChecksMemberFlagsAndArguments) {
  // The rows keep raw VARIANT copies that own nothing, so the string has to live in this variable
  // while the rows are used. The integer and the empty value can come from temporaries because
  // they hold no memory.
  Variant text = Variant::Text(u"x");
  struct Row {
    IDispatch* object;
    DISPID id;
    WORD flags;
    std::vector<VARIANT> args;
    HRESULT hr;
  };
  // Response has members 1 and 2, so 3 is not found. The other rows break one rule each: the
  // argument count, the call flags or the argument type. A known member called with the wrong
  // flags is reported as not found, not as a separate error.
  const Row rows[] = {
      {page_.Response(), 3, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
      {page_.Response(), 1, DISPATCH_METHOD, {}, DISP_E_BADPARAMCOUNT},
      {page_.Response(), 1, DISPATCH_METHOD, {text.Raw(), text.Raw()}, DISP_E_BADPARAMCOUNT},
      {page_.Response(), 1, DISPATCH_PROPERTYPUT, {text.Raw()}, DISP_E_MEMBERNOTFOUND},
      {page_.Response(), 1, DISPATCH_METHOD, {Variant::I4(1).Raw()}, DISP_E_TYPEMISMATCH},
      {page_.Response(), 2, DISPATCH_METHOD, {text.Raw()}, DISP_E_BADPARAMCOUNT},
      {page_.Context(), 2, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
      {page_.Context(), 2, DISPATCH_PROPERTYGET, {text.Raw()}, DISP_E_BADPARAMCOUNT},
      {page_.Server(), 1, DISPATCH_METHOD, {Variant().Raw()}, DISP_E_TYPEMISMATCH},
      {page_.Application(), DISPID_VALUE, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND},
  };
  for (const Row& row : rows) EXPECT_EQ(InvokeId(row.object, row.id, row.args, row.flags).hr, row.hr);
  // A call refused for its form does not get as far as the log.
  EXPECT_TRUE(page_.Log().empty());

  DISPID named = 0;
  VARIANT arg = text.Raw();
  // The argument would do for Write by its type and count; marking it as named is what gets the
  // call refused.
  DISPPARAMS params{&arg, &named, 1, 1};
  EXPECT_EQ(page_.Response()->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
}

TEST_F(SimTest, TextArgumentsByReference) {
  Variant text = Variant::Text(u"by ref");
  // The string still belongs to text. This variable only gives the by-reference argument an
  // address to point to, and has to outlive the calls.
  BSTR b = text.Raw().bstrVal;
  VARIANT byRefText{};
  byRefText.vt = VT_BYREF | VT_BSTR;
  byRefText.pbstrVal = &b;
  Variant byRefVariant = Ref(text);
  EXPECT_EQ(InvokeId(page_.Response(), 1, {byRefText}, DISPATCH_METHOD).hr, S_OK);
  EXPECT_EQ(InvokeId(page_.Response(), 1, {byRefVariant}, DISPATCH_METHOD).hr, S_OK);
  EXPECT_EQ(page_.Output(), u"by refby ref");

  page_.SetServerVariable(u"by ref", u"found");
  // The raw form of what ServerVariable and DefaultValue do together: a property get for the
  // collection, its default member with the name, then the default value of the item.
  Outcome collection = InvokeId(page_.Request(), 1, {}, DISPATCH_PROPERTYGET);
  ASSERT_EQ(collection.result.Raw().vt, VT_DISPATCH);
  Outcome item = InvokeId(collection.result.Raw().pdispVal, DISPID_VALUE, {byRefVariant}, DISPATCH_PROPERTYGET);
  ASSERT_EQ(item.result.Raw().vt, VT_DISPATCH);
  Outcome value = InvokeId(item.result.Raw().pdispVal, DISPID_VALUE, {}, DISPATCH_PROPERTYGET | DISPATCH_METHOD);
  EXPECT_EQ(platform::View(value.result.Raw().bstrVal), u"found");
  // The log key holds the text behind the reference, the same as for a direct argument.
  EXPECT_EQ(page_.Log().back(), u"Request.ServerVariables(by ref)");
}

TEST_F(SimTest, ServerVariableNamesIgnoreCaseAndValuesStandAsGiven) {
  page_.SetServerVariable(u"remote_addr", u"203.0.113.9");
  // A value that is not text is handed out with its own type, so this reads back as VT_NULL and is
  // not turned into an empty string.
  page_.SetServerVariable(u"ODD", Variant::Null());
  Variant found = ServerVariable(page_.Request(), u"REMOTE_ADDR");
  Variant odd = ServerVariable(page_.Request(), u"odd");
  EXPECT_EQ(platform::View(InvokeId(found.Raw().pdispVal, DISPID_VALUE, {}, DISPATCH_PROPERTYGET).result.Raw().bstrVal),
            u"203.0.113.9");
  EXPECT_EQ(InvokeId(odd.Raw().pdispVal, DISPID_VALUE, {}, DISPATCH_PROPERTYGET).result.Raw().vt, VT_NULL);
  page_.RemoveServerVariable(u"Remote_Addr");
  // A removed variable still yields an item object; it is the item's default value that is an
  // empty string.
  Variant gone = ServerVariable(page_.Request(), u"REMOTE_ADDR");
  Outcome empty = InvokeId(gone.Raw().pdispVal, DISPID_VALUE, {}, DISPATCH_PROPERTYGET);
  EXPECT_EQ(empty.result.Raw().vt, VT_BSTR);
  EXPECT_EQ(platform::View(empty.result.Raw().bstrVal), u"");
}

TEST_F(SimTest, FaultsShowAsExceptionOrStatus) {
  page_.Fail(u"response.write", HresultOf(ErrorNumber::kInvalidArgument), u"bad write");
  // The temporary Variant lives to the end of the whole expression, so the raw copy in the
  // argument list stays valid during the call.
  Outcome e = InvokeId(page_.Response(), 1, {Variant::Text(u"x").Raw()}, DISPATCH_METHOD);
  // Fail makes Invoke return DISP_E_EXCEPTION and puts the chosen status, the description and the
  // object's name into the exception details. FailStatus below returns its status directly.
  EXPECT_EQ(e.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(e.scode, HresultOf(ErrorNumber::kInvalidArgument));
  EXPECT_EQ(e.description, u"bad write");
  EXPECT_EQ(e.source, u"Response");
  page_.ClearFaults();
  page_.FailStatus(u"Response.End", E_UNEXPECTED);
  EXPECT_EQ(InvokeId(page_.Response(), 2, {}, DISPATCH_METHOD).hr, E_UNEXPECTED);
  // The failed calls are in the log but have no effect: no end is counted and no text is kept.
  EXPECT_EQ(page_.Ends(), 0);
  EXPECT_EQ(page_.Output(), u"");
  EXPECT_EQ(page_.Log(), (std::vector<std::u16string>{u"Response.Write", u"Response.End"}));
}

TEST_F(SimTest, FaultKeysForLookups) {
  // A key with a name hits lookups of that name only, so SERVER_NAME passes.
  page_.FailStatus(u"Request.ServerVariables(REMOTE_ADDR)", E_FAIL);
  EXPECT_NO_THROW(ServerVariable(page_.Request(), u"SERVER_NAME"));
  EXPECT_THROW(ServerVariable(page_.Request(), u"REMOTE_ADDR"), Error);
  page_.ClearFaults();
  // With the star, lookups of different names share one count: A is the first and passes, B is the
  // second and fails, C is the third and passes.
  page_.FailStatus(u"Request.ServerVariables(*)", E_FAIL, 2);
  EXPECT_NO_THROW(ServerVariable(page_.Request(), u"A"));
  EXPECT_THROW(ServerVariable(page_.Request(), u"B"), Error);
  EXPECT_NO_THROW(ServerVariable(page_.Request(), u"C"));
}

// End does not close the simulated response: later text is still appended and a further End is
// counted, so a test can see what a component does after ending.
TEST_F(SimTest, WritesAfterEndAreKept) {
  Write(page_.Response(), u"a");
  End(page_.Response());
  Write(page_.Response(), u"b");
  End(page_.Response());
  EXPECT_EQ(page_.Output(), u"ab");
  EXPECT_EQ(page_.Ends(), 2);
  EXPECT_TRUE(page_.Ended());
}

TEST_F(SimTest, Values) {
  IDispatch* number = page_.Value(Variant::I4(42));
  IDispatch* nested = page_.Value(Variant::Dispatch(number));
  IDispatch* failing = page_.FailingValue(HresultOf(ErrorNumber::kTypeMismatch), u"no value");
  // A fault may also be tied to reading a value object: this one answers its first read, fails the
  // second with the bare status and answers the third.
  Fault second;
  second.kind = FaultKind::kStatus;
  second.hr = E_ACCESSDENIED;
  second.nth = 2;
  IDispatch* flaky = page_.FailingValue(second);

  Outcome n = InvokeId(number, DISPID_VALUE, {}, DISPATCH_PROPERTYGET | DISPATCH_METHOD);
  EXPECT_EQ(n.result.Raw().vt, VT_I4);
  EXPECT_EQ(n.result.Raw().lVal, 42);
  Outcome o = InvokeId(nested, DISPID_VALUE, {}, DISPATCH_PROPERTYGET);
  EXPECT_EQ(o.result.Raw().vt, VT_DISPATCH);
  // One step at a time: the default value of nested is the object number, not the 42 inside it.
  EXPECT_EQ(o.result.Raw().pdispVal, number);
  o.result.Clear();
  Outcome f = InvokeId(failing, DISPID_VALUE, {}, DISPATCH_METHOD);
  EXPECT_EQ(f.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(f.scode, HresultOf(ErrorNumber::kTypeMismatch));
  EXPECT_EQ(f.description, u"no value");
  EXPECT_EQ(InvokeId(flaky, DISPID_VALUE, {}, DISPATCH_PROPERTYGET).hr, S_OK);
  EXPECT_EQ(InvokeId(flaky, DISPID_VALUE, {}, DISPATCH_PROPERTYGET).hr, E_ACCESSDENIED);
  EXPECT_EQ(InvokeId(flaky, DISPID_VALUE, {}, DISPATCH_PROPERTYGET).hr, S_OK);
  EXPECT_EQ(InvokeId(number, DISPID_VALUE, {Variant::I4(1).Raw()}, DISPATCH_PROPERTYGET).hr, DISP_E_BADPARAMCOUNT);
  // Failing values are numbered in the same sequence as plain ones, so flaky, the fourth created,
  // is Value4.
  EXPECT_EQ(page_.RefCount(u"Value4"), 0);
  // Reads of value objects are not logged, not even failed ones.
  EXPECT_TRUE(page_.Log().empty());
}

TEST(SimHtmlEncode, FiveCharactersOnly) {
  // The slash, the equals sign and the line break pass through unchanged.
  EXPECT_EQ(SimHtmlEncode(u"<a href='x'>&\"\r\n</a>"), u"&lt;a href=&#39;x&#39;&gt;&amp;&quot;\r\n&lt;/a&gt;");
}

}  // namespace
}  // namespace vexlo::test

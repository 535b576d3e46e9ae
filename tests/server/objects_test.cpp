// The page objects through IDispatch, as a script engine calls them: their
// arguments, the request's collections and their enumerators, the answer's
// cookies and headers, Server's helpers, and Session and Application.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "alloc_hook.h"
#include "dispatch_calls.h"
#include "fake_object.h"
#include "temp_folder.h"
#include "test_support.h"
#include "vexlo/server/http/router.h"
#include "vexlo/server/page/dispatch_object.h"
#include "vexlo/server/page/page_objects.h"
#include "vexlo/values/dispatch.h"
#include "vexlo/values/error.h"

namespace vexlo::server {
namespace {

using test::Call;
using test::Outcome;
using test::Put;
using test::TestObject;

// One page of a POST to /dir/page.asp?a=1&b=2&a=3 with a form, two cookies
// and the session cookie, and its objects.
struct ObjectsFixture : ::testing::Test {
  // The request and its route are filled in by hand and must agree, since nothing here parses one
  // into the other. The objects share state with the fixture, so a test may still change a field
  // such as maxBuffer or drain after construction, and later calls see it.
  ObjectsFixture() {
    http.method = "POST";
    // The name a comes twice, so the query has three pairs but two names: Count gives 2, and the
    // default value of a joins its values as "1, 3".
    http.target = "/dir/page.asp?a=1&b=2&a=3";
    http.version = "HTTP/1.1";
    // The session cookie stands between the page's own two, so a collection that failed to leave
    // it out would show it in the count and as the second name.
    http.headers = {{"Host", "example.test"},
                    {"Content-Type", "application/x-www-form-urlencoded"},
                    {"Cookie", "c1=x; VEXLOSESSION=none; c2=y"}};
    // The escaped %41 must come back as A, which shows that form values are decoded before a page
    // sees them.
    http.body = "f=1&f=2&g=%41";
    route.path = "/dir/page.asp";
    route.query = "a=1&b=2&a=3";
    route.where.virtualPath = "/dir/page.asp";
    // The state keeps plain pointers to the fixture's members and owns none of them.
    state->request = &http;
    state->route = &route;
    state->root = std::filesystem::path("/site");
    state->codePage = 65001;
    state->sessions = &sessions;
    state->application = &application;
    // Worked out from http and route, so both must be complete by now; a later change to either
    // would not reach these variables.
    state->variables.emplace(ServerVariablesOf(http, route));
    // Made last, from a state that already has its request, route, session table and application.
    objects = MakePageObjects(state);
  }

  // The object a member of parent gives, held.
  platform::ComPtr<IDispatch> Member(IDispatch* parent, std::u16string_view name, std::vector<VARIANT> args = {}) {
    // A failure is recorded without stopping the test, and a null pointer comes back, so callers
    // assert on the result before using it.
    Outcome o = Call(parent, name, std::move(args));
    EXPECT_EQ(o.hr, S_OK) << test::Narrow(name);
    EXPECT_EQ(o.result.Raw().vt, VT_DISPATCH) << test::Narrow(name);
    if (o.hr != S_OK || o.result.Raw().vt != VT_DISPATCH) return {};
    // Detach takes the reference out of the Variant and Adopt takes it over without adding one.
    // Leaving out either half would release the object twice or leak it.
    VARIANT held = o.result.Detach();
    return platform::ComPtr<IDispatch>::Adopt(held.pdispVal);
  }

  // Members are destroyed in reverse order, so objects and the fixture's hold on state go before
  // the request, route, sessions and application that state points to. Keep those four declared
  // first.
  HttpRequest http;
  PageRoute route;
  Sessions sessions;
  Application application;
  std::shared_ptr<PageState> state = std::make_shared<PageState>();
  PageObjects objects;
};

// The error number a failed call carries, 0 for a call that succeeded.
int NumberOf(const Outcome& o) {
  if (o.hr == S_OK) return 0;
  // A failure that carries no exception details becomes -1, which matches none of the expected
  // numbers, so it cannot pass for a script error.
  if (o.hr != DISP_E_EXCEPTION) return -1;
  // The low 16 bits hold the script's error number: 0x800A000D gives 13. Other statuses are cut
  // down the same way, so tests that need an exact status compare scode itself.
  return static_cast<int>(o.scode & 0xFFFF);
}

// The default value of a call's result as text: the value itself, or an
// object's default value.
std::u16string TextOfResult(const Outcome& o) {
  // The markers in angle brackets keep a failure and Empty apart from a real empty text. An
  // unknown query name gives Empty, while an unknown server variable gives "".
  if (o.hr != S_OK) return u"<failed>";
  // One level of object is read here; a plain value is copied as it is.
  Variant value = o.result.Raw().vt == VT_DISPATCH ? DefaultValue(o.result.Raw().pdispVal) : o.result;
  if (value.Raw().vt == VT_EMPTY) return u"<empty>";
  return test::TextOf(value);
}

// Each argument goes through three conversions, to a long, a Boolean and a date, and each has its
// own expected error. One value can suit one conversion and not another: 1e10 overflows a long, is
// true as a Boolean and is no date.
TEST(ArgumentHelpers, ConvertAsTheObjectsNeedWithNullRefused) {
  Variant text12 = Variant::Text(u" 12 ");
  // Exactly half way between 2 and 3; rounding to the even neighbour gives 2, where rounding
  // halves up would give 3.
  Variant halfUp = Variant::R8(2.5);
  // Beyond the largest 32-bit long, 2147483647, so the conversion must report overflow instead of
  // cutting the value short.
  Variant big = Variant::R8(1e10);
  Variant word = Variant::Text(u"x");
  Variant yes = Variant::Text(u"true");
  Variant dateText = Variant::Text(u"2030/1/2 3:04:05");
  Variant fromObject = test::Obj(Variant::I4(7));
  Variant nullObject = test::Obj(Variant::Null());
  Variant held = Variant::I4(5);
  // Refers to held instead of copying it, so held has to outlive the rows that use it.
  Variant byRef = test::Ref(held);
  Variant empty, null = Variant::Null();
  struct Row {
    const char* what;
    // A reference, not a copy: the Variants above must stay alive and unchanged while the table is
    // in use.
    const VARIANT& arg;
    int longError;  // 0: gives longValue
    long longValue;
    int boolError;
    bool boolValue;
    int dateError;
  };
  // Null fails in all three conversions, also when it is an object's default value, whereas Empty
  // passes in all three, as 0, False and a date.
  const Row rows[] = {
      {"Empty", empty, 0, 0, 0, false, 0},
      {"Null", null, 13, 0, 13, false, 13},
      {"text", text12.Raw(), 0, 12, 0, true, 13},
      {"half to even", halfUp.Raw(), 0, 2, 0, true, 0},
      {"overflow", big.Raw(), 6, 0, 0, true, 13},
      {"no number", word.Raw(), 13, 0, 13, false, 13},
      {"a Boolean word", yes.Raw(), 13, 0, 0, true, 13},
      {"a date", dateText.Raw(), 13, 0, 13, false, 0},
      {"an object", fromObject.Raw(), 0, 7, 0, true, 0},
      {"an object of Null", nullObject.Raw(), 13, 0, 13, false, 13},
      {"by reference", byRef.Raw(), 0, 5, 0, true, 0},
  };
  // Turns a thrown Error into its number and a normal return into 0, so success and failure fit
  // one table. Any other exception type passes through and fails the test.
  auto number = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const Error& e) {
      return static_cast<int>(e.Number());
    }
    return 0;
  };
  for (const Row& r : rows) {
    long l = 0;
    bool b = false;
    EXPECT_EQ(number([&] { l = LongArg(r.arg); }), r.longError) << r.what;
    // The value is compared where success is expected; after a refused conversion l still holds
    // its starting 0, which would say nothing.
    if (r.longError == 0) {
      EXPECT_EQ(l, r.longValue) << r.what;
    }
    EXPECT_EQ(number([&] { b = BoolArg(r.arg); }), r.boolError) << r.what;
    if (r.boolError == 0) {
      EXPECT_EQ(b, r.boolValue) << r.what;
    }
    // The table checks whether a date is accepted; the value itself is checked once below, from
    // the dated text.
    EXPECT_EQ(number([&] { DateArg(r.arg); }), r.dateError) << r.what;
  }
  // 2030-01-02 is day 47485; 3:04:05 is 11045 s into it.
  EXPECT_DOUBLE_EQ(DateArg(dateText), 47485.0 + 11045.0 / 86400.0);
  // Text is more lenient than the other three conversions: a plain Null becomes "". An object
  // whose default value is Null is still a type mismatch, so the two cases must stay apart.
  EXPECT_EQ(TextArg(Variant::Null()), u"");
  EXPECT_EQ(TextArg(Variant::Bool(true)), u"True");
  EXPECT_EQ(TextArg(fromObject), u"7");
  EXPECT_EQ(test::Caught([&] { TextArg(nullObject); }).Number(), ErrorNumber::kTypeMismatch);
}

// Covers the three ways to a value: straight through the request, through the collection's Item,
// and through the request's own Item, which searches the collections in order.
TEST_F(ObjectsFixture, RequestCollectionsByNameAndIndex) {
  IDispatch* request = objects.request.Get();
  // The indexes come in three numeric types on purpose, since a script engine may pass a position
  // as any of them. Each collection tested by index holds two names, so 0 and 3 lie just outside.
  Variant one = Variant::I4(1), two = Variant::I2(2), three = Variant::R8(3), zero = Variant::I4(0);
  struct Row {
    std::u16string_view collection;
    const VARIANT& key;
    int error;
    std::u16string_view text;  // the values' default value
  };
  Variant a = Variant::Text(u"a"), b = Variant::Text(u"B"), zz = Variant::Text(u"zz"), f = Variant::Text(u"f"),
          g = Variant::Text(u"g"), c2 = Variant::Text(u"c2"), session = Variant::Text(u"VEXLOSESSION"),
          method = Variant::Text(u"REQUEST_METHOD"), unknown = Variant::Text(u"NO_SUCH_VARIABLE");
  // A number is a position from 1 and text is a name. A position out of range is error 9, but an
  // unknown name is no error: it gives Empty, or an empty text from ServerVariables.
  const Row rows[] = {
      {u"QueryString", a, 0, u"1, 3"},
      {u"QueryString", b, 0, u"2"},  // ASCII case ignored
      {u"QueryString", zz, 0, u"<empty>"},
      {u"QueryString", one, 0, u"1, 3"},
      {u"QueryString", two, 0, u"2"},
      {u"QueryString", zero, 9, u""},
      {u"QueryString", three, 9, u""},
      {u"Form", f, 0, u"1, 2"},
      {u"Form", g, 0, u"A"},
      {u"Form", two, 0, u"A"},
      {u"Cookies", c2, 0, u"y"},
      {u"Cookies", session, 0, u"<empty>"},  // the host's, not the page's
      {u"ServerVariables", method, 0, u"POST"},
      {u"ServerVariables", unknown, 0, u""},
  };
  for (const Row& r : rows) {
    // Request.Form("f") and Request.Form.Item("f") give the same.
    Outcome direct = Call(request, r.collection, {r.key});
    EXPECT_EQ(NumberOf(direct), r.error) << test::Narrow(r.collection);
    platform::ComPtr<IDispatch> collection = Member(request, r.collection);
    ASSERT_TRUE(collection);
    Outcome item = Call(collection.Get(), u"Item", {r.key});
    EXPECT_EQ(NumberOf(item), r.error) << test::Narrow(r.collection);
    // A refused call has no result worth comparing, so its text column is left empty and skipped.
    if (r.error == 0) {
      EXPECT_EQ(TextOfResult(direct), r.text) << test::Narrow(r.collection);
      EXPECT_EQ(TextOfResult(item), r.text) << test::Narrow(r.collection);
    }
  }

  struct CountRow {
    std::u16string_view collection;
    long count;
    std::u16string_view firstKey;
  };
  // Names are counted, not pairs, in the order they first appear. The cookies come to 2 because
  // the session cookie is left out, although the header carries three.
  const CountRow counts[] = {{u"QueryString", 2, u"a"}, {u"Form", 2, u"f"}, {u"Cookies", 2, u"c1"}};
  for (const CountRow& r : counts) {
    platform::ComPtr<IDispatch> collection = Member(request, r.collection);
    ASSERT_TRUE(collection);
    Outcome count = Call(collection.Get(), u"Count");
    EXPECT_EQ(count.result.Raw().lVal, r.count) << test::Narrow(r.collection);
    EXPECT_EQ(test::TextOf(Call(collection.Get(), u"Key", {one}).result), r.firstKey);
    // Key refuses a position past the end with the same error 9 as Item does.
    EXPECT_EQ(NumberOf(Call(collection.Get(), u"Key", {three})), 9);
  }

  // The values of one name: Count and Item from 1.
  platform::ComPtr<IDispatch> values = Member(request, u"QueryString", {a});
  // This is the list of values of a, "1" and "3", itself an object with its own Count and Item.
  // Position 3 is again one too far.
  ASSERT_TRUE(values);
  EXPECT_EQ(Call(values.Get(), u"Count").result.Raw().lVal, 2);
  EXPECT_EQ(test::TextOf(Call(values.Get(), u"Item", {two}).result), u"3");
  EXPECT_EQ(NumberOf(Call(values.Get(), u"Item", {three})), 9);
  // Request(name) looks in the query, the form, the cookies, then the server variables.
  EXPECT_EQ(TextOfResult(Call(request, u"Item", {g})), u"A");
  // c2 is in neither the query nor the form, so finding it shows that the search goes on to the
  // cookies.
  EXPECT_EQ(TextOfResult(Call(request, u"Item", {c2})), u"y");
  EXPECT_EQ(TextOfResult(Call(request, u"Item", {method})), u"POST");
  // Nothing a script puts into a collection is kept.
  platform::ComPtr<IDispatch> form = Member(request, u"Form");
  ASSERT_TRUE(form);
  // The put is refused with error 5 although f is an existing name, so it is writing that is
  // barred, not an unknown key.
  EXPECT_EQ(NumberOf(Put(form.Get(), u"Item", {f.Raw()}, one)), 5);
}

// The enumerator a collection's _NewEnum gives.
platform::ComPtr<IEnumVARIANT> EnumeratorOf(IDispatch* collection) {
  // Asks by the reserved identifier, as a For Each loop does, instead of by a member name.
  Outcome o = test::InvokeId(collection, DISPID_NEWENUM, {}, DISPATCH_PROPERTYGET);
  EXPECT_EQ(o.hr, S_OK);
  EXPECT_EQ(o.result.Raw().vt, VT_UNKNOWN);
  platform::ComPtr<IEnumVARIANT> e;
  // punkVal has meaning only under this type tag; with another tag the query would follow an
  // unrelated pointer.
  if (o.result.Raw().vt == VT_UNKNOWN) {
    // QueryInterface gives e a reference of its own, so the enumerator outlives the outcome that
    // is released on return.
    EXPECT_EQ(o.result.Raw().punkVal->QueryInterface(IID_IEnumVARIANT, e.PutVoid()), S_OK);
  }
  return e;
}

// Up to count items from e as text, with the status Next gave.
std::pair<HRESULT, std::vector<std::u16string>> Take(IEnumVARIANT* e, ULONG count) {
  // The spare slot does a second job: it must still be empty afterwards, which shows that Next
  // wrote nothing beyond the count it was given.
  std::vector<VARIANT> out(count + 1);  // never a null buffer
  for (VARIANT& v : out) VariantInit(&v);
  // A value that no call here would report, so an enumerator that leaves fetched unset is caught
  // by the check against count.
  ULONG fetched = 99;
  HRESULT hr = e->Next(count, out.data(), &fetched);
  std::vector<std::u16string> texts;
  // Runs through the spare slot as well, hence the <=.
  for (ULONG i = 0; i <= count; ++i) {
    // Every slot is adopted, fetched or not, so whatever Next put there is freed.
    Variant owned = Variant::Adopt(out[i]);
    if (i < fetched) {
      texts.push_back(test::TextOf(owned));
    } else {
      EXPECT_EQ(owned.Raw().vt, VT_EMPTY) << "past what was fetched";
    }
  }
  EXPECT_LE(fetched, count);
  return {hr, texts};
}

// The first part checks names and order for each collection, the second walks one enumerator
// through its states. The steps there depend on each other: each starts at the position the one
// before left.
TEST_F(ObjectsFixture, CollectionsEnumerateTheirNames) {
  using Names = std::vector<std::u16string>;
  struct Row {
    std::u16string_view collection;
    Names names;
  };
  const Row rows[] = {{u"QueryString", {u"a", u"b"}}, {u"Form", {u"f", u"g"}}, {u"Cookies", {u"c1", u"c2"}}};
  for (const Row& r : rows) {
    platform::ComPtr<IDispatch> collection = Member(objects.request.Get(), r.collection);
    ASSERT_TRUE(collection);
    platform::ComPtr<IEnumVARIANT> e = EnumeratorOf(collection.Get());
    ASSERT_TRUE(e);
    // Three asked for and two there: both are delivered and S_FALSE tells that the request was not
    // met in full.
    EXPECT_EQ(Take(e.Get(), 3), std::make_pair(S_FALSE, r.names)) << test::Narrow(r.collection);
    // A used-up enumerator stays at its end and gives nothing, again with S_FALSE.
    EXPECT_EQ(Take(e.Get(), 1), std::make_pair(S_FALSE, Names{}));
  }

  // The server variables: as many names as Count says, Key(1) the first.
  platform::ComPtr<IDispatch> variables = Member(objects.request.Get(), u"ServerVariables");
  ASSERT_TRUE(variables);
  const long count = Call(variables.Get(), u"Count").result.Raw().lVal;
  platform::ComPtr<IEnumVARIANT> all = EnumeratorOf(variables.Get());
  ASSERT_TRUE(all);
  // One more than Count is asked for, so S_FALSE together with exactly count names proves that the
  // enumeration holds no extra one.
  auto [status, names] = Take(all.Get(), static_cast<ULONG>(count) + 1);
  EXPECT_EQ(status, S_FALSE);
  ASSERT_EQ(names.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(test::TextOf(Call(variables.Get(), u"Key", {Variant::I4(1)}).result), names.front());
  EXPECT_NE(std::find(names.begin(), names.end(), u"REQUEST_METHOD"), names.end());

  platform::ComPtr<IDispatch> query = Member(objects.request.Get(), u"QueryString");
  ASSERT_TRUE(query);
  platform::ComPtr<IEnumVARIANT> e = EnumeratorOf(query.Get());
  ASSERT_TRUE(e);
  // Asking for nothing counts as fully met, so the status is S_OK, and the position does not move:
  // the next call still gives a.
  EXPECT_EQ(Take(e.Get(), 0), std::make_pair(S_OK, Names{}));
  EXPECT_EQ(Take(e.Get(), 1), std::make_pair(S_OK, Names{u"a"}));
  // A clone goes on from the same place, on its own.
  platform::ComPtr<IEnumVARIANT> clone;
  ASSERT_EQ(e->Clone(clone.Put()), S_OK);
  // The original had passed a, so the clone begins at b. The original then gives b too, which
  // shows that the clone's step did not move it.
  EXPECT_EQ(Take(clone.Get(), 1), std::make_pair(S_OK, Names{u"b"}));
  EXPECT_EQ(Take(e.Get(), 2), std::make_pair(S_FALSE, Names{u"b"}));
  // Skip passes what is left; beyond the end it stops there.
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(0), S_OK);
  EXPECT_EQ(e->Skip(1), S_OK);
  EXPECT_EQ(Take(e.Get(), 1), std::make_pair(S_OK, Names{u"b"}));
  EXPECT_EQ(e->Reset(), S_OK);
  // Five steps over two names leave the position at the end, not where it was and not past it; the
  // following Take gets nothing.
  EXPECT_EQ(e->Skip(5), S_FALSE);
  EXPECT_EQ(Take(e.Get(), 1), std::make_pair(S_FALSE, Names{}));
  EXPECT_EQ(e->Skip(1), S_FALSE);
  // Null out parameters.
  ULONG fetched = 99;
  // Even when the call is refused, fetched is set to 0, so a caller that reads it does not use
  // items that were not delivered.
  EXPECT_EQ(e->Next(1, nullptr, &fetched), E_POINTER);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(e->Clone(nullptr), E_POINTER);
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Next(1, &v, nullptr), S_OK);  // fetched may be left out
  // Takes ownership of the text Next wrote into v, which a plain VARIANT would not free.
  Variant owned = Variant::Adopt(v);
  EXPECT_EQ(test::TextOf(owned), u"a");
  platform::ComPtr<IUnknown> unknown;
  EXPECT_EQ(e->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
  platform::ComPtr<IDispatch> none;
  // The enumerator answers for its own interface and IUnknown but is not itself a scriptable
  // object.
  EXPECT_EQ(e->QueryInterface(IID_IDispatch, none.PutVoid()), E_NOINTERFACE);
}

// Makes the first allocation of Next fail, then the second, and so on, so every point where the
// copying can break off is tried. After each failure the call must look as if it had not happened.
TEST(Enumerator, AFailedCopyGivesItsOwnStatusAndMovesNothing) {
  if (!test::AllocHookAvailable()) GTEST_SKIP() << "no allocation hook in this build";
  std::vector<Variant> items;
  items.push_back(Variant::Text(u"first"));
  items.push_back(Variant::Text(u"second"));
  platform::ComPtr<IEnumVARIANT> e = MakeEnumerator(std::move(items));
  // Running out of memory is error 7, as every call of the objects reports it.
  const HRESULT kOutOfMemory = HresultOf(ErrorNumber::kOutOfMemory);
  // Each allocation of the call in turn, until the call needs no more.
  for (long nth = 1;; ++nth) {
    // Fresh and empty each round, so anything found in them after a failure was left there by that
    // call.
    VARIANT out[2];
    VariantInit(&out[0]);
    VariantInit(&out[1]);
    ULONG fetched = 99;
    test::ResetAllocHook();
    test::FailAllocation(nth);
    HRESULT hr = e->Next(2, out, &fetched);
    // Disarmed straight after the call, before the checks below make allocations of their own.
    test::DisarmAllocation();
    // No failure was hit, so the call needed fewer than nth allocations and has now run to its
    // end. This is the loop's one regular exit.
    if (!test::AllocationFailed()) {
      Variant first = Variant::Adopt(out[0]), second = Variant::Adopt(out[1]);
      EXPECT_EQ(hr, S_OK);
      // Two texts need at least two allocations, so rounds 1 and 2 must have failed. A smaller nth
      // would mean that the hook saw nothing and the loop tested nothing.
      EXPECT_GT(nth, 2) << "a copy of each text";
      break;
    }
    EXPECT_EQ(hr, kOutOfMemory) << nth;
    EXPECT_EQ(fetched, 0u);
    // If the second copy fails, the first has already been made; it must be cleared again, or the
    // caller, told that 0 were fetched, would leak it.
    EXPECT_EQ(out[0].vt, VT_EMPTY);
    EXPECT_EQ(out[1].vt, VT_EMPTY);
    // The position must not have moved: the next item is still the first. Reset then puts the
    // enumerator back for the next round.
    EXPECT_EQ(Take(e.Get(), 1), std::make_pair(S_OK, std::vector<std::u16string>{u"first"}));
    EXPECT_EQ(e->Reset(), S_OK);
  }
  IEnumVARIANT* clone = e.Get();  // any value but null
  test::ResetAllocHook();
  test::FailAllocation(1);
  HRESULT hr = e->Clone(&clone);
  test::DisarmAllocation();
  // Releases a clone that was made in spite of the armed failure; the checks that follow still
  // fail in that case.
  if (SUCCEEDED(hr)) platform::ComPtr<IEnumVARIANT>::Adopt(clone).Reset();
  EXPECT_TRUE(test::AllocationFailed());
  EXPECT_EQ(hr, kOutOfMemory);
  // The out pointer must be cleared on failure, so that a caller does not release the old value as
  // if it were a new reference.
  EXPECT_EQ(clone, nullptr);
}

TEST_F(ObjectsFixture, SessionAndApplicationConvertBeforeTheyLock) {
  // An argument whose default value is read by script that uses Session
  // again: read while the session's lock is held, it would wait on itself.
  struct Row {
    std::u16string_view member;
    Variant value;
    long before, after;
  };
  // The starting values are a new session's timeout of 20 and the code page 65001 that the fixture
  // set.
  Row rows[] = {{u"Timeout", Variant::I4(30), 20, 30}, {u"CodePage", Variant::I4(936), 65001, 936}};
  IDispatch* session = objects.session.Get();
  for (Row& r : rows) {
    platform::ComPtr<TestObject> arg = TestObject::Returning(r.value);
    // Stays -1 if the argument's default value is never read, so the test cannot pass without the
    // nested call.
    long seen = -1;
    // Runs in the middle of the property put, on the same thread, and reads the very property that
    // is being set.
    arg->OnRead([&] { seen = Call(session, r.member).result.Raw().lVal; });
    Variant argument = test::Obj(arg.Get());
    // On a thread of its own, so that a wait on itself fails the test
    // instead of stopping the suite.
    std::packaged_task<Outcome()> put([&] { return Put(session, r.member, {}, argument); });
    // Taken before the task is moved into the thread, since put is empty afterwards.
    std::future<Outcome> done = put.get_future();
    std::thread caller(std::move(put));
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      std::fprintf(stderr, "Session.%s waits on its own lock while reading its argument\n",
                   test::Narrow(r.member).c_str());
      // The stuck thread can be neither joined nor destroyed while joinable, so the process ends
      // at once, without running destructors. The message goes out first because nothing is
      // reported later.
      std::_Exit(1);
    }
    caller.join();
    Outcome o = done.get();
    EXPECT_EQ(o.hr, S_OK) << test::Narrow(o.description);
    // The old value shows the order: the argument is converted first and stored afterwards.
    EXPECT_EQ(seen, r.before);  // read again while the argument was read
    EXPECT_EQ(Call(session, r.member).result.Raw().lVal, r.after);
  }
}

// An object may be stored through its default value, but not as an object, however deep it is
// hidden. The same rows run against both tables.
TEST_F(ObjectsFixture, SessionAndApplicationRefuseObjects) {
  Variant array;
  // The type is set by hand because the array is filled in directly; from here on the Variant owns
  // the array and what it holds.
  array.Raw().vt = VT_ARRAY | VT_VARIANT;
  array.Raw().parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  ASSERT_NE(array.Raw().parray, nullptr);
  Assign(static_cast<VARIANT*>(array.Raw().parray->pvData)[0], test::Obj(Variant::I4(1)));
  Variant plain = test::Obj(Variant::Text(u"its value"));
  // Reading the default value once yields another object, so a put that unwraps one level and
  // stores the result would still keep an object.
  Variant nested = test::Obj(test::Obj(Variant::I4(2)));
  Variant key = Variant::Text(u"k");
  struct Row {
    const char* what;
    const VARIANT& value;
    WORD flags;
    bool refused;
  };
  // The first two rows pass the same object and differ in the flag alone: a plain assignment
  // stores its text, a Set asks to keep the object and is refused.
  const Row rows[] = {
      {"an object's default value", plain, DISPATCH_PROPERTYPUT, false},
      {"Set of an object", plain, DISPATCH_PROPERTYPUTREF, true},
      {"an object whose value is an object", nested, DISPATCH_PROPERTYPUT, true},
      {"an array holding an object", array, DISPATCH_PROPERTYPUT, true},
  };
  for (IDispatch* table : {objects.session.Get(), objects.application.Get()}) {
    for (const Row& r : rows) {
      Outcome o = Put(table, u"Item", {key}, r.value, r.flags);
      if (r.refused) {
        EXPECT_EQ(NumberOf(o), 5) << r.what;
        EXPECT_NE(o.description.find(u"cannot hold an object"), std::u16string::npos) << r.what;
      } else {
        EXPECT_EQ(o.hr, S_OK) << r.what;
        EXPECT_EQ(test::TextOf(Call(table, u"Item", {key}).result), u"its value");
      }
    }
    // All rows use the one key k, so a single entry remains: the refused puts have added nothing.
    EXPECT_EQ(Call(table, u"Count").result.Raw().lVal, 1);
  }
}

TEST_F(ObjectsFixture, ResponseCookiesAndHeadersThroughTheObjects) {
  IDispatch* response = objects.response.Get();
  // Two of these try to smuggle in more than one field: broken carries a line break and a second
  // header, withSemicolon a further cookie attribute. Both must be refused, not trimmed.
  Variant name = Variant::Text(u"k"), value = Variant::Text(u"v w"), path = Variant::Text(u"/p"),
          expires = test::Date(47485), yes = Variant::Bool(true), broken = Variant::Text(u"v\r\nSet-Cookie: x=1"),
          withSemicolon = Variant::Text(u"/p; domain=evil.test"), header = Variant::Text(u"X-Note"),
          headerValue = Variant::Text(u"1"), length = Variant::Text(u"Content-Length"),
          spaced = Variant::Text(u"X Note");
  ASSERT_EQ(Put(response, u"Cookies", {name}, value).hr, S_OK);
  platform::ComPtr<IDispatch> cookie = Member(response, u"Cookies", {name});
  ASSERT_TRUE(cookie);
  struct Row {
    std::u16string_view member;
    const VARIANT& value;
    int error;
  };
  // The good values come first and the bad ones after them, so the later checks also prove that a
  // refused put leaves the earlier value standing. "v w" as a date fails in conversion, hence 13
  // instead of 5.
  const Row rows[] = {
      {u"Path", path, 0},   {u"Expires", expires, 0},    {u"Secure", yes, 0},
      {u"Item", broken, 5}, {u"Path", withSemicolon, 5}, {u"Expires", value, 13},
  };
  for (const Row& r : rows) EXPECT_EQ(NumberOf(Put(cookie.Get(), r.member, {}, r.value)), r.error);
  EXPECT_EQ(test::TextOf(Call(cookie.Get(), u"Item").result), u"v w");
  // Setting the value and then four more puts through the cookie object all act on one entry, not
  // on one each.
  ASSERT_EQ(state->cookiesOut.size(), 1u);
  // The space in "v w" is written as a plus sign and day 47485 comes out as 2 January 2030. The
  // path is still /p, without the refused domain.
  EXPECT_EQ(SetCookieValue(state->cookiesOut[0], state->codePage),
            "k=v+w; expires=Wed, 02 Jan 2030 00:00:00 GMT; path=/p; secure");

  // Refused are a value with a line break, the length, which is not the page's to set, and a name
  // with a space in it.
  const struct HeaderRow {
    const VARIANT& name;
    const VARIANT& value;
    int error;
  } headers[] = {{header, headerValue, 0}, {header, broken, 5}, {length, headerValue, 5}, {spaced, headerValue, 5}};
  for (const HeaderRow& r : headers) EXPECT_EQ(NumberOf(Call(response, u"AddHeader", {r.name, r.value})), r.error);
  // Three of the four calls were refused, and none of them left a trace in the list.
  EXPECT_EQ(state->headers, (Headers{{"X-Note", "1"}}));

  // Once the headers have been sent they are fixed.
  ASSERT_EQ(Call(response, u"Flush").hr, S_OK);
  // Flush sends the headers, so the same header that was accepted before is now error 5, as are a
  // cookie attribute and the status.
  EXPECT_EQ(NumberOf(Call(response, u"AddHeader", {header, headerValue})), 5);
  EXPECT_EQ(NumberOf(Put(cookie.Get(), u"Path", {}, path)), 5);
  EXPECT_EQ(NumberOf(Put(response, u"Status", {}, Variant::Text(u"404 Not Found"))), 5);
}

// A buffered page's output stays within its bound, counted in the bytes of
// the response's code page; the write that would pass it fails, names the
// bound and adds nothing.
TEST_F(ObjectsFixture, BufferedOutputStaysWithinItsBound) {
  IDispatch* response = objects.response.Get();
  state->maxBuffer = 10;
  // The two Chinese characters are chosen because their size depends on the code page: six bytes
  // in UTF-8, four in 936.
  Variant four = Variant::Text(u"abcd"), chinese = Variant::Text(u"\u4e2d\u6587"), one = Variant::Text(u"x"),
          ten = Variant::Text(u"0123456789"), no = Variant::Bool(false);
  EXPECT_EQ(Call(response, u"Write", {four}).hr, S_OK);
  EXPECT_EQ(Call(response, u"Write", {chinese}).hr, S_OK);  // six bytes in UTF-8: ten in all
  // Ten bytes are already held, so this single character would be the eleventh.
  Outcome past = Call(response, u"Write", {one});
  EXPECT_EQ(past.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(past.scode, kBufferFull);
  EXPECT_NE(past.description.find(u"10 bytes (--max-buffer)"), std::u16string::npos) << test::Narrow(past.description);
  // Text is kept as UTF-16 and holds six characters here, although it counts as ten bytes.
  EXPECT_EQ(state->output, u"abcd\u4e2d\u6587");
  // Cleared, it counts from nothing; in code page 936 each of the two is two bytes.
  EXPECT_EQ(Call(response, u"Clear").hr, S_OK);
  // Exactly ten bytes fit: the bound itself is allowed, and one more is refused.
  EXPECT_EQ(Call(response, u"Write", {ten}).hr, S_OK);
  EXPECT_EQ(NumberOf(Call(response, u"Write", {one})), NumberOf(past));
  ASSERT_EQ(Call(response, u"Clear").hr, S_OK);
  // Changed while the buffer is empty, so all of the text counted below is measured in one code
  // page.
  state->codePage = 936;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Call(response, u"Write", {chinese}).hr, S_OK);
  // Two writes of four bytes make 8, and four more would make 12. Counted as UTF-8, the second
  // Chinese write would already have failed at 12.
  EXPECT_EQ(Call(response, u"Write", {four}).scode, kBufferFull);
  // Unbuffered, each write goes out as it comes: the bound is the client's.
  ASSERT_EQ(Put(response, u"Buffer", {}, no).hr, S_OK);
  // Thirty bytes in all, three times the bound, and no write fails, because nothing is held back.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Call(response, u"Write", {ten}).hr, S_OK);
}

// A page that streams waits for its client after each piece, until the
// page's own time limit; once the client has gone it ends, as at
// Response.End, and IsClientConnected says so.
TEST_F(ObjectsFixture, AStreamingPageWaitsForItsClientAndEndsOnceItHasGone) {
  IDispatch* response = objects.response.Get();
  // Both this and next are captured by reference, so changing them halfway makes the client leave
  // in the middle of the page.
  bool connected = true;
  Drained next = Drained::kYes;
  std::vector<std::chrono::steady_clock::time_point> waits;
  state->clientConnected = [&] { return connected; };
  // Stands in for the connection: it records how long the page was willing to wait and answers at
  // once.
  state->drain = [&](std::chrono::steady_clock::time_point until) {
    waits.push_back(until);
    return next;
  };
  Variant a = Variant::Text(u"a"), no = Variant::Bool(false);
  ASSERT_EQ(Put(response, u"Buffer", {}, no).hr, S_OK);
  EXPECT_EQ(Call(response, u"Write", {a}).hr, S_OK);
  EXPECT_EQ(Call(response, u"Flush").hr, S_OK);
  // One wait for the write and one for the flush. Both got the same point in time, so the limit
  // belongs to the page and does not start anew with each piece.
  EXPECT_EQ(waits, (std::vector{state->Deadline(), state->Deadline()}));
  EXPECT_TRUE(Call(response, u"IsClientConnected").result.Raw().boolVal);
  connected = false;
  next = Drained::kClientGone;
  EXPECT_FALSE(Call(response, u"IsClientConnected").result.Raw().boolVal);
  Outcome gone = Call(response, u"Write", {a});
  // The write reports the end of the page instead of an ordinary error, the same status that any
  // later call to Flush gives.
  EXPECT_EQ(gone.scode, kPageEnded);
  EXPECT_EQ(gone.description, u"Response.Write: the client has gone; the page has ended.");
  EXPECT_TRUE(state->ended);
  EXPECT_EQ(state->endedBy, "its client leaving");
  EXPECT_EQ(Call(response, u"Flush").scode, kPageEnded);
  // Two waits before the client left and one in the write that noticed it. The last Flush added
  // none, since an ended page does not wait again.
  EXPECT_EQ(waits.size(), 3u);
}

TEST_F(ObjectsFixture, AStreamingPageWhoseClientTakesTooLongRunsOutOfTime) {
  // The client is still there but has not taken its data by the deadline, which must be told apart
  // from one that has gone.
  state->drain = [](std::chrono::steady_clock::time_point) { return Drained::kTimedOut; };
  // The page is still buffered here, so Flush waits for the client in that mode too.
  Outcome late = Call(objects.response.Get(), u"Flush");
  EXPECT_EQ(late.scode, kPageTimedOut);
  EXPECT_TRUE(state->timedOut);
}

TEST_F(ObjectsFixture, ServerHelpersThroughDispatch) {
  IDispatch* server = objects.server.Get();
  const auto sep = static_cast<char16_t>(std::filesystem::path::preferred_separator);
  // The expected paths are built with the platform's own separator, as MapPath gives them, so the
  // rows hold on any system.
  const std::u16string root = std::filesystem::path("/site").make_preferred().u16string();
  struct Row {
    std::u16string_view member;
    std::u16string_view arg;
    int error;
    std::u16string expected;
  };
  // A leading slash maps from the site's root, a bare name from the page's folder /dir. Two steps
  // up from /dir would leave the root, and that is refused. URLEncode works on UTF-8 bytes, so one
  // accented letter becomes %C3%A9.
  const Row rows[] = {
      {u"HTMLEncode", u"<a href=\"x\">&</a>", 0, u"&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"},
      {u"URLEncode", u"a b&c=\u00e9/", 0, u"a+b%26c%3D%C3%A9%2F"},
      {u"MapPath", u"/img/a.gif", 0, root + sep + u"img" + sep + u"a.gif"},
      {u"MapPath", u"other.asp", 0, root + sep + u"dir" + sep + u"other.asp"},
      {u"MapPath", u"../../outside", 5, u""},
  };
  for (const Row& r : rows) {
    Variant arg = Variant::Text(r.arg);
    Outcome o = Call(server, r.member, {arg});
    EXPECT_EQ(NumberOf(o), r.error) << test::Narrow(r.member) << " " << test::Narrow(r.arg);
    if (r.error == 0) {
      EXPECT_EQ(test::TextOf(o.result), r.expected) << test::Narrow(r.arg);
    }
  }
  // An object that can hand out text is read for it.
  EXPECT_EQ(test::TextOf(Call(server, u"HTMLEncode", {test::Obj(Variant::I4(5))}).result), u"5");
  // Zero is refused as a time limit. Text that reads as a number is converted, and the new limit
  // reaches the page's state.
  EXPECT_EQ(NumberOf(Put(server, u"ScriptTimeout", {}, Variant::I4(0))), 5);
  EXPECT_EQ(Put(server, u"ScriptTimeout", {}, Variant::Text(u"30")).hr, S_OK);
  EXPECT_EQ(state->timeoutSeconds.load(), 30);
}

TEST_F(ObjectsFixture, CreateObjectOfAnUnknownClassSaysSo) {
  const test::TempFolder folder("vexlo-objects");
  // A path inside a fresh temporary folder where nothing has been created, so the lookup finds no
  // registered class, whatever the machine has installed.
  const std::filesystem::path store = folder / "no-store";
  ::setenv("VEXLO_REGISTRY", store.c_str(), 1);
  Outcome o = Call(objects.server.Get(), u"CreateObject", {Variant::Text(u"No.Such")});
  ::unsetenv("VEXLO_REGISTRY");
  EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
  // The status is passed on as it is, not turned into a script error number, and the description
  // quotes the name asked for.
  EXPECT_EQ(o.scode, CO_E_CLASSSTRING);
  EXPECT_EQ(o.source, u"Server");
  EXPECT_EQ(o.description, u"Server.CreateObject: no class is registered as 'No.Such'");
  // A failed creation must leave no entry in the page's list of created objects.
  EXPECT_TRUE(state->created.empty());
}

TEST_F(ObjectsFixture, TheGlobalsPassArgumentsAndErrorsToTheDefaultMember) {
  IDispatch* globals = objects.globals.Get();
  Variant key = Variant::Text(u"k"), five = Variant::I4(5), b = Variant::Text(u"b");
  // With an argument, the name goes on to the object's default member: this stores 5 under k, as
  // Session.Item would.
  ASSERT_EQ(Put(globals, u"Session", {key}, five).hr, S_OK);
  EXPECT_EQ(Call(globals, u"Session", {key}).result.Raw().lVal, 5);
  EXPECT_EQ(TextOfResult(Call(globals, u"Request", {b})), u"2");
  Outcome alone = Call(globals, u"Server");
  ASSERT_EQ(alone.result.Raw().vt, VT_DISPATCH);
  // Without arguments the globals hand out the object itself, the same pointer and not a wrapper.
  EXPECT_EQ(alone.result.Raw().pdispVal, objects.server.Get());
  // The object's own failure, with its status and words, from the globals.
  Outcome failed = Call(globals, u"Response", {five});
  EXPECT_EQ(failed.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(failed.scode, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(failed.source, u"Page");
  EXPECT_EQ(failed.description, u"no such member");
}

// The identifier GetIDsOfNames gives a name, with its status.
std::pair<HRESULT, DISPID> Lookup(IDispatch* object, std::u16string name, UINT count = 1) {
  // With a count of 2 this is taken as the name of an argument to the first name's member.
  std::u16string second = u"x";
  // GetIDsOfNames takes writable text, which is why name comes in by value and second is a local.
  LPOLESTR names[2] = {platform::AsOle(name.data()), platform::AsOle(second.data())};
  DISPID ids[2] = {0, 0};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, count, LOCALE_USER_DEFAULT, ids);
  // Only the first identifier is returned, so a test can see that the member was found even though
  // the call as a whole failed.
  return {hr, ids[0]};
}

TEST_F(ObjectsFixture, MembersAreFoundByNameInAnyLetterCaseAndCalledByTheirIdentifier) {
  struct Row {
    IDispatch* object;
    std::u16string_view name, sameName;
  };
  const Row rows[] = {
      {objects.response.Get(), u"Write", u"wRITE"},
      {objects.response.Get(), u"IsClientConnected", u"isclientconnected"},
      {objects.request.Get(), u"ServerVariables", u"SERVERVARIABLES"},
      {objects.server.Get(), u"HTMLEncode", u"htmlencode"},
      {objects.session.Get(), u"SessionID", u"sessionid"},
      {objects.application.Get(), u"Lock", u"LOCK"},
      {objects.context.Get(), u"Session", u"session"},
      {objects.globals.Get(), u"Request", u"REQUEST"},
  };
  for (const Row& r : rows) {
    auto [hr, id] = Lookup(r.object, std::u16string(r.name));
    EXPECT_EQ(hr, S_OK) << test::Narrow(r.name);
    EXPECT_EQ(Lookup(r.object, std::u16string(r.sameName)), std::make_pair(S_OK, id)) << test::Narrow(r.name);
    // A name of another member, or of another object's, is not this one.
    EXPECT_EQ(Lookup(r.object, std::u16string(r.name) + u"s"), std::make_pair(DISP_E_UNKNOWNNAME, DISPID_UNKNOWN));
    // Named arguments are not taken: the member is found, the argument's name is not.
    EXPECT_EQ(Lookup(r.object, std::u16string(r.name), 2), std::make_pair(DISP_E_UNKNOWNNAME, id));
  }
  // A name from another object, and the globals' own name asked of the context, are unknown: each
  // object answers for its own members.
  EXPECT_EQ(Lookup(objects.response.Get(), u"SessionID").first, DISP_E_UNKNOWNNAME);
  EXPECT_EQ(Lookup(objects.context.Get(), u"VexloPage").first, DISP_E_UNKNOWNNAME);

  // By its identifier: Item is the default member, and an identifier no
  // member has is refused without running anything.
  Variant text = Variant::Text(u"<b>");
  EXPECT_EQ(
      test::TextOf(
          test::InvokeId(objects.server.Get(), Lookup(objects.server.Get(), u"htmlencode").second, {text}).result),
      u"&lt;b&gt;");
  EXPECT_EQ(Lookup(objects.session.Get(), u"Item").second, DISPID_VALUE);
  // An unknown identifier fails with a plain status. A missing default member comes back as an
  // exception that carries the same code in scode, so the two need different checks.
  EXPECT_EQ(test::InvokeId(objects.response.Get(), 999, {}).hr, DISP_E_MEMBERNOTFOUND);
  Outcome noDefault = test::InvokeId(objects.server.Get(), DISPID_VALUE, {});
  EXPECT_EQ(noDefault.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(noDefault.scode, DISP_E_MEMBERNOTFOUND);
}

TEST_F(ObjectsFixture, AMemberTakesItsNumberOfArgumentsAndOnlyPropertiesAreSet) {
  IDispatch* response = objects.response.Get();
  Variant a = Variant::Text(u"a"), b = Variant::Text(u"b"), one = Variant::I4(1);
  struct Row {
    IDispatch* object;
    std::u16string_view member;
    // Plain VARIANTs that free nothing; a and b own the text and must outlive the rows.
    std::vector<VARIANT> args;
    std::u16string_view says;  // in the description of error 5
  };
  // The message names the object and the member and gives both counts, in three wordings: a fixed
  // number, none, and a range for a property that takes an optional argument.
  const Row rows[] = {
      {response, u"Write", {}, u"Response.Write takes 1 argument, not 0"},
      {response, u"Write", {a, b}, u"Response.Write takes 1 argument, not 2"},
      {response, u"End", {a}, u"Response.End takes no arguments, not 1"},
      {response, u"AddHeader", {a}, u"Response.AddHeader takes 2 arguments, not 1"},
      {response, u"Charset", {a, b}, u"Response.Charset takes 0 to 1 argument, not 2"},
      {objects.request.Get(), u"Form", {a, b}, u"Request.Form takes 0 to 1 argument, not 2"},
      {objects.request.Get(), u"Item", {}, u"Request.Item takes 1 argument, not 0"},
      {objects.server.Get(), u"MapPath", {}, u"Server.MapPath takes 1 argument, not 0"},
      {objects.session.Get(), u"Remove", {}, u"Session.Remove takes 1 argument, not 0"},
      {objects.application.Get(), u"Unlock", {a}, u"Application.Unlock takes no arguments, not 1"},
  };
  for (const Row& r : rows) {
    Outcome o = Call(r.object, r.member, r.args);
    EXPECT_EQ(NumberOf(o), 5) << test::Narrow(r.member);
    // Looks for the phrase inside the description, so words around it do not matter.
    EXPECT_NE(o.description.find(r.says), std::u16string::npos) << test::Narrow(o.description);
  }
  EXPECT_FALSE(state->ended) << "Response.End(1) is refused before it ends the page";

  // A property is read and set through the same name; a method or a
  // read-only property cannot be set, and setting it does nothing.
  Variant no = Variant::Bool(false);
  // False is used because buffering is on by default, so reading it back shows a real change.
  ASSERT_EQ(Put(response, u"Buffer", {}, no).hr, S_OK);
  EXPECT_EQ(Call(response, u"Buffer").result.Raw().boolVal, VARIANT_FALSE);
  const struct PutRow {
    IDispatch* object;
    std::u16string_view member;
    std::u16string_view says;
  } puts[] = {
      {response, u"Write", u"Response.Write cannot be set"},
      {response, u"End", u"Response.End cannot be set"},
      {response, u"IsClientConnected", u"Response.IsClientConnected cannot be set"},
      {objects.request.Get(), u"TotalBytes", u"Request.TotalBytes cannot be set"},
      {objects.session.Get(), u"SessionID", u"Session.SessionID cannot be set"},
  };
  for (const PutRow& r : puts) {
    Outcome o = Put(r.object, r.member, {}, a);
    EXPECT_EQ(NumberOf(o), 5) << test::Narrow(r.member);
    EXPECT_NE(o.description.find(r.says), std::u16string::npos) << test::Narrow(o.description);
  }
  // Neither the refused calls nor the refused puts had any effect: nothing was written, and
  // putting a value to End did not end the page.
  EXPECT_TRUE(state->output.empty());
  EXPECT_FALSE(state->ended);
  // Session.Contents alone is the object; set, it needs the name.
  EXPECT_EQ(NumberOf(Put(objects.session.Get(), u"Contents", {}, one)), 5);
  // With a name, Contents stores into the session's own table, so Item finds the value under the
  // same key.
  ASSERT_EQ(Put(objects.session.Get(), u"Contents", {a}, one).hr, S_OK);
  EXPECT_EQ(Call(objects.session.Get(), u"Item", {a}).result.Raw().lVal, 1);
}

TEST_F(ObjectsFixture, TheFiveAreKnownByTheirNamesInOnePlace) {
  for (const NamedObject& named : kNamedObjects) {
    // The table holds pointers to members of PageObjects, so it names each object without
    // depending on one page.
    IDispatch* object = (objects.*named.object).Get();
    ASSERT_NE(object, nullptr);
    std::u16string upper(named.name);
    // Raises ASCII letters by hand, a to z lying 32 above A to Z, to prove that the lookup ignores
    // letter case.
    for (char16_t& c : upper) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    EXPECT_EQ(objects.Named(upper), object) << test::Narrow(named.name);
    // The context and the globals hand out the same object by that name.
    for (IDispatch* holder : {objects.context.Get(), objects.globals.Get()}) {
      Outcome o = Call(holder, named.name);
      ASSERT_EQ(o.result.Raw().vt, VT_DISPATCH) << test::Narrow(named.name);
      EXPECT_EQ(o.result.Raw().pdispVal, object);
    }
  }
  // The globals can be looked up by name as well, although they are not among the named objects in
  // the table; an unknown or empty name gives null.
  EXPECT_EQ(objects.Named(kGlobalsName), objects.globals.Get());
  EXPECT_EQ(objects.Named(u"vexlopage"), objects.globals.Get());
  EXPECT_EQ(objects.Named(u"ScriptingContext"), nullptr);
  EXPECT_EQ(objects.Named(u""), nullptr);
  // The context's objects cannot be replaced.
  EXPECT_EQ(NumberOf(Put(objects.context.Get(), u"Request", {}, Variant::I4(1))), 5);
}

// A cookie's attribute set from an object: its default value is read first,
// by script that may add cookies (and so move the one being set).
TEST_F(ObjectsFixture, ACookieSetFromAnObjectThatAddsCookiesIsKept) {
  IDispatch* response = objects.response.Get();
  Variant name = Variant::Text(u"k");
  // Asking for a cookie by name is enough to add it, so k already stands first in the list before
  // its path is set.
  platform::ComPtr<IDispatch> cookie = Member(response, u"Cookies", {name});
  ASSERT_TRUE(cookie);
  platform::ComPtr<TestObject> path = TestObject::Returning(Variant::Text(u"/p"));
  path->OnRead([&] {
    // Enough additions to make a growing list move its elements. The two letters keep the names
    // distinct: 0 gives cAa, 26 gives cAb.
    for (int i = 0; i < 64; ++i) {
      Variant other = Variant::Text(u"c" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                    std::u16string(1, static_cast<char16_t>(u'a' + i / 26)));
      Member(response, u"Cookies", {other});
    }
  });
  ASSERT_EQ(Put(cookie.Get(), u"Path", {}, test::Obj(path.Get())).hr, S_OK);
  // The 64 added while the argument was read, and k itself.
  ASSERT_EQ(state->cookiesOut.size(), 65u);
  EXPECT_EQ(state->cookiesOut[0].name, u"k");
  // The path landed on k and not on a cookie added meanwhile; reading it back through the object
  // obtained earlier finds the same entry.
  EXPECT_EQ(state->cookiesOut[0].path, u"/p");
  EXPECT_EQ(test::TextOf(Call(cookie.Get(), u"Path").result), u"/p");
}

TEST_F(ObjectsFixture, ObjectsOfAPageThatIsOverRefuseEveryCall) {
  // Set directly, as the objects consult the shared state on each call; a script may still hold
  // references to them after its page is over.
  state->closed = true;
  for (IDispatch* o : {objects.request.Get(), objects.response.Get(), objects.server.Get(), objects.session.Get(),
                       objects.application.Get()}) {
    Outcome out = test::InvokeId(o, DISPID_VALUE, {});
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
    // Server and Response have no default member, yet they report the closed page too, so this
    // check comes before the member is looked up.
    EXPECT_EQ(out.scode, kPageClosed);
  }
}

}  // namespace
}  // namespace vexlo::server

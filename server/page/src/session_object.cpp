// Session and Application: the values a page keeps between requests, as the
// page objects over the tables of sessions.h.
#include "page_object_base.h"
#include "vexlo/pageobjects/interfaces.h"
#include "vexlo/values/dispatch.h"

namespace vexlo::server {
namespace {

// What Session and Application share: Item(name or index) read and set,
// Contents (the object itself, or Item), Count, Remove, RemoveAll and For
// Each over the names, over a table of values.
class ValueTableObject : public PageObject {
 public:
  using PageObject::PageObject;

 protected:
  // The values; before each change, Writable() (which may wait or throw).
  virtual ValueTable& Table() = 0;
  // By default a change goes ahead at once, as for Session; Application overrides this to wait for
  // its lock.
  virtual void Writable() {}

  // A number is a position among the names, not a name. The position is resolved against a copy of
  // the names and the value is then fetched by name under a second lock, so a name removed by
  // another page in between gives Empty.
  Variant Item(const Args& a) {
    ValueTable& table = Table();
    if (IsNumberArg(a[0])) {
      auto names = table.Names();
      return table.Get(names[IndexArg(a[0], names.size())]);
    }
    return table.Get(TextArg(a[0]));
  }
  // Stores a plain value only. Waiting comes first, then the checks and conversions, and Put last,
  // so whatever throws on the way leaves the table as it was.
  void SetItem(const Args& a, const VARIANT& value) {
    Writable();
    // A Set assignment asks for the object itself, so it is refused here, before its default value
    // would be read.
    if (a.IsPutRef()) RefuseObjects(value, Name());
    VARIANT seen = Peek(value);
    // A null object pointer has no default value to read; it takes the other branch, where
    // RefuseObjects rejects it by its type.
    if (seen.vt == VT_DISPATCH && seen.pdispVal != nullptr) {
      // A plain assignment of an object stores its default value.
      Variant held = DefaultValue(seen.pdispVal);
      // Checked again because a default value can itself be an object, or an array with one
      // inside.
      RefuseObjects(held.Raw(), Name());
      Table().Put(TextArg(a[0]), held.Raw());
    } else {
      RefuseObjects(value, Name());
      Table().Put(TextArg(a[0]), value);
    }
  }
  // With no argument this gives the object itself, so Session.Contents.Count and
  // Session.Contents("a") reach the same members as Session does directly.
  Variant Contents(const Args& a) { return a.size() == 0 ? Variant::Dispatch(this) : Item(a); }
  void SetContents(const Args& a, const VARIANT& value) {
    // SetItem reads a[0], so an assignment to Contents without a name has to stop here.
    if (a.size() != 1) BadArguments(std::u16string(Name()) + u".Contents(name) = value");
    SetItem(a, value);
  }
  Variant Count(const Args&) { return Long(static_cast<long>(Table().Count())); }
  Variant Remove(const Args& a) {
    Writable();
    Table().Remove(TextArg(a[0]));
    return {};
  }
  Variant RemoveAll(const Args&) {
    Writable();
    Table().Clear();
    return {};
  }
  Variant Enumerate(const Args&) {
    std::vector<Variant> items;
    // The names are copied before the loop starts, so a script may remove items inside For Each
    // without upsetting the enumeration.
    for (const auto& n : Table().Names()) items.push_back(Text(n));
    return EnumOf(std::move(items));
  }
};

// Session's members over the data that S().SessionData() gives. The single fields are guarded by
// session.mutex, since pages on other threads can share the session; the table of values has a
// lock of its own.
class SessionObject final : public TableObject<SessionObject, ValueTableObject> {
 public:
  explicit SessionObject(StatePtr s) : TableObject(&pageobjects::kIID_ISessionObject, u"Session", std::move(s)) {}

 private:
  using Row = MemberRow<SessionObject>;

  ValueTable& Table() override { return S().SessionData().values; }
  // Read without session.mutex: Sessions::Create sets the id before it puts the session where
  // other pages can find it.
  Variant SessionID(const Args&) { return Long(S().SessionData().id); }
  Variant Timeout(const Args&) {
    Session& session = S().SessionData();
    std::lock_guard lock(session.mutex);
    return Long(static_cast<long>(session.timeoutMinutes));
  }
  void SetTimeout(const Args&, const VARIANT& v) {
    Session& session = S().SessionData();
    // Converted before the lock: an object's default value is script, which may use Session itself.
    long m = LongArg(v);
    // Checked while still signed: a negative number turned unsigned would become a huge timeout.
    if (m < 1 || m > 24 * 60) BadArguments(u"Session.Timeout: 1 to 1440 minutes");
    std::lock_guard lock(session.mutex);
    session.timeoutMinutes = static_cast<unsigned>(m);
  }
  // Only marks the session: its values are not cleared here, nor is it taken out of the table of
  // sessions.
  Variant Abandon(const Args&) {
    Session& session = S().SessionData();
    std::lock_guard lock(session.mutex);
    session.abandoned = true;
    return {};
  }
  Variant CodePage(const Args&) {
    PageState& st = S();
    Session& session = st.SessionData();
    std::lock_guard lock(session.mutex);
    // 0 means the session has no code page of its own, and the page's is given instead.
    return Long(static_cast<long>(session.codePage ? session.codePage : st.codePage));
  }
  // The argument is converted before the lock for the same reason as in SetTimeout.
  void SetCodePage(const Args&, const VARIANT& v) {
    PageState& st = S();
    Session& session = st.SessionData();
    long cp = LongArg(v);
    if (cp <= 0 || !pages::IsSupportedCodePage(static_cast<unsigned>(cp))) {
      BadArguments(u"Session.CodePage: a code page this host does not have");
    }
    std::lock_guard lock(session.mutex);
    session.codePage = static_cast<unsigned>(cp);
    // The running page changes over too, not just later ones; Response.CodePage, by contrast, sets
    // the page's alone.
    st.codePage = session.codePage;
  }

 public:
  static constexpr Row kMembers[] = {
      {u"Item", DISPID_VALUE, kOneArg, &SessionObject::Item, &SessionObject::SetItem},
      {u"Contents", 1, kOptionalArg, &SessionObject::Contents, &SessionObject::SetContents},
      {u"Count", 2, kNoArgs, &SessionObject::Count, nullptr},
      {u"Remove", 3, kOneArg, &SessionObject::Remove, nullptr},
      {u"RemoveAll", 4, kNoArgs, &SessionObject::RemoveAll, nullptr},
      {u"SessionID", 5, kNoArgs, &SessionObject::SessionID, nullptr},
      {u"Timeout", 6, kNoArgs, &SessionObject::Timeout, &SessionObject::SetTimeout},
      {u"Abandon", 7, kNoArgs, &SessionObject::Abandon, nullptr},
      {u"CodePage", 8, kNoArgs, &SessionObject::CodePage, &SessionObject::SetCodePage},
      {u"_NewEnum", DISPID_NEWENUM, kNoArgs, &SessionObject::Enumerate, nullptr},
  };
};

// Application's members over one table shared between pages. The address of the page's state
// serves as the page's identity for the lock, so Lock, Unlock and Writable must all pass the same
// &st.
class ApplicationObject final : public TableObject<ApplicationObject, ValueTableObject> {
 public:
  explicit ApplicationObject(StatePtr s)
      : TableObject(&pageobjects::kIID_IApplicationObject, u"Application", std::move(s)) {}

 private:
  using Row = MemberRow<ApplicationObject>;

  ValueTable& Table() override { return S().application->Values(); }
  // A change waits while another page holds Application.Lock.
  void Writable() override {
    // This waits but does not take the lock. A page that reads a value and writes it back, as in
    // adding 1 to a counter, needs Application.Lock around both steps, or another page's change
    // can fall between them.
    PageState& st = S();
    if (!st.application->WaitWritable(&st, st.Deadline())) {
      ThrowError(kPageTimedOut, u"Application: another page held Application.Lock until this page ran out of time.");
    }
  }
  // Calls nest: a page that locks twice must unlock twice before others may go on. The wait ends
  // at the page's own deadline.
  Variant Lock(const Args&) {
    PageState& st = S();
    if (!st.application->Lock(&st, st.Deadline())) {
      ThrowError(kPageTimedOut, u"Application.Lock: another page held the lock until this page ran out of time.");
    }
    return {};
  }
  // Without effect, and without an error to the script, when this page does not hold the lock.
  Variant Unlock(const Args&) {
    PageState& st = S();
    st.application->Unlock(&st);
    return {};
  }

 public:
  static constexpr Row kMembers[] = {
      {u"Item", DISPID_VALUE, kOneArg, &ApplicationObject::Item, &ApplicationObject::SetItem},
      {u"Contents", 1, kOptionalArg, &ApplicationObject::Contents, &ApplicationObject::SetContents},
      {u"Count", 2, kNoArgs, &ApplicationObject::Count, nullptr},
      {u"Remove", 3, kOneArg, &ApplicationObject::Remove, nullptr},
      {u"RemoveAll", 4, kNoArgs, &ApplicationObject::RemoveAll, nullptr},
      {u"Lock", 5, kNoArgs, &ApplicationObject::Lock, nullptr},
      {u"Unlock", 6, kNoArgs, &ApplicationObject::Unlock, nullptr},
      {u"_NewEnum", DISPID_NEWENUM, kNoArgs, &ApplicationObject::Enumerate, nullptr},
  };
};

}  // namespace

platform::ComPtr<IDispatch> MakeSession(const StatePtr& state) { return Make<SessionObject>(state); }
platform::ComPtr<IDispatch> MakeApplication(const StatePtr& state) { return Make<ApplicationObject>(state); }

}  // namespace vexlo::server

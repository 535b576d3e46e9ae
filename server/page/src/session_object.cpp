// Session and Application: the values a page keeps between requests, as the
// page objects over the tables of sessions.h.
#include "page_object_base.h"
#include "vexlo/pageobjects/interfaces.h"
#include "vexlo/values/dispatch.h"

namespace vexlo::server {
namespace {

using namespace ids;

// Item(name) get/put of a value table, Contents, Count, Remove, RemoveAll,
// For Each over the names.
Variant TableCall(ValueTable& table, DISPID id, const Args& a, std::u16string_view where, bool* handled) {
  *handled = true;
  switch (id) {
    case kItem:
    case kContents:
      if (a.size() == 0 && id == kContents) {
        *handled = false;  // the object itself
        return {};
      }
      if (a.size() != 1) BadArguments(std::u16string(where) + u"(name)");
      if (a.IsPutRef()) RefuseObjects(*a.put, where);
      if (a.IsPut()) {
        VARIANT seen = Peek(*a.put);
        if (seen.vt == VT_DISPATCH && seen.pdispVal != nullptr) {
          // A plain assignment of an object stores its default value.
          Variant value = DefaultValue(seen.pdispVal);
          RefuseObjects(value.Raw(), where);
          table.Put(TextArg(a[0]), value.Raw());
        } else {
          RefuseObjects(*a.put, where);
          table.Put(TextArg(a[0]), *a.put);
        }
        return {};
      }
      if (IsNumberArg(a[0])) {
        auto names = table.Names();
        return table.Get(names[IndexArg(a[0], names.size())]);
      }
      return table.Get(TextArg(a[0]));
    case kCount:
      return Long(static_cast<long>(table.Count()));
    case kRemove:
      if (a.size() != 1) BadArguments(std::u16string(where) + u".Remove(name)");
      table.Remove(TextArg(a[0]));
      return {};
    case kRemoveAll:
      table.Clear();
      return {};
    case kNewEnum: {
      std::vector<Variant> items;
      for (const auto& n : table.Names()) items.push_back(Text(n));
      return EnumOf(std::move(items));
    }
  }
  *handled = false;
  return {};
}

class SessionObject final : public PageObject {
 public:
  explicit SessionObject(StatePtr s)
      : PageObject(kMembers, &pageobjects::kIID_ISessionObject, u"Session", std::move(s)) {}

 protected:
  Variant Call(DISPID id, const Args& a) override {
    PageState& st = S();
    Session& session = st.SessionData();
    bool handled = false;
    Variant v = TableCall(session.values, id, a, u"Session", &handled);
    if (handled) return v;
    switch (id) {
      case kContents:
        return Variant::Dispatch(this);
      case kSessionID:
        return Long(session.id);
      case kTimeout: {
        if (!a.IsPut()) {
          std::lock_guard lock(session.mutex);
          return Long(static_cast<long>(session.timeoutMinutes));
        }
        // Converted before the lock: an object's default value is script, which may use Session itself.
        long m = LongArg(*a.put);
        if (m < 1 || m > 24 * 60) BadArguments(u"Session.Timeout: 1 to 1440 minutes");
        std::lock_guard lock(session.mutex);
        session.timeoutMinutes = static_cast<unsigned>(m);
        return {};
      }
      case kAbandon: {
        std::lock_guard lock(session.mutex);
        session.abandoned = true;
        return {};
      }
      case kCodePage: {
        if (!a.IsPut()) {
          std::lock_guard lock(session.mutex);
          return Long(static_cast<long>(session.codePage ? session.codePage : st.codePage));
        }
        long cp = LongArg(*a.put);
        if (cp <= 0 || !pages::IsSupportedCodePage(static_cast<unsigned>(cp))) {
          BadArguments(u"Session.CodePage: a code page this host does not have");
        }
        std::lock_guard lock(session.mutex);
        session.codePage = static_cast<unsigned>(cp);
        st.codePage = session.codePage;
        return {};
      }
    }
    ThrowError(DISP_E_MEMBERNOTFOUND, u"no such member");
  }

 private:
  static constexpr Member kMembers[] = {{u"Item", kItem},       {u"Contents", kContents},   {u"Count", kCount},
                                        {u"Remove", kRemove},   {u"RemoveAll", kRemoveAll}, {u"SessionID", kSessionID},
                                        {u"Timeout", kTimeout}, {u"Abandon", kAbandon},     {u"CodePage", kCodePage},
                                        {u"_NewEnum", kNewEnum}};
};

class ApplicationObject final : public PageObject {
 public:
  explicit ApplicationObject(StatePtr s)
      : PageObject(kMembers, &pageobjects::kIID_IApplicationObject, u"Application", std::move(s)) {}

 protected:
  Variant Call(DISPID id, const Args& a) override {
    PageState& st = S();
    Application& app = *st.application;
    if ((a.IsPut() || id == kRemove || id == kRemoveAll) && !app.WaitWritable(&st, st.Deadline())) {
      ThrowError(kPageTimedOut, u"Application: another page held Application.Lock until this page ran out of time.");
    }
    bool handled = false;
    Variant v = TableCall(app.Values(), id, a, u"Application", &handled);
    if (handled) return v;
    switch (id) {
      case kContents:
        return Variant::Dispatch(this);
      case kLock:
        NoArgs(a, u"Application.Lock");
        if (!app.Lock(&st, st.Deadline())) {
          ThrowError(kPageTimedOut, u"Application.Lock: another page held the lock until this page ran out of time.");
        }
        return {};
      case kUnlock:
        NoArgs(a, u"Application.Unlock");
        app.Unlock(&st);
        return {};
    }
    ThrowError(DISP_E_MEMBERNOTFOUND, u"no such member");
  }

 private:
  static constexpr Member kMembers[] = {{u"Item", kItem},     {u"Contents", kContents},   {u"Count", kCount},
                                        {u"Remove", kRemove}, {u"RemoveAll", kRemoveAll}, {u"Lock", kLock},
                                        {u"Unlock", kUnlock}, {u"_NewEnum", kNewEnum}};
};

}  // namespace

platform::ComPtr<IDispatch> MakeSession(const StatePtr& state) { return Make<SessionObject>(state); }
platform::ComPtr<IDispatch> MakeApplication(const StatePtr& state) { return Make<ApplicationObject>(state); }

}  // namespace vexlo::server

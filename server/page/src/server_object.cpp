// Server: CreateObject (with OnStartPage), HTMLEncode, URLEncode, MapPath, ScriptTimeout.
#include "page_object_base.h"
#include "vexlo/pageobjects/interfaces.h"
#include "vexlo/server/classes/create_object.h"
#include "vexlo/values/dispatch.h"

namespace vexlo::server {
namespace {

// Each member converts its arguments first and then works on the page's state, so a bad argument
// throws before anything changes.
class Server final : public PageTable<Server> {
 public:
  explicit Server(StatePtr s) : TableObject(&pageobjects::kIID_IServer, u"Server", std::move(s)) {}

 private:
  using Row = MemberRow<Server>;

  Variant CreateObject(const Args& a) { return Create(S(), TextArg(a[0])); }
  Variant HTMLEncode(const Args& a) { return Text(pages::HtmlEncode(TextArg(a[0]))); }
  // Encodes in the page's current code page, so the same text can give different bytes once
  // Response.CodePage or Session.CodePage has been set.
  Variant URLEncode(const Args& a) { return TextOfBytes(pages::UrlEncode(TextArg(a[0]), S().codePage)); }
  Variant MapPath(const Args& a) { return Text(MapVirtual(S(), TextArg(a[0]))); }
  Variant ScriptTimeout(const Args&) { return Long(S().timeoutSeconds.load()); }
  void SetScriptTimeout(const Args&, const VARIANT& v) {
    long seconds = LongArg(v);
    // Zero and negative values are refused and leave the old timeout in place; 0 does not mean "no
    // limit".
    if (seconds < 1) BadArguments(u"Server.ScriptTimeout: at least 1 second");
    S().timeoutSeconds = seconds;
  }

  // Makes the object, records it in st.created, then calls its OnStartPage if it has one. The
  // failures of creation throw before the record is made, so st.created holds only objects that
  // exist.
  static Variant Create(PageState& st, const std::u16string& progid) {
    platform::ComPtr<IDispatch> obj;
    // Tells an unknown progid apart from a known class that failed, which hr alone does not; it is
    // tested first so that the message fits the cause.
    bool noClass = false;
    HRESULT hr = CreatePageObject(progid, obj.Put(), &noClass);
    if (noClass) ThrowError(hr, u"Server.CreateObject: no class is registered as '" + progid + u"'");
    if (hr == REGDB_E_KEYMISSING || hr == REGDB_E_CLASSNOTREG) {
      // The identifier is known but its class has no entry in this
      // process's view of the registry: the class of the other width.
      constexpr std::u16string_view width = sizeof(void*) == 8 ? u"64-bit" : u"32-bit";
      ThrowError(hr,
                 u"Server.CreateObject: '" + progid + u"' has no class registered for " + std::u16string(width) +
                     u" programs such as this host: it is registered for the other width only; register the module of "
                     u"this width (its package) or serve the pages with the host of the other width");
    }
    if (FAILED(hr)) ThrowError(hr, u"Server.CreateObject: '" + progid + u"' could not be created");
    // GetIDsOfNames takes pointers to writable text, so the name is a local array and not a
    // literal.
    char16_t name[] = u"OnStartPage";
    LPOLESTR names[] = {platform::AsOle(name)};
    DISPID startId = DISPID_UNKNOWN;
    // A failed lookup is no error: the object has no OnStartPage and is used without it.
    bool hasStart = SUCCEEDED(obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &startId));
    // Kept before OnStartPage runs, so that OnEndPage is called even when it fails.
    st.created.push_back({obj, hasStart});
    if (hasStart) {
      VARIANT arg;
      VariantInit(&arg);
      arg.vt = VT_DISPATCH;
      // Borrowed: arg takes no reference of its own and is never cleared, so the context's count
      // stays balanced.
      arg.pdispVal = st.context;
      vexlo::Invoke(obj.Get(), startId, DISPATCH_METHOD, std::span<VARIANT>(&arg, 1));
    }
    return Variant::Dispatch(obj.Get());
  }

 public:
  static constexpr Row kMembers[] = {
      {u"CreateObject", 1, kOneArg, &Server::CreateObject, nullptr},
      {u"HTMLEncode", 2, kOneArg, &Server::HTMLEncode, nullptr},
      {u"URLEncode", 3, kOneArg, &Server::URLEncode, nullptr},
      {u"MapPath", 4, kOneArg, &Server::MapPath, nullptr},
      {u"ScriptTimeout", 5, kNoArgs, &Server::ScriptTimeout, &Server::SetScriptTimeout},
  };
};

}  // namespace

platform::ComPtr<IDispatch> MakeServer(const StatePtr& state) { return Make<Server>(state); }

}  // namespace vexlo::server

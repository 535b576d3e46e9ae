// Server: CreateObject (with OnStartPage), HTMLEncode, URLEncode, MapPath, ScriptTimeout.
#include "page_object_base.h"
#include "vexlo/pageobjects/interfaces.h"
#include "vexlo/server/classes/create_object.h"
#include "vexlo/values/dispatch.h"

namespace vexlo::server {
namespace {

using namespace ids;

class Server final : public PageObject {
 public:
  explicit Server(StatePtr s) : PageObject(kMembers, &pageobjects::kIID_IServer, u"Server", std::move(s)) {}

 protected:
  Variant Call(DISPID id, const Args& a) override {
    PageState& st = S();
    switch (id) {
      case kCreateObject: {
        if (a.size() != 1) BadArguments(u"Server.CreateObject(progid)");
        return CreateObject(st, TextArg(a[0]));
      }
      case kHTMLEncode:
        if (a.size() != 1) BadArguments(u"Server.HTMLEncode(text)");
        return Text(pages::HtmlEncode(TextArg(a[0])));
      case kURLEncode:
        if (a.size() != 1) BadArguments(u"Server.URLEncode(text)");
        return TextOfBytes(pages::UrlEncode(TextArg(a[0]), st.codePage));
      case kMapPath:
        if (a.size() != 1) BadArguments(u"Server.MapPath(path)");
        return Text(MapVirtual(st, TextArg(a[0])));
      case kScriptTimeout:
        if (!a.IsPut()) return Long(st.timeoutSeconds.load());
        {
          long s = LongArg(*a.put);
          if (s < 1) BadArguments(u"Server.ScriptTimeout: at least 1 second");
          st.timeoutSeconds = s;
        }
        return {};
    }
    ThrowError(DISP_E_MEMBERNOTFOUND, u"no such member");
  }

 private:
  static Variant CreateObject(PageState& st, const std::u16string& progid) {
    platform::ComPtr<IDispatch> obj;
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
    char16_t name[] = u"OnStartPage";
    LPOLESTR names[] = {platform::AsOle(name)};
    DISPID startId = DISPID_UNKNOWN;
    bool hasStart = SUCCEEDED(obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &startId));
    // Kept before OnStartPage runs, so that OnEndPage is called even when it fails.
    st.created.push_back({obj, hasStart});
    if (hasStart) {
      VARIANT arg;
      VariantInit(&arg);
      arg.vt = VT_DISPATCH;
      arg.pdispVal = st.context;
      vexlo::Invoke(obj.Get(), startId, DISPATCH_METHOD, std::span<VARIANT>(&arg, 1));
    }
    return Variant::Dispatch(obj.Get());
  }
  static constexpr Member kMembers[] = {{u"CreateObject", kCreateObject},
                                        {u"HTMLEncode", kHTMLEncode},
                                        {u"URLEncode", kURLEncode},
                                        {u"MapPath", kMapPath},
                                        {u"ScriptTimeout", kScriptTimeout}};
};

}  // namespace

platform::ComPtr<IDispatch> MakeServer(const StatePtr& state) { return Make<Server>(state); }

}  // namespace vexlo::server

/*
 * Runs a page's script in the system's VBScript or JScript engine through the Active Scripting
 * interfaces. Load creates the engine, attaches a site and registers the page objects' names; the
 * PageScript it returns then runs the text. During the run the engine calls back into the site for
 * the objects behind those names, to report errors and to ask whether to go on. The site keeps the
 * fault, and Run copies it out at the end. The order matters: the site goes in before the names,
 * and the engine is closed before its last reference goes.
 */
#include "system_script_engine.h"

#include "vexlo/platform/com.h"
// clang-format off
#include <initguid.h>
#include <activscp.h>
// clang-format on

#include "vexlo/platform/com_object.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/platform/windows_system.h"
#include "vexlo/server/classes/class_cache.h"
#include "vexlo/values/error.h"
#include "vexlo/values/error_record.h"
#include "vexlo/values/text.h"
#include "vexlo/values/utf8.h"

// The script engine's site interfaces, for platform::ComObject.
template <>
struct vexlo::platform::InterfaceTraits<IActiveScriptSite>
    : vexlo::platform::InterfaceIds<IActiveScriptSite, IID_IActiveScriptSite> {};
template <>
struct vexlo::platform::InterfaceTraits<IActiveScriptSiteInterruptPoll>
    : vexlo::platform::InterfaceIds<IActiveScriptSiteInterruptPoll, IID_IActiveScriptSiteInterruptPoll> {};

namespace vexlo::server {

namespace {

// Keeps its own copy of the page objects and a share of the page state, as the engine's references
// decide how long it lives.
class ScriptSite final : public platform::ComObject<IActiveScriptSite, IActiveScriptSiteInterruptPoll> {
 public:
  ScriptSite(const PageObjects& objects, std::shared_ptr<PageState> state)
      : objects_(objects), state_(std::move(state)) {}

  HRESULT STDMETHODCALLTYPE GetLCID(LCID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** unk, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    if (unk != nullptr) *unk = nullptr;
    // A request for type information alone fails, as the items offer none; asked for both, the
    // engine gets the object and a null type info.
    if ((mask & SCRIPTINFO_IUNKNOWN) == 0) return (mask & SCRIPTINFO_ITYPEINFO) ? TYPE_E_ELEMENTNOTFOUND : S_OK;
    if (unk == nullptr || name == nullptr) return E_POINTER;
    IDispatch* item = objects_.Named(platform::AsU16(name));
    if (item == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    *unk = platform::ComPtr<IUnknown>(item).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR* version) override {
    if (version != nullptr) *version = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* error) override {
    // Only the first error is kept: a later one must not replace the cause with its consequence.
    if (error == nullptr || fault_.set) return S_OK;
    fault_.set = true;
    ErrorRecord record;
    // If the engine has no details to give, the fault still counts as set.
    if (SUCCEEDED(error->GetExceptionInfo(record.Put()))) {
      fault_.scode = record.Status(E_FAIL);
      fault_.source = record.Source();
      fault_.description = record.Description();
    }
    DWORD context = 0;
    ULONG line = 0;
    LONG column = 0;  // the error block names the line only
    fault_.positioned = SUCCEEDED(error->GetSourcePosition(&context, &line, &column));
    // Counted from 0, since ParseScriptText is given 0 as the starting line: an error on the
    // script's third line gives 2.
    fault_.scriptLine = line;
    // The engines compile the whole script before they enter it.
    fault_.compile = !entered_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnEnterScript() override {
    // Never reset, so a syntax error in text the script compiles while running counts as a
    // run-time fault.
    entered_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }
  // S_FALSE asks the engine to end the script; it polls this while script code runs.
  HRESULT STDMETHODCALLTYPE QueryContinue() override { return state_->timedOut ? S_FALSE : S_OK; }

  const ScriptFault& Fault() const { return fault_; }

 private:
  ~ScriptSite() override = default;
  PageObjects objects_;
  std::shared_ptr<PageState> state_;
  ScriptFault fault_;
  bool entered_ = false;
};

class SystemScript final : public PageScript {
 public:
  // Must be constructed on the thread that will run the page, whose id Interrupt compares with its
  // caller's.
  SystemScript(platform::ComPtr<IActiveScript> engine, platform::ComPtr<IActiveScriptParse> parse,
               platform::ComPtr<ScriptSite> site, const pages::Page& page)
      : engine_(std::move(engine)),
        parse_(std::move(parse)),
        site_(std::move(site)),
        page_(page),
        thread_(GetCurrentThreadId()) {}
  // Close makes the engine drop its references to the site and the page objects; it has to happen
  // on the page's thread.
  ~SystemScript() override { engine_->Close(); }
  SystemScript(const SystemScript&) = delete;
  SystemScript& operator=(const SystemScript&) = delete;

  HRESULT Run(ScriptFault& fault) override {
    // Started first, so that the page runs inside ParseScriptText.
    HRESULT hr = engine_->SetScriptState(SCRIPTSTATE_STARTED);
    if (SUCCEEDED(hr)) {
      // The site's OnScriptError has the fault already: this record is only let go.
      ErrorRecord record;
      hr = parse_->ParseScriptText(platform::AsOle(page_.script.c_str()), nullptr, nullptr, nullptr, 0, 0, 0, nullptr,
                                   record.Put());
    }
    // Copied on failure too; if the engine could not start, the fault may be unset and only the
    // result tells.
    fault = site_->Fault();
    return hr;
  }

  HRESULT Interrupt() override {
    ErrorRecord none;  // the engine reports the stop as it would any other
    // From within the script's own call (Response.End) the thread is the
    // current one; from the watchdog, the engine's base thread.
    SCRIPTTHREADID which = GetCurrentThreadId() == thread_ ? SCRIPTTHREADID_CURRENT : SCRIPTTHREADID_BASE;
    // With flags of 0 the script is simply ended: no debugger, and no exception it could handle.
    return engine_->InterruptScriptThread(which, &none.Get(), 0);
  }

  IActiveScript* Engine() const noexcept { return engine_.Get(); }

 private:
  platform::ComPtr<IActiveScript> engine_;
  platform::ComPtr<IActiveScriptParse> parse_;
  platform::ComPtr<ScriptSite> site_;
  // Not owned: the page must outlive this object.
  const pages::Page& page_;
  DWORD thread_;  // the page's
};

}  // namespace

Result<std::unique_ptr<PageScript>> SystemScriptEngine::Load(const pages::Page& page, const PageObjects& objects,
                                                             const std::shared_ptr<PageState>& state) {
  const wchar_t* language = page.language == pages::Language::kJScript ? L"JScript" : L"VBScript";
  platform::ComPtr<IActiveScript> engine;
  HRESULT hr = CreateByProgId(platform::AsU16(language), CLSCTX_INPROC_SERVER, IID_IActiveScript, engine.PutVoid());
  platform::ComPtr<IActiveScriptParse> parse;
  if (SUCCEEDED(hr)) hr = engine.As(IID_IActiveScriptParse, &parse);
  if (FAILED(hr)) {
    return Fail("the script engine " + ToUtf8(platform::AsU16(language)) + " is not available (" + HexCode(hr) + ")");
  }
  auto site = platform::MakeCom<ScriptSite>(objects, state);
  hr = parse->InitNew();
  // Must precede AddNamedItem, which needs a site. It also makes the calling thread the engine's
  // base thread, the one Interrupt names from the watchdog.
  if (SUCCEEDED(hr)) hr = engine->SetScriptSite(site.Get());
  if (page.language == pages::Language::kVBScript) {
    // One item whose members are the five objects: see Globals.
    if (SUCCEEDED(hr)) hr = engine->AddNamedItem(platform::AsOle(kGlobalsName.data()), SCRIPTITEM_GLOBALMEMBERS);
  } else {
    // Each name is only registered here; the engine fetches its object later through GetItemInfo.
    for (const NamedObject& item : kNamedObjects) {
      if (SUCCEEDED(hr)) hr = engine->AddNamedItem(platform::AsOle(item.name.data()), SCRIPTITEM_ISVISIBLE);
    }
  }
  if (FAILED(hr)) {
    // No SystemScript exists yet to close the engine, which may already hold the site.
    engine->Close();
    return Fail("the script engine refused the page's objects (" + HexCode(hr) + ")");
  }
  return std::unique_ptr<PageScript>(
      std::make_unique<SystemScript>(std::move(engine), std::move(parse), std::move(site), page));
}

std::u16string SystemScriptEngine::StatusText(HRESULT status) {
  // Final full stops are dropped: "Type mismatch." becomes "Type mismatch".
  std::u16string out = platform::SystemMessage(static_cast<DWORD>(status));
  while (!out.empty() && out.back() == u'.') out.pop_back();
  return out.empty() ? u"(the script engine gave no description)" : out;
}

// Null for a null script or another kind of PageScript. The pointer is borrowed, so the caller
// must keep the script alive while using it.
IActiveScript* EngineOf(PageScript* script) noexcept {
  auto* mine = dynamic_cast<SystemScript*>(script);
  return mine != nullptr ? mine->Engine() : nullptr;
}

}  // namespace vexlo::server

// Calls by name through IDispatch, as a script engine makes them: the name
// looked up with GetIDsOfNames, then Invoke with the script's variable
// passed by reference (VT_BYREF | VT_VARIANT), once per call.

#include <string>

#include "measure.h"
#include "vexlo/component/guids.h"
#include "vexlo/component/methods.h"
#include "vexlo/component/module.h"
#include "vexlo/pageobjects/sim.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/error_record.h"
#include "vexlo/values/utf8.h"

namespace vexlo::bench {

namespace {

using platform::ComPtr;

// Raises the failure of an Invoke as the Error a direct call would raise.
[[noreturn]] void Fail(HRESULT hr, ErrorRecord& info) { throw Error::OfStatus(StatusOf(hr, info), {}); }

// One call by name: arg is the script's variable, or null for none.
Variant CallByName(IDispatch* object, const std::u16string& name, VARIANT* variable) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(platform::AsOle(name.c_str()))};
  DISPID id = DISPID_UNKNOWN;
  if (HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id); FAILED(hr))
    throw Error::OfStatus(hr, {});
  VARIANT arg;
  VariantInit(&arg);
  DISPPARAMS params{};
  if (variable != nullptr) {
    arg.vt = VT_BYREF | VT_VARIANT;
    arg.pvarVal = variable;
    params.rgvarg = &arg;
    params.cArgs = 1;
  }
  VARIANT result;
  VariantInit(&result);
  ErrorRecord info;
  UINT argError = 0;
  HRESULT hr =
      object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, info.Put(), &argError);
  if (FAILED(hr)) Fail(hr, info);
  return Variant::Adopt(result);
}

// An object of the class, made through its class factory and bound to the page.
ComPtr<IDispatch> NewBoundObject(pageobjects::SimPage& page) {
  ComPtr<IClassFactory> factory;
  HRESULT hr =
      component::GetClassObject(component::CLSID_function, IID_IClassFactory, reinterpret_cast<void**>(factory.Put()));
  if (FAILED(hr)) throw Error::OfStatus(hr, {});
  ComPtr<IDispatch> object;
  hr = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(object.Put()));
  if (FAILED(hr)) throw Error::OfStatus(hr, {});
  Variant context = Variant::Dispatch(page.Context());
  CallByName(object.Get(), u"OnStartPage", &context.Raw());
  return object;
}

IDispatch* Object() {
  static IDispatch* object = NewBoundObject(Page()).Detach();
  return object;
}

}  // namespace

void RegisterDispatchBenchmarks() {
  for (const Field& f : TypicalFields()) {
    const std::string method = f.method;
    const std::u16string name(method.begin(), method.end());
    const std::u16string text(f.text);
    benchmark::RegisterBenchmark(("dispatch/" + method + "/typical").c_str(),
                                 [method, name, text](benchmark::State& state) {
                                   Variant v = Argument(method, text);
                                   Measure(state, text.size(), [&] { return CallByName(Object(), name, &v.Raw()); });
                                 });
  }
  // The page methods without an argument, as the table lists them.
  for (const component::MethodSpec& m : component::kMethods) {
    if (!m.needsPage || m.pass != component::Pass::kNone) continue;
    const std::u16string name(m.name);
    benchmark::RegisterBenchmark(("dispatch/" + ToUtf8(name) + "/typical").c_str(), [name](benchmark::State& state) {
      Measure(state, 0, [&] { return CallByName(Object(), name, nullptr); });
    });
  }
}

}  // namespace vexlo::bench

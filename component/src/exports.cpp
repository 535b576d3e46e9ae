// The four entry points of the in-process server; all the work is in the
// component library (vexlo/component/module.h).
#include "vexlo/component/module.h"

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return vexlo::component::GetClassObject(clsid, iid, out);
}

STDAPI DllCanUnloadNow() { return vexlo::component::CanUnloadNow(); }

STDAPI DllRegisterServer() { return vexlo::component::RegisterServer(); }

STDAPI DllUnregisterServer() { return vexlo::component::UnregisterServer(); }

// The duties of the in-process server, behind the four exported entry points
// (DllGetClassObject, DllCanUnloadNow, DllRegisterServer,
// DllUnregisterServer). Code linked with the component calls these directly.
#pragma once

#include "vexlo/platform/com.h"

namespace vexlo::component {

// The class object (IClassFactory) of the class function, for interface iid.
// Errors: E_POINTER for a null out; CLASS_E_CLASSNOTAVAILABLE for any other
// class; E_NOINTERFACE for an interface the class object lacks. The factory
// refuses aggregation (CLASS_E_NOAGGREGATION).
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) noexcept;

// S_OK while no instance of function lives and no lock is held on the class
// object; S_FALSE otherwise.
HRESULT CanUnloadNow() noexcept;

// The number of live instances of function (all threads).
long LiveObjects() noexcept;

// Registers the module that contains this code: the class as an in-process
// server with the apartment threading model, the programmatic identifier
// and the type library. On Windows in the system registry; elsewhere in the
// registration store (see vexlo/registration/store.h). Errors: the failing
// step's status (SELFREG_E_CLASS when the store cannot be written,
// SELFREG_E_TYPELIB for the type library).
HRESULT RegisterServer() noexcept;
// Removes exactly what RegisterServer records; on Windows, while the class is
// still registered for the other width with a module file that exists, the
// keys both widths share (the programmatic identifier, the type library and
// its interface) stay and only this width's class and library file go.
// Errors: as RegisterServer.
HRESULT UnregisterServer() noexcept;

}  // namespace vexlo::component

// Creating the class by its programmatic identifier, as a page script's
// CreateObject does, and registering a module file: the caller's side of
// activation, for tools and tests. The module itself does not carry it.
//
// On Windows the registration store is the system registry (CLSIDFromProgID,
// CoCreateInstance; the caller has initialized COM). Elsewhere it is one
// small text file of our own: the path in the environment variable
// VEXLO_REGISTRY, else $XDG_CONFIG_HOME/vexlo/registry, else
// ~/.config/vexlo/registry. It records what the registry would: the class
// identifier with its module path and threading model, the programmatic
// identifier leading to the class identifier, and the type library. Creation
// loads the module (dlopen) and asks its DllGetClassObject for the factory.
#pragma once

#include <filesystem>
#include <string_view>

#include "vexlo/platform/com.h"

namespace vexlo::activation {

// The statuses of a module that cannot be loaded and of one without the
// class factory entry point (CO_E_DLLNOTFOUND and CO_E_ERRORINDLL).
inline constexpr HRESULT kDllNotFound = static_cast<HRESULT>(0x800401F8u);
inline constexpr HRESULT kErrorInDll = static_cast<HRESULT>(0x800401F9u);

// The registration store in use: on POSIX the file described above, on
// Windows empty (the system registry). Errors: none; an empty path when no
// home folder can be found.
std::filesystem::path DefaultStore();

// Creates an object by programmatic identifier and hands out its IDispatch.
// store empty: DefaultStore(). Errors: E_POINTER for a null out;
// CO_E_CLASSSTRING for a programmatic identifier that is not registered;
// REGDB_E_CLASSNOTREG for a class without a module; kDllNotFound when the
// module cannot be loaded, kErrorInDll when it lacks DllGetClassObject; the factory's status.
HRESULT CreateByProgId(std::u16string_view progId, IDispatch** out) noexcept;
HRESULT CreateByProgId(std::u16string_view progId, const std::filesystem::path& store, IDispatch** out) noexcept;

// Registers the given module file as the server of vexlo.function, as its
// DllRegisterServer would for itself (on POSIX into store, DefaultStore()
// when empty, without loading the module; on Windows by loading the module
// and calling its DllRegisterServer, store ignored). Errors: E_INVALIDARG
// for an empty module path; SELFREG_E_CLASS when the store cannot be
// written; on Windows the module's status or the load failure's.
HRESULT RegisterModuleFile(const std::filesystem::path& module, const std::filesystem::path& store = {}) noexcept;
// Removes what RegisterModuleFile records (the store's other entries stay).
// Errors: as RegisterModuleFile.
HRESULT UnregisterModuleFile(const std::filesystem::path& module, const std::filesystem::path& store = {}) noexcept;

}  // namespace vexlo::activation

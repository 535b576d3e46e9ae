// What registering the class records, shared by the system registry writer
// (Windows, in the component) and the registration store (elsewhere, in
// this library).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexlo::registration {

struct RegistryValue {
  std::u16string key;         // below the classes root, e.g. CLSID\{...}\InprocServer32
  std::u16string_view name;   // empty: the key's default value
  std::u16string data;        // unused when isModulePath
  bool isModulePath = false;  // the data is the module's own file
};

// The class identifier as an in-process server of the module with the
// apartment threading model, its programmatic identifier, type library and
// version; and the programmatic identifier leading to the class identifier.
// Throws std::bad_alloc.
std::vector<RegistryValue> ClassRegistration();
// The keys that hold those values, each removed with everything below it.
// Throws std::bad_alloc.
std::vector<std::u16string> ClassKeys();

}  // namespace vexlo::registration

// The class's registration in the registration store: the class, its
// programmatic identifier and what registering the type library records on
// Windows.
#include <string>

#include "vexlo/component/guids.h"
#include "vexlo/registration/registration.h"
#include "vexlo/registration/store.h"
#include "vexlo/values/utf8.h"

namespace vexlo::registration {

namespace {

using component::kIidFunctionText;
using component::kLibidText;

std::string TypeLibKey() { return "TypeLib\\" + ToUtf8(kLibidText) + "\\1.0"; }
std::string InterfaceKey() { return "Interface\\" + ToUtf8(kIidFunctionText); }

}  // namespace

void RegisterInStore(const std::filesystem::path& module, const std::filesystem::path& file) {
  StoreLock lock(file);
  RegistrationStore store(file);
  store.Load(SELFREG_E_CLASS);
  for (const RegistryValue& v : ClassRegistration())
    store.Set(ToUtf8(v.key), ToUtf8(v.name), v.isModulePath ? module.string() : ToUtf8(v.data));
  // What registering the type library records on Windows; the library
  // itself is the module's.
  const std::string lib = TypeLibKey(), iface = InterfaceKey(), libid = ToUtf8(kLibidText);
  store.Set(lib, {}, "vexlo");
  store.Set(lib + "\\0\\posix", {}, module.string());
  store.Set(lib + "\\FLAGS", {}, "0");
  store.Set(lib + "\\HELPDIR", {}, module.has_parent_path() ? module.parent_path().string() : ".");
  store.Set(iface, {}, "_function");
  store.Set(iface + "\\TypeLib", {}, libid);
  store.Set(iface + "\\TypeLib", "Version", "1.0");
  if (store.Changed()) store.Save();
}

void UnregisterFromStore(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return;
  StoreLock lock(file);
  RegistrationStore store(file);
  store.Load(SELFREG_E_CLASS);
  for (const std::u16string& key : ClassKeys()) store.DeleteTree(ToUtf8(key));
  store.DeleteTree(TypeLibKey());
  store.DeleteTree(InterfaceKey());
  if (store.Changed()) store.Save();
}

}  // namespace vexlo::registration

#include "vexlo/cli/source.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>

#include "vexlo/activation/activate.h"
#include "vexlo/cli/system.h"
#include "vexlo/values/error.h"

namespace vexlo::cli {

namespace {

// SELFREG_E_CLASS: the status of a registration store that cannot be written.
constexpr HRESULT kStoreNotWritten = static_cast<HRESULT>(0x80040201u);

std::string PathText(const std::filesystem::path& path) {
  // Copying the bytes of u8string keeps messages in UTF-8 on each platform, where path.string()
  // may use the system's narrow encoding.
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A new folder of our own below base, readable by us alone. Errors: an
// empty path.
std::filesystem::path MakePrivateFolder(std::filesystem::path base) {
  std::error_code ec;
  // A base given by the caller is used as it is. Otherwise XDG_RUNTIME_DIR is taken if it is an
  // absolute path to an existing folder, and the temporary folder if not.
  if (base.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && std::filesystem::is_directory(runtime, ec)) {
      base = runtime;
    } else {
      base = std::filesystem::temp_directory_path(ec);
      if (ec) return {};
    }
  }
  std::random_device device;
  // Two draws from the device fill the upper and lower halves of the 64-bit seed.
  std::mt19937_64 pick((static_cast<std::uint64_t>(device()) << 32) ^ device());
  // A taken name and a failed creation both lead to another try with a new name; after 16 the
  // empty path reports failure.
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "vexlo-%016llx", static_cast<unsigned long long>(pick()));
    std::filesystem::path folder = base / name;
    // create_directory is false for a folder that exists: never reuse one.
    if (std::filesystem::create_directory(folder, ec) && !ec) {
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
      return folder;
    }
  }
  return {};
}

}  // namespace

std::string StoreName(const std::filesystem::path& store) {
  return store.empty() ? std::string("the system registry") : PathText(store);
}

std::filesystem::path FindModule(const Setup& setup) {
  std::error_code ec;
  // The order of setup.modules is the order of preference. With ec, a file that cannot be examined
  // counts as absent instead of throwing.
  for (const std::filesystem::path& module : setup.modules)
    if (!module.empty() && std::filesystem::is_regular_file(module, ec)) return module;
  return {};
}

ObjectSource::ObjectSource(const Setup& setup) {
  store_ = setup.store.empty() ? activation::DefaultStore() : setup.store;
  // Creating an object is itself the test of the store; first_ keeps the result for the first
  // Create.
  HRESULT hr = activation::CreateByProgId(kProgId, store_, first_.Put());
  if (SUCCEEDED(hr)) {
    origin_ = "vexlo.function as registered in " + StoreName(store_);
    return;
  }
  // Without a store file of our own (Windows: the system registry) there is
  // nothing private to register in.
  if (hr != CO_E_CLASSSTRING || store_.empty()) {
    // Only an unknown identifier goes on to private registration. Any other failure is reported,
    // so a broken registration is not hidden behind a different module.
    SetFailure(hr, store_);
    return;
  }

  std::filesystem::path module = FindModule(setup);
  if (module.empty()) {
    failure_ = "vexlo.function is not registered in " + StoreName(store_) + ", and no module file was found";
    if (!setup.modules.empty()) failure_ += " (looked for " + PathText(setup.modules.front()) + " and others)";
    return;
  }
  privateFolder_ = MakePrivateFolder(setup.scratch);
  if (privateFolder_.empty()) {
    failure_ = "vexlo.function is not registered, and no private registration store can be made";
    return;
  }
  std::filesystem::path privateStore = privateFolder_ / "registry";
  hr = activation::RegisterModuleFile(module, privateStore);
  // hr keeps the error of whichever step failed, and nothing is created after a failed
  // registration.
  if (SUCCEEDED(hr)) hr = activation::CreateByProgId(kProgId, privateStore, first_.Put());
  if (FAILED(hr)) {
    SetFailure(hr, privateStore);
    return;
  }
  // Later objects must come from the private store too, because the original one does not know the
  // identifier.
  store_ = privateStore;
  origin_ = "vexlo.function from " + PathText(module) + ", registered in the private store " + PathText(privateStore);
}

ObjectSource::~ObjectSource() {
  // Members are destroyed only after this body, so without the reset the folder would be removed
  // while the first object was still held.
  first_.Reset();
  if (!privateFolder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(privateFolder_, ec);
  }
}

Result<platform::ComPtr<IDispatch>> ObjectSource::Create() {
  // A failure is lasting: once failure_ is set, each later call returns the same line without
  // another attempt.
  if (!Ok()) return Fail(failure_);
  if (first_) return std::move(first_);
  platform::ComPtr<IDispatch> object;
  if (HRESULT hr = activation::CreateByProgId(kProgId, store_, object.Put()); FAILED(hr)) {
    SetFailure(hr, store_);
    return Fail(failure_);
  }
  return object;
}

void ObjectSource::SetFailure(HRESULT hr, const std::filesystem::path& store) {
  const std::string where = " (" + StoreName(store) + ")";
  if (hr == CO_E_CLASSSTRING) {
    RegistrationFault fault = RegistrationAdvice(hr, store);
    failure_ = (fault.what.empty() ? "vexlo.function is not registered" : fault.what) + where + fault.fix;
  } else if (hr == REGDB_E_CLASSNOTREG || hr == REGDB_E_KEYMISSING) {
    RegistrationFault fault = RegistrationAdvice(hr, store);
    failure_ = (fault.what.empty() ? "the class of vexlo.function is registered without a module file" : fault.what) +
               where + fault.fix;
  } else if (hr == kStoreNotWritten) {
    failure_ = "the registration store cannot be written" + where;
  } else {
    if (hr == activation::kDllNotFound) {
      failure_ = "the module registered for vexlo.function cannot be loaded" + where;
    } else if (hr == activation::kErrorInDll) {
      failure_ = "the module registered for vexlo.function has no DllGetClassObject" + where;
    } else {
      failure_ = "vexlo.function cannot be created: status " + HexCode(hr) + where;
    }
    // The registered module named, with the loader's own reason (a moved or
    // unreadable file shows here as 8007007E or 80070005).
    if (std::filesystem::path module = RegisteredModule(store); !module.empty()) {
      Result<void> checked = CheckModule(module);
      failure_ += ": " + PathText(module) + (checked.ok() ? std::string() : ": " + checked.error());
    }
  }
}

}  // namespace vexlo::cli

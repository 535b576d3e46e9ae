// The registration store of the POSIX build: one small text file standing in
// for the system registry's classes root, one value per line:
//
//   key <TAB> value name ("@" for the key's default value) <TAB> data
//
// Keys and names are compared without regard to ASCII letter case, as the
// registry does. Lines that are not values (the header, comments) are kept
// as they are, and so is every value that is not ours. The file is replaced
// as a whole (a temporary file renamed over it), under an exclusive lock on
// its folder, so readers never see half a file and two registrations at once
// do not lose each other's values.
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "registration.h"
#include "system.h"
#include "translate.h"
#include "vexlo/component/activate.h"
#include "vexlo/component/guids.h"
#include "vexlo/component/module.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/error.h"
#include "vexlo/values/utf8.h"

namespace vexlo::component {

namespace {

constexpr HRESULT kCannotReadStore = static_cast<HRESULT>(0x80040150u);  // REGDB_E_READREGDB
constexpr std::string_view kHeader =
    "# vexlo registration store: key<TAB>value name (@ for the default value)<TAB>data\n";
constexpr std::string_view kDefaultName = "@";

char FoldAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// Whether key is root or lies below it.
bool InTree(std::string_view key, std::string_view root) noexcept {
  if (key.size() < root.size() || !SameIgnoringCase(key.substr(0, root.size()), root)) return false;
  return key.size() == root.size() || key[root.size()] == '\\';
}

[[noreturn]] void CannotWrite(std::u16string_view what) {
  throw Error::OfStatus(SELFREG_E_CLASS, std::u16string(what));
}

class Store {
 public:
  explicit Store(std::filesystem::path file) : file_(std::move(file)) {}

  // Reads the file; a missing file is an empty store. Errors: Error with
  // failure when the file exists but cannot be read.
  void Load(HRESULT failure) {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    std::ifstream in(file_, std::ios::binary);
    if (!in) throw Error::OfStatus(failure, u"the registration store cannot be read");
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw Error::OfStatus(failure, u"the registration store cannot be read");
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      lines_.push_back(Parse(text.substr(at, end - at)));
      at = end + 1;
    }
  }

  std::optional<std::string> Get(std::string_view key, std::string_view name) const {
    if (name.empty()) name = kDefaultName;
    for (const Line& line : lines_)
      if (line.isValue && SameIgnoringCase(line.key, key) && SameIgnoringCase(line.name, name)) return line.data;
    return std::nullopt;
  }

  // Sets a value in place, or adds it at the end. Errors: E_INVALIDARG for a
  // tab or line break in any part.
  void Set(std::string key, std::string name, std::string data) {
    if (name.empty()) name = kDefaultName;
    for (const std::string* part : {&key, &name, &data})
      if (part->find_first_of("\t\r\n") != std::string::npos)
        throw Error::OfStatus(E_INVALIDARG, u"a registration value must not contain tabs or line breaks");
    for (Line& line : lines_) {
      if (line.isValue && SameIgnoringCase(line.key, key) && SameIgnoringCase(line.name, name)) {
        if (line.data != data) {
          line.data = std::move(data);
          changed_ = true;
        }
        return;
      }
    }
    lines_.push_back(Line{{}, std::move(key), std::move(name), std::move(data), true});
    changed_ = true;
  }

  // Removes every value of key and of the keys below it.
  void DeleteTree(std::string_view root) {
    std::erase_if(lines_, [&](const Line& line) {
      bool hit = line.isValue && InTree(line.key, root);
      changed_ = changed_ || hit;
      return hit;
    });
  }

  bool Changed() const noexcept { return changed_; }

  // Replaces the file by a temporary one written in full. Errors:
  // SELFREG_E_CLASS when it cannot be written.
  void Save() const {
    std::string text;
    if (lines_.empty() || lines_.front().isValue) text += kHeader;
    for (const Line& line : lines_) {
      if (line.isValue) {
        text.append(line.key).append(1, '\t').append(line.name).append(1, '\t').append(line.data);
      } else {
        text += line.text;
      }
      text += '\n';
    }
    std::string temp = file_.string() + ".tmp" + std::to_string(getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) CannotWrite(u"the registration store cannot be written");
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
      ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), file_.c_str()) != 0) {
      ::unlink(temp.c_str());
      CannotWrite(u"the registration store cannot be written");
    }
  }

 private:
  struct Line {
    std::string text;  // a line that is not a value, as it was
    std::string key, name, data;
    bool isValue = false;
  };

  static Line Parse(std::string text) {
    std::size_t first = text.find('\t');
    std::size_t second = first == std::string::npos ? first : text.find('\t', first + 1);
    if (text.empty() || text[0] == '#' || second == std::string::npos ||
        text.find('\t', second + 1) != std::string::npos)
      return Line{std::move(text)};
    return Line{{}, text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1), true};
  }

  std::filesystem::path file_;
  std::vector<Line> lines_;
  bool changed_ = false;
};

// An exclusive lock on the store's folder for one read-modify-write.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) CannotWrite(u"the registration store's folder cannot be opened");
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        CannotWrite(u"the registration store cannot be locked");
      }
    }
  }
  ~FolderLock() { ::close(fd_); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

std::filesystem::path FolderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

std::filesystem::path StoreOrDefault(const std::filesystem::path& store) {
  std::filesystem::path path = store.empty() ? DefaultStore() : store;
  if (path.empty()) CannotWrite(u"no registration store: set VEXLO_REGISTRY or HOME");
  return path;
}

std::string TypeLibKey() { return "TypeLib\\" + ToUtf8(kLibidText) + "\\1.0"; }
std::string InterfaceKey() { return "Interface\\" + ToUtf8(kIidFunctionText); }

void RegisterInto(const std::filesystem::path& module, const std::filesystem::path& file) {
  FolderLock lock(FolderOf(file));
  Store store(file);
  store.Load(SELFREG_E_CLASS);
  for (const RegistryValue& v : ClassRegistration())
    store.Set(ToUtf8(v.key), ToUtf8(v.name), v.isModulePath ? module.string() : ToUtf8(v.data));
  // What registering the type library records on Windows; the library
  // itself is the module's.
  const std::string lib = TypeLibKey(), iface = InterfaceKey(), libid = ToUtf8(kLibidText);
  store.Set(lib, {}, "vexlo");
  store.Set(lib + "\\0\\posix", {}, module.string());
  store.Set(lib + "\\FLAGS", {}, "0");
  store.Set(lib + "\\HELPDIR", {}, FolderOf(module).string());
  store.Set(iface, {}, "_function");
  store.Set(iface + "\\TypeLib", {}, libid);
  store.Set(iface + "\\TypeLib", "Version", "1.0");
  if (store.Changed()) store.Save();
}

void UnregisterFrom(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return;
  FolderLock lock(FolderOf(file));
  Store store(file);
  store.Load(SELFREG_E_CLASS);
  for (const std::u16string& key : ClassKeys()) store.DeleteTree(ToUtf8(key));
  store.DeleteTree(TypeLibKey());
  store.DeleteTree(InterfaceKey());
  if (store.Changed()) store.Save();
}

std::filesystem::path Absolute(const std::filesystem::path& module) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::canonical(module, ec);
  return ec ? std::filesystem::absolute(module) : path;
}

}  // namespace

std::filesystem::path DefaultStore() {
  if (const char* env = std::getenv("VEXLO_REGISTRY"); env != nullptr && env[0] != '\0') return env;
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    config = std::filesystem::path(home) / ".config";
  } else if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
    config = std::filesystem::path(user->pw_dir) / ".config";
  } else {
    return {};
  }
  return config / "vexlo" / "registry";
}

HRESULT RegisterServer() noexcept try {
  RegisterInto(ModulePath(), StoreOrDefault({}));
  return S_OK;
} catch (...) {
  return FailWith(IID_NULL, nullptr);
}

HRESULT UnregisterServer() noexcept try {
  UnregisterFrom(StoreOrDefault({}));
  return S_OK;
} catch (...) {
  return FailWith(IID_NULL, nullptr);
}

HRESULT RegisterModuleFile(const std::filesystem::path& module, const std::filesystem::path& store) noexcept try {
  if (module.empty()) return E_INVALIDARG;
  RegisterInto(Absolute(module), StoreOrDefault(store));
  return S_OK;
} catch (...) {
  return FailWith(IID_NULL, nullptr);
}

HRESULT UnregisterModuleFile(const std::filesystem::path& module, const std::filesystem::path& store) noexcept try {
  if (module.empty()) return E_INVALIDARG;
  UnregisterFrom(StoreOrDefault(store));
  return S_OK;
} catch (...) {
  return FailWith(IID_NULL, nullptr);
}

HRESULT CreateByProgId(std::u16string_view progId, IDispatch** out) noexcept { return CreateByProgId(progId, {}, out); }

HRESULT CreateByProgId(std::u16string_view progId, const std::filesystem::path& store, IDispatch** out) noexcept try {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::filesystem::path file = store.empty() ? DefaultStore() : store;
  if (file.empty()) return CO_E_CLASSSTRING;
  Store registry(file);
  registry.Load(kCannotReadStore);
  std::optional<std::string> clsidText = registry.Get(ToUtf8(progId) + "\\CLSID", {});
  if (!clsidText) return CO_E_CLASSSTRING;
  std::u16string wide(clsidText->begin(), clsidText->end());
  ParsedGuid clsid = ParseGuid(wide);
  if (!clsid.ok) return CO_E_CLASSSTRING;
  std::optional<std::string> module = registry.Get("CLSID\\" + *clsidText + "\\InprocServer32", {});
  if (!module || module->empty()) return REGDB_E_CLASSNOTREG;

  // Like an in-process server under COM, the module stays loaded for the
  // rest of the process.
  void* library = ::dlopen(module->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return kDllNotFound;
  using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObjectFn>(::dlsym(library, "DllGetClassObject"));
  if (get == nullptr) {
    ::dlclose(library);
    return kErrorInDll;
  }
  platform::ComPtr<IClassFactory> factory;
  if (HRESULT hr = get(clsid.guid, IID_IClassFactory, factory.PutVoid()); FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(out));
} catch (...) {
  return FailWith(IID_NULL, nullptr);
}

}  // namespace vexlo::component

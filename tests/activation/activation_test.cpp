// The registration store of the POSIX build: what registering records, that
// unregistering removes exactly that, and creation by programmatic
// identifier through the built module, as a caller activates it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "script.h"
#include "temp_folder.h"
#include "vexlo/activation/activate.h"

namespace vexlo::test {

using namespace vexlo::component;
namespace {

namespace fs = std::filesystem;
using namespace activation;

// The tests drive registering, unregistering and creation against a store file in a temporary
// folder, then compare the whole file text or the returned HRESULT. Recorded builds the lines the
// module must add, and kHeader is the line that stands first in a store holding nothing else.
// Because whole texts are compared, a changed identifier, order or separator in the module fails
// several tests at once. The tests that depend on the default store steer it through environment
// variables, which ScopedEnv puts back because the whole process shares them.
const std::string kClsid = "{13B8D035-CD52-4478-8745-37388EFEB9E3}";
const std::string kLibid = "{1FEB0798-40C6-4566-8C36-61133DC33E57}";
const std::string kIid = "{5A7D77C0-775D-4132-86F9-B2400C489A88}";

// A file that is missing or can't be opened reads as an empty string, not as an error. Binary mode
// keeps every byte for the exact comparisons.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Folders are made first because ofstream creates none. Earlier content is replaced, and the
// temporary stream closes at the end of the statement, so the next call sees the full text.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Sets an environment variable for the length of a scope.
class ScopedEnv {
 public:
  // Keeps the name pointer without copying, so the name must outlive the object; a null value
  // unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change, since setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // An unset variable is unset again, which the optional tells apart from one that was set but
  // empty.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class Store : public ::testing::Test {
 protected:
  // The canonical path is absolute with links resolved, and it is what the store is expected to
  // hold even when registration was given another spelling. It throws if the module doesn't exist.
  std::string Module() const { return fs::canonical(VEXLO_MODULE_PATH).string(); }
  // Everything registering the module records, in order.
  std::string Recorded() const {
    const std::string m = Module(), folder = fs::path(m).parent_path().string();
    const std::string cls = "CLSID\\" + kClsid, lib = "TypeLib\\" + kLibid + "\\1.0", iface = "Interface\\" + kIid;
    // One line per value, in the order registering writes them: key, tab, value name, tab, data.
    // The first is the class key, "@" and "function".
    return cls + "\t@\tfunction\n" + cls + "\\InprocServer32\t@\t" + m + "\n" + cls +
           "\\InprocServer32\tThreadingModel\tApartment\n" + cls + "\\ProgID\t@\tvexlo.function\n" + cls +
           "\\TypeLib\t@\t" + kLibid + "\n" + cls + "\\Version\t@\t1.0\n" + "vexlo.function\t@\tfunction\n" +
           "vexlo.function\\CLSID\t@\t" + kClsid + "\n" + lib + "\t@\tvexlo\n" + lib + "\\0\\posix\t@\t" + m + "\n" +
           lib + "\\FLAGS\t@\t0\n" + lib + "\\HELPDIR\t@\t" + folder + "\n" + iface + "\t@\t_function\n" + iface +
           "\\TypeLib\t@\t" + kLibid + "\n" + iface + "\\TypeLib\tVersion\t1.0\n";
  }

  TempFolder dir_{"vexlo-registry"};
  // Initialized from dir_, so it must stay declared after it. Nothing here creates "cfg", so
  // registering has to.
  const fs::path store_ = dir_ / "cfg" / "registry";
};

constexpr std::string_view kHeader =
    "# vexlo registration store: key<TAB>value name (@ for the default value)<TAB>data\n";

TEST_F(Store, RegisterRecordsTheClassProgIdAndTypeLibrary) {
  ASSERT_EQ(RegisterModuleFile(VEXLO_MODULE_PATH, store_), S_OK);
  EXPECT_EQ(Read(store_), std::string(kHeader) + Recorded());
  // Registering again changes nothing.
  ASSERT_EQ(RegisterModuleFile(VEXLO_MODULE_PATH, store_), S_OK);
  EXPECT_EQ(Read(store_), std::string(kHeader) + Recorded());
  // No temporary file is left beside the store.
  EXPECT_EQ(std::distance(fs::directory_iterator(store_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(Store, UnregisterRemovesExactlyOurEntries) {
  // Near misses that must survive: another class, a ProgID that merely starts with ours, our
  // library under version 2.0, and lines that hold no value. Matching by bare prefix would delete
  // some of them.
  const std::string others =
      "# my own notes\n"
      "CLSID\\{00000000-0000-0000-0000-000000000001}\t@\tsomething else\n"
      "CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32\t@\t/opt/other.so\n"
      "vexlo.functions\\CLSID\t@\t{00000000-0000-0000-0000-000000000001}\n"
      "TypeLib\\" +
      kLibid +
      "\\2.0\t@\ta later version\n"
      "a line that is no value\n";
  Write(store_, others);
  ASSERT_EQ(RegisterModuleFile(VEXLO_MODULE_PATH, store_), S_OK);
  // New entries go after the existing lines, and a store that already has other content gets no
  // header.
  EXPECT_EQ(Read(store_), others + Recorded());
  ASSERT_EQ(UnregisterModuleFile(VEXLO_MODULE_PATH, store_), S_OK);
  EXPECT_EQ(Read(store_), others);
  // Unregistering what is not there succeeds and leaves the file alone.
  ASSERT_EQ(UnregisterModuleFile(VEXLO_MODULE_PATH, store_), S_OK);
  EXPECT_EQ(Read(store_), others);
}

TEST_F(Store, KeysAreMatchedWithoutRegardToCase) {
  Write(store_, "clsid\\" + kClsid + "\\inprocserver32\t@\t/old/path.so\nVEXLO.FUNCTION\\clsid\t@\t" + kClsid + "\n");
  ASSERT_EQ(RegisterModuleFile(VEXLO_MODULE_PATH, store_), S_OK);
  std::string text = Read(store_);
  // A case-sensitive match would keep the old path beside the new one.
  EXPECT_EQ(text.find("/old/path.so"), std::string::npos) << text;
  ASSERT_EQ(UnregisterModuleFile(VEXLO_MODULE_PATH, store_), S_OK);
  // Both original lines counted as the module's own, so only the header is left.
  EXPECT_EQ(Read(store_), kHeader);
}

TEST_F(Store, CreateByProgIdLoadsTheRegisteredModule) {
  ASSERT_EQ(RegisterModuleFile(VEXLO_MODULE_PATH, store_), S_OK);
  for (std::u16string_view progId : {u"vexlo.function", u"VEXLO.Function"}) {
    ComPtr<IDispatch> o;
    ASSERT_EQ(CreateByProgId(progId, store_, o.Put()), S_OK) << Narrow(progId);
    Variant digits = Variant::Text(u"42");
    Outcome out = Call(o.Get(), u"ChkNum", {digits.Raw()});
    EXPECT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.result.Raw().boolVal, VARIANT_TRUE);
  }
  // The object comes from the shared library, not from this program.
  void* self = dlopen(VEXLO_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD loads nothing; it yields a handle only if the module is already in the process.
  EXPECT_NE(self, nullptr) << "the module was loaded";
  // The successful dlopen added a reference, which this gives back.
  if (self != nullptr) dlclose(self);
}

TEST_F(Store, CreateByProgIdFailures) {
  const std::string cls = "CLSID\\" + kClsid;
  // The rows fail at successively later steps: finding the class identifier, finding its module,
  // loading it, finding the factory entry, and asking the factory for the class. libm.so.6 loads
  // but has no such entry.
  struct Row {
    const char* what;
    std::string store;  // written as the store's text; "-" for no file
    std::u16string_view progId;
    HRESULT expected;
  } rows[] = {
      {"no store", "-", u"vexlo.function", CO_E_CLASSSTRING},
      {"unknown name", "other\\CLSID\t@\t" + kClsid + "\n", u"vexlo.function", CO_E_CLASSSTRING},
      {"not an identifier", "vexlo.function\\CLSID\t@\t{1234}\n", u"vexlo.function", CO_E_CLASSSTRING},
      {"no module", "vexlo.function\\CLSID\t@\t" + kClsid + "\n", u"vexlo.function", REGDB_E_CLASSNOTREG},
      {"module missing",
       "vexlo.function\\CLSID\t@\t" + kClsid + "\n" + cls + "\\InprocServer32\t@\t/nonexistent/libx.so\n",
       u"vexlo.function", kDllNotFound},
      {"no factory entry", "vexlo.function\\CLSID\t@\t" + kClsid + "\n" + cls + "\\InprocServer32\t@\tlibm.so.6\n",
       u"vexlo.function", kErrorInDll},
      {"another class",
       "vexlo.function\\CLSID\t@\t{00000000-0000-0000-0000-000000000001}\n"
       "CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32\t@\t" +
           std::string(VEXLO_MODULE_PATH) + "\n",
       u"vexlo.function", CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Row& row : rows) {
    // Clears the previous row's store, so "-" really means no file.
    fs::remove_all(dir_ / "cfg");
    if (row.store != "-") Write(store_, row.store);
    // A non-null start value, never dereferenced, proves that failure writes null to the output.
    IDispatch* out = reinterpret_cast<IDispatch*>(this);
    EXPECT_EQ(CreateByProgId(row.progId, store_, &out), row.expected) << row.what;
    EXPECT_EQ(out, nullptr) << row.what;
  }
  EXPECT_EQ(CreateByProgId(u"vexlo.function", store_, nullptr), E_POINTER);
}

TEST_F(Store, TheModulesOwnEntryPointsUseTheDefaultStore) {
  // The module runs in this process, so its entry points see the same variable.
  ScopedEnv env("VEXLO_REGISTRY", store_.c_str());
  EXPECT_EQ(DefaultStore(), store_);
  void* library = dlopen(VEXLO_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
  auto unreg = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllUnregisterServer"));
  ASSERT_EQ(reg(), S_OK);
  EXPECT_EQ(Read(store_), std::string(kHeader) + Recorded()) << "the module records its own path";
  ComPtr<IDispatch> o;
  // The overload without a store path looks in the default store.
  EXPECT_EQ(CreateByProgId(u"vexlo.function", o.Put()), S_OK);
  ASSERT_EQ(unreg(), S_OK);
  EXPECT_EQ(Read(store_), kHeader);
  EXPECT_EQ(CreateByProgId(u"vexlo.function", o.Put()), CO_E_CLASSSTRING);
}

TEST_F(Store, DefaultStoreFollowsTheEnvironment) {
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv reg("VEXLO_REGISTRY", "/etc/vexlo.reg");
    // This variable names the file itself; the folder variables below get "vexlo/registry"
    // appended.
    EXPECT_EQ(DefaultStore(), fs::path("/etc/vexlo.reg"));
  }
  ScopedEnv reg("VEXLO_REGISTRY", "");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(DefaultStore(), fs::path("/cfg/vexlo/registry"));
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative");  // not absolute: ignored
    EXPECT_EQ(DefaultStore(), fs::path("/home/someone/.config/vexlo/registry"));
  }
  // Unset explicitly, so a value from the machine running the test can't decide the result.
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(DefaultStore(), fs::path("/home/someone/.config/vexlo/registry"));
}

TEST_F(Store, AStoreThatCannotBeWrittenFailsTheRegistration) {
  Write(dir_ / "file", "x");
  // The parent is a regular file, so no store can be created beneath it.
  EXPECT_EQ(RegisterModuleFile(VEXLO_MODULE_PATH, dir_ / "file" / "registry"), SELFREG_E_CLASS);
  EXPECT_EQ(RegisterModuleFile({}, store_), E_INVALIDARG);
  Write(store_, "key\twith\ttab\n");
  // A value with a line break cannot be recorded.
  EXPECT_EQ(RegisterModuleFile(dir_ / "bad\nname.so", store_), E_INVALIDARG);
  // The refused registration left the existing store untouched.
  EXPECT_EQ(Read(store_), "key\twith\ttab\n");
}

}  // namespace
}  // namespace vexlo::test

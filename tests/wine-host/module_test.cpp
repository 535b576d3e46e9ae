// The module as Windows sees it: what DllRegisterServer wrote, the four entry
// points, and (suite AfterUnregister, run once regsvr32 /u has been called)
// that nothing of the registration is left.
#include <gtest/gtest.h>

#include "wine_host.h"

namespace vexlo::winehost {
namespace {

using platform::AsOle;
using platform::ComPtr;

// Gives empty text when the variable is unset, empty or too long for the buffer. A value that does
// not fit makes GetEnvironmentVariableW return the size it needs, so a count of 1024 or more means
// the buffer holds no usable text.
std::u16string Env(std::u16string_view name) {
  std::u16string n(name);
  char16_t buffer[1024];
  DWORD got = GetEnvironmentVariableW(AsOle(n.c_str()), AsOle(buffer), 1024);
  return got == 0 || got >= 1024 ? std::u16string() : std::u16string(buffer, got);
}

// The registered module, loaded once more by path (COM's own load shares it).
class Module : public testing::Test {
 protected:
  // A failed assertion here skips the test body but not TearDown, which is why TearDown checks
  // module_ before freeing it.
  void SetUp() override {
    path_ = RegisteredModule();
    ASSERT_FALSE(path_.empty()) << "no InprocServer32 for the class";
    module_ = LoadLibraryW(AsOle(path_.c_str()));
    ASSERT_NE(module_, nullptr) << Narrow(path_);
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  template <class F>
  F* Entry(const char* name) {
    // F is a function type, so the result is a pointer to it, null when the export is absent. The
    // pointer is valid only while module_ stays loaded. Going through void* avoids compiler
    // warnings about casting between unlike function types.
    return reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

  std::u16string path_;
  HMODULE module_ = nullptr;
};

TEST_F(Module, RegistrationNamesThisModuleApartmentThreaded) {
  const std::u16string expected = Env(u"VEXLO_DLL");
  if (!expected.empty()) {
    EXPECT_TRUE(SamePath(path_, expected)) << Narrow(path_) << " vs " << Narrow(expected);
  }
  std::u16string value;
  ASSERT_TRUE(ReadClassesValue(std::u16string(kClsidKey) + u"\\InprocServer32", u"ThreadingModel", &value));
  EXPECT_EQ(value, u"Apartment");
  ASSERT_TRUE(ReadClassesValue(u"vexlo.function\\CLSID", {}, &value));
  EXPECT_EQ(value, u"{13B8D035-CD52-4478-8745-37388EFEB9E3}");
  ASSERT_TRUE(ReadClassesValue(std::u16string(kInterfaceKey) + u"\\TypeLib", {}, &value));
  EXPECT_EQ(value, u"{1FEB0798-40C6-4566-8C36-61133DC33E57}");
  // A dual interface goes through the type-library marshaler.
  ASSERT_TRUE(ReadClassesValue(std::u16string(kInterfaceKey) + u"\\ProxyStubClsid32", {}, &value));
  EXPECT_EQ(value, u"{00020424-0000-0000-C000-000000000046}");

  // Resolves version 1.0, neutral locale, from the library's identifier alone; the answer must be
  // the same file that the class registration names.
  platform::Bstr registered;
  ASSERT_EQ(QueryPathOfRegTypeLib(kLibid, 1, 0, 0, registered.Put()), S_OK);
  EXPECT_TRUE(SamePath(registered.View(), path_)) << Narrow(registered.View());
}

TEST_F(Module, ExportsTheFourEntryPoints) {
  for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"}) {
    EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
  }
}

TEST_F(Module, ClassObjectOnlyForTheClassAndUnloadOnlyWhenIdle) {
  auto* getClassObject = Entry<HRESULT __stdcall(REFCLSID, REFIID, void**)>("DllGetClassObject");
  auto* canUnload = Entry<HRESULT __stdcall()>("DllCanUnloadNow");
  ASSERT_NE(getClassObject, nullptr);
  ASSERT_NE(canUnload, nullptr);

  ComPtr<IClassFactory> factory;
  // Any GUID other than the class's own would do here; an interface identifier is simply one at
  // hand.
  EXPECT_EQ(getClassObject(IID_IDispatch, IID_IClassFactory, factory.PutVoid()), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_FALSE(factory);
  ASSERT_EQ(getClassObject(kClsid, IID_IClassFactory, factory.PutVoid()), S_OK);
  ASSERT_TRUE(factory);

  // The factory pointer is still held here, so holding the class object does not by itself keep
  // the module in use. Each later state is undone before the next begins, which leaves every
  // S_FALSE with a single cause.
  EXPECT_EQ(canUnload(), S_OK) << "no instance and no lock";
  ComPtr<IDispatch> obj;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, obj.PutVoid()), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE) << "an instance exists";
  obj.Reset();
  EXPECT_EQ(canUnload(), S_OK);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE) << "the class object is locked";
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(canUnload(), S_OK);

  ComPtr<IUnknown> aggregated;
  // The outer object only has to be non-null, so the factory itself serves. IID_IUnknown is what
  // COM demands of an aggregating caller, so the refusal can't be blamed on the interface asked
  // for.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory.Get()), IID_IUnknown, aggregated.PutVoid()),
            CLASS_E_NOAGGREGATION);
}

// Run by tests/wine/run after regsvr32 /u.
TEST(AfterUnregister, NothingOfTheRegistrationIsLeft) {
  // A plain TEST, since the Module fixture's SetUp would fail once no registered path is left.
  EXPECT_FALSE(ClassesKeyExists(u"vexlo.function"));
  EXPECT_FALSE(ClassesKeyExists(kClsidKey));
  EXPECT_FALSE(ClassesKeyExists(kInterfaceKey));
  EXPECT_FALSE(ClassesKeyExists(kTypeLibKey));

  CLSID clsid{};
  EXPECT_TRUE(FAILED(CLSIDFromProgID(AsOle(u"vexlo.function"), &clsid)));
  ComPtr<IDispatch> obj;
  EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, obj.PutVoid()), REGDB_E_CLASSNOTREG);
  ComPtr<ITypeLib> lib;
  EXPECT_EQ(LoadRegTypeLib(kLibid, 1, 0, 0, lib.Put()), TYPE_E_LIBNOTREGISTERED);
}

}  // namespace
}  // namespace vexlo::winehost

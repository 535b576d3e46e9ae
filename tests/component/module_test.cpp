// The module's duties: the class object, unloading, and the four entry
// points of the built shared library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "script.h"

namespace vexlo::test {

using namespace vexlo::component;
namespace {

constexpr GUID kOtherClass = {0x13B8D035, 0xCD52, 0x4478, {0x87, 0x45, 0x37, 0x38, 0x8E, 0xFE, 0xB9, 0xE4}};

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using NoArgumentFn = HRESULT (*)();

// Runs the same checks against the in-process class object and against the
// entry point of the built module.
void CheckClassObject(GetClassObjectFn get, NoArgumentFn canUnload) {
  // Starting from its own address makes the pointer non-null, so the null check after the refused
  // call proves that the call cleared it.
  void* out = &out;
  EXPECT_EQ(get(kOtherClass, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  // The class is known here and only the interface is wrong, which must give a different status
  // from the unknown class above.
  EXPECT_EQ(get(CLSID_function, IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(get(CLSID_function, IID_IClassFactory, nullptr), E_POINTER);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(get(CLSID_function, IID_IClassFactory, factory.PutVoid()), S_OK);
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(get(CLSID_function, IID_IUnknown, unknown.PutVoid()), S_OK);
  // This also needs a clean start: an object or lock left over from an earlier test would turn the
  // answer into S_FALSE.
  EXPECT_EQ(canUnload(), S_OK) << "holding the class object is no lock";

  // The factory merely stands in as a non-null outer object. IID_IUnknown is the one interface COM
  // allows with an outer, so the refusal can only be about aggregation.
  ComPtr<IUnknown> outer;
  ASSERT_EQ(factory.As(IID_IUnknown, &outer), S_OK);
  ComPtr<IDispatch> object;
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, object.PutVoid()), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, object.PutVoid()), E_NOINTERFACE);
  EXPECT_FALSE(object);
  EXPECT_EQ(canUnload(), S_OK) << "a refused instance does not stay alive";

  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, object.PutVoid()), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  // Two live objects show that instances are counted: releasing the first must still answer
  // S_FALSE, and only releasing the second gives S_OK.
  ComPtr<IDispatch> second;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID__function, second.PutVoid()), S_OK);
  object.Reset();
  EXPECT_EQ(canUnload(), S_FALSE);
  second.Reset();
  EXPECT_EQ(canUnload(), S_OK);

  // Locks nest. The count goes 1, 2, then 1 after the first unlock, which still blocks unloading,
  // and 0 after the second.
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(canUnload(), S_OK);
  // The count must stop at zero. If it fell to -1, the next lock would only bring it back to 0 and
  // unloading would be allowed while a lock is held.
  EXPECT_EQ(factory->LockServer(0), S_OK) << "an unlock too many";
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(canUnload(), S_OK);
}

TEST(Module, ClassObjectAndUnloading) { CheckClassObject(&GetClassObject, &CanUnloadNow); }

class BuiltModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW makes an unresolved symbol fail here instead of in a later call. Opening the same
    // library again yields the same loaded copy, so its object and lock counts carry over from
    // test to test.
    library_ = dlopen(VEXLO_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  // Module stays loaded: objects may outlive a test, as under COM.
  template <class Fn>
  Fn Entry(const char* name) {
    // The cast is unchecked, so Fn has to match the exported function's real signature.
    return reinterpret_cast<Fn>(dlsym(library_, name));
  }
  void* library_ = nullptr;
};

TEST_F(BuiltModule, ExportsTheFourEntryPoints) {
  EXPECT_NE(Entry<GetClassObjectFn>("DllGetClassObject"), nullptr);
  EXPECT_NE(Entry<NoArgumentFn>("DllCanUnloadNow"), nullptr);
  EXPECT_NE(Entry<NoArgumentFn>("DllRegisterServer"), nullptr);
  EXPECT_NE(Entry<NoArgumentFn>("DllUnregisterServer"), nullptr);
  // Nothing of the component's own leaks out.
  EXPECT_EQ(dlsym(library_, "SysAllocString"), nullptr);
}

TEST_F(BuiltModule, ClassObjectAndUnloading) {
  CheckClassObject(Entry<GetClassObjectFn>("DllGetClassObject"), Entry<NoArgumentFn>("DllCanUnloadNow"));
}

TEST_F(BuiltModule, AnObjectOfTheModuleAnswersByName) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(Entry<GetClassObjectFn>("DllGetClassObject")(CLSID_function, IID_IClassFactory, factory.PutVoid()), S_OK);
  ComPtr<IDispatch> o;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, o.PutVoid()), S_OK);
  Variant text = Variant::Text(u"  abc ");
  // The six characters are trimmed to three, and the trimmed text is written back through the
  // reference.
  Outcome out = Call(o.Get(), u"chklen", {Ref(text)});
  EXPECT_EQ(out.hr, S_OK);
  EXPECT_EQ(out.result.Raw().iVal, 3);
  EXPECT_EQ(TextOf(text), u"abc");
  Variant null = Variant::Null();
  out = Call(o.Get(), u"ChkLen", {null.Raw()});
  // The low word 0x5E is 94, the script error number for the description checked below.
  EXPECT_EQ(out.scode, static_cast<HRESULT>(0x800A005Eu));
  EXPECT_EQ(out.source, u"vexlo.function");
  EXPECT_EQ(out.description, u"Invalid use of Null");
}

}  // namespace
}  // namespace vexlo::test

// QueryInterface as ComInterfaces builds it from a list, and the count that
// ComObject takes from RefCounted.
#include "vexlo/platform/com_object.h"

#include <gtest/gtest.h>

#include "vexlo/platform/com_ptr.h"
#include "vexlo/platform/no_type_info.h"

namespace vexlo::platform {

namespace {

// An interface that derives from IDispatch, as a dual interface does.
struct IProbe : IDispatch {
  virtual int STDMETHODCALLTYPE Which() = 0;
};
constexpr IID kIidProbe = {0x5e0b6a41, 0x1c2d, 0x4e3f, {0x9a, 0x8b, 0x7c, 0x6d, 0x5e, 0x4f, 0x30, 0x21}};
constexpr IID kIidUnlisted = {0x5e0b6a41, 0x1c2d, 0x4e3f, {0x9a, 0x8b, 0x7c, 0x6d, 0x5e, 0x4f, 0x30, 0x22}};

}  // namespace

template <>
struct InterfaceTraits<IProbe> : InterfaceIds<IProbe, kIidProbe, IID_IDispatch> {};

namespace {

// Two interfaces, so that each identifier must reach its own subobject.
class Probe final : public ComObject<IProbe, ISupportErrorInfo> {
 public:
  explicit Probe(bool* destroyed) noexcept : destroyed_(destroyed) {}

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  int STDMETHODCALLTYPE Which() override { return 1; }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

 private:
  ~Probe() override { *destroyed_ = true; }
  bool* destroyed_;
};

// The count an object has now, read without changing it.
ULONG Count(IUnknown* o) {
  o->AddRef();
  return o->Release();
}

TEST(ComObject, AnswersItsListedInterfacesAndTheirBasesOnly) {
  bool destroyed = false;
  ComPtr<Probe> probe = MakeCom<Probe>(&destroyed);
  IUnknown* const identity = static_cast<IProbe*>(probe.Get());
  struct Row {
    const char* what;
    const IID& iid;
    IUnknown* expected;  // null: refused
  } rows[] = {
      {"IUnknown", IID_IUnknown, identity},
      {"the first interface", kIidProbe, static_cast<IProbe*>(probe.Get())},
      {"the first interface's base", IID_IDispatch, static_cast<IProbe*>(probe.Get())},
      {"the second interface", IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(probe.Get())},
      {"an interface not listed", IID_IEnumVARIANT, nullptr},
      {"another not listed", IID_IClassFactory, nullptr},
      {"an unknown identifier", kIidUnlisted, nullptr},
      {"IID_NULL", IID_NULL, nullptr},
  };
  // The two subobjects are apart, so that a wrong cast would show.
  ASSERT_NE(static_cast<void*>(static_cast<ISupportErrorInfo*>(probe.Get())), static_cast<void*>(identity));
  for (const Row& row : rows) {
    void* out = &destroyed;  // anything but null: a refusal must clear it
    HRESULT hr = probe->QueryInterface(row.iid, &out);
    EXPECT_EQ(hr, row.expected != nullptr ? S_OK : E_NOINTERFACE) << row.what;
    EXPECT_EQ(out, static_cast<void*>(row.expected)) << row.what;
    EXPECT_EQ(Count(identity), row.expected != nullptr ? 2u : 1u) << row.what;
    if (row.expected != nullptr) {
      // The pointer handed out is the interface asked for, and its IUnknown is the object's.
      ComPtr<IUnknown> held = ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(out));
      ComPtr<IUnknown> again;
      ASSERT_EQ(held.As(IID_IUnknown, &again), S_OK) << row.what;
      EXPECT_EQ(again.Get(), identity) << row.what;
    }
    EXPECT_EQ(Count(identity), 1u) << row.what;
  }
  EXPECT_EQ(probe->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(Count(identity), 1u);
  EXPECT_FALSE(destroyed);
}

TEST(ComObject, TheLastReleaseThroughAnyInterfaceDeletesIt) {
  bool destroyed = false;
  IUnknown* identity = static_cast<IProbe*>(MakeCom<Probe>(&destroyed).Detach());
  void* second = nullptr;
  ASSERT_EQ(identity->QueryInterface(IID_ISupportErrorInfo, &second), S_OK);
  EXPECT_EQ(identity->Release(), 1u);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(static_cast<ISupportErrorInfo*>(second)->Release(), 0u);
  EXPECT_TRUE(destroyed);
}

// Lives as long as the test: counts its references and never deletes itself.
class Kept final : public ComInterfaces<DispatchWithoutTypeInfo<>> {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  ULONG refs = 0;
};

TEST(ComInterfaces, AnImplementationClassIsListedAsItsInterfaceAndTheObjectKeepsItsOwnCount) {
  Kept kept;
  IDispatch* const asDispatch = &kept;
  struct Row {
    const IID& iid;
    HRESULT expected;
  } rows[] = {
      {IID_IUnknown, S_OK},
      {IID_IDispatch, S_OK},
      {IID_ISupportErrorInfo, E_NOINTERFACE},
      {kIidProbe, E_NOINTERFACE},
  };
  for (const Row& row : rows) {
    void* out = &kept;
    EXPECT_EQ(kept.QueryInterface(row.iid, &out), row.expected);
    EXPECT_EQ(out, row.expected == S_OK ? static_cast<void*>(asDispatch) : nullptr);
    EXPECT_EQ(kept.refs, row.expected == S_OK ? 1u : 0u);
    if (row.expected == S_OK) kept.Release();
  }
  EXPECT_EQ(kept.refs, 0u);
}

}  // namespace
}  // namespace vexlo::platform

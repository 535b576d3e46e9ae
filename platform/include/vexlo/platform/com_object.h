// COM objects from a list of interfaces. QueryInterface answers IUnknown
// (always through the first interface, so that identity holds) and each
// listed interface with the interfaces it derives from, and refuses every
// other identifier; ComObject adds the count of RefCounted.
//
//   class Enumerator final : public platform::ComObject<IEnumVARIANT> { ... };
//   class Site final : public platform::ComObject<IActiveScriptSite, IActiveScriptSiteInterruptPoll> { ... };
//
// An interface is listed once its InterfaceTraits say which identifiers it
// answers to. An object whose lifetime is not its count (a class object
// that lives as long as the module, objects owned by a container) derives
// from ComInterfaces, which gives QueryInterface alone, and writes AddRef and
// Release itself with the reason. An object that answers to an identifier
// chosen at run time overrides QueryInterface and hands that identifier on
// to ComInterfaces::QueryInterface as one of its listed ones.
#pragma once

#include "vexlo/platform/com.h"
#include "vexlo/platform/ref_counted.h"

namespace vexlo::platform {

// What QueryInterface knows of a listed interface: Interface, the type of the
// pointer handed out, and Answers(iid), whether iid names it. Specialize it
// by deriving from InterfaceIds; an implementation class may be listed in
// place of its interface with the traits of that interface.
template <class I>
struct InterfaceTraits;

// The traits of interface I, which answers to kIids: its own identifier,
// then those of the interfaces it derives from (IUnknown aside).
template <class I, const IID&... kIids>
struct InterfaceIds {
  using Interface = I;
  static bool Answers(REFIID iid) noexcept { return (IsEqualIID(iid, kIids) || ...); }
};

template <>
struct InterfaceTraits<IDispatch> : InterfaceIds<IDispatch, IID_IDispatch> {};
template <>
struct InterfaceTraits<IEnumVARIANT> : InterfaceIds<IEnumVARIANT, IID_IEnumVARIANT> {};
template <>
struct InterfaceTraits<IClassFactory> : InterfaceIds<IClassFactory, IID_IClassFactory> {};
template <>
struct InterfaceTraits<ISupportErrorInfo> : InterfaceIds<ISupportErrorInfo, IID_ISupportErrorInfo> {};

template <class First, class... Rest>
class ComInterfaces : public First, public Rest... {
 public:
  // The object as the interface iid names, with a reference for the caller.
  // Errors: E_POINTER for a null out; E_NOINTERFACE, *out null, for an
  // interface not listed.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *out = Identity();
    } else if (!(Offer<First>(iid, out) || ... || Offer<Rest>(iid, out))) {
      return E_NOINTERFACE;
    }
    Identity()->AddRef();
    return S_OK;
  }

 protected:
  constexpr ComInterfaces() noexcept = default;
  ~ComInterfaces() = default;
  ComInterfaces(const ComInterfaces&) = delete;
  ComInterfaces& operator=(const ComInterfaces&) = delete;

 private:
  // The one IUnknown of the object: its first interface's.
  IUnknown* Identity() noexcept { return static_cast<typename InterfaceTraits<First>::Interface*>(this); }

  template <class I>
  bool Offer(REFIID iid, void** out) noexcept {
    if (!InterfaceTraits<I>::Answers(iid)) return false;
    *out = static_cast<typename InterfaceTraits<I>::Interface*>(this);
    return true;
  }
};

// A COM object counted by its references: it starts with the one its maker
// holds (MakeCom adopts it), and the last Release deletes it.
template <class... I>
class ComObject : public ComInterfaces<I...>, public RefCounted {
 public:
  // The count after the change. Errors: none.
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return AddReference(); }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return ReleaseReference(); }

 protected:
  ComObject() noexcept = default;
  ~ComObject() override = default;
};

}  // namespace vexlo::platform

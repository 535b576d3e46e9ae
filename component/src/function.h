// The class function: the six page references and the call frame shared by
// the fifteen methods, reached through the vtable of _function and by name
// through IDispatch (one method table drives both).
#pragma once

#include "vexlo/component/function.h"
#include "vexlo/component/methods.h"
#include "vexlo/platform/com.h"
#include "vexlo/platform/com_object.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/variant.h"

// _function answers to its own identifier and to IDispatch's.
template <>
struct vexlo::platform::InterfaceTraits<vexlo::component::_function>
    : vexlo::platform::InterfaceIds<vexlo::component::_function, vexlo::component::IID__function, IID_IDispatch> {};

namespace vexlo::component {

struct MethodBodies;

// IUnknown (through platform::ComObject): IUnknown, IDispatch, _function and
// ISupportErrorInfo. The count needs no atomics in the apartment model, but
// the shared count costs nothing a call would notice.
class function final : public platform::ComObject<_function, ISupportErrorInfo> {
 public:
  // Starts unbound with one reference, owned by the caller; counts itself
  // among the module's live objects. Null when memory runs out.
  static platform::ComPtr<function> Create();

  // IDispatch. On Windows the type information comes from the module's type
  // library; elsewhere there is none (count 0, E_NOTIMPL).
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** out) noexcept override;
  // The fifteen names, letter case ignored; DISP_E_UNKNOWNNAME (and
  // DISPID_UNKNOWN) for any other. Later names are parameter names.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) noexcept override;
  // A method call, with or without the property-get flag. Errors:
  // DISP_E_MEMBERNOTFOUND (unknown identifier, property put),
  // DISP_E_NONAMEDARGS, DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH (a context
  // that is not an object), DISP_E_EXCEPTION with the error in info.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* info, UINT* argError) noexcept override;

  // _function: see vexlo/component/function.h.
  HRESULT STDMETHODCALLTYPE OnStartPage(IDispatch** PassedScriptingContext) noexcept override;
  HRESULT STDMETHODCALLTYPE chkrq(VARIANT* retval) noexcept override;
  HRESULT STDMETHODCALLTYPE chkbool(VARIANT str, VARIANT* retval) noexcept override;
  HRESULT STDMETHODCALLTYPE chkmoney(VARIANT str, VARIANT* retval) noexcept override;
  HRESULT STDMETHODCALLTYPE ChkID(VARIANT str, VARIANT* retval) noexcept override;
  HRESULT STDMETHODCALLTYPE ChkStr(VARIANT str, VARIANT* retval) noexcept override;
  HRESULT STDMETHODCALLTYPE chkcn(VARIANT* para, VARIANT* retval) noexcept override;
  HRESULT STDMETHODCALLTYPE ChkLen(VARIANT* txt, VARIANT* retval) noexcept override;
  HRESULT STDMETHODCALLTYPE ChkNum(VARIANT str, VARIANT* retval) noexcept override;
  HRESULT STDMETHODCALLTYPE ChkEmail(VARIANT* email, VARIANT* retval) noexcept override;
  HRESULT STDMETHODCALLTYPE MakeRnd(VARIANT* maxLen, VARIANT* retval) noexcept override;
  HRESULT STDMETHODCALLTYPE makeCard(VARIANT* strLong, VARIANT* retval) noexcept override;
  HRESULT STDMETHODCALLTYPE getIP(VARIANT* retval) noexcept override;
  HRESULT STDMETHODCALLTYPE formatbody(VARIANT* str, VARIANT* retval) noexcept override;
  HRESULT STDMETHODCALLTYPE OnEndPage() noexcept override;

  // ISupportErrorInfo: S_OK for _function, S_FALSE for anything else.
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) noexcept override;

 private:
  friend struct MethodBodies;

  function() noexcept;
  ~function() override;

  // The call frame: a reference on the object for the length of the call,
  // the result slot Empty on entry and filled only on success. Throws what
  // the body throws.
  template <class Body>
  HRESULT Frame(const MethodSpec& method, VARIANT* result, Body&& body);
  // A by-value method through the vtable; the argument is only read.
  HRESULT CallByValue(std::size_t n, const VARIANT& arg, VARIANT* retval) noexcept;
  // A by-reference or argument-less method through the vtable.
  HRESULT CallByReference(std::size_t n, VARIANT* arg, VARIANT* retval) noexcept;

  // OnStartPage: stores context, then each page object read from the stored
  // context and narrowed to its interface.
  void Bind(IDispatch* context);
  // Reads property from pageContext, narrows it to iid and stores it in field.
  void Narrow(platform::ComPtr<IDispatch>& field, std::u16string_view property, const IID& iid);
  // OnEndPage: empties the six references, context first.
  void Unbind() noexcept;

  platform::ComPtr<IDispatch> pageContext;
  platform::ComPtr<IDispatch> pageApplication;
  platform::ComPtr<IDispatch> pageRequest;
  platform::ComPtr<IDispatch> pageResponse;
  platform::ComPtr<IDispatch> pageServer;
  platform::ComPtr<IDispatch> pageSession;
};

}  // namespace vexlo::component

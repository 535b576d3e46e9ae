// The dual interface _function of the class function, as early-bound callers
// see it: the IDispatch operations, then the fifteen methods in the order of
// their dispatch identifiers 0x60030000 + n. Every method returns a status;
// a failing status carries an Automation error number (0x800A0000 + n) or
// the page host's own status, and the thread's error information
// (ISupportErrorInfo answers for this interface) describes it.
#pragma once

#include "vexlo/component/guids.h"
#include "vexlo/component/methods.h"
#include "vexlo/platform/com.h"

namespace vexlo::component {

// The methods in the order of kMethods (vexlo/component/methods.h).

struct _function : IDispatch {
  // n = 0. Binds the object to the page of the scripting context
  // *PassedScriptingContext (only read). Errors: 424 when the context is
  // empty, E_NOINTERFACE when a page object lacks its interface, the host's
  // status for a failed property read; the page objects stored before the
  // failing step stay stored.
  virtual HRESULT STDMETHODCALLTYPE OnStartPage(IDispatch** PassedScriptingContext) = 0;
  // n = 1..13; by-value VARIANTs are only read, VARIANT* parameters are the
  // caller's variable, and the last parameter receives the result (Empty on
  // failure). A variable that holds a reference (VT_BYREF | VT_VARIANT,
  // through any chain of such references, here and by name through Invoke)
  // stands for the last variable of the chain: ChkLen and formatbody assign
  // that one and leave every reference on the way as it was. A typed string
  // reference (VT_BYREF | VT_BSTR) gets their new text (the old string is
  // freed); every other typed reference is worked on through a copy, so
  // nothing is written back through it. Errors: as each method's own, 424
  // for a page method on an object that is not bound to a page, 13 for a
  // reference to nothing, E_POINTER for a null pointer.
  virtual HRESULT STDMETHODCALLTYPE chkrq(VARIANT* retval) = 0;
  virtual HRESULT STDMETHODCALLTYPE chkbool(VARIANT str, VARIANT* retval) = 0;
  virtual HRESULT STDMETHODCALLTYPE chkmoney(VARIANT str, VARIANT* retval) = 0;
  virtual HRESULT STDMETHODCALLTYPE ChkID(VARIANT str, VARIANT* retval) = 0;
  virtual HRESULT STDMETHODCALLTYPE ChkStr(VARIANT str, VARIANT* retval) = 0;
  virtual HRESULT STDMETHODCALLTYPE chkcn(VARIANT* para, VARIANT* retval) = 0;
  virtual HRESULT STDMETHODCALLTYPE ChkLen(VARIANT* txt, VARIANT* retval) = 0;
  virtual HRESULT STDMETHODCALLTYPE ChkNum(VARIANT str, VARIANT* retval) = 0;
  virtual HRESULT STDMETHODCALLTYPE ChkEmail(VARIANT* email, VARIANT* retval) = 0;
  virtual HRESULT STDMETHODCALLTYPE MakeRnd(VARIANT* maxLen, VARIANT* retval) = 0;
  virtual HRESULT STDMETHODCALLTYPE makeCard(VARIANT* strLong, VARIANT* retval) = 0;
  virtual HRESULT STDMETHODCALLTYPE getIP(VARIANT* retval) = 0;
  virtual HRESULT STDMETHODCALLTYPE formatbody(VARIANT* str, VARIANT* retval) = 0;
  // n = 14. Releases the page's objects; never fails.
  virtual HRESULT STDMETHODCALLTYPE OnEndPage() = 0;
};

}  // namespace vexlo::component

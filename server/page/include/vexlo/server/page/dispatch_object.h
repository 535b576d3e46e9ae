// The base of the page objects: IDispatch over the members a derived object
// names (each object's table of members, see member_table.h in the objects'
// sources), QueryInterface for the object's own interface identifier, and the
// error boundary that hands what a member throws to the value library's
// translator (FailWith), as the component's objects do.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/platform/com.h"
#include "vexlo/platform/com_object.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/platform/no_type_info.h"
#include "vexlo/platform/ref_counted.h"
#include "vexlo/server/page/object_errors.h"
#include "vexlo/values/error.h"
#include "vexlo/values/text.h"
#include "vexlo/values/variant.h"

namespace vexlo::server {

// The arguments of one call: positional ones in call order (first argument
// first) and the value of a property put.
struct Args {
  std::vector<const VARIANT*> positional;
  const VARIANT* put = nullptr;
  WORD flags = 0;

  bool IsPut() const noexcept { return (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0; }
  bool IsPutRef() const noexcept { return (flags & DISPATCH_PROPERTYPUTREF) != 0; }
  std::size_t size() const noexcept { return positional.size(); }
  const VARIANT& operator[](std::size_t i) const noexcept { return *positional[i]; }
};

class DispatchObject : public platform::ComObject<platform::DispatchWithoutTypeInfo<TYPE_E_ELEMENTNOTFOUND>> {
 public:
  // source: the name the object's errors carry and its messages begin with.
  DispatchObject(const IID* ownIid, std::u16string_view source) noexcept : ownIid_(ownIid), source_(source) {}

  // IUnknown, IDispatch and the object's own identifier (ownIid, when there
  // is one), which hands out its IDispatch. Errors: those of
  // ComObject::QueryInterface.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
    const bool own = ownIid_ != nullptr && IsEqualIID(iid, *ownIid_);
    return ComObject::QueryInterface(own ? IID_IDispatch : iid, out);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* excep, UINT* argErr) override;

 protected:
  ~DispatchObject() override = default;
  // The identifier of a member's name, ASCII letter case ignored;
  // DISPID_UNKNOWN for a name the object does not have. Errors: none.
  virtual DISPID IdOf(std::u16string_view name) const noexcept = 0;
  // Whether id is one of the object's members. Errors: none.
  virtual bool Has(DISPID id) const noexcept = 0;
  // One member call: id is a member's, DISPID_VALUE or DISPID_NEWENUM.
  // Throws vexlo::Error for the script to see.
  virtual Variant Call(DISPID id, const Args& args) = 0;
  // Called before every member call (a page that has ended or timed out
  // refuses further calls by throwing).
  virtual void BeforeCall() {}
  // The name given as source, for messages.
  std::u16string_view Name() const noexcept { return source_; }

 private:
  const IID* ownIid_;
  std::u16string_view source_;
};

// A new object of type T, owned by the pointer returned.
template <class T, class... A>
platform::ComPtr<IDispatch> Make(A&&... a) {
  return platform::MakeCom<T, IDispatch>(std::forward<A>(a)...);
}

// An enumerator of a snapshot of values, for For Each. Next and Clone that
// fail (a copy out of memory) return the status of what they caught, error
// 7's for memory, and hand out nothing.
platform::ComPtr<IEnumVARIANT> MakeEnumerator(std::vector<Variant> items);

// The arguments as the members need them, through the value library's
// conversions: objects by their default value (its error when the read
// fails), by-reference values followed.

// The text of an argument, its own copy; Empty, Null and a left-out argument
// as the empty text. Errors: 13 when it has no text form (an object whose
// value is Null among them), 6 for a date without one.
std::u16string TextArg(const VARIANT& v);
// A whole number argument, rounded half to even. Errors: 13 for Null and
// what does not read as a number, 6 beyond the range of a Long.
long LongArg(const VARIANT& v);
// A Boolean argument (a number, True or False). Errors: 13 for Null and
// what has no Boolean form.
bool BoolArg(const VARIANT& v);
// A date argument, as an Automation date: a date, a number of days, or text
// that platform::DateOfText reads. Errors: 13 for Null, other text, and days
// outside the years 100 to 9999.
double DateArg(const VARIANT& v);
// True for an argument of a number kind (an index, not a name).
bool IsNumberArg(const VARIANT& v);
// A collection's index from 1, given back from 0. Errors: 9 outside
// 1..count, and those of LongArg.
std::size_t IndexArg(const VARIANT& v, std::size_t count);
// True for VT_ERROR DISP_E_PARAMNOTFOUND (an argument left out).
bool Missing(const VARIANT& v) noexcept;

}  // namespace vexlo::server

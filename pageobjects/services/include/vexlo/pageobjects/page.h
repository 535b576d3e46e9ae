// The page host's services, reached only through IDispatch by name, exactly
// as on the real host. Each raises the host's own status with the
// description it gave (Error); an empty reference, or one whose page has
// ended, raises Error(ErrorNumber::kObjectRequired) before the host call is made.
#pragma once

#include <string_view>

#include "vexlo/pageobjects/interfaces.h"
#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/variant.h"

namespace vexlo::pageobjects {

// A page reference as a method holds it for one call. Its own counted copy
// keeps the object alive for the call; made from the object's field, it also
// watches that field, because the host may end the page (OnEndPage empties
// the fields) from inside one of its own calls, and then no further host call
// may be made. Made from a plain pointer it is the copy alone.
class PageRef {
 public:
  // Implicit on purpose: callers pass a pointer or a field where they did.
  PageRef(IDispatch* object) noexcept : held_(object) {}
  PageRef(const platform::ComPtr<IDispatch>& field) noexcept : held_(field), field_(&field) {}

  // The object for the next host call. Errors: Error(ErrorNumber::kObjectRequired)
  // when the reference is empty or its field has been emptied since.
  IDispatch* Next() const;

 private:
  platform::ComPtr<IDispatch> held_;
  const platform::ComPtr<IDispatch>* field_ = nullptr;
};

// A property get on the scripting context ("Application", "Request", ...).
// An empty object reference gives an empty pointer. Errors: as above; 13
// when the property is not an object.
platform::ComPtr<IDispatch> ContextObject(IDispatch* context, std::u16string_view name);

// Request.ServerVariables(name): takes the collection afresh, looks the name
// up (property get of its default member with the name as VT_BSTR) and
// releases the collection. The answer is handed on as the host gave it (the
// real host's is an object whose default value is the text). Errors: as
// above; 424 when the collection is an empty reference, 13 when it is not an
// object.
Variant ServerVariable(const PageRef& request, std::u16string_view name);

// Response.Write with one VT_BSTR.
void Write(const PageRef& response, std::u16string_view text);
// Response.End.
void End(const PageRef& response);
// Server.HTMLEncode of text: the encoded text. Errors: as above; 13 when the
// host answers with something other than text.
platform::Bstr HTMLEncode(const PageRef& server, std::u16string_view text);
// The same for a VT_BSTR value, handed to the host as it stands: no copy of
// the text is made. Errors: as above; 13 when text is not a VT_BSTR.
platform::Bstr HTMLEncode(const PageRef& server, const VARIANT& text);

}  // namespace vexlo::pageobjects

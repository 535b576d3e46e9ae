// The page host's services, reached only through IDispatch by name, exactly
// as on the real host. Each raises the host's own status with the
// description it gave (Error); an empty reference raises
// Error(ErrorNumber::kObjectRequired) before any host call is made.
#pragma once

#include <string_view>

#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/variant.h"

namespace vexlo::host {

// The interface identifiers the page's objects are narrowed to.
extern const IID kIID_IScriptingContext;
extern const IID kIID_IApplicationObject;
extern const IID kIID_IRequest;
extern const IID kIID_IResponse;
extern const IID kIID_IServer;
extern const IID kIID_ISessionObject;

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
Variant ServerVariable(IDispatch* request, std::u16string_view name);

// Response.Write with one VT_BSTR.
void Write(IDispatch* response, std::u16string_view text);
// Response.End.
void End(IDispatch* response);
// Server.HTMLEncode of text: the encoded text. Errors: as above; 13 when the
// host answers with something other than text.
platform::Bstr HTMLEncode(IDispatch* server, std::u16string_view text);
// The same for a VT_BSTR value, handed to the host as it stands: no copy of
// the text is made. Errors: as above; 13 when text is not a VT_BSTR.
platform::Bstr HTMLEncode(IDispatch* server, const VARIANT& text);

}  // namespace vexlo::host

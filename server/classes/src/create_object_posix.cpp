/*
 * Creates page objects through the activation library and reports CO_E_CLASSSTRING alone as an
 * unknown class name.
 */
#include "vexlo/activation/activate.h"
#include "vexlo/server/classes/create_object.h"

namespace vexlo::server {

HRESULT CreatePageObject(std::u16string_view progId, IDispatch** out, bool* noClass) {
  HRESULT hr = activation::CreateByProgId(progId, out);
  *noClass = hr == CO_E_CLASSSTRING;
  return hr;
}

}  // namespace vexlo::server

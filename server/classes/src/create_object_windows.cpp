/*
 * Creates page objects as IDispatch through the calling thread's class cache, from in-process or
 * local servers.
 */
#include "vexlo/server/classes/class_cache.h"
#include "vexlo/server/classes/create_object.h"

namespace vexlo::server {

HRESULT CreatePageObject(std::u16string_view progId, IDispatch** out, bool* noClass) {
  return CreateByProgId(progId, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                        reinterpret_cast<void**>(out), noClass);
}

}  // namespace vexlo::server

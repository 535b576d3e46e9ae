// The page objects a script sees (Request, Response, Server, Session,
// Application and the scripting context handed to OnStartPage), each over the
// state of its page.
#pragma once

#include <memory>

#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/server/page/page_state.h"

namespace vexlo::server {

// The objects of one page, each holding the state. The context answers for
// the five; globals offers them to the script as global members.
struct PageObjects {
  platform::ComPtr<IDispatch> request, response, server, session, application, context, globals;
};
PageObjects MakePageObjects(const std::shared_ptr<PageState>& state);

}  // namespace vexlo::server

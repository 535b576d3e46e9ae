// The page objects a script sees (Request, Response, Server, Session,
// Application and the scripting context handed to OnStartPage), each over the
// state of its page.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <string_view>

#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/server/page/page_state.h"

namespace vexlo::server {

// The objects of one page, each holding the state. The context answers for
// the five; globals offers them to the script as global members.
struct PageObjects {
  platform::ComPtr<IDispatch> request, response, server, session, application, context, globals;

  // The object a script knows by name (the five, or the item of the globals),
  // ASCII letter case ignored; null for another name. Errors: none.
  IDispatch* Named(std::u16string_view name) const noexcept;
};
PageObjects MakePageObjects(const std::shared_ptr<PageState>& state);

// The five objects by the names a script knows them by, in the order of
// their dispatch identifiers (1 to 5) on the context and the globals. The
// names are literals, ended by a null for the script engine's calls.
struct NamedObject {
  std::u16string_view name;
  platform::ComPtr<IDispatch> PageObjects::*object;
};
inline constexpr NamedObject kNamedObjects[] = {
    {u"Application", &PageObjects::application}, {u"Request", &PageObjects::request},
    {u"Response", &PageObjects::response},       {u"Server", &PageObjects::server},
    {u"Session", &PageObjects::session},
};
inline constexpr std::size_t kNamedObjectCount = std::size(kNamedObjects);
// The name of the one item whose global members are the five, for an engine
// that cannot call a named item with arguments (null-ended, as above).
inline constexpr std::u16string_view kGlobalsName = u"VexloPage";

}  // namespace vexlo::server

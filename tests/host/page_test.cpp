/*
 * One smoke test drives the page services against a simulated host: objects are fetched from the
 * context, a server variable is read, text is written and encoded, and an injected failure must
 * surface as an Error.
 */
#include "vexlo/host/page.h"

#include <gtest/gtest.h>

#include "vexlo/host/sim.h"
#include "vexlo/values/dispatch.h"
#include "vexlo/values/error.h"

namespace vexlo::host {
namespace {

TEST(PageServices, Smoke) {
  SimPage page;
  page.SetServerVariable(u"HTTP_REFERER", u"http://x/");
  {
    // The block gives back the references held here before the balance is checked.
    auto request = ContextObject(page.Context(), u"Request");
    ASSERT_EQ(request.Get(), page.Request());
    Variant v = ServerVariable(request.Get(), u"HTTP_REFERER");
    Variant text = DefaultValue(v.Raw().pdispVal);
    EXPECT_EQ(platform::View(text.Raw().bstrVal), u"http://x/");
    auto response = ContextObject(page.Context(), u"response");
    Write(response.Get(), u"a");
    Write(response.Get(), u"b");
    End(response.Get());
    auto server = ContextObject(page.Context(), u"Server");
    EXPECT_EQ(HTMLEncode(server.Get(), u"<&>\"'\r\n").View(), u"&lt;&amp;&gt;&quot;&#39;\r\n");
  }
  EXPECT_EQ(page.Output(), u"ab");
  EXPECT_TRUE(page.Balanced()) << page.Report();
  // The count starts when the fault is set: after a and b, c is the first write and passes, d is
  // the second and throws.
  page.Fail(u"Response.Write", E_ACCESSDENIED, u"nope", 2);
  Write(page.Response(), u"c");
  try {
    Write(page.Response(), u"d");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Hresult(), E_ACCESSDENIED);
    EXPECT_EQ(e.Description(), u"nope");
  }
  EXPECT_EQ(page.Output(), u"abc");
}

}  // namespace
}  // namespace vexlo::host

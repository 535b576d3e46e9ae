#include "credit.h"
#include "vexlo/pageobjects/page.h"
#include "vexlo/request/address.h"
#include "vexlo/request/request.h"
#include "vexlo/values/convert.h"

namespace vexlo::request {

std::u16string_view CreditLine() noexcept { return detail::kCreditLine; }

// "警告！不允许从外部提交数据", the exclamation mark being the full-width U+FF01.
std::u16string_view RefusalWarning() noexcept {
  return u"\u8B66\u544A\uFF01\u4E0D\u5141\u8BB8\u4ECE\u5916\u90E8\u63D0\u4EA4\u6570\u636E";
}

Variant chkrq(const pageobjects::PageRef& pageRequest, const pageobjects::PageRef& pageResponse) {
  // Both variables are read and given their text form before anything is
  // written, so a failing lookup or a value without a text form leaves the
  // page untouched.
  Variant refererValue = pageobjects::ServerVariable(pageRequest, u"HTTP_REFERER");
  TextForm referer = CStrView(refererValue);
  Variant serverValue = pageobjects::ServerVariable(pageRequest, u"SERVER_NAME");
  TextForm serverName = CStrView(serverValue);

  if (!IsSameSiteReferer(referer.View(), serverName.View())) {
    // No error is trapped: a failing write leaves the earlier texts written
    // and skips the rest, End included.
    pageobjects::Write(pageResponse, RefusalWarning());
    pageobjects::Write(pageResponse, u"<br>");
    pageobjects::Write(pageResponse, CreditLine());
    pageobjects::End(pageResponse);
  }
  return Variant();
}

}  // namespace vexlo::request

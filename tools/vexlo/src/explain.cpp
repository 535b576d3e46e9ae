#include "explain.h"

#include <string>
#include <string_view>

#include "vexlo/request/address.h"
#include "vexlo/request/request.h"

namespace vexlo::cli {

namespace {

const VariableRead* FindRead(const CallReport& report, std::u16string_view name) {
  for (const VariableRead& r : report.reads)
    if (r.name == name) return &r;
  return nullptr;
}

// The text the component saw: a variable the request does not carry reads
// as Empty, whose text is "".
std::u16string_view TextRead(const CallReport& report, std::u16string_view name) {
  const VariableRead* r = FindRead(report, name);
  return r != nullptr && r->value ? std::u16string_view(*r->value) : std::u16string_view();
}

std::u16string Quoted(std::u16string_view text) { return u"'" + std::u16string(text) + u"'"; }

void ExplainChkrq(CallReport& report) {
  const std::u16string_view referer = TextRead(report, u"HTTP_REFERER");
  const std::u16string_view server = TextRead(report, u"SERVER_NAME");
  const RefererVerdict verdict = CheckReferer(referer, server);
  const std::u16string host = Quoted(RefererHost(referer));
  std::u16string why;
  switch (verdict) {
    case RefererVerdict::kAccepted:
      why = u"accepted: the referer's host " + host + u" is the server name " + Quoted(server);
      break;
    case RefererVerdict::kNoServerName:
      why = u"refused: the server has no name";
      break;
    case RefererVerdict::kNoReferer:
      why = FindRead(report, u"HTTP_REFERER") != nullptr && FindRead(report, u"HTTP_REFERER")->value
                ? u"refused: the referer is empty"
                : u"refused: no referer";
      break;
    case RefererVerdict::kNotHttp:
      why = u"refused: the referer " + Quoted(referer) + u" is not an http or https address";
      break;
    case RefererVerdict::kUserName:
      why = u"refused: the referer has a user name";
      break;
    case RefererVerdict::kOtherHost:
      why = u"refused: the referer's host " + host + u" is not the server name " + Quoted(server);
      break;
    case RefererVerdict::kBadPort:
      why = u"refused: the referer's host " + host + u" has a port that is not a number";
      break;
  }
  // The page tells what the component did; the rules tell why. Should the
  // two ever disagree, the page is what happened.
  const bool refused = report.ended;
  report.verdict = refused ? u"refused" : u"accepted";
  if (refused != (verdict != RefererVerdict::kAccepted))
    why = u"the component " + report.verdict + u" the request, though by its rules: " + why;
  report.reason = std::move(why);
}

void ExplainGetIp(CallReport& report) {
  const VariableRead* forwarded = FindRead(report, u"HTTP_X_FORWARDED_FOR");
  const VariableRead* peer = FindRead(report, u"REMOTE_ADDR");
  const std::u16string peerText = peer != nullptr && !peer->value
                                      ? u"so the peer's address, which the request does not carry (REMOTE_ADDR)"
                                      : u"so the peer's address (REMOTE_ADDR)";
  if (forwarded == nullptr || !forwarded->value) {
    report.reason = u"no forwarded address (HTTP_X_FORWARDED_FOR), " + peerText;
    return;
  }
  const ForwardedChoice choice = ChooseForwarded(*forwarded->value);
  switch (choice.use) {
    case ForwardedUse::kEmpty:
      report.reason = u"the forwarded value is empty, " + peerText;
      return;
    case ForwardedUse::kUnknown:
      report.reason = u"the forwarded value " + Quoted(*forwarded->value) + u" holds 'unknown', " + peerText;
      return;
    case ForwardedUse::kNotAnAddress:
      report.reason = u"the forwarded value " + Quoted(choice.candidate) + u" is not an address, " + peerText;
      return;
    case ForwardedUse::kTooLong:
      report.reason = u"the forwarded address " + Quoted(choice.address) + u" does not fit 30 characters, " + peerText;
      return;
    case ForwardedUse::kUsed:
      report.reason = u"the first forwarded address " + Quoted(choice.address);
      if (choice.shorten) report.reason += u", in its shortest form " + Quoted(ShortestIpv6Text(choice.address));
      return;
  }
}

}  // namespace

void Explain(CallReport& report) {
  if (report.error) return;
  if (report.method == u"chkrq") ExplainChkrq(report);
  if (report.method == u"getIP") ExplainGetIp(report);
}

}  // namespace vexlo::cli

/*
 * Finds out why a method answered as it did and writes the reason into the call's report. Explain
 * picks the explanation by method name: chkrq and getIP are explained from the request variables
 * recorded during the call, the others from their arguments, results and assigned values. The
 * rules are not written again here; the functions in checks and request are run once more and
 * their findings put into words. Where a finding can contradict the component's answer, in chkrq
 * and in the checks that answer True or False, the answer stands and the reason says that the two
 * differ.
 */
#include "explain.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/checks/findings.h"
#include "vexlo/cli/literal.h"
#include "vexlo/platform/codepage.h"
#include "vexlo/request/address.h"
#include "vexlo/request/request.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/error.h"
#include "vexlo/values/text.h"
#include "vexlo/values/utf8.h"

namespace vexlo::cli {

namespace {

// Null means the component never asked for the variable; an entry without a value means it asked
// and the request had none. Callers tell the two apart. The pointer leads into report.reads and
// holds only while that list is unchanged.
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
  // Both views point into report.reads; only verdict and reason are written below, so they stay
  // valid to the end.
  const std::u16string_view referer = TextRead(report, u"HTTP_REFERER");
  const std::u16string_view server = TextRead(report, u"SERVER_NAME");
  const request::RefererVerdict verdict = request::CheckReferer(referer, server);
  const std::u16string host = Quoted(request::RefererHost(referer));
  std::u16string why;
  switch (verdict) {
    case request::RefererVerdict::kAccepted:
      why = u"accepted: the referer's host " + host + u" is the server name " + Quoted(server);
      break;
    case request::RefererVerdict::kNoServerName:
      why = u"refused: the server has no name";
      break;
    case request::RefererVerdict::kNoReferer:
      // One verdict covers a missing and an empty referer; the recorded read tells which of the
      // two it was.
      why = FindRead(report, u"HTTP_REFERER") != nullptr && FindRead(report, u"HTTP_REFERER")->value
                ? u"refused: the referer is empty"
                : u"refused: no referer";
      break;
    case request::RefererVerdict::kNotHttp:
      why = u"refused: the referer " + Quoted(referer) + u" is not an http or https address";
      break;
    case request::RefererVerdict::kUserName:
      why = u"refused: the referer has a user name";
      break;
    case request::RefererVerdict::kOtherHost:
      why = u"refused: the referer's host " + host + u" is not the server name " + Quoted(server);
      if (EqualsIgnoringAsciiCase(request::RefererHost(referer), server)) why += u": they differ only in letter case";
      break;
    case request::RefererVerdict::kBadPort:
      why = u"refused: the referer's host " + host + u" has a port that is not a number";
      break;
  }
  // The page tells what the component did; the rules tell why. Should the
  // two ever disagree, the page is what happened.
  const bool refused = report.ended;
  report.verdict = refused ? u"refused" : u"accepted";
  // Compares two yes-or-no answers: whether the response ended, and whether the rules refuse. The
  // reason is reworded only when they differ.
  if (refused != (verdict != request::RefererVerdict::kAccepted))
    why = u"the component " + report.verdict + u" the request, though by its rules: " + why;
  report.reason = std::move(why);
}

void ExplainGetIp(CallReport& report) {
  const VariableRead* forwarded = FindRead(report, u"HTTP_X_FORWARDED_FOR");
  const VariableRead* peer = FindRead(report, u"REMOTE_ADDR");
  // Built before the forwarded value is looked at, because every outcome but a used forwarded
  // address ends with it. Only a read that found nothing says that the request lacks the variable.
  std::u16string peerText = peer != nullptr && !peer->value
                                ? u"so the peer's address, which the request does not carry (REMOTE_ADDR)"
                                : u"so the peer's address (REMOTE_ADDR)";
  // A peer address past 30 characters comes shortened, or else cut.
  const VARIANT& result = report.result.Raw();
  if (peer != nullptr && peer->value && result.vt == VT_BSTR) {
    const std::u16string_view answer = platform::View(result.bstrVal);
    const std::u16string_view trimmed = Trim(*peer->value);
    // The short form is tried first, as it too differs from the peer's own text:
    // 2001:0db8:0000:0000:0000:0000:0000:0001 has 39 characters and may come back as 2001:db8::1,
    // which is not a cut. If the answer was the forwarded address, this comparison means nothing,
    // but peerText is then not used.
    if (answer != trimmed && answer == request::ShortestIpv6Text(trimmed)) {
      peerText += u", in its shortest form";
    } else if (answer != trimmed && trimmed.size() > 30) {
      peerText += u", cut to its first 30 characters: no form of it fits";
    }
  }
  // Covers a variable never read and one the request does not carry; one that is there but empty
  // is told apart below, as kEmpty.
  if (forwarded == nullptr || !forwarded->value) {
    report.reason = u"no forwarded address (HTTP_X_FORWARDED_FOR), " + peerText;
    return;
  }
  const request::ForwardedChoice choice = request::ChooseForwarded(*forwarded->value);
  switch (choice.use) {
    case request::ForwardedUse::kEmpty:
      report.reason = u"the forwarded value is empty, " + peerText;
      return;
    case request::ForwardedUse::kUnknown:
      // The whole value is quoted here, not one part of it, since the word may stand anywhere in
      // the list.
      report.reason = u"the forwarded value " + Quoted(*forwarded->value) + u" holds 'unknown', " + peerText;
      return;
    case request::ForwardedUse::kNotAnAddress:
      report.reason = u"the forwarded value " + Quoted(choice.candidate) + u" is not an address, " + peerText;
      return;
    case request::ForwardedUse::kTooLong:
      report.reason = u"the forwarded address " + Quoted(choice.address) + u" does not fit 30 characters, " + peerText;
      return;
    case request::ForwardedUse::kUsed:
      report.reason = u"the first forwarded address " + Quoted(choice.address);
      // The address is quoted as the client sent it, and the shortened text follows, so the reader
      // can match the answer to the header.
      if (choice.shorten)
        report.reason += u", in its shortest form " + Quoted(request::ShortestIpv6Text(choice.address));
      return;
  }
}

// ---------------------------------------------------------------------------
// The checks and generators, from the findings the methods answer from.

std::u16string Number(std::size_t n) { return FromUtf8(std::to_string(n)); }

// One code unit as a literal: "a", or ChrW(n) for one that cannot be seen.
std::u16string Shown(char16_t c) {
  if (IsInvisible(c)) return u"ChrW(" + Number(c) + u")";
  return RenderString(std::u16string_view(&c, 1));
}

// "character 3, "-","
std::u16string CharacterAt(std::u16string_view text, std::size_t at) {
  // Positions are counted from 0 in the findings and from 1 in the messages: at 2 is "character
  // 3". The caller must pass a position inside text, and goes on after the comma with what is
  // wrong.
  return u"character " + Number(at + 1) + u", " + Shown(text[at]) + u",";
}

std::u16string ErrorWords(ErrorNumber number) {
  return u"error " + Number(static_cast<std::size_t>(number)) + u", " + std::u16string(DescriptionOf(number));
}

// The code page is asked for when the reason is written; it is not recorded with the call.
std::u16string CodePage() { return u"code page " + Number(platform::AnsiCodePage()); }

// The text form a check looked at.
std::u16string TextOfArgument(const CallReport& report) {
  // at() throws when the call had no argument, and Explain then leaves the reason out. The text is
  // copied because the view ends with form.
  TextForm form = CStrView(report.args.at(0).Raw());
  return std::u16string(form.View());
}

std::u16string ExplainChkId(std::u16string_view text) {
  const checks::IdFinding f = checks::FindIdFault(text);
  switch (f.fault) {
    case checks::IdFault::kNone:
      // An empty text has no character that could break the rule and no ends to test, so it passes
      // and gets words of its own.
      return text.empty() ? u"the empty text passes"
                          : u"every character is an ASCII letter, a digit or \"_\", and neither end is \"_\"";
    case checks::IdFault::kOutsideSet:
      return CharacterAt(text, f.at) + u" is not an ASCII letter, a digit or \"_\"";
    case checks::IdFault::kUnderscoreAtStart:
      return u"the first character is \"_\"";
    case checks::IdFault::kUnderscoreAtEnd:
      return u"the last character is \"_\"";
  }
  // Reached only by a fault that no case names; the reason is then empty.
  return {};
}

std::u16string ExplainChkStr(std::u16string_view text) {
  const std::size_t at = checks::FindForbidden(text);
  if (at == checks::kNoUnit) return u"no character is forbidden";
  return CharacterAt(text, at) + u" is forbidden";
}

std::u16string ExplainChkNum(std::u16string_view text) {
  const std::size_t at = checks::FindNonDigit(text);
  // kNoUnit means that no offending character was found, which is also the case for an empty text.
  if (at == checks::kNoUnit) return text.empty() ? u"the empty text passes" : u"every character is a digit 0 to 9";
  return CharacterAt(text, at) + u" is not a digit 0 to 9";
}

std::u16string ExplainChkEmail(std::u16string_view address) {
  const checks::EmailFinding f = checks::FindEmailFault(address);
  switch (f.fault) {
    case checks::EmailFault::kNone:
      return u"one \"@\" between two parts of letters, digits, \"_\", \"-\" and \".\"; a last label of 2 or 3 "
             u"characters";
    case checks::EmailFault::kNoAt:
      return u"there is no \"@\"";
    case checks::EmailFault::kSecondAt:
      // The character itself is not shown, since it can only be another "@".
      return u"character " + Number(f.at + 1) + u" is a second \"@\"";
    case checks::EmailFault::kEmptyLocal:
      return u"nothing stands before the \"@\"";
    case checks::EmailFault::kLocalCharacter:
    case checks::EmailFault::kDomainCharacter:
      return CharacterAt(address, f.at) + u" is not a letter, a digit, \"_\", \"-\" or \".\"";
    case checks::EmailFault::kLocalDot:
      return u"the part before the \"@\" begins or ends with \".\"";
    case checks::EmailFault::kEmptyDomain:
      return u"nothing stands after the \"@\"";
    case checks::EmailFault::kDomainDot:
      return u"the part after the \"@\" begins or ends with \".\"";
    case checks::EmailFault::kNoDomainDot:
      return u"the part after the \"@\" has no \".\"";
    case checks::EmailFault::kTopLabel:
      return u"the last label, " + RenderString(address.substr(f.at + 1)) + u", has " +
             Number(address.size() - f.at - 1) + u" characters, not 2 or 3";
    case checks::EmailFault::kDoubleDot:
      // f.at is the first of the two dots: in a@b..cn it is 3, told as characters 4 and 5.
      return u"characters " + Number(f.at + 1) + u" and " + Number(f.at + 2) + u" are \"..\"";
  }
  return {};
}

std::u16string ExplainChkcn(const CallReport& report) {
  const VARIANT& para = report.args.at(0).Raw();
  const checks::CnFinding f = checks::FindCnFault(para);
  switch (f.fault) {
    case checks::CnFault::kNone:
      return u"every character is double-byte in " + CodePage();
    case checks::CnFault::kNull:
      return u"Null is no text";
    case checks::CnFault::kNoText:
      return u"the value has no text (" + ErrorWords(f.error) + u")";
    case checks::CnFault::kBlank:
      return u"the text is empty or spaces only";
    case checks::CnFault::kNullText:
      // Kept apart from kNull, where the argument itself is Null and no object stands between.
      return u"the object's value is Null";
    case checks::CnFault::kTooLong:
      return u"the text is longer than 32,767 characters";
    case checks::CnFault::kNoCodeTable:
      return u"the table of " + CodePage() + u" cannot be built (" + ErrorWords(f.error) + u")";
    case checks::CnFault::kSingleByte: {
      // The text is fetched again because the finding holds only a position. form must stay alive
      // while CharacterAt reads the view.
      TextForm form = TextOf(para);
      return CharacterAt(form.View(), f.at) + u" is not double-byte in " + CodePage();
    }
  }
  return {};
}

// The trimmed text (what ChkLen assigned) and what each character counts.
std::u16string ExplainChkLen(const CallReport& report) {
  // Without a String left in the argument there is no trimmed text to explain, and the reason
  // stays empty.
  if (report.after.empty() || report.after[0].value.Raw().vt != VT_BSTR) return {};
  const std::u16string_view text = platform::View(report.after[0].value.Raw().bstrVal);
  // Limits the characters that are listed, not those that are counted: of 45, the list shows 40
  // and ends with "... (5 more)", while the total covers all 45.
  constexpr std::size_t kListed = 40;
  std::u16string why = u"trimmed text " + RenderShown(text) + u", " + Number(text.size()) +
                       (text.size() == 1 ? u" character" : u" characters");
  std::size_t total = 0;
  std::size_t doubles = 0;
  std::u16string list;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int weight = checks::UnitWeight(text[i]);
    total += static_cast<std::size_t>(weight);
    // Adds 1 for a double-byte character and 0 otherwise. Two Chinese characters in a code page
    // that has them weigh 2 and 2, so doubles is 2 and the total 4.
    doubles += weight == 2;
    if (i < kListed) list += (i == 0 ? u"" : u", ") + Shown(text[i]) + u" " + Number(static_cast<std::size_t>(weight));
  }
  if (text.size() > kListed) list += u", ... (" + Number(text.size() - kListed) + u" more)";
  if (!text.empty()) why += u": " + list;
  why += u"; " + Number(doubles) + u" of them double-byte in " + CodePage() + u" (count 2): total " + Number(total);
  // Only U+0020 is trimmed: say so when another blank is left at an end.
  for (char16_t end : {text.empty() ? u'\0' : text.front(), text.empty() ? u'\0' : text.back()}) {
    // The zero character stands for "no end" when the text is empty, so nothing is said then. Tab,
    // CR and LF are tested by name, besides what IsInvisible finds.
    if (end != u'\0' && (IsInvisible(end) || end == u'\t' || end == u'\r' || end == u'\n')) {
      why += u" (only spaces ChrW(32) are trimmed: " + Shown(end) + u" at an end stays)";
      // One note is enough, even when both ends hold such a blank.
      break;
    }
  }
  return why;
}

// How a conversion reads a value: its kind, and for a text whether it reads
// as a number (or, for CBool, is the word True or False).
std::u16string HowRead(const VARIANT& value, bool currency) {
  // The tests below read the first and last letter of this name, so it must not be empty.
  const std::u16string kind = KindName(value);
  if (value.vt == VT_BSTR) {
    const std::u16string_view text = platform::View(value.bstrVal);
    // Tried before the words, for both conversions. Only CBool also takes True and False, in any
    // letter case, so for CCur the word True is a String that does not read as a number.
    if (ParseNumber(text)) return u"a String that reads as a number";
    if (!currency && (EqualsIgnoringAsciiCase(text, u"True") || EqualsIgnoringAsciiCase(text, u"False")))
      return u"the word " + std::u16string(text);
    return currency ? u"a String that does not read as a number"
                    : u"a String that reads neither as a number nor as the word True or False";
  }
  // The name of an array's kind ends with a closing bracket, which is how arrays are told from
  // single values.
  if (kind.back() == u')') return u"an array";
  return (kind.front() == u'O' || kind.front() == u'E' ? u"an " : u"a ") + kind;
}

std::u16string ExplainConversion(const CallReport& report, bool currency) {
  const VARIANT& value = report.args.at(0).Raw();
  // This finding decides the end of the sentence; all that lies between only describes the value
  // that went in.
  const checks::ConversionFinding f = currency ? checks::CurrencyConversion(value) : checks::BoolConversion(value);
  std::u16string why = (currency ? u"CCur(" : u"CBool(") + Render(value) + u")";
  const std::u16string kind = KindName(value);
  if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) {
    // An object stands for its value: say what that value is.
    std::optional<Resolved> resolved;
    // Reading an object's value can fail. The error is caught here so that the sentence can say so
    // and still end with the outcome of the conversion.
    try {
      // Built inside the try but needed after it, hence the optional.
      resolved.emplace(value);
    } catch (const Error&) {
    }
    if (resolved) {
      // The first star opens the optional, the second the resolved value.
      why += u", an object whose value is " + Render(**resolved);
      if ((*resolved)->vt != VT_EMPTY && (*resolved)->vt != VT_NULL)
        why += u" (" + HowRead(**resolved, currency) + u")";
    } else {
      why += u", an object whose value cannot be read";
    }
    // Closes the inserted clause, so that the sentence runs on to "gives" or "fails".
    why += u",";
  } else if (kind != u"Empty" && kind != u"Null") {
    // Empty and Null get no such clause and go straight from the call to its outcome.
    why += u", " + HowRead(value, currency) + u",";
  }
  if (f.converted) return why + u" gives " + Render(f.value.Raw());
  return why + u" fails: " + ErrorWords(f.error);
}

// The length a code was made to, from the code itself.
std::u16string ExplainCode(const CallReport& report, bool card) {
  const VARIANT& argument = report.args.at(0).Raw();
  const std::u16string shown = Render(argument);
  const std::u16string bound = (card ? u"strLong " : u"maxLen ") + shown + u": ";
  const VARIANT& result = report.result.Raw();
  // A result that is not a String, such as Empty, counts as length 0, and the branches below then
  // explain why nothing was made.
  const std::size_t length = result.vt == VT_BSTR ? platform::View(result.bstrVal).size() : 0;
  const std::u16string made = Number(length) + (card ? u" digits" : u" characters");
  if (card) {
    if (length != 0)
      return bound + u"the smallest length not below " + shown + u" is " + Number(length) + u", so " + made;
    // Asked before the general case, whose words about a length not being below the bound would
    // make no sense for Null.
    if (IsNull(argument)) return bound + u"no comparison with Null holds, so no digit: Empty";
    return bound + u"the length 0 is not below " + shown + u", so no digit: Empty";
  }
  if (length == 0) return bound + u"no whole number lies from 1 to " + shown + u", so no character: Empty";
  // The two methods treat a fraction differently: for 3.5, the whole numbers from 1 are 1, 2 and
  // 3, so 3 characters, while the smallest length not below 3.5 gives a card 4 digits.
  return bound + u"the whole numbers from 1 to " + shown + u" are " + Number(length) + u", so " + made;
}

std::u16string ExplainFormatbody(const CallReport& report) {
  const VARIANT& result = report.result.Raw();
  if (result.vt != VT_BSTR) return {};
  const std::u16string_view text = platform::View(result.bstrVal);
  std::size_t breaks = 0;
  // HTMLEncode turns a "<br />" typed by the visitor into "&lt;br /&gt;", so the tags found here
  // come from line breaks. The tag cannot overlap itself, so going on one character later counts
  // each once.
  for (std::size_t at = text.find(u"<br />"); at != std::u16string_view::npos; at = text.find(u"<br />", at + 1))
    ++breaks;
  return u"encoded by Server.HTMLEncode (str after), then " + Number(breaks) +
         (breaks == 1 ? u" CR LF pair" : u" CR LF pairs") + u" made <br />";
}

// Says so when the findings and the answer the component gave disagree:
// the answer is what happened.
void Verdict(CallReport& report, bool passes, std::u16string why) {
  const VARIANT& result = report.result.Raw();
  // Any Boolean value other than VARIANT_FALSE counts as True, and a result of another type counts
  // as not passed.
  const bool answered = result.vt == VT_BOOL && result.boolVal != VARIANT_FALSE;
  if (answered != passes)
    why = u"the component answered " + std::u16string(answered ? u"True" : u"False") + u", though by its rules: " + why;
  report.reason = std::move(why);
}

void ExplainCheck(CallReport& report) {
  // A view of the method's name in the report; the helpers change only the reason, so it stays
  // valid.
  const std::u16string_view m = report.method;
  if (m == u"ChkID" || m == u"ChkStr" || m == u"ChkNum" || m == u"ChkEmail") {
    // Read once and used for both the finding and its words, so the two cannot be about different
    // texts.
    const std::u16string text = TextOfArgument(report);
    if (m == u"ChkID")
      return Verdict(report, checks::FindIdFault(text).fault == checks::IdFault::kNone, ExplainChkId(text));
    if (m == u"ChkStr") return Verdict(report, checks::FindForbidden(text) == checks::kNoUnit, ExplainChkStr(text));
    if (m == u"ChkNum") return Verdict(report, checks::FindNonDigit(text) == checks::kNoUnit, ExplainChkNum(text));
    return Verdict(report, checks::FindEmailFault(text).fault == checks::EmailFault::kNone, ExplainChkEmail(text));
  }
  if (m == u"chkcn")
    return Verdict(report, checks::FindCnFault(report.args.at(0).Raw()).fault == checks::CnFault::kNone,
                   ExplainChkcn(report));
  if (m == u"chkbool")
    return Verdict(report, checks::BoolConversion(report.args.at(0).Raw()).converted, ExplainConversion(report, false));
  if (m == u"chkmoney")
    return Verdict(report, checks::CurrencyConversion(report.args.at(0).Raw()).converted,
                   ExplainConversion(report, true));
  // These methods give a length, a code or a text rather than True or False, so there is no answer
  // to hold against the rules and Verdict is not used. For a method not named in this function,
  // the reason stays as it was.
  if (m == u"ChkLen") report.reason = ExplainChkLen(report);
  if (m == u"MakeRnd") report.reason = ExplainCode(report, false);
  if (m == u"makeCard") report.reason = ExplainCode(report, true);
  if (m == u"formatbody") report.reason = ExplainFormatbody(report);
}

}  // namespace

void Explain(CallReport& report) {
  // A failed call has its error to explain it, and no result to give a reason for.
  if (report.error) return;
  // These two work from what was recorded during the call and do not read the arguments again, so
  // they stand outside the try.
  if (report.method == u"chkrq") return ExplainChkrq(report);
  if (report.method == u"getIP") return ExplainGetIp(report);
  // The findings read the argument again (an object's value once more);
  // a reason that cannot be found is left out rather than guessed.
  try {
    ExplainCheck(report);
  } catch (const std::exception&) {
    report.reason.clear();
  }
}

}  // namespace vexlo::cli

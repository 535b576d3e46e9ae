#include "report.h"

#include <cmath>
#include <cstdio>

#include "vexlo/cli/literal.h"
#include "vexlo/component/methods.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/error.h"
#include "vexlo/values/utf8.h"

namespace vexlo::cli {

namespace {

// "VALUE (Kind)", or just Empty / Null.
void AppendValue(std::string& out, const VARIANT& v) {
  AppendUtf8(out, Render(v));
  std::u16string kind = KindName(v);
  // For these two the literal and the kind are the same word, so the kind is left out.
  if (kind != u"Empty" && kind != u"Null") {
    out += " (";
    AppendUtf8(out, kind);
    out += ')';
  }
}

}  // namespace

std::string ErrorText(const CallError& error) {
  std::string out = error.IsScriptNumber() ? std::to_string(error.number) : HexCode(error.status);
  out += ": ";
  AppendUtf8(out, error.description.empty() ? std::u16string_view(u"(no description)") : error.description);
  return out;
}

void AppendText(std::string& out, const CallReport& report) {
  for (const VariableRead& read : report.reads) {
    out += "read ";
    AppendUtf8(out, read.name);
    out += ": ";
    if (read.value) {
      AppendUtf8(out, RenderString(*read.value));
    } else {
      out += "(not in the request)";
    }
    out += '\n';
  }
  if (report.error) {
    out += "error " + ErrorText(*report.error) + '\n';
  } else {
    out += "result: ";
    AppendValue(out, report.result.Raw());
    out += '\n';
  }
  if (!report.verdict.empty()) {
    out += "verdict: ";
    AppendUtf8(out, report.verdict);
    out += '\n';
  }
  if (!report.reason.empty()) {
    out += "reason: ";
    AppendUtf8(out, report.reason);
    out += '\n';
  }
  for (const ArgumentAfter& a : report.after) {
    AppendUtf8(out, a.name);
    out += " after: ";
    // A text as the reasons show it: what a terminal shows as nothing or as
    // a plain space stands as ChrW(n).
    const VARIANT& after = a.value.Raw();
    if (after.vt == VT_BSTR) {
      AppendUtf8(out, RenderShown(platform::View(after.bstrVal)));
      out += " (String)";
    } else {
      AppendValue(out, after);
    }
    out += '\n';
  }
  if (report.usedPage) {
    out += "output: ";
    if (report.output.empty()) {
      out += "none";
    } else {
      AppendUtf8(out, RenderString(report.output));
    }
    out += report.ended ? "\nresponse: ended\n" : "\nresponse: not ended\n";
  }
}

// Copies unescaped stretches whole instead of character by character. For a"b, the quotation mark
// at index 1 flushes a, adds the escape and sets run to 2; the last flush then writes b.
// Characters beyond ASCII are not escaped but go out as UTF-8.
void AppendJsonString(std::string& out, std::u16string_view text) {
  out += '"';
  std::size_t run = 0;  // start of the characters that need no escape
  auto flush = [&](std::size_t end) { AppendUtf8(out, text.substr(run, end - run)); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    const char* escape = nullptr;
    char buffer[8];
    switch (c) {
      case u'"':
        escape = "\\\"";
        break;
      case u'\\':
        escape = "\\\\";
        break;
      case u'\n':
        escape = "\\n";
        break;
      case u'\r':
        escape = "\\r";
        break;
      case u'\t':
        escape = "\\t";
        break;
      case u'\b':
        escape = "\\b";
        break;
      case u'\f':
        escape = "\\f";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
          escape = buffer;
        }
    }
    if (escape == nullptr) continue;
    flush(i);
    out += escape;
    run = i + 1;
  }
  flush(text.size());
  out += '"';
}

void AppendJsonValue(std::string& out, const VARIANT& value) {
  // Follows references from Variant to Variant down to the innermost one. The loop stops at a null
  // pointer, which the next test turns into null, so Peek is reached only for a non-null reference
  // to some other kind.
  const VARIANT* p = &value;
  while (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal != nullptr) p = p->pvarVal;
  if ((p->vt & VT_BYREF) != 0 && p->byref == nullptr) {
    out += "null";
    return;
  }
  VARIANT v = (p->vt & VT_BYREF) != 0 ? Peek(*p) : *p;
  switch (v.vt) {
    case VT_BOOL:
      // Any value but VARIANT_FALSE counts as true. Booleans need this case of their own, since
      // HasNumberText accepts them too and the default branch would write their text form without
      // quotation marks.
      out += v.boolVal != VARIANT_FALSE ? "true" : "false";
      return;
    case VT_BSTR:
      AppendJsonString(out, platform::View(v.bstrVal));
      return;
    case VT_DATE: {
      // The literal's text without its #s: "2026-12-21 10:30:00".
      std::u16string text = Render(v);
      if (text.size() > 2 && text.front() == u'#') text = text.substr(1, text.size() - 2);
      AppendJsonString(out, text);
      return;
    }
    case VT_R4:
    case VT_R8: {
      double d = v.vt == VT_R4 ? v.fltVal : v.dblVal;
      if (!std::isfinite(d)) {
        // JSON has no number for these: the text form, as a string.
        AppendJsonString(out, TextOf(v).View());
        return;
      }
      AppendUtf8(out, TextOf(v).View());
      return;
    }
    // What has no number text, such as Empty, Null, an object or an array, becomes null; the
    // callers write the kind beside the value, which keeps these apart.
    default:
      // The other numbers: their text form is a JSON number.
      if (HasNumberText(v.vt)) {
        AppendUtf8(out, TextOf(v).View());
        return;
      }
      out += "null";
  }
}

namespace {

// Begins with a comma, so the caller must already have written a member of the object. Positions
// count from 1.
void AppendJsonArgs(std::string& out, const std::vector<Variant>& args) {
  out += ",\"args\":[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i != 0) out += ',';
    out += "{\"position\":" + std::to_string(i + 1) + ",\"kind\":";
    AppendJsonString(out, KindName(args[i].Raw()));
    out += ",\"value\":";
    AppendJsonValue(out, args[i].Raw());
    out += '}';
  }
  out += ']';
}

}  // namespace

void AppendJsonSkipped(std::string& out, std::u16string_view method, const std::vector<Variant>& args) {
  out += "{\"method\":";
  const component::MethodSpec* entry = component::FindMethod(method);
  // A known method is written in the table's spelling, whatever letter case was asked for; an
  // unknown name goes out as given.
  AppendJsonString(out, entry != nullptr ? entry->name : method);
  out += ",\"skipped\":true";
  AppendJsonArgs(out, args);
  out += "}\n";
}

void AppendJson(std::string& out, const CallReport& report) {
  out += "{\"method\":";
  AppendJsonString(out, report.method);
  AppendJsonArgs(out, report.args);
  out += ",\"result\":";
  // Exactly one of result and error is filled: a failed call has a null result, and a successful
  // one has a null error further down.
  if (report.error) {
    out += "null";
  } else {
    out += "{\"kind\":";
    AppendJsonString(out, KindName(report.result.Raw()));
    out += ",\"value\":";
    AppendJsonValue(out, report.result.Raw());
    out += '}';
  }
  out += ",\"args_after\":[";
  for (std::size_t i = 0; i < report.after.size(); ++i) {
    const ArgumentAfter& a = report.after[i];
    if (i != 0) out += ',';
    // The position comes from the argument's own index, not from the loop counter, so an entry
    // with index 1 is position 2 even when it is the first in this list.
    out += "{\"position\":" + std::to_string(a.index + 1) + ",\"name\":";
    AppendJsonString(out, a.name);
    out += ",\"kind\":";
    AppendJsonString(out, KindName(a.value.Raw()));
    out += ",\"value\":";
    AppendJsonValue(out, a.value.Raw());
    out += '}';
  }
  out += "],\"output\":";
  AppendJsonString(out, report.output);
  out += report.ended ? ",\"ended\":true" : ",\"ended\":false";
  out += ",\"error\":";
  if (report.error) {
    out += "{\"number\":" + std::to_string(report.error->number) + ",\"description\":";
    AppendJsonString(out, report.error->description);
    out += ",\"status\":\"" + HexCode(report.error->status) + "\"}";
  } else {
    out += "null";
  }
  // The key is passed with its leading comma and colon. An empty text means that there is none and
  // becomes null, unlike output above, which stays an empty string.
  auto optionalText = [&](const char* key, const std::u16string& text) {
    out += key;
    if (text.empty()) {
      out += "null";
    } else {
      AppendJsonString(out, text);
    }
  };
  optionalText(",\"verdict\":", report.verdict);
  optionalText(",\"reason\":", report.reason);
  out += ",\"reads\":[";
  for (std::size_t i = 0; i < report.reads.size(); ++i) {
    if (i != 0) out += ',';
    out += "{\"name\":";
    AppendJsonString(out, report.reads[i].name);
    out += ",\"value\":";
    // A name that is not in the request gives null, while one that is present without text gives
    // an empty string.
    if (report.reads[i].value) {
      AppendJsonString(out, *report.reads[i].value);
    } else {
      out += "null";
    }
    out += '}';
  }
  out += "]}\n";
}

}  // namespace vexlo::cli

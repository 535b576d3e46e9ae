// URL-encoded fields and cookies (DecodeUrlEncoded, ParseCookies, FindField,
// JoinValues) and the two encoders pages call (UrlEncode, HtmlEncode).
//
// Input: a byte choosing the code page (0 and unsupported ones among them),
// a byte choosing the reading of the rest:
//   0  a query string or form body, as received;
//   1  a Cookie header, as received;
//   2  fields to encode: 16-bit text (see TextOf) split at U+0001 into
//      name, value, name, value...;
//   3  the same fields as cookies.
//
// Checked: the fields received equal those of a plain reading written here
// (split at '&' or ';', '+' a space, %xx a byte, the bytes in the code page,
// names merged ASCII-case-insensitively in the order of their first
// appearance, every value kept in order); FindField finds each field under
// any letter case of its name and JoinValues joins its values; fields
// encoded with UrlEncode and joined decode back to the same fields; UrlEncode
// writes letters, digits, '+' and %XX alone; HtmlEncode leaves no markup
// character bare and its references read back to the text.
#include <algorithm>
#include <optional>

#include "pages_fuzz.h"
#include "vexlo/values/text.h"
#include "vexlo/values/utf8.h"

namespace {

using namespace vexlo;
using pages::Field;

constexpr char kTarget[] = "fuzz_pages_forms";

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = UpperAscii(c);
  return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The plain reading of one name or value.
std::u16string Unescaped(std::string_view text, unsigned codePage) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      bytes += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      bytes += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  // UTF-8 as it is: a leading U+FEFF is text here, not a byte-order mark.
  if (codePage == 0 || codePage == 65001) return FromUtf8(bytes);
  Result<std::u16string> decoded = pages::DecodeText(bytes, codePage);
  return decoded.ok() ? *decoded : FromUtf8(bytes);
}

void AddField(std::vector<Field>& fields, std::u16string name, std::u16string value) {
  for (Field& f : fields) {
    if (EqualsIgnoringAsciiCase(std::u16string_view(f.name), name)) {
      f.values.push_back(std::move(value));
      return;
    }
  }
  fields.push_back({std::move(name), {std::move(value)}});
}

std::string_view Trimmed(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

std::vector<Field> PlainReading(std::string_view text, unsigned codePage, bool cookies) {
  std::vector<Field> fields;
  const char separator = cookies ? ';' : '&';
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find(separator, begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view pair = text.substr(begin, end - begin);
    begin = end + 1;
    if (cookies) pair = Trimmed(pair);
    if (pair.empty()) continue;
    std::size_t equals = pair.find('=');
    std::string_view name = pair.substr(0, equals);
    std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    if (cookies) {
      name = Trimmed(name);
      value = Trimmed(value);
      if (name.empty()) continue;
    }
    AddField(fields, Unescaped(name, codePage), Unescaped(value, codePage));
  }
  return fields;
}

std::string Described(const std::vector<Field>& fields) {
  std::string out;
  for (const Field& f : fields) {
    out += fuzz::Shown(f.name) + "=";
    for (const auto& v : f.values) out += "[" + fuzz::Shown(v) + "]";
    out += "; ";
  }
  return out;
}

void CheckFields(const std::vector<Field>& got, const std::vector<Field>& want, std::string_view input) {
  if (got.size() != want.size() || [&] {
        for (std::size_t i = 0; i < got.size(); ++i)
          if (got[i].name != want[i].name || got[i].values != want[i].values) return true;
        return false;
      }())
    fuzz::Broken(kTarget, "the fields read differ from the plain reading",
                 std::string(input) + "\n  got:  " + Described(got) + "\n  want: " + Described(want));
  // A name no field has is not found.
  std::u16string absent = u"\uFFFF";
  while (std::any_of(got.begin(), got.end(), [&](const Field& f) { return f.name == absent; })) absent += u'\uFFFF';
  CHECK(pages::FindField(got, absent) == nullptr, input);
  std::u16string joined;
  for (const Field& f : got) {
    CHECK(!f.values.empty(), input);
    std::u16string lower = f.name;
    for (char16_t& c : lower)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    CHECK(pages::FindField(got, f.name) == &f, input);
    CHECK(pages::FindField(got, lower) == &f, input);
    joined.clear();
    for (std::size_t i = 0; i < f.values.size(); ++i) joined += (i ? u", " : u"") + f.values[i];
    CHECK(pages::JoinValues(f) == joined, input);
  }
}

void Received(std::string_view text, unsigned codePage, bool cookies) {
  std::vector<Field> got = cookies ? pages::ParseCookies(text, codePage) : pages::DecodeUrlEncoded(text, codePage);
  CheckFields(got, PlainReading(text, codePage, cookies), text);
}

void CheckUrlEncoded(std::string_view encoded) {
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+';
    if (plain) continue;
    CHECK(c == '%' && i + 2 < encoded.size() && Hex(encoded[i + 1]) >= 0 && Hex(encoded[i + 2]) >= 0 &&
              UpperAscii(encoded[i + 1]) == encoded[i + 1] && UpperAscii(encoded[i + 2]) == encoded[i + 2],
          encoded);
    i += 2;
  }
}

void CheckHtmlEncoded(std::u16string_view text) {
  std::u16string encoded = pages::HtmlEncode(text);
  std::u16string back;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char16_t c = encoded[i];
    CHECK(c != u'<' && c != u'>' && c != u'"' && c != u'\'', fuzz::Shown(text));
    if (c != u'&') {
      back += c;
      continue;
    }
    std::u16string_view rest = std::u16string_view(encoded).substr(i);
    bool known = false;
    for (auto [reference, unit] :
         {std::pair{u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&#39;", u'\''}}) {
      std::u16string_view r(reference);
      if (rest.starts_with(r)) {
        back += unit;
        i += r.size() - 1;
        known = true;
        break;
      }
    }
    CHECK(known, fuzz::Shown(text));
  }
  CHECK(back == text, fuzz::Shown(text));
}

void Encoded(std::u16string_view text, unsigned codePage, bool cookies) {
  CheckHtmlEncoded(text);
  const unsigned effective = pages::IsSupportedCodePage(codePage) ? codePage : 65001;
  // Fields whose text the code page has: these must come back as they were.
  std::vector<Field> want;
  std::string encoded;
  std::size_t begin = 0;
  std::optional<std::u16string> name;
  while (begin <= text.size()) {
    std::size_t end = text.find(u'\x01', begin);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view part = text.substr(begin, end - begin);
    begin = end + 1;
    if (!fuzz::FitsCodePage(part, effective)) continue;
    if (!name) {
      name.emplace(part);
      continue;
    }
    std::string encodedName = pages::UrlEncode(*name, codePage), encodedValue = pages::UrlEncode(part, codePage);
    CheckUrlEncoded(encodedName);
    CheckUrlEncoded(encodedValue);
    // A cookie without a name is no cookie.
    if (!(cookies && name->empty())) AddField(want, *name, std::u16string(part));
    if (!encoded.empty()) encoded += cookies ? "; " : "&";
    encoded += encodedName + "=" + encodedValue;
    name.reset();
  }
  std::vector<Field> got =
      cookies ? pages::ParseCookies(encoded, codePage) : pages::DecodeUrlEncoded(encoded, codePage);
  CheckFields(got, want, encoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const unsigned codePage = fuzz::CodePageOf(input.Byte());
  const std::uint8_t mode = input.Byte() % 4;
  std::string_view rest = input.Rest();
  if (mode < 2) {
    Received(rest, codePage, mode == 1);
  } else {
    Encoded(fuzz::TextOf(rest), codePage, mode == 3);
  }
  return 0;
}

// Request text: URL-encoded fields and cookies, and the two encoders pages call.
#include <unordered_map>

#include "pages_internal.h"
#include "vexlo/pages/pages.h"
#include "vexlo/values/text.h"
#include "vexlo/values/utf8.h"

namespace vexlo::pages {
namespace {

// Appends the bytes of URL-encoded text: '+' a space, %xx a byte, a '%' not
// followed by two hex digits kept as written.
void AppendDecoded(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      // "%2B" gives 2 * 16 + 11 = 43, a '+'. It stays a plus, because decoded output is not
      // scanned again.
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
}

// A field's bytes are text, not a file: in UTF-8 a leading U+FEFF is a
// character of the value, not a byte-order mark to drop.
std::u16string Decoded(std::string_view text, unsigned codePage, std::string& buffer) {
  // AppendDecoded only appends, so bytes left from the caller's previous name or value would
  // otherwise run into this one.
  buffer.clear();
  AppendDecoded(buffer, text);
  // A code page DecodeText refuses falls through to UTF-8 like 0 does, so callers get text and
  // have no error to handle.
  if (codePage != 0 && codePage != 65001) {
    if (auto decoded = DecodeText(buffer, codePage); decoded.ok()) return *std::move(decoded);
  }
  return FromUtf8(buffer);
}

// Folds ASCII letters only, as EqualsIgnoringAsciiCase does. FieldSet::Find switches between the
// two by size, so they must agree on which names are equal.
std::u16string NameKey(std::u16string_view name) {
  std::u16string key(name);
  for (char16_t& c : key) c = UpperAscii(c);
  return key;
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Empty parts between separators are passed on, but none after a trailing one: "a&&b&" gives "a",
// "" and "b". Callers skip the empty ones themselves.
template <typename Each>
void ForEachPart(std::string_view text, char separator, Each each) {
  while (!text.empty()) {
    std::size_t end = text.find(separator);
    each(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

void FieldSet::Add(std::u16string name, std::u16string value) {
  // The index holds positions, which stay right when fields_ reallocates. A new name gets the
  // current size, the place the next line fills; a repeated name adds a value to the existing
  // field, which keeps its first spelling.
  auto [it, added] = index_.try_emplace(NameKey(name), fields_.size());
  if (added) fields_.push_back({std::move(name), {}});
  fields_[it->second].values.push_back(std::move(value));
}

const Field* FieldSet::Find(std::u16string_view name) const {
  // A few fields are compared faster than a key is made and hashed.
  constexpr std::size_t kScanned = 16;
  // Up to 16 fields the scan answers, from 17 on the index. Names are unique under either
  // comparison, so the result does not depend on the path.
  if (fields_.size() <= kScanned) return FindField(fields_, name);
  auto it = index_.find(NameKey(name));
  return it == index_.end() ? nullptr : &fields_[it->second];
}

FieldSet DecodeUrlEncodedFields(std::string_view text, unsigned codePage) {
  FieldSet fields;
  std::string buffer;
  ForEachPart(text, '&', [&](std::string_view pair) {
    if (pair.empty()) return;
    // Splitting comes before decoding, so escaped separators stay data: "a%3Db=c%26d" is the field
    // "a=b" with the value "c&d". "a" alone gets an empty value, and "=x" is kept under an empty
    // name.
    std::size_t equals = pair.find('=');
    std::string_view name = pair.substr(0, equals);
    std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    std::u16string decodedName = Decoded(name, codePage, buffer);
    fields.Add(std::move(decodedName), Decoded(value, codePage, buffer));
  });
  return fields;
}

namespace {

// Calls visit(name, value) for each "name=value" of a Cookie header, both
// trimmed and still escaped; a pair without a name is no cookie.
template <typename Visit>
void ForEachCookie(std::string_view cookieHeader, Visit visit) {
  ForEachPart(cookieHeader, ';', [&](std::string_view pair) {
    pair = TrimSpace(pair);
    // Only the first '=' divides, so "a=b=c" has the value "b=c". Trimming sees escaped text, so a
    // space written as %20 survives it.
    std::size_t equals = pair.find('=');
    std::string_view name = TrimSpace(pair.substr(0, equals));
    std::string_view value = equals == std::string_view::npos ? std::string_view() : TrimSpace(pair.substr(equals + 1));
    if (!name.empty()) visit(name, value);
  });
}

}  // namespace

FieldSet ParseCookieFields(std::string_view cookieHeader, unsigned codePage) {
  FieldSet fields;
  std::string buffer;
  ForEachCookie(cookieHeader, [&](std::string_view name, std::string_view value) {
    std::u16string decodedName = Decoded(name, codePage, buffer);
    fields.Add(std::move(decodedName), Decoded(value, codePage, buffer));
  });
  return fields;
}

// Gives the value's unescaped bytes without reading them in a code page. A missing cookie and an
// empty one both return an empty string.
std::string CookieBytes(std::string_view cookieHeader, std::string_view name) {
  std::string found, decodedName;
  bool seen = false;
  ForEachCookie(cookieHeader, [&](std::string_view cookieName, std::string_view value) {
    // ForEachCookie cannot be stopped early. Without this flag, a later cookie of the same name
    // would be appended to the first one's value.
    if (seen) return;
    decodedName.clear();
    AppendDecoded(decodedName, cookieName);
    if (!EqualsIgnoringAsciiCase(std::string_view(decodedName), name)) return;
    seen = true;
    AppendDecoded(found, value);
  });
  return found;
}

std::vector<Field> DecodeUrlEncoded(std::string_view text, unsigned codePage) {
  return DecodeUrlEncodedFields(text, codePage).Take();
}

std::vector<Field> ParseCookies(std::string_view cookieHeader, unsigned codePage) {
  return ParseCookieFields(cookieHeader, codePage).Take();
}

// The result points into the caller's vector and is good only until that vector changes.
const Field* FindField(const std::vector<Field>& fields, std::u16string_view name) {
  for (const Field& field : fields)
    if (EqualsIgnoringAsciiCase(std::u16string_view(field.name), name)) return &field;
  return nullptr;
}

// Values "1" and "2" give "1, 2". A value that itself holds ", " cannot be told from two values
// afterwards.
std::u16string JoinValues(const Field& field) {
  std::u16string joined;
  for (std::size_t i = 0; i < field.values.size(); ++i) {
    if (i > 0) joined += u", ";
    joined += field.values[i];
  }
  return joined;
}

std::string UrlEncode(std::u16string_view text, unsigned codePage) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string bytes;
  // Escapes are made from bytes, so the code page decides them: U+00E9 is "%E9" in 1252 but
  // "%C3%A9" in UTF-8. An unsupported code page falls back to UTF-8.
  if (auto encoded = EncodeText(text, codePage); encoded.ok()) {
    bytes = *std::move(encoded);
  } else {
    bytes = ToUtf8(text);
  }
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    // Where char is signed, a byte from 0x80 up is negative, and shifting it would index outside
    // kHex.
    auto c = static_cast<unsigned char>(ch);
    if (IsAsciiLetterOrDigit(ch)) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

namespace {

// The character reference HTMLEncode writes for c, or none. The five are
// ASCII, so the same table serves UTF-16 and UTF-8 text.
std::string_view HtmlReference(char32_t c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return {};
  }
}

template <class Text>
Text HtmlEncodeUnits(std::basic_string_view<typename Text::value_type> text) {
  Text out;
  out.reserve(text.size() + text.size() / 8);
  for (auto c : text) {
    // A UTF-8 byte from 0x80 up matches no case, whether or not char is signed, so multibyte
    // sequences pass through unchanged.
    std::string_view reference = HtmlReference(static_cast<char32_t>(c));
    if (reference.empty()) {
      out.push_back(c);
    } else {
      // Appending by iterator widens each ASCII char to the unit of Text, so one line serves both
      // string types.
      out.append(reference.begin(), reference.end());
    }
  }
  return out;
}

}  // namespace

std::u16string HtmlEncode(std::u16string_view text) { return HtmlEncodeUnits<std::u16string>(text); }

std::string HtmlEncodeUtf8(std::string_view text) { return HtmlEncodeUnits<std::string>(text); }

}  // namespace vexlo::pages

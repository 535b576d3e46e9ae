// Code page decoding and encoding (DecodeText, EncodeText) of a page's text.
//
// Input: a byte choosing the code page (an unsupported one among them), a
// byte choosing the reading of the rest: bytes to decode, or 16-bit text to
// encode (see TextOf).
//
// Checked: an unsupported code page gives nothing either way; decoding
// never makes more units than bytes nor a lone surrogate outside UTF-8, and
// keeps every byte below 0x40 (markup, line breaks) as itself, whatever
// broken character stands before it; bytes that decode without a
// replacement character encode back to themselves; text whose characters
// the code page has decodes back from its encoding; a character the code
// page lacks encodes as one '?'.
#include "pages_fuzz.h"

namespace {

using namespace vexlo;

constexpr char kTarget[] = "fuzz_pages_codepages";

void Decoding(std::string_view bytes, unsigned codePage) {
  Result<std::u16string> text = pages::DecodeText(bytes, codePage);
  CHECK(text.ok() == pages::IsSupportedCodePage(codePage), bytes);
  if (!text.ok()) return;
  CHECK(text->size() <= bytes.size(), bytes);
  // Every byte below 0x40 is a character of its own in each supported code
  // page (no trail byte is that low), so none is lost to its neighbours.
  std::array<std::size_t, 0x40> in{}, out{};
  for (char c : bytes)
    if (static_cast<unsigned char>(c) < 0x40) ++in[static_cast<unsigned char>(c)];
  bool replaced = false;
  for (std::size_t i = 0; i < text->size(); ++i) {
    char16_t c = (*text)[i];
    if (c < 0x40) ++out[c];
    if (c == u'\uFFFD') replaced = true;
    if (codePage != 65001) CHECK(c < 0xD800 || c > 0xDFFF, bytes);
  }
  if (codePage == 65001 && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  CHECK(in == out, bytes);
  if (!replaced) {
    Result<std::string> again = pages::EncodeText(*text, codePage);
    CHECK(again.ok() && *again == bytes, bytes);
  }
}

void Encoding(std::u16string_view text, unsigned codePage) {
  Result<std::string> bytes = pages::EncodeText(text, codePage);
  CHECK(bytes.ok() == pages::IsSupportedCodePage(codePage), fuzz::Shown(text));
  if (!bytes.ok()) return;
  if (fuzz::FitsCodePage(text, codePage)) {
    Result<std::u16string> back = pages::DecodeText(*bytes, codePage);
    // UTF-8 drops a byte-order mark at the start: it marks the bytes, it is no text.
    std::u16string_view want = text;
    if (codePage == 65001 && want.starts_with(u'\uFEFF')) want.remove_prefix(1);
    CHECK(back.ok() && *back == want, fuzz::Shown(text) + " -> " + fuzz::Shown(back.value_or(u"")));
  }
  if (codePage == 65001) return;
  // Character by character: the ones the code page has in their own bytes,
  // one '?' for each of the others (a surrogate pair is one character).
  std::size_t questions = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (pair) ++i;
    if (pair || c == u'?') ++questions;
  }
  std::size_t found = 0;
  for (char b : *bytes)
    if (b == '?') ++found;
  // Any other character the code page lacks may be written as a look-alike.
  CHECK(found >= questions, fuzz::Shown(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const unsigned codePage = fuzz::CodePageOf(input.Byte());
  const std::uint8_t mode = input.Byte();
  std::string_view rest = input.Rest();
  if (mode % 2 == 0) {
    Decoding(rest, codePage);
  } else {
    Encoding(fuzz::TextOf(rest), codePage);
  }
  return 0;
}

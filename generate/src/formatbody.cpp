#include <cstdint>
#include <cstring>

#include "vexlo/generate/generate.h"
#include "vexlo/generate/line_breaks.h"
#include "vexlo/pageobjects/page.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/text.h"

namespace vexlo::generate {

namespace {

constexpr std::u16string_view kLineBreak = u"\r\n";
constexpr std::u16string_view kTag = u"<br />";

using detail::FindLineBreak;

// Every CR LF replaced by the tag, in one pass over a result allocated once.
Variant WithTags(std::u16string_view text) {
  std::uint64_t breaks = 0;
  for (std::size_t at = FindLineBreak(text, 0); at != std::u16string_view::npos; at = FindLineBreak(text, at + 2))
    ++breaks;
  platform::Bstr result = AllocText(text.size() + breaks * (kTag.size() - kLineBreak.size()));
  char16_t* out = platform::AsU16(result.Get());
  std::size_t from = 0;
  for (std::size_t at = FindLineBreak(text, 0); at != std::u16string_view::npos; at = FindLineBreak(text, from)) {
    std::memcpy(out, text.data() + from, (at - from) * sizeof(char16_t));
    out += at - from;
    std::memcpy(out, kTag.data(), kTag.size() * sizeof(char16_t));
    out += kTag.size();
    from = at + kLineBreak.size();
  }
  if (text.size() > from) std::memcpy(out, text.data() + from, (text.size() - from) * sizeof(char16_t));
  return Variant::Text(std::move(result));
}

}  // namespace

Variant formatbody(const pageobjects::PageRef& pageServer, VARIANT& str) {
  // Everything that can fail before the assignment happens first, so a
  // failed call leaves the caller's variable as it was.
  platform::Bstr encoded;
  if (VARIANT seen = Peek(str); seen.vt == VT_BSTR) {
    // Text already: the host reads the caller's string itself.
    encoded = pageobjects::HTMLEncode(pageServer, seen);
  } else {
    TextForm text = CStrView(str);
    encoded = pageobjects::HTMLEncode(pageServer, text.View());
  }
  Assign(str, Variant::Text(std::move(encoded)));
  // The variable now holds the encoded text with its line breaks; only the
  // result carries the tags.
  return WithTags(platform::View(Peek(str).bstrVal));
}

}  // namespace vexlo::generate

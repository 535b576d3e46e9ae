#include "usage.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "vexlo/component/methods.h"
#include "vexlo/values/text.h"
#include "vexlo/values/utf8.h"

namespace vexlo::cli {

Outcome UsageFault(std::string message) {
  Outcome o;
  o.err = "vexlo: " + std::move(message) + "\n";
  o.status = 2;
  return o;
}

std::string Quote(std::u16string_view text) { return "'" + ToUtf8(text) + "'"; }

namespace {

// Letters to insert, delete or change to turn a into b.
std::size_t Distance(std::u16string_view a, std::u16string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  // One row of the distance table is kept at a time. At first it holds the cost of building each
  // prefix of b from nothing: j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // row[j] still holds the previous row's value here; it is saved because the next column
      // needs it as its diagonal. ASCII case costs nothing, so "CAL" against "call" gives 1, the
      // one insertion.
      std::size_t above = row[j];
      std::size_t change = diagonal + (LowerAscii(a[i - 1]) == LowerAscii(b[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, change});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The candidate nearest to word, when it is near enough to be a slip.
template <class Names>
std::u16string_view Nearest(std::u16string_view word, const Names& names) noexcept {
  // The limit at the end is the larger of 2 and a third of the word's length: 2 for a word of 3
  // letters, 4 for one of 12.
  std::u16string_view best;
  std::size_t bestDistance = 0;
  // Distance allocates, and an exception leaving a noexcept function would end the program;
  // running out of memory costs only the suggestion.
  try {
    for (std::u16string_view name : names) {
      std::size_t d = Distance(word, name);
      // The strict comparison leaves a tie to the earlier name in the list.
      if (best.empty() || d < bestDistance) {
        best = name;
        bestDistance = d;
      }
    }
  } catch (...) {
    return {};
  }
  // A slip changes a few letters; anything further is another word.
  return bestDistance <= std::max<std::size_t>(2, word.size() / 3) ? best : std::u16string_view();
}

constexpr std::u16string_view kOptions[] = {
    u"--referer",  u"--server-name",   u"--remote-addr", u"--forwarded-for", u"--header",  u"--request", u"--var",
    u"--codepage", u"--page-codepage", u"--file",        u"--json",          u"--verbose", u"--help",    u"--version",
};

constexpr std::u16string_view kCommands[] = {u"call",       u"methods", u"demo", u"register",
                                             u"unregister", u"help",    u"check"};

}  // namespace

std::u16string_view NearestMethod(std::u16string_view name) noexcept {
  std::u16string_view names[component::kMethodCount];
  std::size_t n = 0;
  for (const component::MethodSpec& m : component::kMethods) names[n++] = m.name;
  return Nearest(name, names);
}

std::u16string_view NearestOption(std::u16string_view word) noexcept { return Nearest(word, kOptions); }

bool IsKnownOption(std::u16string_view word) noexcept {
  // "--file=x" is looked up as "--file"; without an equals sign find gives npos and the whole word
  // is kept.
  const std::u16string_view name = word.substr(0, word.find(u'='));
  if (name == u"-H" || name == u"-h") return true;
  return std::find(std::begin(kOptions), std::end(kOptions), name) != std::end(kOptions);
}

std::u16string_view NearestCommand(std::u16string_view word) noexcept { return Nearest(word, kCommands); }

Result<void> CheckCall(std::u16string_view method, std::size_t count) {
  const component::MethodSpec* entry = component::FindMethod(method);
  if (entry == nullptr) {
    std::string text = "unknown method '" + ToUtf8(method) + "'";
    if (std::u16string_view nearest = NearestMethod(method); !nearest.empty())
      text += "; did you mean '" + ToUtf8(nearest) + "'?";
    return Fail(text + " (vexlo methods lists them)");
  }
  // A table entry names at most one parameter, so an empty param means that the method takes no
  // argument.
  const std::size_t wanted = entry->param.empty() ? 0 : 1;
  if (count == wanted) return Ok();
  std::string text = ToUtf8(entry->name);
  if (wanted == 0)
    text += " takes no argument";
  else
    text += " takes 1 argument (" + ToUtf8(entry->param) + ")";
  return Fail(text + ", got " + std::to_string(count));
}

}  // namespace vexlo::cli

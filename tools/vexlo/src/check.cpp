/*
 * Turns the words after check into a choice of rules, a root and a list of paths, then runs the
 * page checker over each page and writes the findings as text lines or one JSON array. All words
 * are read before any path is looked up, and all paths are resolved before the first page is
 * checked, so a usage fault comes without partial findings. Each page travels with its own root.
 * The findings of all pages are merged into one list and sorted by shown path, line and column.
 */
#include "check.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <tuple>
#include <vector>

#include "help.h"
#include "usage.h"
#include "vexlo/pagecheck/check.h"
#include "vexlo/values/text.h"
#include "vexlo/values/utf8.h"

namespace vexlo::cli {
namespace {

namespace fs = std::filesystem;

std::string RuleList() {
  std::string list;
  for (std::string_view id : pagecheck::RuleIds()) list += (list.empty() ? "" : ", ") + std::string(id);
  return list;
}

// The rule nearest to a misspelt ID, by letters in common at the start.
std::string NearestRule(std::string_view id) {
  std::string_view best;
  std::size_t bestShared = 0;
  for (std::string_view rule : pagecheck::RuleIds()) {
    // Only the typed letters are lowered, so a match counts on rule IDs being in lower case.
    std::size_t shared = 0;
    while (shared < id.size() && shared < rule.size() && LowerAscii(id[shared]) == rule[shared]) ++shared;
    // Strictly greater: of rules that share equally many letters, the first one listed is offered.
    if (shared > bestShared) {
      best = rule;
      bestShared = shared;
    }
  }
  return bestShared >= 3 ? std::string(best) : std::string();
}

std::string Shown(const fs::path& file, const fs::path& here) {
  // Relative to the current folder when the file lies inside it, else as it is.
  fs::path relative = file.lexically_relative(here);
  // lexically_relative gives an empty path when it finds no way from here to file, and begin() of
  // an empty path must not be read, so that test comes first. From /site, /site/a/b.asp gives
  // a/b.asp, and /other/x.asp gives ../other/x.asp.
  const bool inside = !relative.empty() && *relative.begin() != "..";
  std::u8string text = (inside ? relative : file).generic_u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

Outcome RunCheck(std::span<const std::u16string> args, bool json) {
  pagecheck::CheckOptions options;
  std::optional<fs::path> root;
  std::vector<fs::path> paths;
  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::u16string_view word = args[i];
    if (optionsEnd || word.empty() || word[0] != u'-' || word == u"-") {
      paths.emplace_back(std::u16string(word));
      continue;
    }
    if (word == u"--") {
      optionsEnd = true;
      continue;
    }
    if (word == u"--json") {
      json = true;
      continue;
    }
    if (word == u"-h" || word == u"--help") {
      Outcome o;
      o.out = HelpText(u"check");
      return o;
    }
    // Without a "=" find gives npos and the name is the whole word; "--rule=x" is cut to "--rule".
    std::u16string_view name = word.substr(0, word.find(u'='));
    if (name != u"--rule" && name != u"--ignore" && name != u"--root") {
      std::string hint = "unknown option " + Quote(word) + " for check";
      // "--rulse" begins with "--ru" and so brings up --rule. The known options differ within
      // their first four characters, so at most one is offered.
      for (std::u16string_view known : {u"--json", u"--rule", u"--ignore", u"--root"})
        if (name.size() >= 4 && known.starts_with(name.substr(0, 4))) hint += "; did you mean " + Quote(known) + "?";
      return UsageFault(hint + " (see 'vexlo help check')");
    }
    std::u16string value;
    if (name.size() < word.size()) {
      value = word.substr(name.size() + 1);
    } else if (i + 1 < args.size()) {
      // The next word is taken as the value whatever it begins with, and the loop then passes over
      // it.
      value = args[++i];
    } else {
      return UsageFault("option " + Quote(name) + " needs a value; see 'vexlo help check'");
    }
    if (name == u"--root") {
      root = fs::path(value);
      continue;
    }
    std::string id = ToUtf8(value);
    if (!pagecheck::IsRuleId(id)) {
      std::string nearest = NearestRule(id);
      return UsageFault("unknown rule " + Quote(value) + (nearest.empty() ? "" : "; did you mean '" + nearest + "'?") +
                        " (rules: " + RuleList() + ")");
    }
    (name == u"--rule" ? options.only : options.ignored).insert(std::move(id));
  }
  if (paths.empty()) return UsageFault("check needs a PATH, a page or a folder of pages: vexlo check site/");

  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  std::optional<fs::path> givenRoot;
  if (root) {
    fs::path canonical = fs::canonical(*root, ec);
    if (ec || !fs::is_directory(canonical, ec))
      return UsageFault("--root " + Quote(root->u16string()) + " is not a folder");
    givenRoot = canonical;
  }
  // Every page with the root its includes are resolved against.
  std::vector<std::pair<fs::path, fs::path>> pages;
  for (const fs::path& path : paths) {
    fs::path canonical = fs::canonical(path, ec);
    if (ec) return UsageFault("no such page or folder " + Quote(path.u16string()));
    const bool folder = fs::is_directory(canonical, ec);
    fs::path pageRoot = givenRoot ? *givenRoot : folder ? canonical : canonical.parent_path();
    fs::path inside = canonical.lexically_relative(pageRoot);
    // Both paths are canonical, so comparing them as text is enough. A folder that is its own root
    // compares as "." and passes.
    if (inside.empty() || *inside.begin() == "..")
      return UsageFault(Quote(path.u16string()) + " is not inside the root " + Quote(pageRoot.u16string()) +
                        "; give the site's folder with --root DIR");
    if (!folder) {
      pages.emplace_back(pageRoot, canonical);
      continue;
    }
    Result<std::vector<fs::path>> found = pagecheck::FindPages(canonical);
    // A folder that cannot be searched is a failure of the run, status 1, not a usage fault.
    if (!found.ok()) {
      Outcome o;
      o.err = "vexlo: " + found.error() + "\n";
      o.status = 1;
      return o;
    }
    for (fs::path& page : *found) pages.emplace_back(pageRoot, std::move(page));
  }

  std::vector<std::pair<std::string, pagecheck::Finding>> all;
  std::set<std::tuple<std::string, int, int, std::string, std::string>> seen;  // an include's findings once
  for (const auto& [pageRoot, page] : pages) {
    for (pagecheck::Finding& f : pagecheck::CheckPage(pageRoot, page, options)) {
      std::string shown = Shown(f.file, here);
      // The set takes copies, so shown and f are still whole when they are moved into the list
      // below.
      if (!seen.emplace(shown, f.line, f.column, f.rule, f.message).second) continue;
      all.emplace_back(std::move(shown), std::move(f));
    }
  }
  // Stable, so findings at the same place keep the order in which the checker gave them.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first, a.second.line, a.second.column) < std::tie(b.first, b.second.line, b.second.column);
  });
  Outcome o;
  if (json) {
    o.out = "[";
    for (std::size_t k = 0; k < all.size(); ++k)
      o.out += (k == 0 ? "\n  " : ",\n  ") + pagecheck::FindingJson(all[k].second, all[k].first);
    o.out += all.empty() ? "]\n" : "\n]\n";
  } else {
    for (const auto& [shown, f] : all) o.out += pagecheck::FindingLine(f, shown);
  }
  // The count goes to err, which leaves out as pure findings or as JSON that a program can parse.
  o.err = "vexlo check: " + std::to_string(pages.size()) + (pages.size() == 1 ? " page, " : " pages, ") +
          std::to_string(all.size()) + (all.size() == 1 ? " finding\n" : " findings\n");
  o.status = all.empty() ? 0 : 1;
  return o;
}

}  // namespace vexlo::cli

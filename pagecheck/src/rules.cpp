// The script rules. They read the tokens with the regions the structure
// gives: a later use counts only where it runs whenever the earlier step
// ran (the same branch or one inside it), so that two branches of one page
// (a post's handler and the form) are not taken for one run.
#include "rules.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "vexlo/component/methods.h"
#include "vexlo/values/text.h"
#include "vexlo/values/utf8.h"

namespace vexlo::pagecheck::detail {
namespace {

using component::MethodSpec;

// Checks one page's script for wrong uses of the object and returns a finding for each. Run first
// indexes the names and strings and notes where output is written or unbuffered; it then collects
// the assignments that hold an object, the calls on those objects and the points where a variable
// gains or loses encoded text. The rules only read these lists, so each list must be complete
// before the step that uses it. Places are token indexes throughout, and a Range is half open.
// Whether one step covers another is asked of the structure's regions.
constexpr std::u16string_view kProgId = u"vexlo.function";
// Bounds PostOnly's walk from a procedure to its callers, which would not end for two procedures
// that call each other.
constexpr int kMaxCallDepth = 8;

// kBound comes from Server.CreateObject; kUnbound comes from a plain CreateObject or JScript's new
// ActiveXObject.
enum class ObjectKind { kBound, kUnbound };

// How a VBScript call passes its arguments.
enum class Form {
  kList,            // o.M(a, b), Call o.M(a), x = o.M(a): an argument list
  kStatementParen,  // o.M (a): a statement whose first argument is in parentheses
  kStatementBare,   // o.M a, b
  kNone,            // x = o.M: no arguments
};

// One use of a member on a name known to hold an object. The method is null when the member is not
// in the method table, so every rule but Members has to test it first.
struct Call {
  std::size_t receiver;  // the object's name, or the '.' inside a With
  std::size_t member;
  std::u16string_view object;
  ObjectKind kind;
  std::size_t objectAt;  // where the object was made
  const MethodSpec* method;
  Form form;
  bool parens;              // JScript: called with ( )
  std::vector<Range> args;  // each argument's tokens
  std::size_t end;          // after the call
};

struct Assignment {
  std::u16string_view name;
  std::size_t at;
  ObjectKind kind;
};

// A point where a variable's text becomes encoded, or is replaced by something that is not. The
// event counts from token at onwards, which for encoded text is the first token after the call or
// statement.
struct Event {
  std::u16string_view name;
  std::size_t at;
  bool encoded;
  int region;
  std::size_t source;  // the token that made it
};

// Drops the first and last unit and leaves doubled or escaped quotes inside as they are written;
// anything shorter than two units gives an empty text.
std::u16string_view StringContent(std::u16string_view quoted) {
  if (quoted.size() >= 2) return quoted.substr(1, quoted.size() - 2);
  return {};
}

// Holds the state of a single run: Run fills the lists and moves the findings out, so it is called
// once per object. The page, the structure and where are kept by reference and must outlive it.
class Rules {
 public:
  Rules(const pages::Page& page, const Structure& s, const Where& where)
      : page_(page), s_(s), t_(s.tokens), where_(where), vb_(page.language == pages::Language::kVBScript) {}

  std::vector<ScriptFinding> Run() {
    // Indexes are added in rising order, which LaterUse's binary search relies on.
    for (std::size_t i = 0; i < t_.size(); ++i)
      if (t_[i].kind == TokenKind::kName || t_[i].kind == TokenKind::kString) byText_[Key(t_[i])].push_back(i);
    for (std::size_t i = 0; i + 2 < t_.size(); ++i)
      if (Writes(i)) outputs_.push_back(i);
    for (std::size_t i = 0; i + 4 < t_.size(); ++i)
      if ((Intrinsic(i, u"Response", u"Buffer") && Punct(i + 3, u"=") &&
           (EqualsIgnoringAsciiCase(t_[i + 4].text, u"False") || t_[i + 4].text == u"0")) ||
          Intrinsic(i, u"Response", u"Flush"))
        unbuffering_.push_back(i);
    FindObjects();
    FindCalls();
    FindEvents();
    // Findings come out in the order the rules run, not in the order of the page.
    for (const Call& c : calls_) {
      Members(c);
      // Members has already reported the unknown name, and the rules below read the method's
      // entry.
      if (c.method == nullptr) continue;
      // The languages need different rules: VBScript can change a variable given as the argument,
      // while JScript passes it by value every time.
      if (c.method->assigns) (vb_ ? LostWriteBack(c) : JScriptWriteBack(c));
      if (c.method->needsPage && c.kind == ObjectKind::kUnbound) Unbound(c);
      if (EqualsIgnoringAsciiCase(c.method->name, u"chkrq")) Guard(c);
    }
    DoubleEncode();
    ObjectInState();
    EncodeInAttribute();
    return std::move(out_);
  }

 private:
  // ------------------------------------------------------------ tokens
  bool Name(std::size_t i, std::u16string_view word) const {
    // The range check in this helper and the next ones lets callers test i + 1, i + 2 and so on
    // without asking first whether the script goes on that far.
    return i < t_.size() && t_[i].kind == TokenKind::kName && s_.SameName(t_[i].text, word);
  }
  bool NameCi(std::size_t i, std::u16string_view word) const {
    return i < t_.size() && t_[i].kind == TokenKind::kName && EqualsIgnoringAsciiCase(t_[i].text, word);
  }
  bool Punct(std::size_t i, std::u16string_view p) const {
    return i < t_.size() && t_[i].kind == TokenKind::kPunct && t_[i].text == p;
  }
  bool IsProgId(std::size_t i) const {
    return i < t_.size() && t_[i].kind == TokenKind::kString &&
           EqualsIgnoringAsciiCase(StringContent(t_[i].text), kProgId);
  }
  // A negative entry in statement marks a token that belongs to no statement.
  bool StatementStart(std::size_t i) const {
    if (i >= t_.size() || s_.statement[i] < 0) return false;
    return s_.statements[static_cast<std::size_t>(s_.statement[i])].begin == i;
  }
  std::size_t StatementEnd(std::size_t i) const {
    if (i >= t_.size() || s_.statement[i] < 0) return std::min(i + 1, t_.size());
    return s_.statements[static_cast<std::size_t>(s_.statement[i])].end;
  }
  // Whether an expression that reaches i stops there. A token of another statement than the one
  // before it also stops it, so in x = o the name o is the whole value, while in x = o + 1 it is
  // not.
  bool Ends(std::size_t i) const {
    return i >= t_.size() || t_[i].kind == TokenKind::kEnd || Punct(i, u";") || Punct(i, u")") ||
           (s_.statement[i] >= 0 && i > 0 && s_.statement[i] != s_.statement[i - 1]);
  }
  // Response.Word at i.
  bool Intrinsic(std::size_t i, std::u16string_view object, std::u16string_view member) const {
    // The test of the token before keeps a member of some other object, as in x.Response.Write,
    // from being taken for the built-in one.
    return NameCi(i, object) && Punct(i + 1, u".") && NameCi(i + 2, member) && (i == 0 || !Punct(i - 1, u"."));
  }
  // The ')' matching the '(' at open, or the statement's end.
  std::size_t Matching(std::size_t open, std::size_t limit) const {
    // The token at open has to be the opening parenthesis itself, which each caller tests. For ( a
    // ( b ) ) the depth runs 1, 2, 1, 0 and the last token is returned.
    int depth = 0;
    for (std::size_t i = open; i < limit; ++i) {
      if (Punct(i, u"(")) ++depth;
      if (Punct(i, u")") && --depth == 0) return i;
    }
    return limit;
  }
  // Commas inside parentheses or brackets do not split. An empty range gives no arguments, while
  // a, , b gives three with an empty one in the middle. A list of exactly one argument therefore
  // holds at least one token, and the rules read its first token on that ground.
  std::vector<Range> SplitArgs(std::size_t begin, std::size_t end) const {
    std::vector<Range> args;
    if (begin >= end) return args;
    int depth = 0;
    std::size_t from = begin;
    for (std::size_t i = begin; i < end; ++i) {
      if (Punct(i, u"(") || Punct(i, u"[")) ++depth;
      if (Punct(i, u")") || Punct(i, u"]")) --depth;
      if (depth == 0 && Punct(i, u",")) {
        args.push_back({from, i});
        from = i + 1;
      }
    }
    args.push_back({from, end});
    return args;
  }
  // A single name: a variable, unless it is a literal word.
  std::optional<std::u16string_view> Variable(Range r) const {
    // The literal words follow the page's language: NULL is a literal in VBScript, but in JScript,
    // where case counts, it is an ordinary variable.
    if (r.second != r.first + 1 || t_[r.first].kind != TokenKind::kName) return std::nullopt;
    for (std::u16string_view literal :
         {u"True", u"False", u"Empty", u"Null", u"Nothing", u"null", u"undefined", u"true", u"false", u"this"})
      if (EqualsIgnoringAsciiCase(t_[r.first].text, literal) && (vb_ || t_[r.first].text == literal))
        return std::nullopt;
    return t_[r.first].text;
  }
  // ( name ), in any number of parentheses.
  std::optional<std::u16string_view> Parenthesized(Range r) const {
    bool wrapped = false;
    // The opening parenthesis must match the last token, not just any closing one: (a) + (b)
    // starts and ends with parentheses but is not wrapped. For ((s)) the loop runs twice and
    // leaves s.
    while (r.second - r.first >= 3 && Punct(r.first, u"(") && Matching(r.first, r.second) == r.second - 1) {
      ++r.first;
      --r.second;
      wrapped = true;
    }
    if (!wrapped) return std::nullopt;
    return Variable(r);
  }
  bool IsLiteral(Range r) const {
    return r.second == r.first + 1 &&
           (t_[r.first].kind == TokenKind::kString || t_[r.first].kind == TokenKind::kNumber);
  }
  // Rebuilds the source text for a message, with any gap between tokens shown as one space. The
  // length is tested before each token, so the last one is kept whole and the text can pass 60
  // units.
  std::u16string Text(Range r) const {
    std::u16string text;
    for (std::size_t i = r.first; i < r.second && text.size() < 60; ++i) {
      if (i > r.first && t_[i].spaced) text += u' ';
      text += t_[i].text;
    }
    return text;
  }

  // A token's text as the index keeps it: VBScript's names and every
  // string in capitals, JScript's names as written.
  std::u16string Key(const Token& t) const {
    // For names this must give the same result as NameKey, because PostOnly looks up procedure
    // names in byText_ with NameKey.
    std::u16string key(t.text);
    if (vb_ || t.kind == TokenKind::kString)
      for (char16_t& ch : key) ch = UpperAscii(ch);
    return key;
  }
  std::u16string NameKey(std::u16string_view name) const {
    std::u16string key(name);
    if (vb_)
      for (char16_t& ch : key) ch = UpperAscii(ch);
    return key;
  }

  // ------------------------------------------------------------ findings
  void Add(std::size_t at, std::string rule, std::string message, std::string fix) {
    out_.push_back(ScriptFinding{t_[at].line, t_[at].column, std::move(rule), std::move(message), std::move(fix)});
  }
  // Describes where a token stands for a message; from is the token the finding itself is placed
  // at.
  std::string At(std::size_t token, std::size_t from) const { return where_(t_[token], t_[from]); }

  // ------------------------------------------------------------ objects
  // The kind of object made by the creation at i, and where the creation ends.
  std::optional<std::pair<ObjectKind, std::size_t>> Creation(std::size_t i) const {
    // The six tokens are Server, the dot, CreateObject, the parenthesis, the string and the
    // closing parenthesis, at i to i + 5. Only this exact shape counts: an id held in a variable
    // or a second argument is not recognised.
    if (Intrinsic(i, u"Server", u"CreateObject") && Punct(i + 3, u"(") && IsProgId(i + 4) && Punct(i + 5, u")"))
      return std::pair{ObjectKind::kBound, i + 6};
    if (NameCi(i, u"CreateObject") && (i == 0 || !Punct(i - 1, u".")) && Punct(i + 1, u"(") && IsProgId(i + 2) &&
        Punct(i + 3, u")"))
      return std::pair{ObjectKind::kUnbound, i + 4};
    if (!vb_ && Name(i, u"new") && Name(i + 1, u"ActiveXObject") && Punct(i + 2, u"(") && IsProgId(i + 3) &&
        Punct(i + 4, u")"))
      return std::pair{ObjectKind::kUnbound, i + 5};
    return std::nullopt;
  }

  // The object a name holds at token i: the latest assignment before it, else the first.
  const Assignment* ObjectAt(std::u16string_view name, std::size_t i) const {
    // Needs objects_ in token order, as FindObjects fills it. With assignments at 10 and 40, token
    // 25 gets the one at 10, token 50 the one at 40, and token 5 falls back to the one at 10. That
    // fallback serves a procedure written above the code that makes the object.
    const Assignment* found = nullptr;
    for (const Assignment& a : objects_) {
      if (!s_.SameName(a.name, name)) continue;
      if (a.at < i || found == nullptr) found = &a;
      if (a.at >= i) break;
    }
    return found;
  }

  // NAME = at i (Set NAME =, var NAME =), not a member or a comparison.
  bool AssignsAt(std::size_t i) const {
    if (i >= t_.size() || t_[i].kind != TokenKind::kName || !Punct(i + 1, u"=")) return false;
    if (i > 0 && Punct(i - 1, u".")) return false;
    // VBScript writes = for comparison too, so there the name must open the statement or follow a
    // Set that does. In JScript the comparison == is a token of its own, and a single = can only
    // assign.
    if (vb_) return StatementStart(i) || (i > 0 && NameCi(i - 1, u"Set") && StatementStart(i - 1));
    return true;
  }

  void FindObjects() {
    for (std::size_t i = 0; i + 2 < t_.size(); ++i) {
      if (!AssignsAt(i)) continue;
      if (auto made = Creation(i + 2)) {
        objects_.push_back(Assignment{t_[i].text, i, made->first});
      } else if (t_[i + 2].kind == TokenKind::kName && Ends(i + 3)) {
        // A plain copy of a known object takes over its kind. The pointer leads into objects_
        // itself, so the kind is copied into the new entry before the list may grow and move.
        if (const Assignment* alias = ObjectAt(t_[i + 2].text, i)) objects_.push_back({t_[i].text, i, alias->kind});
      }
    }
  }

  // ------------------------------------------------------------ calls
  // The object a leading '.' stands for: the With block's, when it names one.
  std::optional<std::size_t> WithObject(std::size_t dot) const {
    // Walks outwards from the innermost region. A With on something other than a single name ends
    // the search without a result, because the dot belongs to that inner With and not to one
    // around it.
    for (int r = s_.region[dot]; r > 0; r = s_.regions[static_cast<std::size_t>(r)].parent) {
      const Range w = s_.regions[static_cast<std::size_t>(r)].with;
      if (w.second == w.first + 1 && t_[w.first].kind == TokenKind::kName) return w.first;
      if (w.second > w.first) return std::nullopt;
    }
    return std::nullopt;
  }

  void FindCalls() {
    for (std::size_t i = 0; i + 1 < t_.size(); ++i) {
      if (!Punct(i, u".") || t_[i + 1].kind != TokenKind::kName) continue;
      std::size_t receiver = i;
      std::size_t nameAt;
      // The name must touch the dot: in Response.Write .formatbody(x) the space shows that the dot
      // belongs to a With and not to Write. In a.o.M the name o is itself a member, so it is not
      // looked up as a variable.
      const bool member =
          i > 0 && t_[i - 1].kind == TokenKind::kName && !t_[i].spaced && (i < 2 || !Punct(i - 2, u"."));
      if (member) {
        receiver = nameAt = i - 1;
      } else if (vb_ && (i == 0 || t_[i].spaced || StatementStart(i) || t_[i - 1].kind == TokenKind::kPunct ||
                         t_[i - 1].kind == TokenKind::kEnd)) {
        std::optional<std::size_t> with = WithObject(i);
        if (!with) continue;
        nameAt = *with;
      } else {
        continue;
      }
      // The lookup uses the place of the dot, not that of the With, so an assignment inside the
      // block counts. Names that hold no known object, such as Response, drop out here.
      const Assignment* object = ObjectAt(t_[nameAt].text, i);
      if (object == nullptr) continue;
      Call c{receiver,     i + 1,      t_[nameAt].text,
             object->kind, object->at, component::FindMethod(t_[i + 1].text),
             Form::kNone,  false,      {},
             i + 2};
      ParseArgs(c);
      calls_.push_back(std::move(c));
    }
  }

  // Fills form, args and end from the tokens after the member. When no case applies, as in x = o.M
  // or o.M = v, the call keeps the form kNone, no arguments and an end right after the member.
  void ParseArgs(Call& c) {
    const std::size_t next = c.member + 1;
    const std::size_t end = StatementEnd(c.member);
    if (!vb_) {
      if (Punct(next, u"(")) {
        // Without a matching parenthesis the whole rest of the script counts as arguments, and the
        // end is held to the token count.
        std::size_t close = Matching(next, t_.size());
        c.parens = true;
        c.args = SplitArgs(next + 1, close);
        c.end = std::min(close + 1, t_.size());
      }
      return;
    }
    const bool called = c.receiver > 0 && NameCi(c.receiver - 1, u"Call");
    const bool statement = StatementStart(c.receiver) || (called && StatementStart(c.receiver - 1));
    // In a statement without Call, parentheses after the name are the first
    // argument's own, spaced or not (o.ChkLen(s) passes s by value, as the
    // engines do); only empty ones are an empty argument list.
    const bool statementParen =
        statement && !called && Punct(next, u"(") && !(Punct(next + 1, u")") && next + 2 == end);
    if (Punct(next, u"(") && !statementParen) {
      std::size_t close = Matching(next, end);
      c.form = Form::kList;
      c.args = SplitArgs(next + 1, close);
      c.end = std::min(close + 1, t_.size());
    } else if (statement && !called && !Punct(next, u"=")) {
      c.form = Punct(next, u"(") ? Form::kStatementParen : Form::kStatementBare;
      // The range starts at the parenthesis, so o.ChkLen (s) gets the single argument ( s ) with
      // its parentheses, by which LostWriteBack knows that it goes by value. For o.M (a), b there
      // are two arguments, (a) and b.
      c.args = SplitArgs(next, end);
      c.end = end;
    }
  }

  // ------------------------------------------------------------ rule 9
  void Members(const Call& c) {
    std::string name = ToUtf8(t_[c.member].text);
    if (c.method == nullptr) {
      std::string fix = "use a method of the class (vexlo methods lists them)";
      if (const MethodSpec* nearest = Nearest(t_[c.member].text)) fix = "did you mean " + ToUtf8(nearest->name) + "?";
      Add(c.member, "unknown-member",
          "vexlo.function has no member " + name +
              ": the call fails with error 438 (object doesn't support this property or method)",
          fix);
      return;
    }
    // In JScript a member named without parentheses is not a call, so there is nothing to count.
    if (!vb_ && !c.parens) return;
    // An assignment to the member, o.M = v, is not a call with missing arguments either.
    if (vb_ && c.form == Form::kNone && StatementStart(c.receiver) && Punct(c.member + 1, u"=")) return;
    const std::size_t wanted = c.method->param.empty() ? 0 : 1;
    if (c.args.size() == wanted) return;
    std::string method = ToUtf8(c.method->name);
    std::string takes =
        wanted == 0 ? method + " takes no argument" : method + " takes 1 argument (" + ToUtf8(c.method->param) + ")";
    Add(c.member, "argument-count",
        takes + ", given " + std::to_string(c.args.size()) +
            ": the call fails with error 450 (wrong number of arguments)",
        wanted == 0 ? "call it without arguments" : "pass exactly one argument");
  }

  // Finds the method with the smallest edit distance, ignoring case; on a tie the earlier one in
  // the table stays. It is offered only within max(2, length / 3) edits: a name of 5 letters may
  // be 2 edits off, one of 12 letters 4.
  static const MethodSpec* Nearest(std::u16string_view name) {
    const MethodSpec* best = nullptr;
    std::size_t bestDistance = 0;
    for (const MethodSpec& m : component::kMethods) {
      std::vector<std::size_t> row(m.name.size() + 1);
      for (std::size_t j = 0; j <= m.name.size(); ++j) row[j] = j;
      for (std::size_t i = 1; i <= name.size(); ++i) {
        // One row is enough: row[j] still holds the value of the previous letter until it is
        // overwritten, and diagonal keeps the old row[j - 1] that a replaced letter needs.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= m.name.size(); ++j) {
          std::size_t above = row[j];
          row[j] = std::min(
              {above + 1, row[j - 1] + 1, diagonal + (LowerAscii(name[i - 1]) == LowerAscii(m.name[j - 1]) ? 0 : 1)});
          diagonal = above;
        }
      }
      if (best == nullptr || row[m.name.size()] < bestDistance) {
        best = &m;
        bestDistance = row[m.name.size()];
      }
    }
    return bestDistance <= std::max<std::size_t>(2, name.size() / 3) ? best : nullptr;
  }

  // ------------------------------------------------------------ rules 1, 2
  std::string Changes(const MethodSpec& m) const {
    return EqualsIgnoringAsciiCase(m.name, u"ChkLen") ? "untrimmed" : "unencoded";
  }

  // The first use of the tokens of what after from that runs whenever the
  // tokens at def ran; for a variable, none once it is assigned anew.
  std::optional<std::size_t> LaterUse(Range what, std::size_t from, int region, bool variable) const {
    // The range what must not be empty, as its first token is read at once. Spacing between tokens
    // does not count in the comparison.
    const std::size_t length = what.second - what.first;
    // Where the first token's text stands again, or (for an expression that
    // starts with an operator) every place.
    const std::vector<std::size_t>* places = nullptr;
    if (t_[what.first].kind == TokenKind::kName || t_[what.first].kind == TokenKind::kString) {
      auto it = byText_.find(Key(t_[what.first]));
      if (it == byText_.end()) return std::nullopt;
      places = &it->second;
    }
    std::size_t next =
        places ? static_cast<std::size_t>(std::lower_bound(places->begin(), places->end(), from) - places->begin()) : 0;
    for (std::size_t k = from; k + length <= t_.size(); ++k) {
      if (places) {
        if (next >= places->size()) return std::nullopt;
        // With an index, k jumps from one listed place to the next and the loop's own step has no
        // effect. The places rise, so once one lies too close to the end the later ones do too.
        k = (*places)[next++];
        if (k + length > t_.size()) return std::nullopt;
      }
      bool same = true;
      for (std::size_t j = 0; j < length && same; ++j) {
        const Token& a = t_[k + j];
        const Token& b = t_[what.first + j];
        same = a.kind == b.kind && (a.kind == TokenKind::kName || a.kind == TokenKind::kString
                                        ? EqualsIgnoringAsciiCase(a.text, b.text) &&
                                              (vb_ || a.kind == TokenKind::kString || a.text == b.text)
                                        : a.text == b.text);
      }
      // After a dot the same word is a member of another object and not this text.
      if (!same || (k > 0 && Punct(k - 1, u"."))) continue;
      if (!s_.Within(s_.region[k], region)) continue;
      // Stands after the region test on purpose: a new value set in a branch that need not run
      // with the call does not end the search, while one set in the same branch or inside it does.
      if (variable && AssignsAt(k)) return std::nullopt;
      return k;
    }
    return std::nullopt;
  }

  // A variable in its own parentheses is reported even without a later use. A plain variable or a
  // literal loses nothing. Any other expression is reported only when the same tokens follow
  // later: after Call o.formatbody(Request("t")), a second Request("t") still gives the raw text.
  void LostWriteBack(const Call& c) {
    if (c.args.size() != 1) return;
    const Range arg = c.args.front();
    const std::string method = ToUtf8(c.method->name);
    if (auto name = Parenthesized(arg)) {
      std::string v = ToUtf8(*name);
      std::string fix = c.form == Form::kStatementParen
                            ? "in a statement, drop the parentheses (" + ToUtf8(c.object) + "." + method + " " + v +
                                  ") or write Call " + ToUtf8(c.object) + "." + method + "(" + v + ")"
                            : "pass the variable without parentheses of its own: " + method + "(" + v + ")";
      Add(arg.first, "lost-write-back",
          v + " is passed in parentheses, by value: " + method + " does not change it, and " + v + " keeps the " +
              Changes(*c.method) + " text",
          fix);
      return;
    }
    if (Variable(arg) || IsLiteral(arg)) return;
    if (auto use = LaterUse(arg, c.end, s_.region[c.member], false)) {
      std::string e = ToUtf8(Text(arg));
      Add(arg.first, "lost-write-back",
          method + " is given " + e + ", not a variable: it changes a copy, and " + e + " at " + At(*use, arg.first) +
              " holds the " + Changes(*c.method) + " text",
          "assign it to a variable first (s = " + e + ") and pass that variable");
    }
  }

  void JScriptWriteBack(const Call& c) {
    if (c.args.size() != 1) return;
    auto name = Variable(c.args.front());
    if (!name) return;
    // x = o.formatbody(x): x takes the result.
    std::size_t start = c.receiver;
    // In JScript the receiver is the object's name, so the two tokens before it are the = and the
    // variable that takes the result.
    if (start >= 2 && Punct(start - 1, u"=") && t_[start - 2].text == *name) return;
    // A new assignment to the variable ends the search, since a use after it no longer reads the
    // text that was passed.
    auto use = LaterUse(c.args.front(), c.end, s_.region[c.member], true);
    if (!use) return;
    std::string v = ToUtf8(*name), method = ToUtf8(c.method->name);
    Add(c.args.front().first, "jscript-write-back",
        "JScript passes " + v + " by value: " + method + " does not change it, and " + v + " at " +
            At(*use, c.args.front().first) + " holds the " + Changes(*c.method) + " text",
        EqualsIgnoringAsciiCase(c.method->name, u"ChkLen")
            ? "trim it in the page (" + v + " = " + v + ".replace(/^\\s+|\\s+$/g, \"\")) before measuring it"
            : "use the result (" + v + " = " + ToUtf8(c.object) + ".formatbody(" + v + "))");
  }

  // ------------------------------------------------------------ rule 8
  void Unbound(const Call& c) {
    std::string method = ToUtf8(c.method->name);
    Add(c.member, "unbound-object",
        ToUtf8(c.object) + " is made with " + (vb_ ? "CreateObject" : "new ActiveXObject") + " (" +
            At(c.objectAt, c.member) + "), which binds it to no page: " + method + " fails with error 424",
        "create it with Server.CreateObject(\"vexlo.function\")");
  }

  // ------------------------------------------------------------ rules 4, 5
  bool TestsPost(Range r) const {
    // Looks only for a mention of the request's method or its posted data, not at the value it is
    // compared with. The string may hold REQUEST_METHOD anywhere and in any case; adding 14 to k
    // rather than subtracting it from the size keeps short strings from wrapping below zero.
    for (std::size_t i = r.first; i < r.second && i < t_.size(); ++i) {
      if (t_[i].kind == TokenKind::kString) {
        std::u16string_view text = StringContent(t_[i].text);
        for (std::size_t k = 0; k + 14 <= text.size(); ++k)
          if (EqualsIgnoringAsciiCase(text.substr(k, 14), u"REQUEST_METHOD")) return true;
      }
      if (Intrinsic(i, u"Request", u"Form") || Intrinsic(i, u"Request", u"TotalBytes")) return true;
    }
    return false;
  }
  bool RegionTestsPost(const Region& r) const {
    if (r.kind != RegionKind::kBranch) return false;
    return std::any_of(r.conditions.begin(), r.conditions.end(), [&](const Range& c) { return TestsPost(c); });
  }
  // An ending anywhere in the range counts, also one in a nested branch.
  bool EndsResponse(Range r) const {
    for (std::size_t i = r.first; i < r.second && i < t_.size(); ++i)
      if (Intrinsic(i, u"Response", u"End") || Intrinsic(i, u"Response", u"Redirect")) return true;
    return false;
  }

  // Tries three reasons in turn: a branch around the token tests for a post, an earlier test has
  // ended the response for other requests, or every call of the enclosing procedure is itself
  // post-only. Code outside procedures with neither of the first two gives false. A procedure that
  // nobody calls gives true, so it brings no finding.
  bool PostOnly(std::size_t at, int depth) const {
    if (depth > kMaxCallDepth) return true;
    const int region = s_.region[at];
    for (int r = region; r >= 0; r = s_.regions[static_cast<std::size_t>(r)].parent)
      if (RegionTestsPost(s_.regions[static_cast<std::size_t>(r)])) return true;
    // A test before it that ends the response on one of its branches.
    if (!exitsKnown_) {
      for (std::size_t k = 1; k < s_.regions.size(); ++k)
        if (RegionTestsPost(s_.regions[k]) && EndsResponse(s_.regions[k].span)) exits_.push_back(k);
      exitsKnown_ = true;
    }
    for (std::size_t k : exits_) {
      const Region& r = s_.regions[k];
      // The branch must be over before the token, and the token must lie in the region around the
      // branch; otherwise the test need not have run before it.
      if (r.span.second <= at && s_.Within(region, r.parent)) return true;
    }
    const int procedure = s_.ProcedureOf(region);
    if (procedure < 0) return false;
    if (auto known = procedures_.find(procedure); known != procedures_.end()) return known->second;
    const Region& p = s_.regions[static_cast<std::size_t>(procedure)];
    bool only = true;
    auto calls = p.name.empty() ? byText_.end() : byText_.find(NameKey(p.name));
    if (calls != byText_.end()) {
      for (std::size_t k : calls->second) {
        // The index also lists strings and the procedure's own body, where its name may be a
        // recursive call or VBScript's way to set the result; neither is a call from outside.
        if (t_[k].kind != TokenKind::kName || (k >= p.span.first && k < p.span.second)) continue;
        if (k > 0 &&
            (Punct(k - 1, u".") || NameCi(k - 1, u"Sub") || NameCi(k - 1, u"Function") || Name(k - 1, u"function")))
          continue;
        // One caller that also runs on a plain visit is enough to settle the answer.
        if (!PostOnly(k, depth + 1)) {
          only = false;
          break;
        }
      }
    }
    procedures_[procedure] = only;
    return only;
  }

  // An empty block is blank, but a number past the last block is not, so Writes counts such a
  // block as output.
  bool Blank(std::size_t block) const {
    if (block >= page_.blocks.size()) return false;
    for (char16_t ch : page_.blocks[block])
      if (ch != u' ' && ch != u'\t' && ch != u'\r' && ch != u'\n') return false;
    return true;
  }
  std::optional<std::size_t> BlockNumber(std::size_t i) const {
    std::size_t n = Punct(i + 3, u"(") ? i + 4 : i + 3;
    if (n >= t_.size() || t_[n].kind != TokenKind::kNumber) return std::nullopt;
    std::size_t value = 0;
    for (char16_t ch : t_[n].text) {
      // The limit is tested before the multiplication, so value stays at or below 1000000009 and
      // cannot overflow. A hexadecimal number or a fraction stops at its first unit that is not a
      // digit and gives no number.
      if (!IsAsciiDigit(ch) || value > 100000000) return std::nullopt;
      value = value * 10 + (ch - u'0');
    }
    return value;
  }
  bool Writes(std::size_t i) const {
    if (Intrinsic(i, u"Response", u"Write") || Intrinsic(i, u"Response", u"BinaryWrite")) return true;
    if (!Intrinsic(i, u"Response", u"WriteBlock")) return false;
    std::optional<std::size_t> block = BlockNumber(i);
    // A block whose number cannot be read counts as output; one with only blanks and line ends
    // does not.
    return !block || !Blank(*block);
  }

  void Guard(const Call& c) {
    if (!PostOnly(c.member, 0)) {
      Add(c.member, "guard-on-get",
          "chkrq runs on every request here, not only for posts: a plain visit has no referer and is refused",
          vb_ ? "call it inside If Request.ServerVariables(\"REQUEST_METHOD\") = \"POST\" Then ... End If"
              : "call it inside if (Request.ServerVariables(\"REQUEST_METHOD\") == \"POST\") { ... }");
    }
    const int region = s_.region[c.member];
    std::optional<std::size_t> output;
    // Takes the first output that runs whenever the call does. The regions are therefore asked the
    // other way round than in LaterUse: here the call must lie in the branch of the earlier step.
    // The list is in token order, so the loop can stop at the call.
    for (std::size_t k : outputs_) {
      if (k + 2 >= c.receiver) break;
      if (s_.Within(region, s_.region[k])) {
        output = k;
        break;
      }
    }
    if (!output) return;
    std::optional<std::size_t> unbuffered;
    for (std::size_t k : unbuffering_) {
      if (k + 2 >= c.receiver) break;
      // A Flush sends only what was written before it, while Buffer = False counts wherever it
      // stands before the call. With output at 20 and the call at 50, a Flush at 12 does not
      // matter and one at 30 does.
      if (!Intrinsic(k, u"Response", u"Flush") || k > *output) {
        unbuffered = k;
        break;
      }
    }
    std::string before = "chkrq comes after output (" + At(*output, c.member) + ")";
    if (unbuffered) {
      Add(c.member, "guard-after-output",
          before + " that " + (Intrinsic(*unbuffered, u"Response", u"Flush") ? "is flushed" : "is not buffered") +
              " (" + At(*unbuffered, c.member) + "): a refused visitor sees half a page, then the warning",
          "call chkrq before the page writes anything");
    } else {
      Add(c.member, "guard-after-output",
          "note: " + before + "; buffered, that output stays in front of the warning when the post is refused",
          "call chkrq before the page writes anything");
    }
  }

  // ------------------------------------------------------------ rules 3, 10
  bool IsFormatbody(std::size_t i) const {
    if (i + 2 >= t_.size() || t_[i].kind != TokenKind::kName || !Punct(i + 1, u".") ||
        !EqualsIgnoringAsciiCase(t_[i + 2].text, u"formatbody"))
      return false;
    return ObjectAt(t_[i].text, i) != nullptr;
  }

  // Events come from two sources: VBScript calls that change their variable in place, and
  // assignments in both languages, which leave encoded text only if their right side starts with
  // formatbody.
  void FindEvents() {
    for (const Call& c : calls_) {
      if (c.method == nullptr || !EqualsIgnoringAsciiCase(c.method->name, u"formatbody") || c.args.size() != 1)
        continue;
      if (vb_ && (c.form == Form::kList || c.form == Form::kStatementBare))
        if (auto name = Variable(c.args.front()))
          events_.push_back({*name, c.end, true, s_.region[c.member], c.member});
    }
    for (std::size_t i = 0; i + 2 < t_.size(); ++i) {
      if (!AssignsAt(i)) continue;
      bool encoded = IsFormatbody(i + 2);
      // Encoded text counts only from the end of the statement, so that in s = o.formatbody(s) the
      // argument is still seen as plain. Any other assignment counts from its name on.
      events_.push_back({t_[i].text, encoded ? StatementEnd(i + 2) : i, encoded, s_.region[i], i + 2});
    }
    std::sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    // The index keeps positions in events_, so it has to be built after the sort, and events_ must
    // not change from then on.
    for (std::size_t k = 0; k < events_.size(); ++k) eventsByName_[NameKey(events_[k].name)].push_back(k);
  }

  // The formatbody that left encoded text in name before token at, if it runs whenever at does.
  const Event* Encoded(std::u16string_view name, std::size_t at) const {
    auto named = eventsByName_.find(NameKey(name));
    if (named == eventsByName_.end()) return nullptr;
    const std::vector<std::size_t>& list = named->second;
    // Finds the first event after at; the one before it is the latest that counts, including one
    // exactly at that token. With an encoded event at 12 and a plain one at 30, token 25 sees the
    // encoded text and token 40 does not.
    auto after = std::upper_bound(list.begin(), list.end(), at,
                                  [&](std::size_t position, std::size_t k) { return position < events_[k].at; });
    if (after == list.begin()) return nullptr;
    const Event* latest = &events_[*(after - 1)];
    if (latest == nullptr || !latest->encoded || !s_.Within(s_.region[at], latest->region)) return nullptr;
    return latest;
  }

  void DoubleEncode() {
    auto check = [&](Range arg, const std::string& how) {
      auto name = Variable(arg);
      if (!name) return;
      if (const Event* e = Encoded(*name, arg.first)) {
        std::string v = ToUtf8(*name);
        Add(arg.first, "double-encode",
            v + " already holds encoded text (formatbody at " + At(e->source, arg.first) + "): " + how +
                " encodes it again, and a quote shows as &amp;quot;",
            "encode the text once: keep the unencoded text in a variable of its own");
      }
    };
    // A call's own event starts at its end, behind its argument, so a first formatbody does not
    // report itself but a second one on the same variable is found.
    for (const Call& c : calls_)
      if (c.method != nullptr && EqualsIgnoringAsciiCase(c.method->name, u"formatbody") && c.args.size() == 1)
        check(c.args.front(), "formatbody");
    for (std::size_t i = 0; i + 4 < t_.size(); ++i) {
      if (!Intrinsic(i, u"Server", u"HTMLEncode") || !Punct(i + 3, u"(")) continue;
      std::size_t close = Matching(i + 3, t_.size());
      check({i + 4, close}, "Server.HTMLEncode");
    }
  }

  // Where the HTML written so far leaves the next output.
  enum class Html { kText, kTag, kAfterEquals, kQuoted, kUnquoted, kComment };
  // Carries html_ and quote_ over from call to call, so a tag left open by one block is still open
  // for the next output. A block that ends in value=" within a tag leaves the state at kQuoted.
  void Feed(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      char16_t ch = text[i];
      switch (html_) {
        case Html::kText:
          if (ch == u'<' && text.substr(i, 4) == u"<!--") {
            html_ = Html::kComment;
            // Together with the loop's own step this passes the four units of the opening mark.
            i += 3;
          } else if (ch == u'<' && i + 1 < text.size() && (IsAsciiLetter(text[i + 1]) || text[i + 1] == u'/')) {
            // A < counts as a tag only before a letter or a slash, so a < b stays text.
            html_ = Html::kTag;
          }
          break;
        case Html::kTag:
          if (ch == u'>') html_ = Html::kText;
          if (ch == u'=') html_ = Html::kAfterEquals;
          break;
        case Html::kAfterEquals:
          if (ch == u'"' || ch == u'\'') {
            html_ = Html::kQuoted;
            quote_ = ch;
          } else if (ch == u'>') {
            html_ = Html::kText;
          } else if (ch != u' ' && ch != u'\t' && ch != u'\r' && ch != u'\n') {
            html_ = Html::kUnquoted;
          }
          break;
        case Html::kQuoted:
          // Only the quote that opened the value closes it; the other kind is part of the value.
          if (ch == quote_) html_ = Html::kTag;
          break;
        case Html::kUnquoted:
          if (ch == u'>') html_ = Html::kText;
          if (ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n') html_ = Html::kTag;
          break;
        case Html::kComment:
          if (text.substr(i, 3) == u"-->") {
            html_ = Html::kText;
            i += 2;
          }
          break;
      }
    }
  }

  // Goes through the script in token order, whatever its branches, and feeds each numbered block
  // to the HTML state. Text passed to Response.Write is not fed, so only the blocks move the
  // state.
  void EncodeInAttribute() {
    for (std::size_t i = 0; i + 3 < t_.size(); ++i) {
      if (Intrinsic(i, u"Response", u"WriteBlock")) {
        if (std::optional<std::size_t> block = BlockNumber(i); block && *block < page_.blocks.size())
          Feed(page_.blocks[*block]);
        continue;
      }
      if (!Intrinsic(i, u"Response", u"Write")) continue;
      std::size_t a = i + 3;
      while (Punct(a, u"(")) ++a;
      if (a >= t_.size()) continue;
      bool encoded = IsFormatbody(a);
      // A variable counts only when it is the whole value written; formatbody itself counts as
      // soon as the value starts with it.
      if (!encoded && t_[a].kind == TokenKind::kName && Ends(a + 1)) encoded = Encoded(t_[a].text, a) != nullptr;
      if (!encoded) continue;
      if (html_ == Html::kQuoted || html_ == Html::kUnquoted || html_ == Html::kAfterEquals)
        Add(a, "encode-in-attribute",
            "formatbody's output is written inside an HTML attribute value: its <br /> shows inside the field",
            "write Server.HTMLEncode of the unencoded text in attributes; keep formatbody's output for the page's "
            "body");
    }
  }

  // ------------------------------------------------------------ rule 7
  void ObjectInState() {
    for (std::size_t i = 0; i + 3 < t_.size(); ++i) {
      if (!(NameCi(i, u"Session") || NameCi(i, u"Application")) || (i > 0 && Punct(i - 1, u"."))) continue;
      // In VBScript the same tokens inside a condition, as in If Session("o") = o, would be a
      // comparison, so the name must open the statement or follow Set.
      if (vb_ && !(StatementStart(i) || (i > 0 && NameCi(i - 1, u"Set")))) continue;
      std::size_t open = i + 1;
      if (Punct(open, u".") && NameCi(open + 1, u"Contents")) open += 2;
      if (Punct(open, u".") && NameCi(open + 1, u"Item")) open += 2;
      if (!Punct(open, u"(")) continue;
      std::size_t close = Matching(open, t_.size());
      // The closing parenthesis is followed by the = and then by the value, hence two tokens on.
      std::size_t value = close + 2;
      if (!Punct(close + 1, u"=") || value >= t_.size()) continue;
      bool object = Creation(value).has_value();
      // Besides a creation written in place, a variable that holds the object counts when it is
      // the whole right side.
      if (!object && t_[value].kind == TokenKind::kName && Ends(value + 1))
        object = ObjectAt(t_[value].text, value) != nullptr;
      if (!object) continue;
      std::string state = ToUtf8(t_[i].text);
      Add(i, "object-in-state",
          "the object is stored in " + state +
              ": it is bound to the page that made it, and later pages' calls on it fail",
          "create it on each page with Server.CreateObject(\"vexlo.function\") and keep only texts in " + state);
    }
  }

  const pages::Page& page_;
  const Structure& s_;
  const std::vector<Token>& t_;
  const Where& where_;
  const bool vb_;
  std::vector<Assignment> objects_;
  std::vector<Call> calls_;
  std::vector<Event> events_;
  std::vector<ScriptFinding> out_;
  std::unordered_map<std::u16string, std::vector<std::size_t>> byText_;        // name and string tokens by Key
  std::unordered_map<std::u16string, std::vector<std::size_t>> eventsByName_;  // events_ by NameKey
  std::vector<std::size_t> outputs_;                                           // the tokens that write output
  std::vector<std::size_t> unbuffering_;              // Response.Buffer = False and Response.Flush
  mutable std::unordered_map<int, bool> procedures_;  // PostOnly of a procedure's calls
  mutable std::vector<std::size_t> exits_;            // the branches of a post test that end the response
  mutable bool exitsKnown_ = false;
  // The state at the start of the page, before any block is fed.
  Html html_ = Html::kText;
  char16_t quote_ = u'"';
};

}  // namespace

// Builds a new Rules for each call, so nothing carries over from one page to the next.
std::vector<ScriptFinding> RunRules(const pages::Page& page, const Structure& s, const Where& where) {
  return Rules(page, s, where).Run();
}

}  // namespace vexlo::pagecheck::detail

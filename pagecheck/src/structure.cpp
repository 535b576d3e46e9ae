// Statements, regions and open blocks of a script. Both builders go through
// the tokens once; nesting is bounded (kMaxDepth), so neither deep input nor
// the rules' walks up the regions take long.
#include "structure.h"

#include <array>

#include "vexlo/values/text.h"

namespace vexlo::pagecheck {
namespace detail {
namespace {

// Past this depth a block opens no region of its own: its statements count
// as those of the block around it.
constexpr int kMaxDepth = 200;
// Single-line Ifs nested deeper than this on one line are read as one statement.
constexpr int kMaxLineDepth = 64;

// A bracketed name such as [If] keeps its brackets in the token's text, so it does not match the
// keyword here.
bool Is(const Token& t, std::u16string_view word) {
  return t.kind == TokenKind::kName && EqualsIgnoringAsciiCase(t.text, word);
}
// The VBScript tokenizer gives a line break and a ':' the same kind, kEnd, so only the text tells
// them apart. Line breaks divide the script for Run, colons divide one line for Statements.
bool IsLineEnd(const Token& t) { return t.kind == TokenKind::kEnd && t.text == u"\n"; }
bool IsColon(const Token& t) { return t.kind == TokenKind::kEnd && t.text == u":"; }

class Builder {
 public:
  // The per-token tables are sized here, so s must already hold its final tokens. A token that is
  // never recorded or assigned stays in the root region with statement -1.
  explicit Builder(Structure& s) : s_(s) {
    s_.region.assign(s_.tokens.size(), 0);
    s_.statement.assign(s_.tokens.size(), -1);
    s_.regions.push_back(Region{});
    s_.regions[0].span = {0, s_.tokens.size()};
    depth_.push_back(0);
  }

 protected:
  // Makes a new region the current one, with its span running to the end of the script until
  // CloseTo shortens it. Returns -1 and leaves cur_ alone when the current region is already at
  // depth kMaxDepth, so callers must check before they touch regions[cur_] as the new region.
  int Open(RegionKind kind, std::size_t at, std::vector<Range> conditions = {}) {
    if (depth_[static_cast<std::size_t>(cur_)] >= kMaxDepth) return -1;
    Region r;
    r.parent = cur_;
    r.kind = kind;
    r.conditions = std::move(conditions);
    r.span = {at, s_.tokens.size()};
    s_.regions.push_back(std::move(r));
    depth_.push_back(depth_[static_cast<std::size_t>(cur_)] + 1);
    cur_ = static_cast<int>(s_.regions.size()) - 1;
    return cur_;
  }
  // Closes the regions from the current one out to outer (which stays open).
  void CloseTo(int outer, std::size_t at) {
    // The second test stops the walk at the root even if outer is not among the current region's
    // ancestors. When no region was opened, cur_ already equals outer and nothing changes.
    while (cur_ != outer && cur_ > 0) {
      s_.regions[static_cast<std::size_t>(cur_)].span.second = at;
      cur_ = s_.regions[static_cast<std::size_t>(cur_)].parent;
    }
  }
  // Makes [begin, end) one statement of the current region; an empty range leaves no statement.
  // The region is the one open at the moment of the call, so a block's header is recorded before
  // Open and its closing statement before the region is closed.
  void Record(std::size_t begin, std::size_t end) {
    if (begin >= end) return;
    int index = static_cast<int>(s_.statements.size());
    s_.statements.push_back(Statement{begin, end});
    for (std::size_t i = begin; i < end; ++i) {
      s_.region[i] = cur_;
      s_.statement[i] = index;
    }
  }
  // For tokens that separate statements or steer the builder: they get a region but no statement
  // index.
  void Assign(std::size_t at) { s_.region[at] = cur_; }

  Structure& s_;
  int cur_ = 0;
  // Runs parallel to s_.regions: depth_[r] is how many regions lie around region r, 0 for the
  // root.
  std::vector<int> depth_;
};

// ---------------------------------------------------------------- VBScript

class VbBuilder : Builder {
 public:
  explicit VbBuilder(Structure& s) : Builder(s) {}

  // Works line by line, while blocks that span lines live on in frames_ and cur_. Frames still
  // there at the end had no closing statement; they go to open from the outermost to the
  // innermost.
  void Run() {
    const std::vector<Token>& t = s_.tokens;
    std::size_t i = 0;
    while (i < t.size()) {
      std::size_t end = i;
      while (end < t.size() && !IsLineEnd(t[end])) ++end;
      Statements(i, end, 0, false);
      // The line break is assigned after its line was read, so the one behind a block's header
      // already belongs to the block's region.
      if (end < t.size()) Assign(end);
      i = end + 1;
    }
    CloseTo(0, t.size());
    for (const Frame& f : frames_) s_.open.push_back(OpenBlock{f.kind, f.line});
  }

 private:
  // One open block. A frame is kept even when Open refused a region, so that closing statements
  // still pair with the right block in deep nesting.
  struct Frame {
    BlockKind kind;
    int line;
    int outer;     // the region around the block
    int base;      // Select: the region its Cases sit in
    bool regions;  // whether the block opened regions
    std::vector<Range> conditions;
  };

  // The statements of the tokens [begin, end), split at ':'; a single-line If
  // takes the rest. A whole line (inBranch false) has statements of any kind;
  // a single-line If's branch (inBranch true) has plain ones and stops at its
  // Else, whose index is returned (end where there is none).
  std::size_t Statements(std::size_t begin, std::size_t end, int depth, bool inBranch) {
    const std::vector<Token>& t = s_.tokens;
    auto atElse = [&](std::size_t at) { return inBranch && Is(t[at], u"Else"); };
    std::size_t pos = begin;
    while (pos < end) {
      if (IsColon(t[pos])) {
        Assign(pos++);
        continue;
      }
      // With this test and the colon test above, the scan for stop below moves at least one token,
      // so the loop cannot stall.
      if (atElse(pos)) return pos;
      if (Is(t[pos], u"If")) {
        std::size_t then = Then(pos, end);
        // Tokens behind Then make it a single-line If, which takes the whole rest of the line,
        // colons included: in "If a Then x : y" both x and y are in the branch. With Then last or
        // absent, it goes on as an ordinary statement, which outside a branch opens a block If.
        if (then + 1 < end) {
          SingleIf(pos, then, end, inBranch ? depth + 1 : depth);
          return end;
        }
      }
      std::size_t stop = pos;
      while (stop < end && !IsColon(t[stop]) && !atElse(stop)) ++stop;
      if (inBranch)
        Record(pos, stop);
      else
        Simple(pos, stop);
      pos = stop;
    }
    return end;
  }

  // The first Then of the statement at begin, or end.
  std::size_t Then(std::size_t begin, std::size_t end) const {
    for (std::size_t i = begin; i < end; ++i) {
      if (IsColon(s_.tokens[i])) return end;
      if (Is(s_.tokens[i], u"Then")) return i;
    }
    return end;
  }

  // If cond Then statements [Else statements], all on one line.
  void SingleIf(std::size_t ifAt, std::size_t then, std::size_t end, int depth) {
    if (depth >= kMaxLineDepth) {
      Record(ifAt, end);
      return;
    }
    Record(ifAt, then + 1);
    const int outer = cur_;
    std::vector<Range> conditions{{ifAt + 1, then}};
    const bool opened = Open(RegionKind::kBranch, then + 1, conditions) >= 0;
    std::size_t pos = Statements(then + 1, end, depth, true);
    if (opened) CloseTo(outer, pos);
    if (pos < end) {  // at Else
      Assign(pos);
      // The Else branch carries the same condition range as the Then branch. A region lists the
      // tests that decide whether it runs, not which way they came out.
      const bool elseOpened = Open(RegionKind::kBranch, pos + 1, conditions) >= 0;
      std::size_t rest = pos + 1;
      while (rest < end) rest = Statements(rest, end, depth, true) + 1;
      if (elseOpened) CloseTo(outer, end);
    }
  }

  // The frame is filled before Open changes cur_, so outer is the region around the block. base is
  // read after it and equals outer when no region was opened. The caller has recorded the header
  // by now, which keeps the header's tokens in the outer region.
  void Push(BlockKind kind, std::size_t at, RegionKind region, std::vector<Range> conditions = {}) {
    Frame f{kind, s_.tokens[at].line, cur_, cur_, false, conditions};
    f.regions = Open(region, at + 1, std::move(conditions)) >= 0;
    f.base = cur_;
    frames_.push_back(std::move(f));
  }

  // Closes the innermost block of kind and those left open inside it.
  void Close(BlockKind kind, std::size_t at) {
    for (std::size_t k = frames_.size(); k-- > 0;) {
      if (frames_[k].kind != kind) continue;
      CloseTo(frames_[k].outer, at);
      frames_.resize(k);
      return;
    }
  }

  // A statement of a block If's chain (ElseIf, Else) or a Select's Case:
  // the branch before it ends, the one after it begins.
  void Branch(std::size_t at, std::size_t end, std::vector<Range> added, bool isCase) {
    Frame& f = frames_.back();
    if (!f.regions) {
      Record(at, end);
      return;
    }
    // An If's first region is itself a branch, so the chain goes back to the region around the If.
    // A Case goes back only to the Select's own region, which stays open until End Select.
    CloseTo(isCase ? f.base : f.outer, at);
    Record(at, end);
    std::vector<Range> conditions = isCase ? std::vector<Range>{f.conditions.front()} : f.conditions;
    for (const Range& r : added) {
      conditions.push_back(r);
      if (!isCase) f.conditions.push_back(r);
    }
    Open(RegionKind::kBranch, end, std::move(conditions));
  }

  // One statement (no ':' inside, no single-line If).
  void Simple(std::size_t begin, std::size_t end) {
    const std::vector<Token>& t = s_.tokens;
    // Else may stand before a statement on its line.
    while (begin < end && Is(t[begin], u"Else") && !frames_.empty() && frames_.back().kind == BlockKind::kIf) {
      Branch(begin, begin + 1, {}, false);
      ++begin;
    }
    if (begin >= end) return;
    std::size_t f = begin;
    while (f + 1 < end && (Is(t[f], u"Public") || Is(t[f], u"Private") || Is(t[f], u"Default"))) ++f;
    const Token& w = t[f];
    auto next = [&](std::u16string_view word) { return f + 1 < end && Is(t[f + 1], word); };
    // True when any block is open. The tests below check it before frames_.back(), which is
    // undefined on an empty vector.
    const bool top = !frames_.empty();
    if (Is(w, u"If")) {
      Record(begin, end);
      Push(BlockKind::kIf, f, RegionKind::kBranch, {{f + 1, Then(f, end)}});
      return;
    }
    if (Is(w, u"ElseIf") && top && frames_.back().kind == BlockKind::kIf) {
      Branch(begin, end, {{f + 1, Then(f, end)}}, false);
      return;
    }
    if (Is(w, u"Case") && top && frames_.back().kind == BlockKind::kSelect) {
      Branch(begin, end, {{f + 1, end}}, true);
      return;
    }
    // A lone End names no block, so it falls through and is recorded as a plain statement.
    if (Is(w, u"End") && f + 1 < end) {
      // Recorded before Close, so the closing statement still lies in the block it ends.
      Record(begin, end);
      constexpr std::array<std::pair<std::u16string_view, BlockKind>, 7> kEnds = {{{u"If", BlockKind::kIf},
                                                                                   {u"Select", BlockKind::kSelect},
                                                                                   {u"Sub", BlockKind::kSub},
                                                                                   {u"Function", BlockKind::kFunction},
                                                                                   {u"Property", BlockKind::kProperty},
                                                                                   {u"Class", BlockKind::kClass},
                                                                                   {u"With", BlockKind::kWith}}};
      for (const auto& [word, kind] : kEnds)
        if (Is(t[f + 1], word)) Close(kind, end);
      return;
    }
    if (Is(w, u"Next") || Is(w, u"Loop") || Is(w, u"Wend")) {
      Record(begin, end);
      Close(Is(w, u"Next") ? BlockKind::kFor : Is(w, u"Loop") ? BlockKind::kDo : BlockKind::kWhile, end);
      return;
    }
    Record(begin, end);
    if (Is(w, u"Select") && next(u"Case")) {
      // The region is plain because the Cases inside it are the branches; the range skips "Select
      // Case" and holds the subject.
      Push(BlockKind::kSelect, f, RegionKind::kPlain, {{f + 2, end}});
    } else if (Is(w, u"For")) {
      Push(BlockKind::kFor, f, RegionKind::kLoop);
    } else if (Is(w, u"Do")) {
      // The range takes in the While or Until word as well, and is empty for a bare Do.
      Push(BlockKind::kDo, f, RegionKind::kLoop, {{f + 1, end}});
    } else if (Is(w, u"While")) {
      Push(BlockKind::kWhile, f, RegionKind::kLoop, {{f + 1, end}});
    } else if (Is(w, u"Sub") || Is(w, u"Function")) {
      Push(Is(w, u"Sub") ? BlockKind::kSub : BlockKind::kFunction, f, RegionKind::kProcedure);
      // The name is set only if the region was opened; otherwise cur_ is still the surrounding
      // region, whose name would be overwritten.
      if (frames_.back().regions && f + 1 < end) s_.regions[static_cast<std::size_t>(cur_)].name = t[f + 1].text;
    } else if (Is(w, u"Property") && (next(u"Get") || next(u"Let") || next(u"Set"))) {
      Push(BlockKind::kProperty, f, RegionKind::kProcedure);
      if (frames_.back().regions && f + 2 < end) s_.regions[static_cast<std::size_t>(cur_)].name = t[f + 2].text;
    } else if (Is(w, u"Class")) {
      Push(BlockKind::kClass, f, RegionKind::kProcedure);
    } else if (Is(w, u"With")) {
      Push(BlockKind::kWith, f, RegionKind::kPlain);
      if (frames_.back().regions) s_.regions[static_cast<std::size_t>(cur_)].with = {f + 1, end};
    }
  }

  std::vector<Frame> frames_;
};

// ---------------------------------------------------------------- JScript

class JsBuilder : Builder {
 public:
  explicit JsBuilder(Structure& s) : Builder(s) {}

  // One pass with three pieces of state: pending_ describes the body that is about to begin,
  // braces_ and unbraced_ hold the bodies now open, and lastChain_ keeps the tests of the if body
  // that just ended, for an else that may follow.
  void Run() {
    const std::vector<Token>& t = s_.tokens;
    std::size_t statementBegin = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const Token& k = t[i];
      if (k.kind == TokenKind::kPunct && (k.text == u";" || k.text == u"{" || k.text == u"}")) {
        // Done before a region is opened or closed below, so the statement stays in the region
        // where it was written. The delimiter itself is in no statement.
        Record(statementBegin, i);
        statementBegin = i + 1;
      }
      if (k.kind == TokenKind::kName && (k.text == u"if" || k.text == u"while" || k.text == u"for" ||
                                         k.text == u"switch" || k.text == u"catch" || k.text == u"with")) {
        std::size_t close = Matching(i + 1);
        if (close < t.size()) {
          std::vector<Range> conditions;
          const bool chained =
              k.text == u"if" && i > 0 && t[i - 1].kind == TokenKind::kName && t[i - 1].text == u"else";
          // For "if (a) {} else if (b) {} else {}" the regions get {a}, {a, b} and {a, b}: the '}'
          // of each if body leaves its tests in lastChain_, and the next link starts from them.
          if (chained) conditions = lastChain_;
          // The range leaves out both parentheses. What stands in those of for and catch is not
          // taken as a test.
          if (k.text != u"for" && k.text != u"catch") conditions.push_back({i + 2, close});
          for (std::size_t j = i; j <= close; ++j) Assign(j);
          pending_ = Pending{k.text == u"while" || k.text == u"for" ? RegionKind::kLoop : RegionKind::kBranch,
                             std::move(conditions), k.text == u"if", true};
          Record(statementBegin, close + 1);
          statementBegin = close + 1;
          i = close;
          Body(i + 1);
          continue;
        }
      }
      if (k.kind == TokenKind::kName && k.text == u"else") {
        Assign(i);
        pending_ = Pending{RegionKind::kBranch, lastChain_, true, true};
        statementBegin = i + 1;
        Body(i + 1);
        continue;
      }
      if (k.kind == TokenKind::kName && (k.text == u"do" || k.text == u"try" || k.text == u"finally")) {
        Assign(i);
        pending_ = Pending{k.text == u"do" ? RegionKind::kLoop : RegionKind::kPlain, {}, false, true};
        statementBegin = i + 1;
        Body(i + 1);
        continue;
      }
      if (k.kind == TokenKind::kName && k.text == u"function") {
        std::size_t open = i + 1;
        std::u16string_view name;
        if (open < t.size() && t[open].kind == TokenKind::kName) name = t[open++].text;
        std::size_t close = Matching(open);
        // Only arms pending_; the '{' that comes next opens the region. The header stays part of
        // the running statement, so in "x = function() {" the statement begins at x.
        if (close + 1 < t.size() && t[close + 1].text == u"{") {
          for (std::size_t j = i; j <= close; ++j) Assign(j);
          pending_ = Pending{RegionKind::kProcedure, {}, false, true};
          pendingName_ = name;
          i = close;
          continue;
        }
      }
      if (k.kind == TokenKind::kPunct && k.text == u"{") {
        Assign(i);
        // A brace that nothing announced, such as a bare block or an object literal, becomes a
        // plain region. Resetting pending_ keeps a later brace from inheriting this one's kind.
        Pending p = pending_.armed ? std::move(pending_) : Pending{RegionKind::kPlain, {}, false, true};
        pending_ = Pending{};
        int outer = cur_;
        int opened = Open(p.kind, i + 1, p.conditions);
        if (opened >= 0 && p.kind == RegionKind::kProcedure)
          s_.regions[static_cast<std::size_t>(opened)].name = pendingName_;
        // Pushed even when Open refused, so each '}' still meets its own '{'. The conditions were
        // copied for the region because the brace needs them again for a following else.
        braces_.push_back(Brace{outer, opened >= 0, p.isIf, std::move(p.conditions), unbraced_.size()});
        continue;
      }
      if (k.kind == TokenKind::kPunct && k.text == u"}") {
        if (!braces_.empty()) {
          Brace b = std::move(braces_.back());
          braces_.pop_back();
          // Ends bodies inside the braces whose last statement has no ';', as in "{ if (a) x }",
          // before the braces' own region closes.
          CloseUnbraced(b.unbraced, i);
          CloseTo(b.outer, i);
          // Only an if or else body passes its tests on; any other block clears them, so a later
          // else cannot pick up a stale chain.
          lastChain_ = b.isIf ? std::move(b.conditions) : std::vector<Range>{};
        }
        Assign(i);
        continue;
      }
      Assign(i);
      if (k.kind == TokenKind::kPunct && k.text == u";") {
        // A ';' ends only unbraced bodies begun inside the current braces. In "if (a) x =
        // function() { b; };" the brace notes one unbraced body outside it, so the ';' after b
        // leaves that body open and the last ';' closes it.
        std::size_t floor = braces_.empty() ? 0 : braces_.back().unbraced;
        bool wasIf = false;
        std::vector<Range> chain;
        if (unbraced_.size() > floor) {
          wasIf = unbraced_.back().isIf;
          // Copied first, because CloseUnbraced removes the entry.
          chain = unbraced_.back().conditions;
        }
        CloseUnbraced(floor, i + 1);
        lastChain_ = wasIf ? std::move(chain) : std::vector<Range>{};
      }
    }
    Record(statementBegin, t.size());
    CloseTo(0, t.size());
  }

 private:
  // What the next body will be. armed tells a body that was announced from the default state.
  struct Pending {
    RegionKind kind = RegionKind::kPlain;
    std::vector<Range> conditions;
    bool isIf = false;
    bool armed = false;
  };
  struct Brace {
    int outer;
    bool opened;
    bool isIf;
    std::vector<Range> conditions;
    std::size_t unbraced;  // unbraced bodies open outside this brace
  };
  struct Unbraced {
    int outer;
    bool isIf;
    std::vector<Range> conditions;
  };

  // The ')' matching the '(' at open, or the end.
  std::size_t Matching(std::size_t open) const {
    const std::vector<Token>& t = s_.tokens;
    if (open >= t.size() || t[open].text != u"(") return t.size();
    int depth = 0;
    for (std::size_t i = open; i < t.size(); ++i) {
      if (t[i].kind != TokenKind::kPunct) continue;
      if (t[i].text == u"(") ++depth;
      if (t[i].text == u")" && --depth == 0) return i;
      if (t[i].text == u"{" || t[i].text == u"}" || t[i].text == u";") return t.size();
    }
    return t.size();
  }

  // The body after a test: a braced block waits for its '{'; any other
  // statement is a region that ends at its ';'.
  void Body(std::size_t at) {
    const std::vector<Token>& t = s_.tokens;
    if (at < t.size() && t[at].kind == TokenKind::kPunct && t[at].text == u"{") return;
    // pending_ is left armed here, and the if that follows replaces it with its own, built on
    // lastChain_.
    if (at < t.size() && t[at].kind == TokenKind::kName && t[at].text == u"if") return;  // else if
    int outer = cur_;
    if (Open(pending_.kind, at, pending_.conditions) < 0) {
      pending_ = Pending{};
      return;
    }
    unbraced_.push_back(Unbraced{outer, pending_.isIf, std::move(pending_.conditions)});
    // Disarmed now that the body has its region, so a '{' inside it is not mistaken for the body's
    // own.
    pending_ = Pending{};
  }

  void CloseUnbraced(std::size_t floor, std::size_t at) {
    // Goes from the innermost body outwards, so one ';' ends every nested body above floor, as in
    // "while (a) while (b) x;".
    while (unbraced_.size() > floor) {
      CloseTo(unbraced_.back().outer, at);
      unbraced_.pop_back();
    }
  }

  Pending pending_;
  std::u16string_view pendingName_;
  std::vector<Brace> braces_;
  std::vector<Unbraced> unbraced_;
  std::vector<Range> lastChain_;
};

Structure Split(std::vector<Token> all, bool ignoresCase) {
  Structure s;
  s.ignoresCase = ignoresCase;
  // Comments must be out before a builder runs: ranges, statements and regions all count positions
  // in tokens, and the builders look at direct neighbours.
  for (Token& t : all) (t.kind == TokenKind::kComment ? s.comments : s.tokens).push_back(t);
  return s;
}

}  // namespace

// A region counts as within itself. The root's parent is -1, which ends the walk, and an inner of
// -1 gives false.
bool Structure::Within(int inner, int outer) const noexcept {
  for (int r = inner; r >= 0; r = regions[static_cast<std::size_t>(r)].parent)
    if (r == outer) return true;
  return false;
}

// Region r itself may be the answer. A VBScript Class body has this kind too, so code directly in
// a class yields the class's region.
int Structure::ProcedureOf(int r) const noexcept {
  for (; r >= 0; r = regions[static_cast<std::size_t>(r)].parent)
    if (regions[static_cast<std::size_t>(r)].kind == RegionKind::kProcedure) return r;
  return -1;
}

bool Structure::SameName(std::u16string_view a, std::u16string_view b) const noexcept {
  return ignoresCase ? EqualsIgnoringAsciiCase(a, b) : a == b;
}

Structure VBScriptStructure(std::u16string_view script) {
  Structure s = Split(TokenizeVBScript(script), true);
  VbBuilder(s).Run();
  return s;
}

Structure JScriptStructure(std::u16string_view script) {
  Structure s = Split(TokenizeJScript(script), false);
  JsBuilder(s).Run();
  return s;
}

}  // namespace detail

std::vector<OpenBlock> OpenBlocks(std::u16string_view script) { return detail::VBScriptStructure(script).open; }

// kNames is indexed by the value of kind, so its order must follow BlockKind's enumerators, as
// must kEnds in BlockEnd. A kind added or moved there needs the same change in both arrays.
std::u16string_view BlockName(BlockKind kind) noexcept {
  constexpr std::u16string_view kNames[] = {u"If",  u"For",      u"Do",       u"While", u"Select",
                                            u"Sub", u"Function", u"Property", u"Class", u"With"};
  return kNames[static_cast<std::size_t>(kind)];
}

std::u16string_view BlockEnd(BlockKind kind) noexcept {
  constexpr std::u16string_view kEnds[] = {u"End If",  u"Next",         u"Loop",         u"Wend",      u"End Select",
                                           u"End Sub", u"End Function", u"End Property", u"End Class", u"End With"};
  return kEnds[static_cast<std::size_t>(kind)];
}

}  // namespace vexlo::pagecheck

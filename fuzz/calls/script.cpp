/*
 * Turns arbitrary input bytes into a list of directives, one per line. ParseScript cuts a line
 * into tokens and hands them to a Parser, whose Value calls itself to build nested values from the
 * tokens that follow. Lines with an unknown or incomplete operation are skipped, and unknown
 * values become Empty, so malformed input still gives a usable script. One counter of text units
 * is shared by all lines and, with the limits on depth, repeats, array sizes and directives,
 * bounds the memory a small input can claim.
 */
#include "script.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

#include "vexlo/component/methods.h"

namespace vexlo::fuzz {

namespace {

// Nesting of values; by-reference chains deeper than the library follows
// (64) stay reachable.
constexpr int kMaxDepth = 80;
// Caps the count of an "x:" value; the resulting text must also fit the shared unit budget.
constexpr std::int64_t kMaxRepeat = 70'000;
// Caps the items of one array. Nesting can multiply this, but each item read still uses up a
// token.
constexpr std::int64_t kMaxArray = 8;

// Reads an optional sign, then decimal or 0x digits, and stops at the first character that is no
// digit of the base: "12ab" gives 12, "-0x10" gives -16, and text without digits gives 0.
std::int64_t ToInt(std::string_view s) {
  bool neg = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  unsigned __int128 v = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : 99;
    if (d >= base) break;
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    // Stopping just past 64 bits keeps the next multiplication well inside 128 bits, however long
    // the digit string is.
    if (v > (static_cast<unsigned __int128>(1) << 64)) break;
  }
  // Wraps like a cast, so every 64-bit pattern can be written.
  auto u = static_cast<std::uint64_t>(v);
  // The negation is done unsigned, where wrapping is defined. 18446744073709551615 becomes -1, and
  // the lowest 64-bit value can be written with its minus sign.
  return static_cast<std::int64_t>(neg ? 0 - u : u);
}

// strtod needs a terminated string, which a view into the input does not give, hence the copy.
// Text that is no number gives 0, while inf and nan are accepted.
double ToDouble(std::string_view s) {
  std::string copy(s);
  return std::strtod(copy.c_str(), nullptr);
}

// anyRecord: the status goes into an EXCEPINFO, where a host may leave one
// that is not a failure (S_FALSE, 0x0000FFFF) or none.
HRESULT ToHresult(std::string_view s, bool anyRecord = false) {
  if (s == "S_FALSE") return anyRecord ? S_FALSE : E_FAIL;
  if (s == "E_FAIL") return E_FAIL;
  if (s == "E_ACCESSDENIED") return static_cast<HRESULT>(0x80070005u);
  if (s == "E_OUTOFMEMORY") return E_OUTOFMEMORY;
  if (s == "E_NOTIMPL") return E_NOTIMPL;
  if (s == "E_INVALIDARG") return E_INVALIDARG;
  // Narrowing to 32 bits lets a status be written as unsigned hex or as a negative decimal with
  // the same result.
  auto v = static_cast<std::uint32_t>(ToInt(s));
  // Only failing statuses; DISP_E_EXCEPTION itself would say nothing.
  if (v == static_cast<std::uint32_t>(DISP_E_EXCEPTION) || ((v & 0x80000000u) == 0 && !anyRecord)) return E_FAIL;
  return static_cast<HRESULT>(v);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// UTF-8 where it is well-formed, otherwise one unit per byte; escapes as
// listed in the header.
std::u16string ToText(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // A backslash that ends the token has nothing to escape and is taken literally further down.
    if (b == '\\' && i + 1 < s.size()) {
      char e = s[i + 1];
      i += 2;
      switch (e) {
        case 's':
          out += u' ';
          break;
        case 't':
          out += u'\t';
          break;
        case 'r':
          out += u'\r';
          break;
        case 'n':
          out += u'\n';
          break;
        // Takes up to four hex digits and stops early at anything else, so 41 alone gives the
        // letter A and no digits give a zero unit. A lone surrogate can be written this way too.
        case 'u': {
          unsigned v = 0;
          int k = 0;
          for (; k < 4 && i < s.size() && HexDigit(s[i]) >= 0; ++k, ++i)
            v = v * 16 + static_cast<unsigned>(HexDigit(s[i]));
          out += static_cast<char16_t>(v);
          break;
        }
        default:
          // Any other escaped character stands for itself, so a doubled backslash gives one
          // backslash.
          out += static_cast<char16_t>(static_cast<unsigned char>(e));
      }
      continue;
    }
    int extra = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
    // A sequence that would run past the end of the token is not decoded; its first byte becomes
    // one unit and the rest are looked at in turn.
    if (extra == 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or
    // three following bytes.
    std::uint32_t cp = b & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Rejects bad continuation bytes, overlong forms and values past U+10FFFF. Only the lead byte
    // is consumed, so a valid character that begins at the next byte is still found.
    if (!ok || (extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    // Characters beyond 16 bits become a surrogate pair: U+1F600 leaves 0xF600, which gives D83D
    // and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// The integer kinds the script names by prefix; VT_EMPTY for anything else.
VARTYPE WholeKind(std::string_view tok) {
  // The colon is part of each prefix, so a longer name that merely begins alike does not match.
  static constexpr std::pair<std::string_view, VARTYPE> kKinds[] = {
      {"i1:", VT_I1}, {"u1:", VT_UI1}, {"u2:", VT_UI2},  {"u4:", VT_UI4},
      {"i8:", VT_I8}, {"u8:", VT_UI8}, {"int:", VT_INT}, {"uint:", VT_UINT}};
  for (const auto& [prefix, vt] : kKinds)
    if (tok.substr(0, prefix.size()) == prefix) return vt;
  return VT_EMPTY;
}

// Variable names and call keys go through here byte by byte, without escapes or UTF-8 decoding,
// unlike the texts read by ToText.
std::u16string Latin(std::string_view s) {
  std::u16string out;
  for (char c : s) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

class Parser {
 public:
  // Keeps a reference to the tokens and a pointer to the counter, so both must outlive the parser.
  // The counter belongs to the whole script, not to this line.
  Parser(const std::vector<std::string_view>& tokens, std::size_t* units) : t_(tokens), units_(units) {}

  bool More() const { return k_ < t_.size(); }
  // Past the end this gives an empty token, which ToInt reads as 0, so an array without a count is
  // simply empty.
  std::string_view Next() { return More() ? t_[k_++] : std::string_view{}; }
  std::string_view Peek() const { return More() ? t_[k_] : std::string_view{}; }

  // Consumes one token and, for containers, the values after it: "a 2 i4:1 s:x" is an array of
  // two. When tokens run out or nesting is too deep it returns a default Spec and consumes
  // nothing.
  Spec Value(int depth = 0) {
    Spec s;
    if (!More() || depth > kMaxDepth) return s;
    std::string_view tok = Next();
    auto arg = [&](std::string_view prefix) { return tok.substr(prefix.size()); };
    auto has = [&](std::string_view prefix) { return tok.substr(0, prefix.size()) == prefix; };
    using K = Spec::Kind;
    if (tok == "n") {
      s.kind = K::kNull;
    } else if (has("i2:")) {
      s.kind = K::kI2;
      s.i = ToInt(arg("i2:"));
    } else if (has("i4:")) {
      s.kind = K::kI4;
      s.i = ToInt(arg("i4:"));
    } else if (has("r4:")) {
      s.kind = K::kR4;
      s.d = ToDouble(arg("r4:"));
    } else if (has("r8:")) {
      s.kind = K::kR8;
      s.d = ToDouble(arg("r8:"));
    } else if (has("cy:")) {
      s.kind = K::kCy;
      s.i = ToInt(arg("cy:"));
    } else if (has("b:")) {
      s.kind = K::kBool;
      s.i = ToInt(arg("b:"));
    } else if (has("s:")) {
      s.kind = K::kText;
      s.text = Budget(ToText(arg("s:")));
    } else if (tok == "s0") {
      s.kind = K::kNullText;
    } else if (has("x:")) {
      std::string_view rest = arg("x:");
      std::size_t colon = rest.find(':');
      // "x:3:ab" gives "ababab" and "x:5" gives "xxxxx", as a missing unit means the letter x.
      // Negative counts become 0.
      std::int64_t n = std::clamp<std::int64_t>(ToInt(rest.substr(0, colon)), 0, kMaxRepeat);
      std::u16string unit = colon == std::string_view::npos ? u"x" : ToText(rest.substr(colon + 1));
      std::u16string text;
      const std::size_t total = static_cast<std::size_t>(n) * unit.size();
      // The size is tested before the text is built, so a repeat over budget allocates nothing and
      // yields empty text. Budget below then does the charging.
      if (!unit.empty() && *units_ + total <= kMaxUnits) {
        // Doubling: a few large appends rather than one per repetition.
        text.reserve(total);
        if (total > 0) text = unit;
        while (text.size() < total) text.append(text, 0, std::min(text.size(), total - text.size()));
      }
      s.kind = K::kText;
      s.text = Budget(std::move(text));
    } else if (tok == "d") {
      s.kind = K::kObject;
      s.items.push_back(Value(depth + 1));
    } else if (has("f:")) {
      s.kind = K::kFailing;
      // A failing object may report a status that is no failure, because it travels in an
      // exception record.
      s.hr = ToHresult(arg("f:"), true);
    } else if (tok == "nd") {
      s.kind = K::kNullObject;
    } else if (tok == "ctx") {
      s.kind = K::kContext;
    } else if (tok == "a" || tok == "as") {
      s.kind = tok == "a" ? K::kArray : K::kTextArray;
      // A count over the limit is cut to 8 and the surplus values stay unread for whoever reads
      // next. Items missing at the end of the line become default values.
      std::int64_t n = std::clamp<std::int64_t>(ToInt(Next()), 0, kMaxArray);
      for (std::int64_t k = 0; k < n; ++k) s.items.push_back(Value(depth + 1));
    } else if (tok == "r") {
      s.kind = K::kRef;
      s.items.push_back(Value(depth + 1));
    } else if (has("rs:")) {
      s.kind = K::kRefText;
      s.text = Budget(ToText(arg("rs:")));
    } else if (has("ri4:")) {
      s.kind = K::kRefI4;
      s.i = ToInt(arg("ri4:"));
    } else if (has("rr8:")) {
      s.kind = K::kRefR8;
      s.d = ToDouble(arg("rr8:"));
    } else if (has("rb:")) {
      s.kind = K::kRefBool;
      s.i = ToInt(arg("rb:"));
    } else if (tok == "rctx") {
      s.kind = K::kRefContext;
    } else if (const VARTYPE w = WholeKind(tok); w != VT_EMPTY) {
      s.kind = K::kWhole;
      s.vt = w;
      std::string_view digits = tok.substr(tok.find(':') + 1);
      // Unsigned 64-bit values are parsed as such and stored as the same bit pattern in the signed
      // field.
      s.i = w == VT_UI8 ? static_cast<std::int64_t>(std::strtoull(std::string(digits).c_str(), nullptr, 0))
                        : ToInt(digits);
    } else if (has("err:")) {
      s.kind = K::kTagged;
      s.vt = VT_ERROR;
      s.i = ToInt(arg("err:"));
    } else if (has("date:")) {
      s.kind = K::kTagged;
      s.vt = VT_DATE;
      double d = ToDouble(arg("date:"));
      // The date travels as the raw bits of the double in the integer field, so whoever builds the
      // value must copy the bits back and not convert the number.
      std::memcpy(&s.i, &d, sizeof d);
    } else if (tok == "dec" || tok == "rec") {
      s.kind = K::kTagged;
      s.vt = tok == "dec" ? VT_DECIMAL : VT_RECORD;
    } else if (has("tag:")) {
      // Any tag but a reference; the payload is zero, so nothing is owned.
      s.kind = K::kTagged;
      s.vt = static_cast<VARTYPE>(ToInt(arg("tag:")) & ~VT_BYREF);
    } else if (tok == "u") {
      s.kind = K::kUnknown;
      s.items.push_back(Value(depth + 1));
    } else if (tok == "nu") {
      s.kind = K::kNullUnknown;
    } else if (has("so:")) {
      s.kind = K::kOddText;
      s.text = Budget(ToText(arg("so:")));
    } else if (tok == "an") {
      s.kind = K::kNullArray;
      s.vt = VT_VARIANT;
    } else if (tok == "ai" || tok == "ab") {
      s.kind = K::kWholeArray;
      s.vt = tok == "ai" ? VT_I4 : VT_UI1;
      std::int64_t n = std::clamp<std::int64_t>(ToInt(Next()), 0, kMaxArray);
      for (std::int64_t k = 0; k < n; ++k) s.items.push_back(Value(depth + 1));
    } else if (tok == "rt") {
      s.kind = K::kTypedRef;
      s.items.push_back(Value(depth + 1));
    } else if (has("rn:")) {
      static constexpr VARTYPE kKinds[] = {VT_VARIANT,  VT_I2,
                                           VT_I4,       VT_R4,
                                           VT_R8,       VT_CY,
                                           VT_BOOL,     VT_BSTR,
                                           VT_DISPATCH, VT_UNKNOWN,
                                           VT_I1,       VT_UI1,
                                           VT_UI2,      VT_UI4,
                                           VT_I8,       VT_UI8,
                                           VT_INT,      VT_UINT,
                                           VT_ERROR,    VT_DATE,
                                           VT_DECIMAL,  VT_ARRAY | VT_VARIANT};
      s.kind = K::kNullRef;
      // The unsigned cast keeps the index in range for negative numbers too. With 22 kinds in the
      // table, "rn:23" wraps to index 1, VT_I2.
      s.vt = kKinds[static_cast<std::uint64_t>(ToInt(arg("rn:"))) % std::size(kKinds)];
    } else if (tok == "rc") {
      s.kind = K::kCycle;
    } else if (tok == "uctx") {
      s.kind = K::kUnknownContext;
    } else if (tok == "end") {
      s.kind = K::kEnder;
      s.items.push_back(Value(depth + 1));
    }
    // "e" and anything unknown: Empty.
    return s;
  }

 private:
  // Text that does not fit is dropped whole, not shortened, and costs nothing, so a shorter text
  // later in the script may still fit.
  std::u16string Budget(std::u16string text) {
    if (*units_ + text.size() > kMaxUnits) text.clear();
    *units_ += text.size();
    return text;
  }

  const std::vector<std::string_view>& t_;
  std::size_t k_ = 0;
  std::size_t* units_;
};

// Only the space separates tokens; a tab or carriage return stays inside its token. Runs of spaces
// give no empty tokens, and spaces inside texts have to be escaped.
std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The flags are optional and must stand before the arguments. A token that does not start with a
// slash is left for the first argument.
void ReadFlags(Parser& p, Directive& d) {
  if (p.Peek().substr(0, 1) != "/") return;
  // Letters combine in one token: "/gm" adds property get and removes the method bit. Unknown
  // letters are ignored.
  for (char c : p.Next().substr(1)) {
    switch (c) {
      case 'g':
        d.flags |= DISPATCH_PROPERTYGET;
        break;
      case 'm':
        d.flags &= static_cast<WORD>(~DISPATCH_METHOD);
        break;
      case 'p':
        d.flags |= DISPATCH_PROPERTYPUT;
        break;
      case 'n':
        d.noResult = true;
        break;
      case 'x':
        d.noInfo = true;
        break;
      case 'N':
        d.named = true;
        break;
      case 'r':
        d.otherRiid = true;
        break;
      default:
        break;
    }
  }
}

// A missing number gives 0, which the fault book takes to mean every matching call.
int Nth(Parser& p) { return p.More() ? static_cast<int>(std::clamp<std::int64_t>(ToInt(p.Next()), 0, 64)) : 0; }

}  // namespace

std::vector<Directive> ParseScript(std::string_view input) {
  std::vector<Directive> out;
  std::size_t units = 0;
  while (!input.empty() && out.size() < kMaxDirectives) {
    std::size_t eol = input.find('\n');
    std::string_view line = input.substr(0, eol);
    // The newline is removed with its line, and a last line without one empties the input, so each
    // pass shortens it and the loop ends.
    input.remove_prefix(eol == std::string_view::npos ? input.size() : eol + 1);
    std::vector<std::string_view> tokens = Tokens(line);
    // Blank and skipped lines do not count towards kMaxDirectives.
    if (tokens.empty()) continue;
    Parser p(tokens, &units);
    std::string_view op = p.Next();
    Directive d;
    using Op = Directive::Op;
    if (op == "var" && p.More()) {
      d.op = Op::kVar;
      d.name = Latin(p.Next());
      d.value = p.Value();
    } else if (op == "unset" && p.More()) {
      d.op = Op::kUnset;
      d.name = Latin(p.Next());
    } else if ((op == "fail" || op == "status") && p.More()) {
      d.op = op == "fail" ? Op::kFail : Op::kStatus;
      d.name = Latin(p.Next());
      // "fail" puts the status in an exception record and may carry a non-failing one; "status" is
      // returned directly and is forced to be a failure.
      d.hr = ToHresult(p.Next(), d.op == Op::kFail);
      d.nth = Nth(p);
    } else if (op == "answer" && p.More()) {
      d.op = Op::kAnswer;
      d.name = Latin(p.Next());
      // The value is read before the count, so a container takes all its items first and the token
      // after them is nth.
      d.value = p.Value();
      d.nth = Nth(p);
    } else if (op == "empty" && p.More()) {
      d.op = Op::kEmptyAnswer;
      d.name = Latin(p.Next());
      d.nth = Nth(p);
    } else if (op == "refuse" && p.More()) {
      d.op = Op::kRefuse;
      d.name = Latin(p.Next());
    } else if (op == "clear") {
      d.op = Op::kClear;
    } else if (op == "new") {
      d.op = Op::kNew;
    } else if (op == "names" && p.More()) {
      d.op = Op::kNames;
      d.name = ToText(p.Next());
      while (p.More() && d.names.size() < 4) d.names.push_back(ToText(p.Next()));
    } else if ((op == "alloc" || op == "cp" || op == "qi" || op == "typeinfo") && p.More()) {
      d.op = op == "alloc" ? Op::kAlloc : op == "cp" ? Op::kCodePage : op == "qi" ? Op::kQuery : Op::kTypeInfo;
      // One range serves all four operations; zero, negative and unreadable numbers become 1.
      d.nth = static_cast<int>(std::clamp<std::int64_t>(ToInt(p.Next()), 1, 4096));
    } else if ((op == "call" || op == "id" || op == "vcall") && p.More()) {
      d.op = op == "call" ? Op::kCall : op == "id" ? Op::kId : Op::kVcall;
      std::string_view target = p.Next();
      if (d.op != Op::kId) {
        d.name = ToText(target);
      } else {
        std::int64_t n = ToInt(target);
        // Small numbers count from the component's first dispatch id, so "id 0" is that id itself.
        // Negative numbers and those from 64 up are used as they are, which reaches ids the
        // component may not know.
        d.id = n >= 0 && n < 64 ? component::kFirstDispid + static_cast<DISPID>(n) : static_cast<DISPID>(n);
      }
      ReadFlags(p, d);
      while (p.More() && d.args.size() < kMaxArgs) d.args.push_back(p.Value());
    } else {
      continue;
    }
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace vexlo::fuzz

/*
 * Translates between values and the literal syntax of page scripts, in both directions.
 * ParseLiteral and ParseArgumentList set a Reader on the text; its Expression joins terms with &,
 * Term picks the reading method by the first character, and words such as Obj, Form or Array call
 * Expression again for what stands in their parentheses. These methods share one reading position,
 * and malformed text comes back as a failed Result with a message. The other way, Render chooses
 * by the value's type, RenderText writes text as quoted pieces and named constants, and RenderDate
 * undoes what DateNumber computes.
 */
#include "vexlo/cli/literal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/runtime/runtime.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/error.h"
#include "vexlo/values/text.h"
#include "vexlo/values/utf8.h"
#include "vexlo/values/value_object.h"

namespace vexlo::cli {

namespace {

using runtime::Concat;

bool IsBlank(char16_t c) noexcept { return c == u' ' || c == u'\t'; }

// The text in quotes for a message, shortened when long.
std::string Quoted(std::u16string_view text) {
  // Counted in UTF-16 units, before the conversion to UTF-8.
  constexpr std::size_t kMax = 40;
  std::string out = "'";
  AppendUtf8(out, text.substr(0, kMax));
  if (text.size() > kMax) out += "...";
  return out + "'";
}

// Month and day count from 1, so a DateParts left at its defaults is no date. The zeros of the
// time do have a meaning: a literal without a time is midnight.
struct DateParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

constexpr int kSecondsPerDay = 86400;

// 2000 is a leap year, 1900 is not, 2024 is.
bool IsLeap(int y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, since it indexes the table unchecked; DateNumber tests the month before it
// calls this.
int DaysInMonth(int y, int m) noexcept {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) noexcept {
  // The year is taken to start in March, so that a leap day is its last day and shifts no other
  // month. January and February thus belong to the year before.
  y -= m <= 2;
  // An era is 400 years, or 146097 days, after which the calendar repeats. Division cuts towards
  // zero, so negative years are moved by 399 to round down.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Days since 1 March: 21 December gives (153 * 9 + 2) / 5 + 20 = 275 + 20 = 295.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the distance from 0000-03-01 to 1970-01-01. For 2026-12-21 the era is 5 and doe is
  // 26 * 365 + 6 - 0 + 295 = 9791, so the result is 730485 + 9791 - 719468 = 20808.
  return era * 146097 + doe - 719468;
}

// The civil date of a day count from 1970-01-01.
DateParts CivilFromDays(std::int64_t z) noexcept {
  // The steps of DaysFromCivil backwards: era, year of the era, day of the year from 1 March,
  // month. Day 0 gives era 4, yoe 369 and doy 306, which is month index 10 and so 1970-01-01.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The corrections take the leap days out before the division by 365; without them the last days
  // of a leap year would count to the next year.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  DateParts d;
  d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the calendar year that DaysFromCivil took them out of.
  d.year = static_cast<int>(yoe + era * 400 + (d.month <= 2));
  return d;
}

// Day 0 of the Automation date: 1899-12-30.
constexpr std::int64_t kDateEpoch = -25569;

// The Automation date of d: whole days from 1899-12-30, the time of day as
// the fraction, which counts away from zero before that day (-1.25 is
// 1899-12-29 06:00). Errors: "no such date or time" for a date or time that
// does not exist, and for years outside 100 to 9999, as the script's dates.
Result<double> DateNumber(const DateParts& d) {
  // The order matters: || stops at the first true test, so DaysInMonth sees a month from 1 to 12
  // only. The time needs no test below zero, because DateValue reads digits without a sign.
  if (d.year < 100 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 ||
      d.day > DaysInMonth(d.year, d.month) || d.hour > 23 || d.minute > 59 || d.second > 59)
    return Fail("no such date or time");
  const double days = static_cast<double>(DaysFromCivil(d.year, d.month, d.day) - kDateEpoch);
  const double time = (d.hour * 3600 + d.minute * 60 + d.second) / static_cast<double>(kSecondsPerDay);
  // 2026-12-21 10:30:00 is day 20808 + 25569 = 46377 and 37800 / 86400 = 0.4375 of a day, so
  // 46377.4375.
  return days < 0 ? days - time : days + time;
}

// #YYYY-MM-DD HH:MM:SS#, the time left out at midnight; to the nearest second.
std::u16string RenderDate(double value) {
  // Outside years 100 to 9999 (and NaN) there is no such literal.
  if (!(value >= -657435.0 && value < 2958466.0)) return u"[date]";
  // Rounds towards zero, because the fraction counts away from zero: -1.25 is day -1 and 0.25 of a
  // day, 06:00, where floor would give day -2.
  double whole = value < 0 ? std::ceil(value) : std::floor(value);
  double fraction = std::fabs(value - whole);
  auto seconds = static_cast<std::int64_t>(std::llround(fraction * kSecondsPerDay));
  auto days = static_cast<std::int64_t>(whole);
  if (seconds == kSecondsPerDay) {
    seconds = 0;
    days += value < 0 ? -1 : 1;
  }
  DateParts d = CivilFromDays(days + kDateEpoch);
  // The longest form, with date and time, has 21 characters and the closing zero.
  char text[32];
  int n = std::snprintf(text, sizeof text, "#%04d-%02d-%02d", d.year, d.month, d.day);
  if (seconds != 0)
    n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " %02d:%02d:%02d",
                       static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                       static_cast<int>(seconds % 60));
  std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "#");
  return FromUtf8(text);
}

// A recursive-descent reader of one argument list. Every method that reads
// a value fails with the message when the text is malformed.
class Reader {
 public:
  // Both arguments are borrowed: the text and, if given, the request must outlive the Reader.
  // request may be null; Form and QueryString then fail with a message.
  Reader(std::u16string_view text, const RequestFields* request) : text_(text), request_(request) {}

  // Moves past blanks, so text that ends in blanks counts as read to its end.
  bool AtEnd() {
    SkipBlanks();
    return at_ >= text_.size();
  }
  // Takes c if it comes next after blanks. On false the blanks are gone but the character that
  // stands there is still unread, so callers can try one character after another.
  bool Accept(char16_t c) {
    SkipBlanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  std::size_t Position() const noexcept { return at_; }
  std::u16string_view Text() const noexcept { return text_; }

  // term { "&" term }
  Result<Variant> Expression() {
    // Joins from left to right, with one Term at the least: "a" & 1 & 2 joins "a" and 1 first. A &
    // without a value behind it fails in Term.
    VEXLO_ASSIGN_OR_RETURN(Variant out, Term());
    while (Accept(u'&')) {
      VEXLO_ASSIGN_OR_RETURN(const Variant next, Term());
      // Only vexlo::Error becomes a message; another exception, such as std::bad_alloc, goes on to
      // the caller.
      try {
        out = Concat(out, next);
      } catch (const vexlo::Error& e) {
        // An array, or Nothing, has no text to join.
        return Fail("cannot join with &: " + ToUtf8(e.Description()));
      }
    }
    return out;
  }

  // What stands at the reading position, for messages.
  std::string Here() {
    SkipBlanks();
    if (at_ >= text_.size()) return "the end";
    return Quoted(text_.substr(at_));
  }

 private:
  void SkipBlanks() {
    while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
  }

  Result<Variant> Term() {
    SkipBlanks();
    if (at_ >= text_.size()) return Fail("a value is missing");
    char16_t c = text_[at_];
    if (c == u'"') return QuotedText();
    if (c == u'#') return DateValue();
    if (c == u'-' || c == u'+') {
      // Blanks may stand between the sign and its number, so "- 5" is -5. A plus is read and then
      // dropped. A sign before anything but a number, as in -"a", is refused.
      ++at_;
      SkipBlanks();
      if (at_ >= text_.size() || !(IsAsciiDigit(text_[at_]) || text_[at_] == u'.'))
        return Fail("a number must follow the sign");
      return Number(c == u'-');
    }
    if (IsAsciiDigit(c) || c == u'.') return Number(false);
    if (IsAsciiLetter(c)) return Word();
    return Fail("unexpected " + Here());
  }

  Result<Variant> QuotedText() {
    std::size_t start = at_;
    std::u16string text;
    // The first ++at_ steps over the opening quote; start stays on it for the message.
    for (++at_;; ++at_) {
      if (at_ >= text_.size()) return Fail("missing closing quote in " + Quoted(text_.substr(start)));
      if (text_[at_] == u'"') {
        // Two quotation marks in a row are one in the text: "a""b" is read as a"b. A single one
        // ends it.
        if (at_ + 1 < text_.size() && text_[at_ + 1] == u'"') {
          text += u'"';
          ++at_;
          continue;
        }
        ++at_;
        break;
      }
      text += text_[at_];
    }
    return Variant::Text(text);
  }

  // Expects the position on a digit or a point, with the sign already read. It finds the extent of
  // the number first and then settles the kind: a point or an exponent makes it a Double whatever
  // its value, so 1.0 is not an Integer.
  Result<Variant> Number(bool negative) {
    std::size_t start = at_;
    bool whole = true;
    while (at_ < text_.size() && IsAsciiDigit(text_[at_])) ++at_;
    std::size_t digitsEnd = at_;
    if (at_ < text_.size() && text_[at_] == u'.') {
      whole = false;
      ++at_;
      while (at_ < text_.size() && IsAsciiDigit(text_[at_])) ++at_;
      // Just the point was read, as for "." alone. "5." passes, since its digit stands before the
      // point.
      if (at_ == start + 1) return Fail("a number needs a digit: " + Quoted(text_.substr(start)));
    }
    if (at_ < text_.size() && (text_[at_] == u'e' || text_[at_] == u'E')) {
      whole = false;
      ++at_;
      if (at_ < text_.size() && (text_[at_] == u'+' || text_[at_] == u'-')) ++at_;
      std::size_t expStart = at_;
      while (at_ < text_.size() && IsAsciiDigit(text_[at_])) ++at_;
      // "1e" and "1e+" end here.
      if (at_ == expStart) return Fail("an exponent needs digits: " + Quoted(text_.substr(start)));
    }
    if (at_ < text_.size() && (IsAsciiLetter(text_[at_]) || IsAsciiDigit(text_[at_]) || text_[at_] == u'_'))
      return Fail("malformed number " + Quoted(text_.substr(start)));

    // The plus sign is not written, because std::from_chars does not accept one at the start. The
    // casts below lose nothing: what was read consists of ASCII characters.
    std::string ascii(negative ? "-" : "");
    for (std::size_t i = start; i < at_; ++i) ascii += static_cast<char>(text_[i]);
    if (whole) {
      // The magnitude decides the kind, as the script's reader sees the
      // digits before it applies the sign.
      std::uint64_t magnitude = 0;
      bool big = false;
      for (std::size_t i = start; i < digitsEnd; ++i) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text_[i] - u'0');
        // Stops as soon as 32 bits are exceeded, so a long row of digits cannot overflow the
        // 64-bit sum.
        if (magnitude > 0xFFFFFFFFu) {
          big = true;
          break;
        }
      }
      // The sign comes after the choice, so -32768 has magnitude 32768 and is a Long, and
      // -2147483648 is a Double. It also means that the negation cannot overflow.
      if (!big && magnitude <= 32767) {
        auto v = static_cast<std::int16_t>(magnitude);
        return Variant::I2(negative ? static_cast<std::int16_t>(-v) : v);
      }
      if (!big && magnitude <= 2147483647) {
        auto v = static_cast<std::int32_t>(magnitude);
        return Variant::I4(negative ? -v : v);
      }
    }
    // Fractions, exponents and whole numbers above 2147483647 arrive here. std::from_chars ignores
    // the locale, so the decimal mark is a point on any system.
    double value = 0;
    const char* first = ascii.data();
    const char* last = ascii.data() + ascii.size();
    auto [end, ec] = std::from_chars(first, last, value);
    // 1e999 is refused instead of becoming infinity.
    if (ec == std::errc::result_out_of_range) return Fail("number out of range: " + ascii);
    if (ec != std::errc() || end != last) return Fail("malformed number " + Quoted(text_.substr(start)));
    return Variant::R8(value);
  }

  // Reads letters, digits and underscores and compares the whole word, in any letter case. The
  // words that take parentheses leave the "(" to the method they call.
  Result<Variant> Word() {
    std::size_t start = at_;
    while (at_ < text_.size() && (IsAsciiLetter(text_[at_]) || IsAsciiDigit(text_[at_]) || text_[at_] == u'_')) ++at_;
    std::u16string_view word = text_.substr(start, at_ - start);
    if (EqualsIgnoringAsciiCase(word, u"True")) return Variant::Bool(true);
    if (EqualsIgnoringAsciiCase(word, u"False")) return Variant::Bool(false);
    if (EqualsIgnoringAsciiCase(word, u"Empty")) return Variant();
    if (EqualsIgnoringAsciiCase(word, u"Null")) return Variant::Null();
    if (EqualsIgnoringAsciiCase(word, u"vbCrLf")) return Variant::Text(u"\r\n");
    if (EqualsIgnoringAsciiCase(word, u"vbCr")) return Variant::Text(u"\r");
    if (EqualsIgnoringAsciiCase(word, u"vbLf")) return Variant::Text(u"\n");
    if (EqualsIgnoringAsciiCase(word, u"vbTab")) return Variant::Text(u"\t");
    if (EqualsIgnoringAsciiCase(word, u"ChrW")) return CharacterCode();
    // The empty object is an object reference that is null, a different kind of value from Empty.
    if (EqualsIgnoringAsciiCase(word, u"Nothing")) return Variant::Dispatch(nullptr);
    if (EqualsIgnoringAsciiCase(word, u"Obj")) return ObjectValue();
    if (EqualsIgnoringAsciiCase(word, u"Array")) return ArrayOf();
    // Request.Form("name") as a page writes it, or Form("name") alone.
    if (EqualsIgnoringAsciiCase(word, u"Request") && at_ < text_.size() && text_[at_] == u'.') {
      // The point must follow Request at once, without a blank. The member's name then takes the
      // place of word, so that the two tests below serve both spellings.
      start = ++at_;
      while (at_ < text_.size() && (IsAsciiLetter(text_[at_]) || IsAsciiDigit(text_[at_]) || text_[at_] == u'_')) ++at_;
      word = text_.substr(start, at_ - start);
      if (!EqualsIgnoringAsciiCase(word, u"Form") && !EqualsIgnoringAsciiCase(word, u"QueryString"))
        return Fail("of the Request object only Form(\"name\") and QueryString(\"name\") are values here, not " +
                    Quoted(word));
    }
    if (EqualsIgnoringAsciiCase(word, u"Form")) return RequestField(true);
    if (EqualsIgnoringAsciiCase(word, u"QueryString")) return RequestField(false);
    return Fail("unknown word " + Quoted(word) + " (a text needs quotes: \"" + ToUtf8(word) + "\")");
  }

  // #YYYY-MM-DD# or #YYYY-MM-DD HH:MM[:SS]#: a date, as the script's date
  // literal stands for one.
  Result<Variant> DateValue() {
    // start stays on the opening # for messages, while the position moves behind it.
    const std::size_t start = at_++;
    std::size_t end = text_.find(u'#', at_);
    if (end == std::u16string_view::npos) return Fail("missing closing # in " + Quoted(text_.substr(start)));
    std::u16string_view body = text_.substr(at_, end - at_);
    // The position goes behind the closing # before the content is checked, so the messages can
    // quote the whole literal.
    at_ = end + 1;
    const std::string shape =
        "a date is #YYYY-MM-DD# or #YYYY-MM-DD HH:MM:SS#, not " + Quoted(text_.substr(start, at_ - start));
    std::size_t pos = 0;
    // Reads exactly the given number of digits, so 2026-1-5 is refused: the month needs two. pos
    // moves only on success.
    auto number = [&](std::size_t digits, int& value) {
      if (pos + digits > body.size()) return false;
      value = 0;
      for (std::size_t i = 0; i < digits; ++i) {
        if (!IsAsciiDigit(body[pos + i])) return false;
        value = value * 10 + (body[pos + i] - u'0');
      }
      pos += digits;
      return true;
    };
    // Steps on even when the character differs, which does no harm because each mismatch ends in
    // Fail.
    auto mark = [&](char16_t c) { return pos < body.size() && body[pos++] == c; };
    DateParts d;
    if (!number(4, d.year) || !mark(u'-') || !number(2, d.month) || !mark(u'-') || !number(2, d.day))
      return Fail(shape);
    // A time needs hours and minutes, while the seconds may be left out: 10:30 is 10:30:00. A
    // blank after the date with no time behind it is refused.
    if (pos < body.size()) {
      if (!mark(u' ')) return Fail(shape);
      while (pos < body.size() && body[pos] == u' ') ++pos;
      if (!number(2, d.hour) || !mark(u':') || !number(2, d.minute)) return Fail(shape);
      if (pos < body.size() && (!mark(u':') || !number(2, d.second))) return Fail(shape);
      if (pos != body.size()) return Fail(shape);
    }
    Result<double> value = DateNumber(d);
    if (!value.ok()) return Fail(value.error() + ": " + Quoted(text_.substr(start, at_ - start)));
    VARIANT raw;
    VariantInit(&raw);
    raw.vt = VT_DATE;
    raw.date = *value;
    return Variant::Adopt(raw);
  }

  // Obj(x): an object whose default value is x.
  Result<Variant> ObjectValue() {
    // The value inside is a full Expression, so Obj("a" & vbCrLf) works, and so does an Obj in an
    // Obj.
    if (!Accept(u'(')) return Fail("Obj needs its default value in parentheses: Obj(\"text\")");
    VEXLO_ASSIGN_OR_RETURN(const Variant inner, Expression());
    if (!Accept(u')')) return Fail("Obj needs a closing parenthesis, not " + Here());
    return Variant::Dispatch(MakeValueObject(inner).Get());
  }

  // Form("name") or QueryString("name"): the field of the request as a page
  // reads it, an object whose default value is the field's values joined
  // with ", ", or Empty for a name the request lacks.
  Result<Variant> RequestField(bool form) {
    const std::string what = form ? "Form" : "QueryString";
    const std::string shape = what + "(\"name\")";
    if (!Accept(u'(')) return Fail(what + " needs the field's name in parentheses: " + shape);
    VEXLO_ASSIGN_OR_RETURN(const Variant name, Expression());
    if (!Accept(u')')) return Fail(what + " needs a closing parenthesis, not " + Here());
    // The name may be put together with &, but a number is refused rather than turned into text.
    if (name.Raw().vt != VT_BSTR) return Fail(what + " takes the field's name as a text: " + shape);
    const std::optional<pages::FieldSet>* fields = nullptr;
    if (request_ != nullptr) fields = form ? &request_->form : &request_->query;
    // Two cases share the message: no request at all, and a request without this set of fields. A
    // name missing from a set that is there is no failure; see below.
    if (fields == nullptr || !*fields) {
      return Fail(form ? "Form(\"name\") reads the form in the body of a request: give --request FILE before the method"
                       : "QueryString(\"name\") reads the query of a request: give --request FILE (or --var "
                         "QUERY_STRING=...) before the method");
    }
    // The note goes to the caller's list of warnings once, however many Form() values the call
    // has. It concerns the form only, so QueryString adds none.
    if (form && request_->warnings != nullptr && !request_->formNote.empty()) {
      std::vector<std::string>& warnings = *request_->warnings;
      if (std::find(warnings.begin(), warnings.end(), request_->formNote) == warnings.end())
        warnings.push_back(request_->formNote);
    }
    // Even a name the request lacks gives an object, one whose default value is Empty, so the
    // method receives the same kind of argument either way.
    const pages::Field* field = (*fields)->Find(platform::View(name.Raw().bstrVal));
    const Variant value = field == nullptr ? Variant() : Variant::Text(pages::JoinValues(*field));
    return Variant::Dispatch(MakeValueObject(value).Get());
  }

  // Array(x, ...): an array of Variants from 0, as the script's Array makes.
  Result<Variant> ArrayOf() {
    if (!Accept(u'(')) return Fail("Array needs its elements in parentheses: Array(1, \"a\")");
    std::vector<Variant> items;
    // Array() is allowed and gives an array without elements. After a comma a value must follow,
    // so Array(1,) fails in Term.
    if (!Accept(u')')) {
      for (;;) {
        VEXLO_ASSIGN_OR_RETURN(Variant item, Expression());
        items.push_back(std::move(item));
        if (Accept(u')')) break;
        if (!Accept(u',')) return Fail("expected ',' or ')' in Array, not " + Here());
      }
    }
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
    if (psa == nullptr) throw std::bad_alloc();
    VARIANT raw;
    VariantInit(&raw);
    raw.vt = VT_ARRAY | VT_VARIANT;
    raw.parray = psa;
    // out holds the array from here on, which is why the throws below do not destroy psa
    // themselves.
    Variant out = Variant::Adopt(raw);
    if (items.empty()) return out;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(psa, &data))) throw std::bad_alloc();
    auto* elements = static_cast<VARIANT*>(data);
    HRESULT hr = S_OK;
    // VariantCopy gives the array its own copies, as the items are destroyed when this method
    // returns. The loop stops at the first failure.
    for (std::size_t i = 0; i < items.size() && SUCCEEDED(hr); ++i) hr = VariantCopy(&elements[i], &items[i].Raw());
    // Done before the result is tested, since an array that is still locked cannot be destroyed.
    SafeArrayUnaccessData(psa);
    if (FAILED(hr)) throw std::bad_alloc();
    return out;
  }

  Result<Variant> CharacterCode() {
    if (!Accept(u'(')) return Fail("ChrW needs a code in parentheses: ChrW(65)");
    // A Term, not an Expression: ChrW takes one number, and a & inside its parentheses is refused.
    VEXLO_ASSIGN_OR_RETURN(const Variant code, Term());
    if (!Accept(u')')) return Fail("ChrW needs a closing parenthesis, not " + Here());
    VARTYPE kind = code.Kind();
    // A code above 32767 arrives as a Long, so both kinds are read. Any other kind becomes
    // -100000, which lies outside the range, and so gets the same message.
    std::int32_t n = kind == VT_I2 ? code.Raw().iVal : kind == VT_I4 ? code.Raw().lVal : -100000;
    if (n < -32768 || n > 65535) return Fail("ChrW needs a whole number from -32768 to 65535");
    // Negative codes stand for the upper half: -1 is 65535 and -32768 is 32768.
    char16_t c = static_cast<char16_t>(n < 0 ? n + 65536 : n);
    // The length is given, so ChrW(0) is a text of one character and not an empty one.
    return Variant::Text(std::u16string_view(&c, 1));
  }

  std::u16string_view text_;
  const RequestFields* request_;
  // Index of the next unread UTF-16 unit in text_. It moves forward only; no method goes back to
  // read a second time.
  std::size_t at_ = 0;
};

std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The digits and the sign are ASCII, so widening them one by one is enough.
std::u16string NumberOf(std::int64_t n) {
  std::u16string out;
  std::string ascii = std::to_string(n);
  out.assign(ascii.begin(), ascii.end());
  return out;
}

// Appends text to out as a script expression: a, CR LF, b becomes "a" & vbCrLf & "b". The joining
// starts afresh with each call, so a caller that has already written something adds its own &
// first.
void RenderText(std::u16string& out, std::u16string_view text) {
  if (text.empty()) {
    out += u"\"\"";
    return;
  }
  bool inQuotes = false;
  bool first = true;
  // Writes a piece that stands outside quotes, closing an open quotation before it.
  auto piece = [&](std::u16string_view constant) {
    if (inQuotes) {
      out += u'"';
      inQuotes = false;
    }
    if (!first) out += u" & ";
    out += constant;
    first = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    bool lead = c >= 0xD800 && c <= 0xDBFF;
    bool trail = c >= 0xDC00 && c <= 0xDFFF;
    // Tested first so that a whole surrogate pair skips the last branch, which writes half a pair
    // as ChrW(n).
    if (lead && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // A whole pair is an ordinary character.
    } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      piece(u"vbCrLf");
      ++i;
      continue;
    } else if (c == u'\r') {
      piece(u"vbCr");
      continue;
    } else if (c == u'\n') {
      piece(u"vbLf");
      continue;
    } else if (c == u'\t') {
      piece(u"vbTab");
      continue;
    } else if (c < 0x20 || c == 0x7F || lead || trail) {
      piece(u"ChrW(" + NumberOf(c) + u")");
      continue;
    }
    if (!inQuotes) {
      if (!first) out += u" & ";
      out += u'"';
      inQuotes = true;
      first = false;
    }
    // Doubled, as QuotedText expects it.
    if (c == u'"') out += u'"';
    out += c;
    // A lead unit gets this far only with its trail unit behind it, so the next index is in range.
    if (lead) out += text[++i];
  }
  if (inQuotes) out += u'"';
}

}  // namespace

// The text must hold exactly one value; blanks around it are allowed, and anything else after it
// is an error.
Result<Variant> ParseLiteral(std::u16string_view text, const RequestFields* request) {
  Reader reader(text, request);
  if (reader.AtEnd()) return Fail("an empty argument is no value (an empty text is \"\")");
  Result<Variant> value = reader.Expression();
  if (value.ok() && !reader.AtEnd()) return Fail("unexpected " + reader.Here() + " after the value");
  return value;
}

// Accepts the arguments with or without parentheses around the whole list. No text and () both
// give an empty list. An opening parenthesis at the start always belongs to the list, so "(1), 2"
// is refused at the comma.
Result<ArgumentList> ParseArgumentList(std::u16string_view text, const RequestFields* request) {
  ArgumentList list;
  Reader reader(text, request);
  if (reader.AtEnd()) return list;
  bool parenthesized = reader.Accept(u'(');
  if (parenthesized && reader.Accept(u')')) {
    if (!reader.AtEnd()) return Fail("unexpected " + reader.Here() + " after the arguments");
    return list;
  }
  for (;;) {
    std::size_t start = reader.Position();
    VEXLO_ASSIGN_OR_RETURN(Variant value, reader.Expression());
    // Keeps the argument as it was typed, beside its value at the same index. Expression skips
    // blanks when it looks for another &, so the piece can end in blanks that need trimming.
    list.texts.emplace_back(TrimBlanks(reader.Text().substr(start, reader.Position() - start)));
    list.values.push_back(std::move(value));
    // After a comma the loop reads another value, so a comma at the end fails with "a value is
    // missing".
    if (reader.Accept(u',')) continue;
    if (parenthesized && !reader.Accept(u')')) return Fail("expected ',' or ')', not " + reader.Here());
    if (!reader.AtEnd()) return Fail("expected ',' between arguments, not " + reader.Here());
    return list;
  }
}

// Expects a type without the by-reference and array flags. Dates and decimals are not in the list:
// Render has a form of its own for dates and shows decimals by the name of their kind.
bool HasNumberText(VARTYPE vt) noexcept {
  switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_BOOL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

std::u16string KindName(const VARIANT& v) {
  struct Named {
    VARTYPE kind;
    std::u16string_view name;
  };
  // A type without a row keeps its number: VT_UI2 is shown as "VarType 18".
  static constexpr Named kNames[] = {
      {VT_EMPTY, u"Empty"},     {VT_NULL, u"Null"},       {VT_I2, u"Integer"},      {VT_I4, u"Long"},
      {VT_R4, u"Single"},       {VT_R8, u"Double"},       {VT_CY, u"Currency"},     {VT_DATE, u"Date"},
      {VT_BSTR, u"String"},     {VT_DISPATCH, u"Object"}, {VT_ERROR, u"Error"},     {VT_BOOL, u"Boolean"},
      {VT_VARIANT, u"Variant"}, {VT_UNKNOWN, u"Unknown"}, {VT_DECIMAL, u"Decimal"}, {VT_UI1, u"Byte"},
      {VT_I8, u"LongLong"},
  };
  // Follows references to Variants down to the value, so a script's variable is named after what
  // it holds.
  const VARIANT* p = &v;
  while (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal != nullptr) p = p->pvarVal;
  // Without the flags an array is looked up by the type of its elements, and the "()" added below
  // marks it: Array(1, "a") is "Variant()".
  const auto kind = static_cast<VARTYPE>(p->vt & ~(VT_BYREF | VT_ARRAY));
  std::u16string name = u"VarType " + NumberOf(kind);
  for (const Named& n : kNames)
    if (n.kind == kind) name = n.name;
  if ((p->vt & VT_ARRAY) != 0) name += u"()";
  return name;
}

// Tab, CR and LF are left out because RenderText writes them by name. The rest are control
// characters, blanks other than the plain space, marks without width, and surrogates, including
// those that form a whole pair.
bool IsInvisible(char16_t c) noexcept {
  if (c == u'\t' || c == u'\r' || c == u'\n') return false;
  return c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || c == 0x1680 || c == 0x180E ||
         (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x3000 ||
         c == 0xFEFF || (c >= 0xD800 && c <= 0xDFFF);
}

// Like RenderString, but characters a reader would not see are written by code: "a", a no-break
// space and "b" give "a" & ChrW(160) & "b". Both halves of a surrogate pair are written so too:
// U+1F600 gives ChrW(55357) & ChrW(56832).
std::u16string RenderShown(std::u16string_view text) {
  std::u16string out;
  std::size_t run = 0;  // start of the visible characters not yet written
  auto flush = [&](std::size_t end) {
    // Needed between two invisible characters, where RenderText would write "" for the empty run.
    if (end == run) return;
    if (!out.empty()) out += u" & ";
    RenderText(out, text.substr(run, end - run));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsInvisible(text[i])) continue;
    flush(i);
    run = i + 1;
    if (!out.empty()) out += u" & ";
    out += u"ChrW(" + NumberOf(text[i]) + u")";
  }
  flush(text.size());
  return out.empty() ? std::u16string(u"\"\"") : out;
}

std::u16string RenderString(std::u16string_view text) {
  std::u16string out;
  RenderText(out, text);
  return out;
}

// Works on a reference as on the value behind it and changes neither. What has no literal is shown
// in square brackets, such as [array] or [object].
std::u16string Render(const VARIANT& v) {
  const VARIANT* p = &v;
  while (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal != nullptr) p = p->pvarVal;
  if ((p->vt & VT_BYREF) != 0 && p->byref == nullptr) return u"[nothing]";
  // A plain copy of the structure, which still points to the text or object of v; it must not be
  // cleared here.
  VARIANT view = (p->vt & VT_BYREF) != 0 ? Peek(*p) : *p;
  if ((view.vt & VT_ARRAY) != 0) return u"[array]";
  std::u16string out;
  switch (view.vt) {
    case VT_EMPTY:
      return u"Empty";
    case VT_NULL:
      return u"Null";
    case VT_BSTR:
      RenderText(out, platform::View(view.bstrVal));
      return out;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      // Both object types keep their pointer in the same place of the union, so one test serves
      // the two.
      return view.punkVal == nullptr ? u"Nothing" : u"[object]";
    case VT_DATE:
      return RenderDate(view.date);
    default:
      if (HasNumberText(view.vt)) return std::u16string(TextOf(view).View());
      // Types without a number or literal form show their kind in lower case, for instance [error]
      // or [decimal].
      out = KindName(view);
      for (char16_t& c : out) c = LowerAscii(c);
      return u"[" + out + u"]";
  }
}

}  // namespace vexlo::cli

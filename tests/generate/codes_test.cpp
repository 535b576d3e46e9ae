#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <variant>

#include "test_support.h"
#include "vexlo/generate/generate.h"
#include "vexlo/pageobjects/sim.h"
#include "vexlo/runtime/runtime.h"
#include "vexlo/values/error.h"
#include "vexlo/values/random.h"
#include "vexlo/values/text.h"

namespace vexlo::test {
namespace {

using generate::makeCard;
using generate::MakeRnd;
using runtime::Split;

// Hands out chosen draws and counts what it was asked for.
class QueueRandom : public RandomSource {
 public:
  explicit QueueRandom(std::initializer_list<float> draws = {}) : draws_(draws) {}
  // The count goes up before the queue is looked at, so a draw beyond the queued ones still shows
  // in drawn. Such a draw marks the test as failed but returns 0, which lets the generator under
  // test finish normally.
  float Rnd() override {
    ++drawn;
    if (draws_.empty()) {
      ADD_FAILURE() << "more draws than queued";
      return 0;
    }
    float r = draws_.front();
    draws_.pop_front();
    return r;
  }
  // Only counts. The queued draws survive a reseed, otherwise the reseed at the start of a call
  // would throw away the values the test chose.
  void Randomize() override { ++reseeded; }
  void Push(float r) { draws_.push_back(r); }
  int drawn = 0;
  int reseeded = 0;

 private:
  std::deque<float> draws_;
};

// Returns a copy, so the text stays usable after a temporary Variant is gone. For another kind the
// check fails without stopping the test, and the placeholder is returned because bstrVal must not
// be read when the union holds something else.
std::u16string TextOf(const Variant& v) {
  EXPECT_EQ(v.Raw().vt, VT_BSTR);
  return v.Raw().vt == VT_BSTR ? std::u16string(platform::View(v.Raw().bstrVal)) : u"<not text>";
}

// The largest float below 1, which is 1 - 2^-24: the top edge of the range a draw can take, where
// scaling is most likely to step one past the last character.
const float kBelowOne = std::nextafter(1.0f, 0.0f);
// The last draw that still chooses the letters; the next float up is 0.5 and chooses the digits.
const float kBelowHalf = std::nextafter(0.5f, 0.0f);

// The first draw picks the range and the second the position in it, with the fraction dropped. For
// letters 0.06 * 26 = 1.56 gives index 1, a B; for digits 0.95 * 10 = 9.5 gives index 9. The pair
// 0.1 and 0.0999 sits on either side of the step from 0 to 1.
TEST(MakeRndTest, DrawsMapToCharacters) {
  struct Row {
    float r1, r2;
    char16_t expected;
  };
  // clang-format off
  const Row rows[] = {
      {0.0f,       0.0f,       u'A'},
      {0.49f,      0.999f,     u'Z'},
      {0.5f,       0.0f,       u'0'},  // exactly one half chooses the digits
      {0.75f,      0.95f,      u'9'},
      {kBelowHalf, 0.5f,       u'N'},
      {0.0f,       kBelowOne,  u'Z'},  // never one past Z
      {kBelowOne,  kBelowOne,  u'9'},
      {0.25f,      0.06f,      u'B'},
      {0.6f,       0.1f,       u'1'},
      {0.6f,       0.0999f,    u'0'},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.r1 << ", " << row.r2);
    // A new source for each row starts both counters at zero. It is declared before the scope that
    // refers to it, so it is destroyed after that scope.
    QueueRandom random{row.r1, row.r2};
    ScopedRandom scope(random);
    Variant length = Variant::I2(1);
    EXPECT_EQ(TextOf(MakeRnd(length.Raw())), std::u16string(1, row.expected));
    // Two draws for the one character, and one reseed for the call.
    EXPECT_EQ(random.drawn, 2);
    EXPECT_EQ(random.reseeded, 1);
  }
}

TEST(MakeCardTest, DrawsMapToDigits) {
  struct Row {
    float r;
    char16_t expected;
  };
  // clang-format off
  const Row rows[] = {
      {0.0f,      u'0'},
      {0.05f,     u'0'},  // x = 48.45
      {0.06f,     u'1'},  // x = 48.54
      {0.125f,    u'1'},
      {0.25f,     u'2'},
      {0.5f,      u'4'},  // x = 52.5 goes to the even 52
      {0.9f,      u'8'},  // x = 56.1
      {0.99f,     u'9'},
      {kBelowOne, u'9'},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.r);
    QueueRandom random{row.r};
    ScopedRandom scope(random);
    Variant length = Variant::I2(1);
    EXPECT_EQ(TextOf(makeCard(length.Raw())), std::u16string(1, row.expected));
    EXPECT_EQ(random.drawn, 1);
    EXPECT_EQ(random.reseeded, 1);
  }
}

// Characters are appended in draw order: range first, character second.
TEST(MakeRndTest, DrawOrderAcrossCharacters) {
  // Read in pairs: (0, 0) is A, (0.9, 0.5) is the digit 5, (0.1, just below 1) is Z. Swapping the
  // draws within the second pair would give 9 instead of 5, so the expected text pins the order.
  QueueRandom random{0.0f, 0.0f, 0.9f, 0.5f, 0.1f, kBelowOne};
  ScopedRandom scope(random);
  Variant length = Variant::I4(3);
  EXPECT_EQ(TextOf(MakeRnd(length.Raw())), u"A5Z");
  EXPECT_EQ(random.drawn, 6);
}

TEST(CodesTest, NoDrawLeavesTheAlphabet) {
  // Every float in [0, 1) on a fine grid, plus the values next to each
  // boundary, fed to both positions.
  QueueRandom random;
  ScopedRandom scope(random);
  constexpr int kSteps = 4096;
  for (int i = 0; i < kSteps; ++i) {
    // Exact, because the divisor 4096 is a power of two; the grid therefore hits 0.5 itself at i =
    // 2048.
    float r = static_cast<float>(i) / kSteps;
    random.Push(r);
    random.Push(std::nextafter(r, 1.0f));
  }
  // makeCard takes one draw per character, so this length uses up exactly the 8192 queued draws.
  // The queue has to be empty before the pairs for MakeRnd go in, or range and character draws
  // would shift.
  Variant cardLength = Variant::I4(2 * kSteps);
  std::u16string digits = TextOf(makeCard(cardLength.Raw()));
  for (char16_t c : digits) EXPECT_TRUE(c >= u'0' && c <= u'9');
  for (int i = 0; i < kSteps; ++i) {
    float r = static_cast<float>(i) / kSteps;
    random.Push(r);
    // The character draw falls while the range draw rises: i = 0 pairs 0 with the float just below
    // 1. Stepping down from 1 - r keeps the value below 1 even there.
    random.Push(std::nextafter(1.0f - r, 0.0f));
  }
  // Half the length used for makeCard, since a character takes two draws here.
  Variant rndLength = Variant::I4(kSteps);
  std::u16string code = TextOf(MakeRnd(rndLength.Raw()));
  int letters = 0;
  for (char16_t c : code) {
    EXPECT_TRUE((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'));
    // Counts letters: the capitals have higher codes than the digits, so the comparison is true,
    // and adds 1, for letters only.
    letters += c >= u'A';
  }
  // The range draws for i = 0 to 2047 lie below one half and give 2048 letters; i = 2048 is
  // exactly one half and already gives a digit.
  EXPECT_EQ(letters, kSteps / 2);
}

// What an argument gives: a length, Empty, or an error number.
struct Outcome {
  static Outcome Chars(int n) { return {n, ErrorNumber::kNone}; }
  static Outcome None() { return {-1, ErrorNumber::kNone}; }
  static Outcome Fails(ErrorNumber number) { return {-1, number}; }
  // Minus one when no text is expected. With error at kNone that means the result must be Empty,
  // which is different from a text of length 0.
  int length;
  ErrorNumber error;
};

// Runs the call once and checks one of three endings: the expected error, an Empty result, or a
// text of the given length. With the system generator the characters themselves can't be
// predicted, so they are only looked up in the alphabet.
void ExpectOutcome(const std::function<Variant()>& call, const Outcome& expected, std::u16string_view alphabet) {
  if (expected.error != ErrorNumber::kNone) {
    EXPECT_EQ(Caught([&] { call(); }).Number(), expected.error);
    return;
  }
  Variant result = call();
  if (expected.length < 0) {
    EXPECT_EQ(result.Raw().vt, VT_EMPTY);
    return;
  }
  std::u16string text = TextOf(result);
  EXPECT_EQ(text.size(), static_cast<std::size_t>(expected.length));
  for (char16_t c : text) EXPECT_NE(alphabet.find(c), std::u16string_view::npos);
}

// The variable still holds what it held: the same kind and payload, and for
// a text the same code units.
bool Unchanged(const VARIANT& now, const VARIANT& snapshot, const Variant& copy) {
  // Comparing llVal compares the payload as bits, so a NaN argument still matches itself, which it
  // would not do as a double.
  if (now.vt != snapshot.vt || now.llVal != snapshot.llVal) return false;
  // The snapshot holds only the text's pointer, so text rewritten in place would pass the check
  // above. The code units are therefore compared with the separate copy.
  return now.vt != VT_BSTR || platform::View(now.bstrVal) == platform::View(copy.Raw().bstrVal);
}

// The object as a VT_UNKNOWN, the form some hosts hand over.
Variant Unknown(IDispatch* object) {
  Variant v;
  v.Raw().vt = VT_UNKNOWN;
  // Detach gives up the pointer without releasing it, so the reference passes to v.
  v.Raw().punkVal = platform::ComPtr<IUnknown>(object).Detach();
  return v;
}

TEST(CodesTest, ArgumentsWithTheSystemGenerator) {
  constexpr std::u16string_view kCodeAlphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr std::u16string_view kDigits = u"0123456789";
  pageobjects::SimPage page;
  struct Row {
    const char* name;
    Variant argument;
    Outcome rnd;
    Outcome card;
  };
  // clang-format off
  Row rows[] = {
      {"8",            Variant::I2(8),                  Outcome::Chars(8), Outcome::Chars(8)},
      {"1",            Variant::I2(1),                  Outcome::Chars(1), Outcome::Chars(1)},
      {"0",            Variant::I2(0),                  Outcome::None(),   Outcome::None()},
      {"-3",           Variant::I2(-3),                 Outcome::None(),   Outcome::None()},
      {"0.5",          Variant::R8(0.5),                Outcome::None(),   Outcome::Chars(1)},
      {"2.5",          Variant::R8(2.5),                Outcome::Chars(2), Outcome::Chars(3)},
      {"2.9",          Variant::R8(2.9),                Outcome::Chars(2), Outcome::Chars(3)},
      {"3 exactly",    Variant::R8(3.0),                Outcome::Chars(3), Outcome::Chars(3)},
      {"R4 2.5",       Variant::R4(2.5f),               Outcome::Chars(2), Outcome::Chars(3)},
      {"CY 2.0001",    Variant::Cy(20001),              Outcome::Chars(2), Outcome::Chars(3)},
      // Decimals are compared exactly: just below and just above a whole length.
      {"dec 2.5",                     Dec(u"2.5"),                          Outcome::Chars(2), Outcome::Chars(3)},
      {"dec 1.99999999999999999999",  Dec(u"1.99999999999999999999"),       Outcome::Chars(1), Outcome::Chars(2)},
      {"dec 0.99999999999999999999",  Dec(u"0.99999999999999999999"),       Outcome::None(),   Outcome::Chars(1)},
      {"dec 3.000000000000000000001", Dec(u"3.000000000000000000001"),      Outcome::Chars(3), Outcome::Chars(4)},
      {"dec 1e-28",                   Dec(u"0.0000000000000000000000000001"), Outcome::None(), Outcome::Chars(1)},
      {"dec -1e-28",                  Dec(u"-0.0000000000000000000000000001"), Outcome::None(), Outcome::None()},
      {"dec 3.0",                     Dec(u"3.0"),                          Outcome::Chars(3), Outcome::Chars(3)},
      {"dec 1e28",                    Dec(u"10000000000000000000000000000"), Outcome::Fails(ErrorNumber::kOutOfMemory), Outcome::Fails(ErrorNumber::kOutOfMemory)},
      {"I4 40000",     Variant::I4(40000),              Outcome::Chars(40000), Outcome::Chars(40000)},
      {"True",         Variant::Bool(true),             Outcome::None(),   Outcome::None()},
      {"Empty",        Variant(),                       Outcome::None(),   Outcome::None()},
      {"Null",         Variant::Null(),                 Outcome::Fails(ErrorNumber::kInvalidNull), Outcome::None()},
      {"text 4",       Variant::Text(u"4"),             Outcome::Chars(4), Outcome::Chars(4)},
      {"text 3",       Variant::Text(u"3"),             Outcome::Chars(3), Outcome::Chars(3)},
      {"text 2.5",     Variant::Text(u" 2.5 "),         Outcome::Chars(2), Outcome::Chars(3)},
      // Text reads as the nearest Double, not exactly as a decimal does.
      {"text 1.99999999999999999999",  Variant::Text(u"1.99999999999999999999"),  Outcome::Chars(2), Outcome::Chars(2)},
      {"text 3.000000000000000000001", Variant::Text(u"3.000000000000000000001"), Outcome::Chars(3), Outcome::Chars(3)},
      {"text abc",     Variant::Text(u"abc"),           Outcome::Fails(ErrorNumber::kTypeMismatch), Outcome::Fails(ErrorNumber::kTypeMismatch)},
      {"text 1e400",   Variant::Text(u"1e400"),         Outcome::Fails(ErrorNumber::kOverflow), Outcome::Fails(ErrorNumber::kOverflow)},
      {"text -1e400",  Variant::Text(u"-1e400"),        Outcome::Fails(ErrorNumber::kOverflow), Outcome::Fails(ErrorNumber::kOverflow)},
      {"empty text",   Variant::Text(u""),              Outcome::Fails(ErrorNumber::kTypeMismatch), Outcome::Fails(ErrorNumber::kTypeMismatch)},
      {"array",        Split(u"1,2", u","),             Outcome::Fails(ErrorNumber::kTypeMismatch), Outcome::Fails(ErrorNumber::kTypeMismatch)},
      {"object 4",     Variant::Dispatch(page.Value(Variant::I4(4))),      Outcome::Chars(4), Outcome::Chars(4)},
      {"object text",  Variant::Dispatch(page.Value(Variant::Text(u"2"))), Outcome::Chars(2), Outcome::Chars(2)},
      {"object abc",   Variant::Dispatch(page.Value(Variant::Text(u"x"))), Outcome::Fails(ErrorNumber::kTypeMismatch), Outcome::Fails(ErrorNumber::kTypeMismatch)},
      {"object Null",  Variant::Dispatch(page.Value(Variant::Null())),     Outcome::Fails(ErrorNumber::kInvalidNull), Outcome::None()},
      // The same objects as VT_UNKNOWN answer alike.
      {"unknown 4",    Unknown(page.Value(Variant::I4(4))),                Outcome::Chars(4), Outcome::Chars(4)},
      {"unknown Null", Unknown(page.Value(Variant::Null())),               Outcome::Fails(ErrorNumber::kInvalidNull), Outcome::None()},
      {"NaN",          Variant::R8(std::numeric_limits<double>::quiet_NaN()), Outcome::None(), Outcome::None()},
      {"-infinity",    Variant::R8(-std::numeric_limits<double>::infinity()), Outcome::None(), Outcome::None()},
      {"infinity",     Variant::R8(std::numeric_limits<double>::infinity()),  Outcome::Fails(ErrorNumber::kOutOfMemory), Outcome::Fails(ErrorNumber::kOutOfMemory)},
      {"1e12",         Variant::R8(1e12),               Outcome::Fails(ErrorNumber::kOutOfMemory), Outcome::Fails(ErrorNumber::kOutOfMemory)},
      {"beyond text",  Variant::I4(0x3FFFFFF9),         Outcome::Fails(ErrorNumber::kOutOfMemory), Outcome::Fails(ErrorNumber::kOutOfMemory)},
  };
  // clang-format on
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    const VARIANT snapshot = row.argument.Raw();
    const Variant copy = row.argument;
    {
      SCOPED_TRACE("MakeRnd");
      ExpectOutcome([&] { return MakeRnd(row.argument.Raw()); }, row.rnd, kCodeAlphabet);
      EXPECT_TRUE(Unchanged(row.argument.Raw(), snapshot, copy));
    }
    {
      SCOPED_TRACE("makeCard");
      ExpectOutcome([&] { return makeCard(row.argument.Raw()); }, row.card, kDigits);
      EXPECT_TRUE(Unchanged(row.argument.Raw(), snapshot, copy));
    }
  }
}

// An object stands for its default value however it arrives: as
// VT_DISPATCH, as VT_UNKNOWN, by reference, or as the default value of
// another object (a bound resolved by a loop of its own that followed only
// VT_DISPATCH gave error 94 for an object through IUnknown).
TEST(CodesTest, AnObjectIsResolvedAlikeHoweverItArrives) {
  pageobjects::SimPage page;
  auto unknown = [](IDispatch* p) {
    Variant v = Variant::Dispatch(p);
    // Changing only the tag is enough: IDispatch derives from IUnknown, and both pointers occupy
    // the same place in the union.
    v.Raw().vt = VT_UNKNOWN;  // the same object through its IUnknown
    return v;
  };
  // Null tells the two ways of resolving apart: makeCard answers Empty once it has reached the
  // Null, while an object left unresolved would not end that way.
  IDispatch* nullValue = page.Value(Variant::Null());
  IDispatch* four = page.Value(Variant::I4(4));
  struct Row {
    const char* name;
    Variant argument;
    Outcome card;
  };
  // clang-format off
  Row rows[] = {
      {"dispatch Null",           Variant::Dispatch(nullValue),                  Outcome::None()},
      {"unknown Null",            unknown(nullValue),                            Outcome::None()},
      {"dispatch of unknown Null", Variant::Dispatch(page.Value(unknown(nullValue))), Outcome::None()},
      {"dispatch 4",              Variant::Dispatch(four),                       Outcome::Chars(4)},
      {"unknown 4",               unknown(four),                                 Outcome::Chars(4)},
      {"dispatch of unknown 4",   Variant::Dispatch(page.Value(unknown(four))),  Outcome::Chars(4)},
  };
  // clang-format on
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectOutcome([&] { return makeCard(row.argument.Raw()); }, row.card, u"0123456789");
    Variant variable = row.argument;
    VARIANT ref;
    VariantInit(&ref);
    // The reference form, as a script variable is passed. It owns nothing and points into
    // variable, which therefore has to live until the call is over.
    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = &variable.Raw();
    ExpectOutcome([&] { return makeCard(ref); }, row.card, u"0123456789");
  }
}

// With an empty queue, a draw would fail the test on its own as well as show in the counter. The
// order matters because a failing call still reseeds the generator.
TEST(CodesTest, FailuresComeAfterTheReseedAndBeforeAnyDraw) {
  for (double length : {1e12, 1e300}) {
    QueueRandom random;
    ScopedRandom scope(random);
    Variant argument = Variant::R8(length);
    EXPECT_EQ(Caught([&] { MakeRnd(argument.Raw()); }).Number(), ErrorNumber::kOutOfMemory);
    EXPECT_EQ(Caught([&] { makeCard(argument.Raw()); }).Number(), ErrorNumber::kOutOfMemory);
    // One reseed from each of the two failing calls.
    EXPECT_EQ(random.reseeded, 2);
    EXPECT_EQ(random.drawn, 0);
  }
  QueueRandom random;
  ScopedRandom scope(random);
  Variant null = Variant::Null();
  // Only MakeRnd is tried here, because makeCard does not fail on Null but returns Empty.
  EXPECT_EQ(Caught([&] { MakeRnd(null.Raw()); }).Number(), ErrorNumber::kInvalidNull);
  EXPECT_EQ(random.reseeded, 1);
  EXPECT_EQ(random.drawn, 0);
}

TEST(CodesTest, ByReferenceArgumentIsFollowedAndLeftAlone) {
  // A single draw is enough: MakeRnd takes a length of 0.5 as no characters and must leave the
  // draw for makeCard, which rounds the length up to one. There 9 * 0.5 + 48 = 52.5 goes to 52,
  // the digit 4.
  QueueRandom random{0.5f};
  ScopedRandom scope(random);
  double length = 0.5;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_R8;
  ref.pdblVal = &length;
  EXPECT_EQ(MakeRnd(ref).Raw().vt, VT_EMPTY);
  EXPECT_EQ(TextOf(makeCard(ref)), u"4");
  EXPECT_EQ(length, 0.5);
  EXPECT_EQ(ref.vt, VT_BYREF | VT_R8);
}

// A loose check that the system generator gives the stated probabilities:
// MakeRnd 1/52 per letter and 1/20 per digit, makeCard 1/18 for 0 and 9 and
// 1/9 for the others. The bounds lie about five standard deviations out.
TEST(CodesTest, SystemGeneratorFrequencies) {
  // Large enough for narrow bounds: 0 and 9 are expected 10000 times, give or take 500, and the
  // other digits 20000 times, give or take about 707.
  constexpr int kLength = 180000;
  Variant length = Variant::I4(kLength);
  int counts[128] = {};
  // The loop keeps the string returned by TextOf alive, but not necessarily the Variant made
  // inside the expression, so this relies on TextOf returning a copy and not a view.
  for (char16_t c : TextOf(makeCard(length.Raw()))) ++counts[c];
  for (char16_t d = u'0'; d <= u'9'; ++d) {
    double expected = (d == u'0' || d == u'9') ? kLength / 18.0 : kLength / 9.0;
    EXPECT_NEAR(counts[d], expected, 5 * std::sqrt(expected)) << static_cast<char>(d);
  }
  int codeCounts[128] = {};
  for (char16_t c : TextOf(MakeRnd(length.Raw()))) ++codeCounts[c];
  for (char16_t c = u'0'; c <= u'Z'; ++c) {
    // Skips the seven characters that lie between 9 and A in the code table and belong to neither
    // range.
    if (c > u'9' && c < u'A') continue;
    // Half the characters are digits, spread over ten, and half are letters, spread over 26: about
    // 9000 per digit and 3462 per letter.
    double expected = c <= u'9' ? kLength / 20.0 : kLength / 52.0;
    EXPECT_NEAR(codeCounts[c], expected, 5 * std::sqrt(expected)) << static_cast<char>(c);
  }
}

}  // namespace
}  // namespace vexlo::test

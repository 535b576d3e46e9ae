// Dates and decimals as arguments: every method takes them as it takes any
// other value, the text methods by their text form, the others by their number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bound_object.h"
#include "script.h"
#include "test_support.h"
#include "vexlo/pageobjects/sim.h"
#include "vexlo/values/error.h"

namespace vexlo::test {

using namespace vexlo::component;
namespace {

struct KindRow {
  const char* what;
  Variant value;
  std::u16string_view text;  // its text form
};

// 2026-12-21 is day 46377.
std::vector<KindRow> Rows() {
  std::vector<KindRow> rows;
  rows.push_back({"a date", Date(46377 + Time(1, 5, 9)), u"2026/12/21 1:05:09"});
  rows.push_back({"a midnight date", Date(46377), u"2026/12/21"});
  rows.push_back({"a day-zero time", Date(Time(1, 5, 9)), u"1:05:09"});
  rows.push_back(
      {"a decimal with 28 places", Dec(u"1.2345678901234567890123456789"), u"1.2345678901234567890123456789"});
  rows.push_back({"a negative decimal", Dec(u"-123.4500"), u"-123.45"});
  rows.push_back({"a decimal beyond the currency range", Dec(u"1000000000000000000"), u"1000000000000000000"});
  return rows;
}

class Kinds : public BoundObjectTest {};

// The kind and value of a result, for comparing two.
std::string Shown(const Outcome& out) {
  std::string s = std::to_string(out.hr) + "/" + std::to_string(out.scode) + ":" + std::to_string(out.result.Raw().vt);
  const VARIANT& r = out.result.Raw();
  if (r.vt == VT_BOOL) s += r.boolVal != 0 ? " True" : " False";
  if (r.vt == VT_I2) s += " " + std::to_string(r.iVal);
  if (r.vt == VT_BSTR) s += " " + Narrow(TextOf(out.result));
  return s;
}

TEST_F(Kinds, TextMethodsTakeTheTextForm) {
  for (const KindRow& row : Rows()) {
    for (std::u16string_view method :
         {u"ChkID", u"ChkStr", u"chkcn", u"ChkLen", u"ChkNum", u"ChkEmail", u"formatbody"}) {
      SCOPED_TRACE(std::string(row.what) + ", " + Narrow(method));
      Variant variable = row.value;
      Variant text = Variant::Text(row.text);
      Outcome got = Call(o_.Get(), method, {Ref(variable)});
      Outcome want = Call(o_.Get(), method, {Ref(text)});
      EXPECT_EQ(Shown(got), Shown(want));
      if (method == u"ChkLen" || method == u"formatbody") {
        // The variable now holds text: the same text the text argument was given.
        EXPECT_EQ(variable.Raw().vt, VT_BSTR);
        EXPECT_EQ(TextOf(variable), TextOf(text));
      } else {
        EXPECT_EQ(variable.Raw().vt, row.value.Raw().vt);
      }
    }
    // By value too.
    for (std::u16string_view method : {u"ChkID", u"ChkStr", u"ChkNum"}) {
      SCOPED_TRACE(std::string(row.what) + ", by value, " + Narrow(method));
      Variant text = Variant::Text(row.text);
      EXPECT_EQ(Shown(Call(o_.Get(), method, {row.value.Raw()})), Shown(Call(o_.Get(), method, {text.Raw()})));
    }
  }
}

TEST_F(Kinds, ChkLenCountsAndAssignsTheTextForm) {
  for (const KindRow& row : Rows()) {
    SCOPED_TRACE(row.what);
    Variant variable = row.value;
    Outcome out = Call(o_.Get(), u"ChkLen", {Ref(variable)});
    ASSERT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.result.Raw().vt, VT_I2);
    EXPECT_EQ(out.result.Raw().iVal, static_cast<SHORT>(row.text.size()));
    EXPECT_EQ(TextOf(variable), row.text);
  }
}

TEST_F(Kinds, NumberMethodsTakeTheNumber) {
  struct Want {
    bool money;     // chkmoney: converts to currency
    int rnd, card;  // MakeRnd and makeCard lengths; -1: error 7
  };
  const Want wants[] = {
      {true, 46377, 46378},                // 46377.045...
      {true, 46377, 46377}, {true, 0, 1},  // 0.045...: MakeRnd drops the fraction, makeCard goes up
      {true, 1, 2},                        // 1.23...
      {true, 0, 0},                        // negative
      {false, -1, -1},                     // 1e18: no code that long can be made
  };
  std::vector<KindRow> rows = Rows();
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(rows[k].what);
    const Want& want = wants[k];
    Outcome b = Call(o_.Get(), u"chkbool", {rows[k].value.Raw()});
    EXPECT_EQ(b.result.Raw().vt, VT_BOOL);
    EXPECT_EQ(b.result.Raw().boolVal, VARIANT_TRUE);  // every number converts
    Outcome m = Call(o_.Get(), u"chkmoney", {rows[k].value.Raw()});
    EXPECT_EQ(m.result.Raw().boolVal, want.money ? VARIANT_TRUE : VARIANT_FALSE);
    for (auto [method, length] : {std::pair{u"MakeRnd", want.rnd}, std::pair{u"makeCard", want.card}}) {
      SCOPED_TRACE(Narrow(method));
      Variant variable = rows[k].value;
      Outcome out = Call(o_.Get(), method, {Ref(variable)});
      if (length < 0) {
        EXPECT_EQ(out.scode, HresultOf(ErrorNumber::kOutOfMemory));
      } else if (length == 0) {
        EXPECT_EQ(out.hr, S_OK);
        EXPECT_EQ(out.result.Raw().vt, VT_EMPTY);
      } else {
        EXPECT_EQ(TextOf(out.result).size(), static_cast<std::size_t>(length));
      }
      EXPECT_EQ(variable.Raw().vt, rows[k].value.Raw().vt);  // only read
    }
  }
}

TEST_F(Kinds, ErrorValuesStayATypeMismatch) {
  Variant error;
  error.Raw().vt = VT_ERROR;
  error.Raw().scode = DISP_E_PARAMNOTFOUND;  // a missing optional argument
  EXPECT_EQ(Call(o_.Get(), u"ChkLen", {Ref(error)}).scode, HresultOf(ErrorNumber::kTypeMismatch));
  EXPECT_EQ(Call(o_.Get(), u"chkmoney", {error.Raw()}).result.Raw().boolVal, VARIANT_FALSE);
}

}  // namespace
}  // namespace vexlo::test

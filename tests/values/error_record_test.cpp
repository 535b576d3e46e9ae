#include "vexlo/values/error_record.h"

#include <gtest/gtest.h>

#include <string_view>

#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/error.h"

namespace vexlo::test {
namespace {

constexpr HRESULT kControl5 = HresultOf(ErrorNumber::kInvalidArgument);

int gFillIns = 0;

// Deferred fill-ins: the object completes its record only when it is read.
HRESULT STDMETHODCALLTYPE FillInStatus(EXCEPINFO* info) {
  ++gFillIns;
  info->scode = E_ACCESSDENIED;
  info->bstrDescription = platform::Bstr::Alloc(u"filled in").Detach();
  return S_OK;
}
HRESULT STDMETHODCALLTYPE FillInNumber(EXCEPINFO* info) {
  ++gFillIns;
  info->wCode = 5;
  return S_OK;
}

// One record per row, as an object leaves it, against the one reading.
TEST(ErrorRecord, OneReadingOfEveryRecord) {
  struct Row {
    const char* name;
    SCODE scode;
    WORD wCode;
    HRESULT(STDMETHODCALLTYPE* fillIn)(EXCEPINFO*);
    bool failed;
    HRESULT status;  // Status(DISP_E_EXCEPTION)
  };
  const Row rows[] = {
      {"scode fails", E_FAIL, 0, nullptr, true, E_FAIL},
      {"control status", kControl5, 0, nullptr, true, kControl5},
      {"wCode set", 0, 5, nullptr, true, kControl5},
      {"both: scode wins", E_ACCESSDENIED, 9, nullptr, true, E_ACCESSDENIED},
      {"success scode, wCode set", S_FALSE, 5, nullptr, true, kControl5},
      {"fill-in sets scode", 0, 0, FillInStatus, true, E_ACCESSDENIED},
      {"fill-in sets wCode", 0, 0, FillInNumber, true, kControl5},
      {"neither", 0, 0, nullptr, false, DISP_E_EXCEPTION},
      {"success scode only", S_FALSE, 0, nullptr, false, DISP_E_EXCEPTION},
      {"positive scode only", 0x0000FFFF, 0, nullptr, false, DISP_E_EXCEPTION},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gFillIns = 0;
    ErrorRecord record;
    EXCEPINFO* info = record.Put();
    info->scode = row.scode;
    info->wCode = row.wCode;
    info->pfnDeferredFillIn = row.fillIn;
    EXPECT_EQ(record.Failed(), row.failed);
    EXPECT_EQ(record.Status(), row.status);
    EXPECT_EQ(StatusOf(DISP_E_EXCEPTION, record), row.status);
    // Any other status of the call is the call's own.
    EXPECT_EQ(StatusOf(E_INVALIDARG, record), E_INVALIDARG);
    EXPECT_EQ(record.Status(E_UNEXPECTED), row.failed ? row.status : E_UNEXPECTED);
    EXPECT_EQ(gFillIns, row.fillIn != nullptr ? 1 : 0) << "the fill-in runs once";
    EXPECT_EQ(record.Get().pfnDeferredFillIn, nullptr);
  }
}

TEST(ErrorRecord, TextsAreReadAfterTheFillInAndFreedOnReset) {
  ErrorRecord record;
  EXCEPINFO* info = record.Put();
  info->bstrSource = platform::Bstr::Alloc(u"object").Detach();
  info->bstrHelpFile = platform::Bstr::Alloc(u"help").Detach();
  info->pfnDeferredFillIn = FillInStatus;
  EXPECT_EQ(record.Source(), u"object");
  EXPECT_EQ(record.Description(), u"filled in");
  // Put empties the record (the sanitizers see the texts freed).
  info = record.Put();
  EXPECT_EQ(info->bstrSource, nullptr);
  EXPECT_EQ(info->bstrDescription, nullptr);
  EXPECT_EQ(info->scode, 0);
  EXPECT_FALSE(record.Failed());
  info->bstrDescription = platform::Bstr::Alloc(u"second").Detach();
  record.Reset();
  EXPECT_EQ(record.Description(), u"");
}

TEST(ErrorRecord, MovesHandTheTextsOver) {
  ErrorRecord first;
  EXCEPINFO* info = first.Put();
  info->scode = E_FAIL;
  info->bstrDescription = platform::Bstr::Alloc(u"moved").Detach();
  ErrorRecord second(std::move(first));
  EXPECT_EQ(second.Description(), u"moved");
  EXPECT_EQ(first.Description(), u"");  // NOLINT(bugprone-use-after-move): empty by contract
  ErrorRecord third;
  // The old source text gives the move assignment something to drop; if it survived, Source below
  // would still return "replaced".
  third.Put()->bstrSource = platform::Bstr::Alloc(u"replaced").Detach();
  third = std::move(second);
  EXPECT_EQ(third.Description(), u"moved");
  EXPECT_EQ(third.Source(), u"");
  EXPECT_EQ(third.Status(), E_FAIL);
  EXPECT_EQ(second.Description(), u"");  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace vexlo::test

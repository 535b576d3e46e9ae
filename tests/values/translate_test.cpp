#include "vexlo/values/translate.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "vexlo/values/error.h"
#include "vexlo/values/error_record.h"

namespace vexlo::test {
namespace {

struct Row {
  const char* name;
  std::function<void()> fail;
  HRESULT status;
  std::u16string_view description;
};

const Row kRows[] = {
    {"error number", [] { Raise(ErrorNumber::kTypeMismatch); }, HresultOf(ErrorNumber::kTypeMismatch),
     u"Type mismatch"},
    {"host status and words", [] { throw Error::OfStatus(E_ACCESSDENIED, u"denied"); }, E_ACCESSDENIED, u"denied"},
    {"host status, no words", [] { RaiseHresult(E_FAIL); }, E_FAIL, u""},
    {"host error number, no words", [] { RaiseHresult(HresultOf(ErrorNumber::kInvalidNull)); },
     HresultOf(ErrorNumber::kInvalidNull), u"Invalid use of Null"},
    // The host's own E_OUTOFMEMORY stays the host's; error 7 is ours.
    {"host out of memory", [] { RaiseHresult(E_OUTOFMEMORY); }, E_OUTOFMEMORY, u""},
    {"allocation", [] { throw std::bad_alloc(); }, HresultOf(ErrorNumber::kOutOfMemory), u"Out of memory"},
    {"anything else", [] { throw std::runtime_error("x"); }, E_UNEXPECTED, u""},
    {"not even an exception", [] { throw 5; }, E_UNEXPECTED, u""},
};

TEST(Translate, EveryExceptionBecomesOneStatus) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    try {
      row.fail();
      ADD_FAILURE() << "did not throw";
    } catch (...) {
      const Failure failure = CurrentFailure();
      EXPECT_EQ(failure.status, row.status);
      EXPECT_EQ(failure.description, row.description);
      // Without a record the status itself comes back, and the thread's
      // error object describes it.
      platform::ClearThreadErrorInfo();
      EXPECT_EQ(FailWith(u"some.source", IID_NULL, nullptr), row.status);
      std::optional<platform::ThreadErrorInfo> object = platform::TakeThreadErrorInfo();
      ASSERT_TRUE(object.has_value());
      EXPECT_EQ(object->source, u"some.source");
      EXPECT_EQ(object->description, row.description);
      EXPECT_FALSE(platform::TakeThreadErrorInfo().has_value());
    }
  }
}

// With a record, the failure goes into it under the source given, and the
// record reads back as the same status. The thread's error object is not
// set: the caller reads the record, and an object left on the thread would
// describe the next failure there that sets none of its own.
TEST(Translate, FailWithFillsTheRecordUnderItsSource) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    platform::ClearThreadErrorInfo();
    ErrorRecord record;
    HRESULT hr = S_OK;
    try {
      row.fail();
    } catch (...) {
      hr = FailWith(u"some.source", IID_NULL, record.Put());
    }
    EXPECT_FALSE(platform::TakeThreadErrorInfo().has_value());
    EXPECT_EQ(hr, DISP_E_EXCEPTION);
    EXPECT_EQ(record.Get().scode, row.status);
    EXPECT_EQ(record.Get().wCode, 0);
    EXPECT_EQ(record.Source(), u"some.source");
    EXPECT_EQ(record.Description(), row.description);
    EXPECT_EQ(record.Get().bstrDescription == nullptr, row.description.empty());
    EXPECT_EQ(StatusOf(hr, record), row.status);
  }
}

}  // namespace
}  // namespace vexlo::test

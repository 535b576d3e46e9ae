// ErrorRecord: the owner of one EXCEPINFO, the record a dispatch call fills
// in when it fails with DISP_E_EXCEPTION, and the one way to read it.
// Header-only, so that programs built from a few sources can use it.
#pragma once

#include <string_view>
#include <utility>

#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/error.h"

namespace vexlo {

// Move-only; frees the three texts when reset, assigned or destroyed. Every
// reading first runs the record's deferred fill-in (once), so a record that
// an object completes late reads the same as one it filled at once.
class ErrorRecord {
 public:
  ErrorRecord() noexcept : info_{} {}
  ~ErrorRecord() { Reset(); }
  ErrorRecord(const ErrorRecord&) = delete;
  ErrorRecord& operator=(const ErrorRecord&) = delete;
  ErrorRecord(ErrorRecord&& o) noexcept : info_(o.info_) { o.info_ = EXCEPINFO{}; }
  ErrorRecord& operator=(ErrorRecord&& o) noexcept {
    if (this != &o) {
      Reset();
      info_ = std::exchange(o.info_, EXCEPINFO{});
    }
    return *this;
  }

  // Frees the texts and empties every field.
  void Reset() noexcept {
    EXCEPINFO old = std::exchange(info_, EXCEPINFO{});
    // The owners free the texts as they go.
    platform::Bstr source = platform::Bstr::Adopt(old.bstrSource);
    platform::Bstr description = platform::Bstr::Adopt(old.bstrDescription);
    platform::Bstr helpFile = platform::Bstr::Adopt(old.bstrHelpFile);
  }
  // Empties the record and gives its address to a call that fills it in.
  EXCEPINFO* Put() noexcept {
    Reset();
    return &info_;
  }
  // The fields, after the deferred fill-in.
  const EXCEPINFO& Get() noexcept {
    FillIn();
    return info_;
  }

  // Whether the record describes a failure: its scode is a failing status
  // or its wCode (an error number) is not zero.
  bool Failed() noexcept {
    FillIn();
    return FAILED(info_.scode) || info_.wCode != 0;
  }
  // The status the record stands for: its scode when that fails, else the
  // status of its error number (0x800A0000 + wCode) when there is one, else
  // otherwise (a record of a success status, or an empty one, never turns a
  // failed call into a success).
  HRESULT Status(HRESULT otherwise = DISP_E_EXCEPTION) noexcept {
    FillIn();
    if (FAILED(info_.scode)) return info_.scode;
    if (info_.wCode != 0) return HresultOf(ErrorNumber{info_.wCode});
    return otherwise;
  }
  std::u16string_view Source() noexcept { return platform::View(Get().bstrSource); }
  std::u16string_view Description() noexcept { return platform::View(Get().bstrDescription); }

 private:
  void FillIn() noexcept {
    // Cleared first: the fill-in runs once, whatever it returns.
    if (auto fill = std::exchange(info_.pfnDeferredFillIn, nullptr); fill != nullptr) fill(&info_);
  }

  EXCEPINFO info_;
};

// The status of a dispatch call that returned hr with record filled in:
// for DISP_E_EXCEPTION the record's status, otherwise hr itself.
inline HRESULT StatusOf(HRESULT hr, ErrorRecord& record) noexcept {
  return hr == DISP_E_EXCEPTION ? record.Status(hr) : hr;
}

}  // namespace vexlo

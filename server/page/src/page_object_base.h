// What the page objects have in common: the base that refuses calls once the
// page is over, the small helpers for their results, and the factories the
// context uses to make the set. Private to the page objects.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "member_table.h"
#include "vexlo/server/page/dispatch_object.h"
#include "vexlo/server/page/page_objects.h"
#include "vexlo/values/utf8.h"

namespace vexlo::server {

using StatePtr = std::shared_ptr<PageState>;

// An object that belongs to one page: after the page is over, or once it
// has ended or run out of time, every call fails, so that the script stops.
class PageObject : public DispatchObject {
 public:
  PageObject(const IID* iid, std::u16string_view source, StatePtr state)
      : DispatchObject(iid, source), state_(std::move(state)) {}

 protected:
  void BeforeCall() override;
  PageState& S() { return *state_; }
  StatePtr state_;
};

// A page object of class T whose members are a table of T's.
template <class T>
using PageTable = TableObject<T, PageObject>;

inline Variant Text(std::u16string_view t) { return Variant::Text(t); }
inline Variant TextOfBytes(std::string_view utf8) { return Variant::Text(FromUtf8(utf8)); }
inline Variant Long(long n) { return Variant::I4(static_cast<std::int32_t>(n)); }
// A For Each enumerator over items, as a result.
Variant EnumOf(std::vector<Variant> items);

template <class T, class... A>
Variant NewObject(A&&... a) {
  platform::ComPtr<IDispatch> p = Make<T>(std::forward<A>(a)...);
  return Variant::Dispatch(p.Get());
}

platform::ComPtr<IDispatch> MakeRequest(const StatePtr& state);
platform::ComPtr<IDispatch> MakeResponse(const StatePtr& state);
platform::ComPtr<IDispatch> MakeServer(const StatePtr& state);
platform::ComPtr<IDispatch> MakeSession(const StatePtr& state);
platform::ComPtr<IDispatch> MakeApplication(const StatePtr& state);

}  // namespace vexlo::server

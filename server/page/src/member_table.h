// The members of a page object as one table: each row gives a member's name,
// its dispatch identifier, the arguments it takes and the functions that read
// (or call) and set it. Name lookup, the check of a call against the row and
// the dispatch to the row's functions are here, once for every object.
// Private to the page objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "vexlo/server/page/dispatch_object.h"
#include "vexlo/values/text.h"

namespace vexlo::server {

// How many positional arguments a member takes; the value a property put
// assigns is not counted.
struct Arity {
  std::uint8_t least;
  std::uint8_t most;
};
inline constexpr Arity kNoArgs{0, 0};
inline constexpr Arity kOneArg{1, 1};
inline constexpr Arity kTwoArgs{2, 2};
inline constexpr Arity kOptionalArg{0, 1};

// One member of an object of class T. A member is read or called through
// get (DISPATCH_METHOD or DISPATCH_PROPERTYGET) and set through put
// (DISPATCH_PROPERTYPUT or DISPATCH_PROPERTYPUTREF); without put it cannot
// be set. Both take the same arguments. The default member has the
// identifier DISPID_VALUE and the enumerator DISPID_NEWENUM.
template <class T>
struct MemberRow {
  std::u16string_view name;
  DISPID id;
  Arity args;
  Variant (T::*get)(const Args&);
  void (T::*put)(const Args&, const VARIANT& value);
};

// A table the dispatch can read: every row with a reader, its arguments in
// order, no identifier twice and no two names that differ in letter case
// alone. Errors: none.
template <class T, std::size_t N>
constexpr bool WellFormed(const MemberRow<T> (&rows)[N]) noexcept {
  for (std::size_t n = 0; n < N; ++n) {
    const MemberRow<T>& row = rows[n];
    if (row.name.empty() || row.get == nullptr || row.args.least > row.args.most) return false;
    if (row.id == DISPID_UNKNOWN) return false;
    for (std::size_t k = 0; k < n; ++k) {
      if (rows[k].id == row.id || EqualsIgnoringAsciiCase(rows[k].name, row.name)) return false;
    }
  }
  return true;
}

// The row of a name (ASCII letter case ignored) or of an identifier; null
// when the table has none. Errors: none.
template <class T>
constexpr const MemberRow<T>* FindRow(std::span<const MemberRow<T>> rows, std::u16string_view name) noexcept {
  for (const MemberRow<T>& row : rows) {
    if (EqualsIgnoringAsciiCase(row.name, name)) return &row;
  }
  return nullptr;
}
template <class T>
constexpr const MemberRow<T>* FindRow(std::span<const MemberRow<T>> rows, DISPID id) noexcept {
  for (const MemberRow<T>& row : rows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// Throws error 5 when a call of member `name` of `object` gives a number of
// arguments outside what it takes, naming the member and what it takes.
// Errors: 5 as said.
void CheckArity(std::u16string_view object, std::u16string_view name, Arity takes, std::size_t given);
// Throws error 5 for a put of a member that cannot be set. Errors: always.
[[noreturn]] void RefusePut(std::u16string_view object, std::u16string_view name);

// An object of class T (derived from this) whose members are the rows of
// T::kMembers, a public static table of MemberRow<T>, with Base
// (DispatchObject or one derived from it) below.
template <class T, class Base>
class TableObject : public Base {
 public:
  template <class... A>
  explicit TableObject(A&&... base) : Base(std::forward<A>(base)...) {
    static_assert(WellFormed(T::kMembers));
  }

 protected:
  DISPID IdOf(std::u16string_view name) const noexcept override {
    const MemberRow<T>* row = FindRow(Rows(), name);
    return row != nullptr ? row->id : DISPID_UNKNOWN;
  }
  bool Has(DISPID id) const noexcept override { return FindRow(Rows(), id) != nullptr; }
  // Errors: DISP_E_MEMBERNOTFOUND (as an error the script sees) for the
  // default member or the enumerator of an object without one; 5 for the
  // wrong number of arguments and for a put of a member that cannot be set;
  // those of the row's functions.
  Variant Call(DISPID id, const Args& a) override {
    const MemberRow<T>* row = FindRow(Rows(), id);
    if (row == nullptr) ThrowError(DISP_E_MEMBERNOTFOUND, u"no such member");
    if (a.IsPut() && row->put == nullptr) RefusePut(this->Name(), row->name);
    CheckArity(this->Name(), row->name, row->args, a.size());
    T& self = static_cast<T&>(*this);
    if (!a.IsPut()) return (self.*(row->get))(a);
    (self.*(row->put))(a, *a.put);
    return {};
  }

 private:
  static constexpr std::span<const MemberRow<T>> Rows() noexcept { return T::kMembers; }
};

}  // namespace vexlo::server

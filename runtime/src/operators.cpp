// The script runtime's operators: comparisons, three-valued logic,
// arithmetic, Int, IsNumeric and concatenation.
#include <cmath>
#include <compare>
#include <optional>

#include "vexlo/platform/com_ptr.h"
#include "vexlo/runtime/runtime.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/error.h"
#include "vexlo/values/internal/limits.h"
#include "vexlo/values/internal/operand.h"
#include "vexlo/values/text.h"
#include "vexlo/values/trap.h"

namespace vexlo::runtime {

namespace {

using vexlo::detail::CyFromDouble;
using vexlo::detail::CyFromWhole;
using vexlo::detail::DoubleOfCy;
using vexlo::detail::FiniteOf;

// Currency floored to a whole number. Errors: 6 below the lowest whole currency.
std::int64_t FloorCy(std::int64_t cy) {
  std::int64_t r = cy % vexlo::detail::kCyScale;
  std::int64_t floor = cy - r;
  if (r < 0 && __builtin_sub_overflow(floor, vexlo::detail::kCyScale, &floor)) Raise(ErrorNumber::kOverflow);
  return floor;
}

// Numbers as operands of comparisons and arithmetic.

struct Num {
  // Tells which member holds the value: i for kWhole and kCy, d for kFloat. The other one stays 0,
  // so i must not be read without checking the form first.
  enum class Form : std::uint8_t { kWhole, kCy, kFloat } form = Form::kWhole;
  std::int64_t i = 0;  // whole number, or ten-thousandths
  double d = 0;

  double AsDouble() const noexcept {
    switch (form) {
      case Form::kWhole:
        return static_cast<double>(i);
      case Form::kCy:
        return DoubleOfCy(i);
      case Form::kFloat:
        break;
    }
    return d;
  }
};

Num Whole(std::int64_t x) noexcept { return Num{Num::Form::kWhole, x, 0}; }
Num Float(double x) noexcept { return Num{Num::Form::kFloat, 0, x}; }

// The number a resolved value is, Empty counting as 0; nullopt otherwise.
std::optional<Num> NumberOf(const VARIANT& x) noexcept {
  switch (x.vt) {
    case VT_EMPTY:
      return Whole(0);
    case VT_BOOL:
      return Whole(x.boolVal != 0 ? -1 : 0);
    case VT_I1:
      return Whole(x.cVal);
    case VT_UI1:
      return Whole(x.bVal);
    case VT_I2:
      return Whole(x.iVal);
    case VT_UI2:
      return Whole(x.uiVal);
    case VT_I4:
    case VT_INT:
      return Whole(x.lVal);
    case VT_UI4:
    case VT_UINT:
      return Whole(x.ulVal);
    case VT_I8:
      return Whole(x.llVal);
    case VT_UI8:
      if (x.ullVal > static_cast<std::uint64_t>(vexlo::detail::kCyMax)) return Float(static_cast<double>(x.ullVal));
      return Whole(static_cast<std::int64_t>(x.ullVal));
    case VT_R4:
      return Float(x.fltVal);
    case VT_R8:
      return Float(x.dblVal);
    case VT_CY:
      return Num{Num::Form::kCy, x.cyVal.int64, 0};
    case VT_DATE:
      return Float(x.date);
    case VT_DECIMAL:
      if (auto d = vexlo::detail::DoubleOfDecimal(x.decVal)) return Float(*d);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// A whole number against currency, exactly.
std::partial_ordering CompareWholeCy(std::int64_t whole, std::int64_t cy) noexcept {
  std::int64_t q = cy / vexlo::detail::kCyScale;
  std::int64_t r = cy % vexlo::detail::kCyScale;
  if (whole != q) return whole <=> q;
  return std::int64_t{0} <=> r;
}

std::partial_ordering CompareNum(const Num& a, const Num& b) noexcept {
  using F = Num::Form;
  // One floating side turns both into doubles, so whole numbers beyond 2^53 may compare equal to a
  // close neighbour, and a NaN gives an unordered result.
  if (a.form == F::kFloat || b.form == F::kFloat) return a.AsDouble() <=> b.AsDouble();
  if (a.form == b.form) return a.i <=> b.i;
  if (a.form == F::kWhole) return CompareWholeCy(a.i, b.i);
  // The helper takes the whole number first, so the operands are swapped and 0 <=> turns its
  // answer round again: less becomes greater.
  return 0 <=> CompareWholeCy(b.i, a.i);
}

// The ordered rules of comparison; nullopt when either side is Null.
std::optional<std::partial_ordering> Compare(const VARIANT& a, const VARIANT& b) {
  // Both sides are resolved before the Null test, so an error from either object is raised even
  // when the other side is Null. ra and rb must outlive x and y, which refer to what they give.
  Resolved ra(a);
  Resolved rb(b);
  const VARIANT& x = *ra;
  const VARIANT& y = *rb;
  if (x.vt == VT_NULL || y.vt == VT_NULL) return std::nullopt;
  const bool xText = x.vt == VT_BSTR;
  const bool yText = y.vt == VT_BSTR;
  if (xText && yText) {
    // Code units compare as unsigned 16-bit numbers.
    auto c = platform::View(x.bstrVal).compare(platform::View(y.bstrVal));
    return c <=> 0;
  }
  // Empty against text acts as the empty text. This has to come before NumberOf, which would read
  // Empty as 0 and place it below even an empty text.
  if (x.vt == VT_EMPTY && yText)
    return platform::View(y.bstrVal).empty() ? std::partial_ordering::equivalent : std::partial_ordering::less;
  if (xText && y.vt == VT_EMPTY)
    return platform::View(x.bstrVal).empty() ? std::partial_ordering::equivalent : std::partial_ordering::greater;
  auto nx = NumberOf(x);
  auto ny = NumberOf(y);
  if (nx && yText) return std::partial_ordering::less;  // a number is below any text
  if (xText && ny) return std::partial_ordering::greater;
  // Reached when at least one side is neither text nor a number, such as an array, even if the
  // other side is text.
  if (!nx || !ny) Raise(ErrorNumber::kTypeMismatch);
  return CompareNum(*nx, *ny);
}

template <class Pred>
Tri Relation(const VARIANT& a, const VARIANT& b, Pred pred) {
  // pred sees only a real ordering; Null on either side ends here as kNull and never becomes true
  // or false.
  auto c = Compare(a, b);
  if (!c) return Tri::kNull;
  return TriOf(pred(*c));
}

// ---------------------------------------------------------------------------
// Arithmetic.

Variant WholeResult(std::int64_t x) noexcept {
  if (x >= vexlo::detail::kI2Min && x <= vexlo::detail::kI2Max) return Variant::I2(static_cast<std::int16_t>(x));
  if (x >= vexlo::detail::kI4Min && x <= vexlo::detail::kI4Max) return Variant::I4(static_cast<std::int32_t>(x));
  return Variant::R8(static_cast<double>(x));
}

// Not for kFloat, whose i is 0; Arithmetic has returned for floating operands before it calls
// this.
std::int64_t CyOf(const Num& n) { return n.form == Num::Form::kCy ? n.i : CyFromWhole(n.i); }

enum class ArithOp { kAdd, kSubtract, kMultiply };

Variant Arithmetic(const VARIANT& a, const VARIANT& b, ArithOp op) {
  Resolved ra(a);
  Resolved rb(b);
  // Tested before the operand kinds, so Null with text gives Null and not a type mismatch.
  if (ra->vt == VT_NULL || rb->vt == VT_NULL) return Variant::Null();
  auto x = NumberOf(*ra);
  auto y = NumberOf(*rb);
  if (!x || !y) Raise(ErrorNumber::kTypeMismatch);
  using F = Num::Form;
  auto floating = [op](double p, double q) {
    switch (op) {
      case ArithOp::kAdd:
        return p + q;
      case ArithOp::kSubtract:
        return p - q;
      case ArithOp::kMultiply:
        break;
    }
    return p * q;
  };
  // Floating point wins over currency, so this test must stay ahead of the currency branch.
  if (x->form == F::kFloat || y->form == F::kFloat) return Variant::R8(floating(x->AsDouble(), y->AsDouble()));
  std::int64_t r = 0;
  if (x->form == F::kCy || y->form == F::kCy) {
    bool overflow = false;
    switch (op) {
      case ArithOp::kAdd:
        overflow = __builtin_add_overflow(CyOf(*x), CyOf(*y), &r);
        break;
      case ArithOp::kSubtract:
        overflow = __builtin_sub_overflow(CyOf(*x), CyOf(*y), &r);
        break;
      case ArithOp::kMultiply:
        // Multiplying two scaled integers would apply the scale twice, so this product goes
        // through doubles and is scaled once.
        if (x->form == F::kCy && y->form == F::kCy) return Variant::Cy(CyFromDouble(x->AsDouble() * y->AsDouble()));
        // With one unscaled factor the product is already in ten-thousandths: 3 * 1.5 is 3 * 15000
        // = 45000, or 4.5.
        overflow = __builtin_mul_overflow(x->i, y->i, &r);  // one side is whole
        break;
    }
    if (overflow) Raise(ErrorNumber::kOverflow);
    return Variant::Cy(r);
  }
  bool overflow = false;
  switch (op) {
    case ArithOp::kAdd:
      overflow = __builtin_add_overflow(x->i, y->i, &r);
      break;
    case ArithOp::kSubtract:
      overflow = __builtin_sub_overflow(x->i, y->i, &r);
      break;
    case ArithOp::kMultiply:
      overflow = __builtin_mul_overflow(x->i, y->i, &r);
      break;
  }
  // r holds a wrapped value here, so the result is computed afresh in doubles. Currency raises an
  // error instead, because it has no wider type to move to.
  if (overflow) return Variant::R8(floating(x->AsDouble(), y->AsDouble()));
  return WholeResult(r);
}

}  // namespace

Variant Int(const VARIANT& x) {
  Resolved r(x);
  const VARIANT& v = *r;
  switch (v.vt) {
    case VT_EMPTY:
      return Variant::I2(0);
    case VT_NULL:
      return Variant::Null();
    case VT_BOOL:
      return Variant::I2(v.boolVal != 0 ? -1 : 0);
    case VT_R4:
      return Variant::R4(std::floor(v.fltVal));
    case VT_R8:
      return Variant::R8(std::floor(v.dblVal));
    case VT_CY:
      return Variant::Cy(FloorCy(v.cyVal.int64));
    case VT_DATE: {
      Variant out;
      out.Raw().vt = VT_DATE;
      out.Raw().date = std::floor(v.date);
      return out;
    }
    case VT_DECIMAL: {
      Variant out;
      out.Raw().decVal = vexlo::detail::FloorDecimal(v.decVal);
      out.Raw().vt = VT_DECIMAL;  // over the decimal's reserved field
      return out;
    }
    case VT_BSTR:
      return Variant::R8(std::floor(FiniteOf(ParseNumber(platform::View(v.bstrVal)))));
    default:
      if (!NumberOf(v)) Raise(ErrorNumber::kTypeMismatch);
      return Variant::CopyOf(v);  // whole kinds are their own floor
  }
}

bool IsNumeric(const VARIANT& x) noexcept {
  bool numeric = false;
  ErrorTrap trap;
  // numeric starts as false and is assigned last, so an error while resolving the object leaves
  // the answer false.
  trap.Step([&] {
    Resolved r(x);
    if (r->vt == VT_BSTR) {
      numeric = ParseNumber(platform::View(r->bstrVal)).has_value();
    } else {
      // A date is no number here, as in page scripts.
      numeric = r->vt != VT_DATE && NumberOf(*r).has_value();
    }
  });
  return numeric;
}

Tri Or(Tri a, Tri b) noexcept {
  // True decides even beside Null, since the unknown side could not change the result; only then
  // does Null spread. And does the same with false.
  if (a == Tri::kTrue || b == Tri::kTrue) return Tri::kTrue;
  if (a == Tri::kNull || b == Tri::kNull) return Tri::kNull;
  return Tri::kFalse;
}

Tri And(Tri a, Tri b) noexcept {
  if (a == Tri::kFalse || b == Tri::kFalse) return Tri::kFalse;
  if (a == Tri::kNull || b == Tri::kNull) return Tri::kNull;
  return Tri::kTrue;
}

Tri Not(Tri a) noexcept {
  switch (a) {
    case Tri::kTrue:
      return Tri::kFalse;
    case Tri::kFalse:
      return Tri::kTrue;
    case Tri::kNull:
      break;
  }
  return Tri::kNull;
}

Tri Equal(const VARIANT& a, const VARIANT& b) {
  return Relation(a, b, [](std::partial_ordering c) { return c == 0; });
}
Tri NotEqual(const VARIANT& a, const VARIANT& b) {
  // An unordered pair, with a NaN in it, counts as not equal, while the other five relations give
  // false for it.
  return Relation(a, b, [](std::partial_ordering c) { return c != 0; });
}
Tri Less(const VARIANT& a, const VARIANT& b) {
  return Relation(a, b, [](std::partial_ordering c) { return c < 0; });
}
Tri LessEqual(const VARIANT& a, const VARIANT& b) {
  // Not interchangeable with Not(Greater(a, b)): for an unordered pair this is false and that is
  // true.
  return Relation(a, b, [](std::partial_ordering c) { return c <= 0; });
}
Tri Greater(const VARIANT& a, const VARIANT& b) {
  return Relation(a, b, [](std::partial_ordering c) { return c > 0; });
}
Tri GreaterEqual(const VARIANT& a, const VARIANT& b) {
  return Relation(a, b, [](std::partial_ordering c) { return c >= 0; });
}

Variant Add(const VARIANT& a, const VARIANT& b) { return Arithmetic(a, b, ArithOp::kAdd); }
Variant Subtract(const VARIANT& a, const VARIANT& b) { return Arithmetic(a, b, ArithOp::kSubtract); }
Variant Multiply(const VARIANT& a, const VARIANT& b) { return Arithmetic(a, b, ArithOp::kMultiply); }

Variant Concat(const VARIANT& a, const VARIANT& b) {
  TextForm x = TextOf(a);
  TextForm y = TextOf(b);
  if (x.IsNull() && y.IsNull()) return Variant::Null();
  // p and q are views into x and y, which must stay alive until both copies are done.
  std::u16string_view p = x.View();
  std::u16string_view q = y.View();
  // The sum is formed in 64 bits so that it cannot wrap where size_t has 32. The length is exactly
  // that of both texts, which the two copies below fill completely.
  platform::Bstr joined = AllocText(std::uint64_t{p.size()} + q.size());
  char16_t* out = platform::AsU16(joined.Get());
  std::copy(p.begin(), p.end(), out);
  std::copy(q.begin(), q.end(), out + p.size());
  return Variant::Text(std::move(joined));
}

}  // namespace vexlo::runtime

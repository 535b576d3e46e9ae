// Snapshots of every place a call may change, to compare before and after it.
#include "calls.h"

namespace vexlo::fuzz::calls {

namespace {

// The bytes of a kind's payload: only those are ever written (the reserved
// words and the rest of the union may hold anything).
std::size_t PayloadBytes(VARTYPE vt) {
  if ((vt & (VT_BYREF | VT_ARRAY)) != 0) return sizeof(void*);
  if (vt == VT_EMPTY || vt == VT_NULL) return 0;
  std::size_t width = platform::ValueWidth(vt);
  return width != 0 ? width : 8;  // the rest: the first eight payload bytes
}

}  // namespace

void DescribeText(BSTR b, std::string& out) {
  out.append(reinterpret_cast<const char*>(&b), sizeof b);
  std::u16string_view t = platform::View(b);
  out.append(reinterpret_cast<const char*>(t.data()), t.size() * sizeof(char16_t));
  out += '|';
}

void Describe(const VARIANT& v, std::string& out, int depth) {
  out.append(reinterpret_cast<const char*>(&v.vt), sizeof v.vt);
  out.append(reinterpret_cast<const char*>(&v.llVal), PayloadBytes(v.vt));
  if (v.vt == VT_BSTR) DescribeText(v.bstrVal, out);
  if ((v.vt & VT_ARRAY) != 0 && (v.vt & VT_BYREF) == 0 && v.parray != nullptr && depth < 4) {
    const SAFEARRAY* sa = v.parray;
    ULONG n = sa->rgsabound[0].cElements;
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    for (ULONG k = 0; k < n; ++k) {
      if ((v.vt & VT_TYPEMASK) == VT_VARIANT) Describe(static_cast<const VARIANT*>(sa->pvData)[k], out, depth + 1);
      if ((v.vt & VT_TYPEMASK) == VT_BSTR) DescribeText(static_cast<BSTR*>(sa->pvData)[k], out);
    }
  }
}

Target TargetOf(VARIANT& v) {
  Target t;
  VARIANT* p = &v;
  for (int depth = 0; p->vt == (VT_BYREF | VT_VARIANT); ++depth) {
    if (p->pvarVal == nullptr || depth > 64) return t;  // as Peek: 13
    p = p->pvarVal;
  }
  if ((p->vt & VT_BYREF) == 0) {
    t.variable = p;
  } else if (p->vt == (VT_BYREF | VT_BSTR) && p->pbstrVal != nullptr) {
    t.text = p->pbstrVal;
  }
  return t;
}

Snapshot Take(const std::vector<VARIANT>& argv, Arena& arena) {
  Snapshot s;
  auto add = [&](const void* place, std::string what) { s.places.emplace_back(place, std::move(what)); };
  for (const VARIANT& v : argv) {
    std::string d;
    Describe(v, d);
    add(&v, std::move(d));
  }
  for (const VARIANT& v : arena.Slots()) {
    std::string d;
    Describe(v, d);
    add(&v, std::move(d));
  }
  for (const BSTR& b : arena.Texts()) {
    std::string d;
    DescribeText(b, d);
    add(&b, std::move(d));
  }
  for (IDispatch* const& p : arena.ObjectSlots()) add(&p, std::string(reinterpret_cast<const char*>(&p), sizeof p));
  return s;
}

void ExpectUnchanged(const Snapshot& before, const Snapshot& after, const void* except) {
  EXPECT(before.places.size() == after.places.size());
  for (std::size_t k = 0; k < before.places.size(); ++k) {
    if (before.places[k].first == except) continue;
    EXPECT(before.places[k].second == after.places[k].second, "an argument changed (place " + std::to_string(k) + ")");
  }
}

}  // namespace vexlo::fuzz::calls

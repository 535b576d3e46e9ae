// The arguments of one call, and what they are made of.
#include "calls.h"

namespace vexlo::fuzz::calls {

Arena::~Arena() {
  // The owners free them as they go.
  for (VARIANT& v : slots_) {
    Variant owned = Variant::Adopt(v);
  }
  for (BSTR b : texts_) {
    Bstr owned = Bstr::Adopt(b);
  }
}

void Arena::Fill(const Spec& s, VARIANT& out, bool owned, bool kept) {
  std::memset(&out, 0, sizeof out);
  using K = Spec::Kind;
  switch (s.kind) {
    case K::kEmpty:
      break;
    case K::kNull:
      out.vt = VT_NULL;
      break;
    case K::kI2:
      out.vt = VT_I2;
      out.iVal = static_cast<SHORT>(s.i);
      break;
    case K::kI4:
      out.vt = VT_I4;
      out.lVal = static_cast<LONG>(s.i);
      break;
    case K::kR4:
      out.vt = VT_R4;
      out.fltVal = ToFloat(s.d);
      break;
    case K::kR8:
      out.vt = VT_R8;
      out.dblVal = s.d;
      break;
    case K::kCy:
      out.vt = VT_CY;
      out.cyVal.int64 = s.i;
      break;
    case K::kBool:
      out.vt = VT_BOOL;
      out.boolVal = BoolOf(s.i);
      break;
    case K::kText:
      out.vt = VT_BSTR;
      out.bstrVal = Bstr::Alloc(s.text).Detach();
      break;
    case K::kNullText:
      out.vt = VT_BSTR;
      break;
    case K::kObject: {
      Variant inner;
      Fill(s.items[0], inner.Raw(), true, true);
      IDispatch* o = page_.Value(inner);
      values_.push_back(o);
      out = Variant::Dispatch(o).Detach();
      break;
    }
    case K::kFailing: {
      IDispatch* o = page_.FailingValue(s.hr, u"value fails");
      statuses_.insert(FAILED(s.hr) ? s.hr : DISP_E_EXCEPTION);
      values_.push_back(o);
      out = Variant::Dispatch(o).Detach();
      break;
    }
    case K::kNullObject:
      out.vt = VT_DISPATCH;
      break;
    case K::kContext:
      out = Variant::Dispatch(page_.Context()).Detach();
      break;
    case K::kArray: {
      SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(s.items.size()));
      auto* data = static_cast<VARIANT*>(sa->pvData);
      for (std::size_t k = 0; k < s.items.size(); ++k) {
        if (kept && HoldsObject(s.items[k])) continue;
        Fill(s.items[k], data[k], true, kept);
      }
      out.vt = VT_ARRAY | VT_VARIANT;
      out.parray = sa;
      break;
    }
    case K::kTextArray: {
      SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(s.items.size()));
      auto* data = static_cast<BSTR*>(sa->pvData);
      for (std::size_t k = 0; k < s.items.size(); ++k)
        if (s.items[k].kind == K::kText) data[k] = Bstr::Alloc(s.items[k].text).Detach();
      out.vt = VT_ARRAY | VT_BSTR;
      out.parray = sa;
      break;
    }
    case K::kRef:
      if (owned) {
        Fill(s.items[0], out, true, kept);
      } else {
        VARIANT* target = Slot();
        Fill(s.items[0], *target, false);
        out.vt = VT_BYREF | VT_VARIANT;
        out.pvarVal = target;
      }
      break;
    case K::kRefText:
      if (owned) {
        out.vt = VT_BSTR;
        out.bstrVal = Bstr::Alloc(s.text).Detach();
      } else {
        texts_.push_back(Bstr::Alloc(s.text).Detach());
        out.vt = VT_BYREF | VT_BSTR;
        out.pbstrVal = &texts_.back();
      }
      break;
    case K::kRefI4:
    case K::kRefR8:
    case K::kRefBool: {
      VARIANT* cell = owned ? &out : Slot();
      if (s.kind == K::kRefI4) {
        cell->vt = VT_I4;
        cell->lVal = static_cast<LONG>(s.i);
      } else if (s.kind == K::kRefR8) {
        cell->vt = VT_R8;
        cell->dblVal = s.d;
      } else {
        cell->vt = VT_BOOL;
        cell->boolVal = BoolOf(s.i);
      }
      if (!owned) {
        // The cell keeps its kind tag; the argument points into its payload.
        out.vt = static_cast<VARTYPE>(VT_BYREF | cell->vt);
        out.byref = &cell->lVal;
      }
      break;
    }
    case K::kRefContext:
      if (owned) {
        out = Variant::Dispatch(page_.Context()).Detach();
      } else {
        objects_.emplace_back(page_.Context());
        // The slot is the ComPtr's own pointer; Put would release it first.
        objectSlots_.push_back(objects_.back().Get());
        out.vt = VT_BYREF | VT_DISPATCH;
        out.ppdispVal = &objectSlots_.back();
      }
      break;
    case K::kWhole:
      out.vt = s.vt;
      switch (s.vt) {
        case VT_I1:
        case VT_UI1:
          out.bVal = static_cast<BYTE>(s.i);
          break;
        case VT_UI2:
          out.uiVal = static_cast<USHORT>(s.i);
          break;
        case VT_I8:
        case VT_UI8:
          out.llVal = s.i;
          break;
        default:  // UI4, INT, UINT
          out.ulVal = static_cast<ULONG>(s.i);
          break;
      }
      break;
    case K::kTagged:
      // Error values and dates carry their bits; any other tag a zero
      // payload, so that nothing is owned or pointed at.
      out.vt = s.vt;
      if (s.vt == VT_ERROR || s.vt == VT_DATE) out.llVal = s.i;
      break;
    case K::kUnknown: {
      Variant inner;
      Fill(s.items[0], inner.Raw(), true, true);
      IDispatch* o = page_.Value(inner);
      values_.push_back(o);
      out = Variant::Dispatch(o).Detach();
      // The same object through its IUnknown; a value the host keeps stays
      // VT_DISPATCH, the only kind whose references the host accounts for.
      if (!kept) out.vt = VT_UNKNOWN;
      break;
    }
    case K::kNullUnknown:
      out.vt = VT_UNKNOWN;
      break;
    case K::kOddText: {
      std::u16string t = s.text + u'x';
      out.vt = VT_BSTR;
      out.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(t.data()), static_cast<UINT>(t.size() * 2 - 1));
      break;
    }
    case K::kNullRef:
      if (!owned) {
        out.vt = static_cast<VARTYPE>(VT_BYREF | s.vt);
        out.byref = nullptr;
      }
      break;
    case K::kTypedRef: {
      if (owned) {
        Fill(s.items[0], out, true, kept);
        break;
      }
      VARIANT* cell = Slot();
      Fill(s.items[0], *cell, true);
      const VARTYPE base = cell->vt;
      if (base == VT_EMPTY || base == VT_NULL || base == VT_DECIMAL || base == VT_RECORD || base == VT_VARIANT ||
          (base & (VT_BYREF | (0xF000 & ~VT_ARRAY))) != 0) {
        // No payload to point at: the variable itself.
        out.vt = VT_BYREF | VT_VARIANT;
        out.pvarVal = cell;
      } else if (base == VT_BSTR) {
        // A text the caller keeps on its own, as rs: makes it (a by-reference
        // method may write through it).
        texts_.push_back(cell->bstrVal);
        cell->vt = VT_EMPTY;
        cell->bstrVal = nullptr;
        out.vt = VT_BYREF | VT_BSTR;
        out.pbstrVal = &texts_.back();
      } else {
        // The cell keeps its kind tag; the argument points into its payload.
        out.vt = static_cast<VARTYPE>(VT_BYREF | base);
        out.byref = &cell->llVal;
      }
      break;
    }
    case K::kCycle:
      if (!owned) {
        VARIANT* self = Slot();
        self->vt = VT_BYREF | VT_VARIANT;
        self->pvarVal = self;
        out.vt = VT_BYREF | VT_VARIANT;
        out.pvarVal = self;
      }
      break;
    case K::kNullArray:
      out.vt = static_cast<VARTYPE>(VT_ARRAY | s.vt);
      break;
    case K::kWholeArray: {
      SAFEARRAY* sa = SafeArrayCreateVector(s.vt, 0, static_cast<ULONG>(s.items.size()));
      for (std::size_t k = 0; k < s.items.size(); ++k) {
        if (s.vt == VT_I4) {
          static_cast<LONG*>(sa->pvData)[k] = static_cast<LONG>(s.items[k].i);
        } else {
          static_cast<BYTE*>(sa->pvData)[k] = static_cast<BYTE>(s.items[k].i);
        }
      }
      out.vt = static_cast<VARTYPE>(VT_ARRAY | s.vt);
      out.parray = sa;
      break;
    }
    case K::kUnknownContext:
      out = Variant::Dispatch(page_.Context()).Detach();
      if (!kept) out.vt = VT_UNKNOWN;
      break;
    case K::kEnder: {
      // Ends the page from inside its own read, then answers the value.
      pageobjects::Fault f;
      f.kind = pageobjects::FaultKind::kProceed;
      Fill(s.items[0], f.answer.Raw(), true, true);
      f.during = onRead_;
      IDispatch* o = page_.FailingValue(std::move(f));
      values_.push_back(o);
      out = Variant::Dispatch(o).Detach();
      break;
    }
  }
}

bool Arena::HoldsObject(const Spec& s) {
  using K = Spec::Kind;
  if (s.kind == K::kObject || s.kind == K::kFailing || s.kind == K::kContext || s.kind == K::kRefContext ||
      s.kind == K::kUnknown || s.kind == K::kEnder || s.kind == K::kUnknownContext)
    return true;
  for (const Spec& i : s.items)
    if (HoldsObject(i)) return true;
  return false;
}

float Arena::ToFloat(double d) {
  if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) return d > 0 ? HUGE_VALF : -HUGE_VALF;
  return static_cast<float>(d);
}

VARIANT* Arena::Slot() {
  slots_.emplace_back();
  std::memset(&slots_.back(), 0, sizeof(VARIANT));
  return &slots_.back();
}

}  // namespace vexlo::fuzz::calls

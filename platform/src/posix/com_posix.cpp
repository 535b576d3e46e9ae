// The Automation services of the POSIX build: BSTR, VARIANT and a
// one-dimensional SAFEARRAY, written from the contract their callers rely on.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "vexlo/platform/com.h"

extern "C" {

const IID IID_NULL = {0x00000000, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IEnumVARIANT = {0x00020404, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

namespace {

// The byte length sits in the 32 bits before the first unit.
std::uint32_t* Header(BSTR b) { return reinterpret_cast<std::uint32_t*>(b) - 1; }

// Builds the block behind a BSTR and returns a pointer to its payload, four bytes past what malloc
// gave. Three bytes take 4 + 3 + 4 = 11. With a null src the payload is zeroed. The result must go
// back through SysFreeString, which steps back to the start of the block; a plain free would get
// the wrong address.
BSTR AllocBytes(const void* src, std::size_t bytes) {
  // Keeps the length within the 32-bit header, and the sum below from wrapping where size_t has 32
  // bits.
  if (bytes > std::numeric_limits<std::uint32_t>::max() - 16) return nullptr;
  // Header, payload, and a full 16-bit terminator even for odd byte lengths.
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + bytes + 2 * sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  std::uint32_t len = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &len, sizeof len);
  unsigned char* payload = block + sizeof(std::uint32_t);
  if (src != nullptr && bytes != 0)
    std::memcpy(payload, src, bytes);
  else if (bytes != 0)
    std::memset(payload, 0, bytes);
  std::memset(payload + bytes, 0, 2 * sizeof(OLECHAR));
  return reinterpret_cast<BSTR>(payload);
}

std::size_t ElementSize(VARTYPE vt) { return vt == VT_VARIANT ? sizeof(VARIANT) : vexlo::platform::ValueWidth(vt); }

// The element kind sits in the 16 bytes before the descriptor, as FADF_HAVEVARTYPE promises.
struct ArrayBlock {
  VARTYPE vt;
  // Fills the prefix to 16 bytes, so sa starts at offset 16 and vt lies exactly 16 bytes before
  // it.
  unsigned char pad[16 - sizeof(VARTYPE)];
  SAFEARRAY sa;
};

// Valid only for a descriptor made by SafeArrayCreateVector; for one built elsewhere this would
// point at memory that is no ArrayBlock.
ArrayBlock* BlockOf(SAFEARRAY* psa) {
  return reinterpret_cast<ArrayBlock*>(reinterpret_cast<unsigned char*>(psa) - offsetof(ArrayBlock, sa));
}

// Gives up what the elements own, by kind; plain values need nothing. BSTR and interface slots
// keep their old pointers afterwards, so the caller must free pvData next and not run this twice.
// An empty array has a null pvData, which the zero count keeps from being read.
void ClearElements(SAFEARRAY* psa) {
  VARTYPE vt = BlockOf(psa)->vt;
  ULONG n = psa->rgsabound[0].cElements;
  for (ULONG i = 0; i < n; ++i) {
    switch (vt) {
      case VT_BSTR:
        SysFreeString(static_cast<BSTR*>(psa->pvData)[i]);
        break;
      case VT_DISPATCH:
      case VT_UNKNOWN:
        if (IUnknown* p = static_cast<IUnknown**>(psa->pvData)[i]) p->Release();
        break;
      case VT_VARIANT:
        VariantClear(&static_cast<VARIANT*>(psa->pvData)[i]);
        break;
      default:
        break;
    }
  }
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  std::size_t n = 0;
  while (psz[n] != 0) ++n;
  return AllocBytes(psz, n * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
  // The bound is checked in units, before the multiplication by the unit size could wrap. A null
  // pch gives a zero-filled string of cch units.
  if (cch > std::numeric_limits<std::uint32_t>::max() / sizeof(OLECHAR) - 16) return nullptr;
  return AllocBytes(pch, std::size_t{cch} * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* psz, UINT len) { return AllocBytes(psz, len); }

void SysFreeString(BSTR bstr) {
  if (bstr != nullptr) std::free(Header(bstr));
}

// An odd byte length is rounded down: 5 bytes count as 2 units.
UINT SysStringLen(BSTR bstr) { return bstr == nullptr ? 0 : static_cast<UINT>(*Header(bstr) / sizeof(OLECHAR)); }

UINT SysStringByteLen(BSTR bstr) { return bstr == nullptr ? 0 : *Header(bstr); }

// Overwrites without releasing, so it suits only a variant that owns nothing; VariantClear is for
// the rest.
void VariantInit(VARIANTARG* pvarg) {
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
  pvarg->llVal = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  // A by-reference variant borrows its target, so nothing is released and only the variant itself
  // is reset.
  if ((pvarg->vt & VT_BYREF) == 0) {
    if ((pvarg->vt & VT_ARRAY) != 0) {
      if (pvarg->parray != nullptr) {
        HRESULT hr = SafeArrayDestroy(pvarg->parray);
        // Returning before VariantInit leaves a locked array with its variant instead of losing
        // the pointer.
        if (FAILED(hr)) return hr;
      }
    } else {
      switch (pvarg->vt) {
        case VT_BSTR:
          SysFreeString(pvarg->bstrVal);
          break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
          if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
          break;
        default:
          break;
      }
    }
  }
  VariantInit(pvarg);
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (pvargDest == pvargSrc) return S_OK;
  // A bitwise copy that at first only borrows the payload; the branches below turn it into an
  // owned one or take a reference. The early returns may therefore drop tmp without clearing it.
  // By-reference and plain values stay as copied.
  VARIANT tmp = *pvargSrc;
  if ((tmp.vt & VT_BYREF) == 0) {
    if ((tmp.vt & VT_ARRAY) != 0) {
      if (tmp.parray != nullptr) {
        HRESULT hr = SafeArrayCopy(pvargSrc->parray, &tmp.parray);
        if (FAILED(hr)) return hr;
      }
    } else if (tmp.vt == VT_BSTR) {
      if (tmp.bstrVal != nullptr) {
        // Copies by byte length, so zeros inside the string and an odd last byte survive.
        tmp.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(pvargSrc->bstrVal),
                                            SysStringByteLen(pvargSrc->bstrVal));
        if (tmp.bstrVal == nullptr) return E_OUTOFMEMORY;
      }
    } else if (tmp.vt == VT_DISPATCH || tmp.vt == VT_UNKNOWN) {
      if (tmp.punkVal != nullptr) tmp.punkVal->AddRef();
    }
  }
  // A destination that cannot be cleared (a locked array) keeps its value.
  if (HRESULT hr = VariantClear(pvargDest); FAILED(hr)) {
    // Drops the copy just made, which has no other owner.
    VariantClear(&tmp);
    return hr;
  }
  *pvargDest = tmp;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (pvarDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if ((pvargSrc->vt & VT_BYREF) == 0) return VariantCopy(pvarDest, pvargSrc);
  if (pvargSrc->byref == nullptr) return E_INVALIDARG;
  VARIANT value;
  VariantInit(&value);
  if (pvargSrc->vt == (VT_BYREF | VT_VARIANT)) {
    const VARIANT* inner = pvargSrc->pvarVal;
    if ((inner->vt & VT_BYREF) != 0) return E_INVALIDARG;
    value = *inner;
  } else if (!vexlo::platform::ReadReferent(*pvargSrc, value)) {
    return DISP_E_BADVARTYPE;
  }
  // value borrows the caller's payload; VariantCopy makes it our own.
  VARIANT out;
  // The copy is complete before pvarDest is cleared, so pvargSrc may refer to pvarDest itself, and
  // a failed copy leaves the old value in place.
  VariantInit(&out);
  HRESULT hr = VariantCopy(&out, &value);
  if (FAILED(hr)) return hr;
  hr = VariantClear(pvarDest);
  if (FAILED(hr)) {
    VariantClear(&out);
    return hr;
  }
  *pvarDest = out;
  return S_OK;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  std::size_t size = ElementSize(vt);
  if (size == 0 || vt == VT_EMPTY || vt == VT_NULL) return nullptr;
  // Keeps the byte count within 32 bits: with 8-byte elements at most 536870911 are allowed.
  if (cElements > std::numeric_limits<std::uint32_t>::max() / size) return nullptr;
  auto* block = static_cast<ArrayBlock*>(std::calloc(1, sizeof(ArrayBlock)));
  if (block == nullptr) return nullptr;
  void* data = nullptr;
  if (cElements != 0) {
    // Zeroed memory is a valid start for the kinds that own something: null BSTRs, null interface
    // pointers and VT_EMPTY variants. SafeArrayCopy relies on it when it destroys a half-filled
    // array.
    data = std::calloc(cElements, size);
    if (data == nullptr) {
      std::free(block);
      return nullptr;
    }
  }
  block->vt = vt;
  SAFEARRAY* psa = &block->sa;
  psa->cDims = 1;
  psa->fFeatures = FADF_HAVEVARTYPE;
  if (vt == VT_BSTR) psa->fFeatures |= FADF_BSTR;
  if (vt == VT_VARIANT) psa->fFeatures |= FADF_VARIANT;
  if (vt == VT_DISPATCH) psa->fFeatures |= FADF_DISPATCH;
  if (vt == VT_UNKNOWN) psa->fFeatures |= FADF_UNKNOWN;
  psa->cbElements = static_cast<ULONG>(size);
  psa->pvData = data;
  psa->rgsabound[0].cElements = cElements;
  psa->rgsabound[0].lLbound = lLbound;
  return psa;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (psa == nullptr) return S_OK;
  // A lock taken through SafeArrayAccessData means someone still uses pvData.
  if (psa->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  ClearElements(psa);
  std::free(psa->pvData);
  std::free(BlockOf(psa));
  return S_OK;
}

// Builds a deep copy: strings and variants are duplicated, interface pointers shared with one more
// reference. The copy starts unlocked, whatever the source's lock count.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (psa == nullptr) return S_OK;
  VARTYPE vt = BlockOf(psa)->vt;
  ULONG n = psa->rgsabound[0].cElements;
  SAFEARRAY* out = SafeArrayCreateVector(vt, psa->rgsabound[0].lLbound, n);
  if (out == nullptr) return E_OUTOFMEMORY;
  for (ULONG i = 0; i < n; ++i) {
    switch (vt) {
      case VT_BSTR: {
        BSTR src = static_cast<BSTR*>(psa->pvData)[i];
        if (src != nullptr) {
          BSTR copy = SysAllocStringByteLen(reinterpret_cast<const char*>(src), SysStringByteLen(src));
          if (copy == nullptr) {
            SafeArrayDestroy(out);
            return E_OUTOFMEMORY;
          }
          static_cast<BSTR*>(out->pvData)[i] = copy;
        }
        break;
      }
      case VT_VARIANT: {
        HRESULT hr = VariantCopy(&static_cast<VARIANT*>(out->pvData)[i], &static_cast<VARIANT*>(psa->pvData)[i]);
        if (FAILED(hr)) {
          SafeArrayDestroy(out);
          return hr;
        }
        break;
      }
      case VT_DISPATCH:
      case VT_UNKNOWN: {
        IUnknown* p = static_cast<IUnknown**>(psa->pvData)[i];
        if (p != nullptr) p->AddRef();
        static_cast<IUnknown**>(out->pvData)[i] = p;
        break;
      }
      default:
        break;
    }
  }
  // Plain values are copied in one block. The test on n keeps the null pvData of empty arrays away
  // from memcpy.
  if (vt != VT_BSTR && vt != VT_VARIANT && vt != VT_DISPATCH && vt != VT_UNKNOWN && n != 0)
    std::memcpy(out->pvData, psa->pvData, std::size_t{n} * psa->cbElements);
  *ppsaOut = out;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cDims; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
  if (nDim != 1) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[0].lLbound;
  return S_OK;
}

// The bound is inclusive: a lower bound of 0 with 3 elements gives 2, and an empty array gives one
// less than its lower bound. The sum is taken in 64 bits because cElements is unsigned.
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
  if (nDim != 1) return DISP_E_BADINDEX;
  *plUbound = static_cast<LONG>(static_cast<std::int64_t>(psa->rgsabound[0].lLbound) +
                                static_cast<std::int64_t>(psa->rgsabound[0].cElements) - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
  *pvt = BlockOf(psa)->vt;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
  // Each successful call needs one SafeArrayUnaccessData, or SafeArrayDestroy keeps refusing the
  // array. An empty array succeeds with a null pointer.
  ++psa->cLocks;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  // Without this test an unmatched call would wrap the unsigned count and leave the array locked.
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

}  // extern "C"

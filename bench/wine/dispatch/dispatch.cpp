// Calls by name into vexlo.function under Wine: the object's own dispatch
// (GetIDsOfNames, then Invoke) against the system's type-library dispatch
// (DispGetIDsOfNames, then DispInvoke over the module's own type library) on
// the same object, both in one process, and the direct call through the
// vtable of _function for reference.
//
//   vexlo_dispatch_bench.exe PATH\vexlo.dll
//
// The module is loaded with LoadLibrary and its class object asked for
// directly, so nothing needs registering. Both by-name paths look the name up
// on every call, as a script engine does that keeps no cache, and pass the
// script's variable by reference (VT_BYREF | VT_VARIANT): the type-library
// dispatch refuses a by-value argument for an [in, out] VARIANT*. Prints
//   dispatch METHOD OURS_NS TYPELIB_NS OURS/TYPELIB
//   direct METHOD NS
// per method, each time the fastest of the repetitions; "error ..." and exit
// status 1 when a path fails or the paths disagree on a result.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vexlo/component/function.h"
#include "vexlo/platform/com.h"
#include "vexlo/values/error_record.h"
#include "vexlo/values/variant.h"

namespace {

using vexlo::component::_function;
using vexlo::platform::AsOle;

constexpr int kRepetitions = 9;
// Every repetition runs long enough to hide the timer's granularity.
constexpr double kBatchSeconds = 0.02;

// A form field as a page posts it (the texts of the native benchmarks).
struct Field {
  std::u16string_view method;
  std::u16string_view text;
};

constexpr Field kFields[] = {
    {u"chkbool", u"True"},
    {u"chkmoney", u"1234.56"},
    {u"ChkID", u"zhangsan_1990_bj_vip"},
    {u"ChkStr", u"Beijing,Haidian.No27"},
    {u"ChkNum", u"13800138000123456789"},
    // 北京市海淀区中关村大街二十七号院五号楼
    {u"chkcn",
     u"\u5317\u4EAC\u5E02\u6D77\u6DC0\u533A\u4E2D\u5173\u6751\u5927\u8857\u4E8C\u5341\u4E03\u53F7\u9662"
     u"\u4E94\u53F7\u697C"},
    // 张三丰 Zhang Sanfeng 1
    {u"ChkLen", u"\u5F20\u4E09\u4E30 Zhang Sanfeng 1"},
    {u"ChkEmail", u"zhang.san@example.cn"},
};

std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

[[noreturn]] void Die(const std::string& what, HRESULT hr) {
  std::printf("error %s 0x%08lX\n", what.c_str(), static_cast<unsigned long>(hr));
  std::fflush(stdout);
  std::exit(1);
}

double Now() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / frequency;
}

// The type information that DispInvoke calls through: that of the vtable
// interface. A dual interface is found as its dispatch view first.
ITypeInfo* VtableTypeInfo(ITypeLib* library) {
  ITypeInfo* info = nullptr;
  if (HRESULT hr = library->GetTypeInfoOfGuid(vexlo::component::IID__function, &info); FAILED(hr)) {
    Die("GetTypeInfoOfGuid", hr);
  }
  TYPEATTR* attr = nullptr;
  if (HRESULT hr = info->GetTypeAttr(&attr); FAILED(hr)) Die("GetTypeAttr", hr);
  const bool dualView = attr->typekind == TKIND_DISPATCH && (attr->wTypeFlags & TYPEFLAG_FDUAL) != 0;
  info->ReleaseTypeAttr(attr);
  if (!dualView) return info;
  HREFTYPE ref = 0;
  ITypeInfo* vtable = nullptr;
  if (HRESULT hr = info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref); FAILED(hr)) Die("GetRefTypeOfImplType", hr);
  if (HRESULT hr = info->GetRefTypeInfo(ref, &vtable); FAILED(hr)) Die("GetRefTypeInfo", hr);
  info->Release();
  return vtable;
}

// What a call gave, to hold the three paths against one another.
std::string Describe(HRESULT hr, VARIANT& v) {
  if (FAILED(hr)) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "failed 0x%08lX", static_cast<unsigned long>(hr));
    return buffer;
  }
  vexlo::Variant text;
  std::string out = "vt " + std::to_string(v.vt);
  if (SUCCEEDED(VariantChangeType(&text.Raw(), &v, 0, VT_BSTR))) {
    out += " " + Narrow(std::u16string_view(vexlo::platform::View(text.Raw().bstrVal)));
  }
  return out;
}

class Bench {
 public:
  Bench(_function* object, ITypeInfo* info, const Field& field)
      : object_(object), info_(info), field_(field), name_(field.method) {
    variable_.Raw().vt = VT_BSTR;
    variable_.Raw().bstrVal = SysAllocStringLen(AsOle(field.text.data()), static_cast<UINT>(field.text.size()));
    VariantInit(&argument_);
    argument_.vt = VT_BYREF | VT_VARIANT;
    argument_.pvarVal = &variable_.Raw();
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // The object's own dispatch.
  HRESULT Ours(VARIANT* result) {
    LPOLESTR names[] = {Name()};
    DISPID id = DISPID_UNKNOWN;
    if (HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id); FAILED(hr)) return hr;
    DISPPARAMS params{&argument_, nullptr, 1, 0};
    vexlo::ErrorRecord record;
    UINT argError = 0;
    return object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, record.Put(),
                           &argError);
  }

  // The system's dispatch over the type library, on the same object.
  HRESULT Typelib(VARIANT* result) {
    LPOLESTR names[] = {Name()};
    DISPID id = DISPID_UNKNOWN;
    if (HRESULT hr = DispGetIDsOfNames(info_, names, 1, &id); FAILED(hr)) return hr;
    DISPPARAMS params{&argument_, nullptr, 1, 0};
    vexlo::ErrorRecord record;
    UINT argError = 0;
    return DispInvoke(object_, info_, id, DISPATCH_METHOD, &params, result, record.Put(), &argError);
  }

  HRESULT Direct(VARIANT* result) {
    const std::u16string_view m = field_.method;
    if (m == u"chkbool") return object_->chkbool(variable_.Raw(), result);
    if (m == u"chkmoney") return object_->chkmoney(variable_.Raw(), result);
    if (m == u"ChkID") return object_->ChkID(variable_.Raw(), result);
    if (m == u"ChkStr") return object_->ChkStr(variable_.Raw(), result);
    if (m == u"ChkNum") return object_->ChkNum(variable_.Raw(), result);
    if (m == u"chkcn") return object_->chkcn(&variable_.Raw(), result);
    if (m == u"ChkLen") return object_->ChkLen(&variable_.Raw(), result);
    if (m == u"ChkEmail") return object_->ChkEmail(&variable_.Raw(), result);
    return E_NOTIMPL;
  }

  // Seconds for n calls of one path, each result cleared as a caller would.
  template <class Path>
  double Time(Path path, long n) {
    const double t0 = Now();
    for (long k = 0; k < n; ++k) {
      vexlo::Variant result;
      if (HRESULT hr = (this->*path)(&result.Raw()); FAILED(hr)) Die(Narrow(field_.method) + " timed call", hr);
    }
    return Now() - t0;
  }

  template <class Path>
  std::string Once(Path path) {
    vexlo::Variant result;
    HRESULT hr = (this->*path)(&result.Raw());
    return Describe(hr, result.Raw());
  }

 private:
  LPOLESTR Name() { return const_cast<LPOLESTR>(AsOle(name_.c_str())); }

  _function* object_;
  ITypeInfo* info_;
  const Field& field_;
  std::u16string name_;
  vexlo::Variant variable_;  // the script's variable
  VARIANT argument_;         // the reference to it
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vexlo_dispatch_bench PATH\\vexlo.dll\n");
    return 2;
  }
  if (HRESULT hr = CoInitialize(nullptr); FAILED(hr)) Die("CoInitialize", hr);
  HMODULE module = LoadLibraryA(argv[1]);
  if (module == nullptr) Die("LoadLibrary", HRESULT_FROM_WIN32(GetLastError()));
  char16_t path[MAX_PATH + 1] = {};
  if (GetModuleFileNameW(module, AsOle(path), MAX_PATH) == 0) Die("GetModuleFileName", E_FAIL);

  using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto getClassObject =
      reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")));
  if (getClassObject == nullptr) Die("GetProcAddress DllGetClassObject", E_FAIL);
  IClassFactory* factory = nullptr;
  if (HRESULT hr =
          getClassObject(vexlo::component::CLSID_function, IID_IClassFactory, reinterpret_cast<void**>(&factory));
      FAILED(hr)) {
    Die("DllGetClassObject", hr);
  }
  IUnknown* unknown = nullptr;
  if (HRESULT hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown)); FAILED(hr)) {
    Die("CreateInstance", hr);
  }
  factory->Release();
  _function* object = nullptr;
  if (HRESULT hr = unknown->QueryInterface(vexlo::component::IID__function, reinterpret_cast<void**>(&object));
      FAILED(hr)) {
    Die("QueryInterface _function", hr);
  }
  unknown->Release();

  ITypeLib* library = nullptr;
  if (HRESULT hr = LoadTypeLibEx(AsOle(path), REGKIND_NONE, &library); FAILED(hr)) Die("LoadTypeLibEx", hr);
  ITypeInfo* info = VtableTypeInfo(library);

  int status = 0;
  for (const Field& field : kFields) {
    Bench bench(object, info, field);
    const std::string method = Narrow(field.method);
    // The three paths must agree before their times mean anything.
    const std::string ours = bench.Once(&Bench::Ours);
    const std::string typelib = bench.Once(&Bench::Typelib);
    const std::string direct = bench.Once(&Bench::Direct);
    std::printf("result %s %s\n", method.c_str(), ours.c_str());
    if (ours != typelib || ours != direct || ours.rfind("failed", 0) == 0) {
      std::printf("error %s paths disagree: ours '%s', type library '%s', direct '%s'\n", method.c_str(), ours.c_str(),
                  typelib.c_str(), direct.c_str());
      status = 1;
      continue;
    }
    // The count of calls per repetition: the slowest path fills the batch.
    long n = 64;
    while (std::max(bench.Time(&Bench::Ours, n), bench.Time(&Bench::Typelib, n)) < kBatchSeconds) n *= 2;
    // Repetitions interleave the paths, so that a slow spell of the machine
    // falls on all of them alike.
    double bestOurs = 1e30, bestTypelib = 1e30, bestDirect = 1e30;
    for (int r = 0; r < kRepetitions; ++r) {
      bestOurs = std::min(bestOurs, bench.Time(&Bench::Ours, n));
      bestTypelib = std::min(bestTypelib, bench.Time(&Bench::Typelib, n));
      bestDirect = std::min(bestDirect, bench.Time(&Bench::Direct, n));
    }
    const double scale = 1e9 / static_cast<double>(n);
    std::printf("dispatch %s %.1f %.1f %.3f\n", method.c_str(), bestOurs * scale, bestTypelib * scale,
                bestOurs / bestTypelib);
    std::printf("direct %s %.1f\n", method.c_str(), bestDirect * scale);
    std::fflush(stdout);
  }

  info->Release();
  library->Release();
  object->Release();
  CoUninitialize();
  return status;
}

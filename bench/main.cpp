// The benchmarks: vexlo's methods called directly, the naive port of the
// same methods, and memcpy of the same bytes as the limit. bench/run turns
// one run of them into the table of ratios.
//
// Names are impl/method/input: impl is memcpy, vexlo, naive, dispatch, or
// host (the simulated host's HTMLEncode alone);
// input is typical, ascii_N, digits_N, chinese_N, mixed_N, address_254 or
// body_N (N code units). memcpy rows are memcpy/-/units_N.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "inputs.h"
#include "measure.h"
#include "naive.h"
#include "vexlo/checks/checks.h"
#include "vexlo/component/methods.h"
#include "vexlo/generate/generate.h"
#include "vexlo/pageobjects/sim.h"
#include "vexlo/request/request.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/utf8.h"

namespace vexlo::bench {

std::string Describe(const VARIANT& result) {
  switch (result.vt) {
    case VT_EMPTY:
      return "Empty";
    case VT_BOOL:
      return result.boolVal ? "True" : "False";
    case VT_I2:
      return std::to_string(result.iVal);
    case VT_BSTR:
      return "text of " + std::to_string(platform::View(result.bstrVal).size());
    default:
      return "kind " + std::to_string(result.vt);
  }
}

const std::vector<Field>& TypicalFields() {
  static const std::vector<Field> fields = {
      {"chkbool", u"True"},
      {"chkmoney", u"1234.56"},
      {"ChkID", u"zhangsan_1990_bj_vip"},
      {"ChkStr", u"Beijing,Haidian.No27"},
      {"chkcn", u"北京市海淀区中关村大街二十七号院五号楼"},
      {"ChkLen", u"张三丰 Zhang Sanfeng 1"},
      {"ChkNum", u"13800138000123456789"},
      {"ChkEmail", u"zhang.san@example.cn"},
      {"MakeRnd", u"20"},
      {"makeCard", u"20"},
      {"formatbody", u"第一行 line one\r\nline 2"},
  };
  return fields;
}

pageobjects::SimPage& Page() {
  static pageobjects::SimPage* page = [] {
    auto* p = new pageobjects::SimPage;
    p->SetLogging(false);
    p->SetServerVariable(u"SERVER_NAME", kServerName);
    p->SetServerVariable(u"HTTP_REFERER", kReferer);
    p->SetServerVariable(u"HTTP_X_FORWARDED_FOR", kForwardedFor);
    p->SetServerVariable(u"REMOTE_ADDR", kRemoteAddr);
    return p;
  }();
  return *page;
}

Variant Argument(const std::string& method, std::u16string_view text) {
  if (method == "MakeRnd" || method == "makeCard") return Variant::I4(std::stoi(std::string(text.begin(), text.end())));
  return Variant::Text(text);
}

namespace {

// A method called on the caller's variable v; server is the page's, which
// formatbody takes.
using Method = Variant (*)(IDispatch* server, VARIANT& v);

template <auto F>
Variant Call(IDispatch*, VARIANT& v) {
  return F(v);
}
template <auto F>
Variant CallWithServer(IDispatch* server, VARIANT& v) {
  return F(server, v);
}

// The methods as a page calls them (the by-value ones only read v, as their
// own copy would be): this library's, and the naive port's where there is
// one.
struct MethodRow {
  std::string_view name;
  Method direct;
  Method naive;
};
// clang-format off
constexpr MethodRow kMethodRows[] = {
    {"chkbool",    Call<checks::chkbool>,                nullptr},
    {"chkmoney",   Call<checks::chkmoney>,               nullptr},
    {"ChkID",      Call<checks::ChkID>,                  Call<naive::ChkID>},
    {"ChkStr",     Call<checks::ChkStr>,                 Call<naive::ChkStr>},
    {"ChkNum",     Call<checks::ChkNum>,                 Call<naive::ChkNum>},
    {"chkcn",      Call<checks::chkcn>,                  Call<naive::chkcn>},
    {"ChkLen",     Call<checks::ChkLen>,                 Call<naive::ChkLen>},
    {"ChkEmail",   Call<checks::ChkEmail>,               Call<naive::ChkEmail>},
    {"MakeRnd",    Call<generate::MakeRnd>,              nullptr},
    {"makeCard",   Call<generate::makeCard>,             nullptr},
    {"formatbody", CallWithServer<generate::formatbody>, CallWithServer<naive::formatbody>},
};
// clang-format on

void AddMethod(const std::string& impl, const std::string& method, const std::string& input, std::u16string text) {
  const auto row = std::find_if(std::begin(kMethodRows), std::end(kMethodRows),
                                [&](const MethodRow& r) { return r.name == method; });
  const Method call = row == std::end(kMethodRows) ? nullptr : impl == "vexlo" ? row->direct : row->naive;
  if (call == nullptr) return;
  IDispatch* server = Page().Server();
  const std::size_t units = text.size();
  benchmark::RegisterBenchmark((impl + "/" + method + "/" + input).c_str(),
                               [call, server, method, text = std::move(text), units](benchmark::State& state) {
                                 Variant v = Argument(method, text);
                                 Measure(state, units, [&] { return call(server, v.Raw()); });
                               });
}

void AddMemcpy(std::size_t units) {
  benchmark::RegisterBenchmark(("memcpy/-/units_" + std::to_string(units)).c_str(), [units](benchmark::State& state) {
    // The bytes of a text as the methods get it: a BSTR.
    const Variant v = Variant::Text(Make(Mix::kAscii, units));
    std::vector<char16_t> to(units);
    const void* from = v.Raw().bstrVal;
    Measure(state, units, [&] {
      benchmark::DoNotOptimize(from);
      std::memcpy(to.data(), from, units * sizeof(char16_t));
      benchmark::ClobberMemory();
      return Variant();
    });
  });
}

// The host's encoder alone, called as directly as it can be (the name looked
// up once, the argument passed as it is), to tell its cost and allocations
// from those of formatbody.
void AddEncoder(const std::string& input, std::u16string text) {
  benchmark::RegisterBenchmark(("host/HTMLEncode/" + input).c_str(), [text = std::move(text)](benchmark::State& state) {
    IDispatch* server = Page().Server();
    LPOLESTR names[] = {const_cast<LPOLESTR>(platform::AsOle(u"HTMLEncode"))};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(server->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) {
      state.SkipWithError("no HTMLEncode");
      return;
    }
    Variant arg = Variant::Text(text);
    Measure(state, text.size(), [&] {
      DISPPARAMS params{&arg.Raw(), nullptr, 1, 0};
      Variant result;
      server->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result.Raw(), nullptr, nullptr);
      return result;
    });
  });
}

void AddPageMethods() {
  benchmark::RegisterBenchmark("vexlo/getIP/typical", [](benchmark::State& state) {
    Measure(state, 0, [] { return request::getIP(Page().Request()); });
  });
  benchmark::RegisterBenchmark("vexlo/chkrq/typical", [](benchmark::State& state) {
    Measure(state, 0, [] { return request::chkrq(Page().Request(), Page().Response()); });
  });
}

// Every method that takes an argument has a typical input, so a method added
// to the table is measured too.
void CheckTypicalFields() {
  for (const component::MethodSpec& m : component::kMethods) {
    if (m.pass != component::Pass::kValue && m.pass != component::Pass::kReference) continue;
    const std::string name = ToUtf8(m.name);
    const auto& fields = TypicalFields();
    if (std::none_of(fields.begin(), fields.end(), [&](const Field& f) { return name == f.method; })) {
      std::fprintf(stderr, "vexlo_bench: no typical input for %s: add one to TypicalFields\n", name.c_str());
      std::exit(2);
    }
  }
}

void RegisterAll() {
  CheckTypicalFields();
  for (const Field& f : TypicalFields()) {
    for (const char* impl : {"vexlo", "naive"}) AddMethod(impl, f.method, "typical", std::u16string(f.text));
  }
  AddPageMethods();

  struct Long {
    const char* method;
    std::vector<Mix> mixes;
  };
  const Long longs[] = {
      {"ChkLen", {Mix::kAscii, Mix::kChinese, Mix::kMixed}},  {"chkcn", {Mix::kAscii, Mix::kChinese, Mix::kMixed}},
      {"ChkID", {Mix::kAscii, Mix::kChinese, Mix::kMixed}},   {"ChkStr", {Mix::kAscii, Mix::kChinese, Mix::kMixed}},
      {"ChkNum", {Mix::kDigits, Mix::kChinese, Mix::kMixed}},
  };
  const char* mixName[] = {"ascii", "digits", "chinese", "mixed"};
  for (std::size_t units : {std::size_t{1024}, std::size_t{32766}}) {
    AddMemcpy(units);
    for (const Long& l : longs) {
      for (Mix mix : l.mixes) {
        const std::string input = std::string(mixName[static_cast<int>(mix)]) + "_" + std::to_string(units);
        for (const char* impl : {"vexlo", "naive"}) AddMethod(impl, l.method, input, Make(mix, units));
      }
    }
  }

  // ChkLen fails on 32,766 units of double-byte or mixed text (the count
  // passes 32767); these are the longest such texts it counts.
  const std::size_t counted[][2] = {{static_cast<std::size_t>(Mix::kChinese), 16383},
                                    {static_cast<std::size_t>(Mix::kMixed), 23000}};
  for (const auto& [mix, units] : counted) {
    AddMemcpy(units);
    const std::string input = std::string(mixName[mix]) + "_" + std::to_string(units);
    for (const char* impl : {"vexlo", "naive"}) AddMethod(impl, "ChkLen", input, Make(static_cast<Mix>(mix), units));
  }

  const std::u16string address = LongAddress();
  AddMemcpy(address.size());
  for (const char* impl : {"vexlo", "naive"}) AddMethod(impl, "ChkEmail", "address_254", address);

  const std::size_t bodyUnits = (1u << 20) / sizeof(char16_t);
  AddMemcpy(bodyUnits);
  for (const char* impl : {"vexlo", "naive"})
    AddMethod(impl, "formatbody", "body_" + std::to_string(bodyUnits), Body(bodyUnits));
  AddEncoder("body_" + std::to_string(bodyUnits), Body(bodyUnits));
  for (const Field& f : TypicalFields()) {
    if (std::string(f.method) == "formatbody") AddEncoder("typical", std::u16string(f.text));
  }

  RegisterDispatchBenchmarks();
}

}  // namespace

}  // namespace vexlo::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vexlo::test::KeepHeapWarm();
  vexlo::bench::RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Running one call under Google Benchmark with the allocation counters, and
// the typical form fields shared by the direct and the by-name benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "alloc_hook.h"
#include "vexlo/pageobjects/sim.h"
#include "vexlo/platform/com.h"
#include "vexlo/values/error.h"
#include "vexlo/values/variant.h"

namespace vexlo::bench {

// What one call gave, for the table: the result or the error.
std::string Describe(const VARIANT& result);

// Times call() and sets the counters every benchmark carries: units (the
// input's length in code units), and for one call, made before the timed
// ones with its result still held: allocs (every allocation, BSTRs among
// them), news (those made by operator new) and peak_bytes (the most bytes
// outstanding above the level before the call). call returns a Variant or
// throws Error; the label is what the call gave.
template <class Call>
void Measure(benchmark::State& state, std::size_t units, Call call) {
  // A first call warms caches and makes any state that lives for the process.
  try {
    call();
  } catch (const Error&) {
  }
  std::string label;
  const test::AllocTotals before = test::Allocated();
  const std::int64_t base = test::BytesOutstanding();
  test::ResetPeak();
  test::AllocTotals after;
  try {
    Variant r = call();
    after = test::Allocated();
    label = Describe(r);
  } catch (const Error& e) {
    after = test::Allocated();
    label = "error " + std::to_string(static_cast<int>(e.Number()));
  }
  const std::int64_t peak = test::PeakBytes() - base;
  for (auto _ : state) {
    try {
      Variant r = call();
      benchmark::DoNotOptimize(r.Raw());
    } catch (const Error& e) {
      benchmark::DoNotOptimize(e);
    }
  }
  state.counters["units"] = static_cast<double>(units);
  state.counters["allocs"] = static_cast<double>(after.allocs - before.allocs);
  state.counters["news"] = static_cast<double>(after.news - before.news);
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.SetLabel(label);
}

// A form field as a page posts it, for one method.
struct Field {
  const char* method;
  std::u16string_view text;
};
const std::vector<Field>& TypicalFields();

// The server variables of a typical request (for chkrq and getIP).
inline constexpr std::u16string_view kServerName = u"www.example.com";
inline constexpr std::u16string_view kReferer = u"http://www.example.com/user/register.asp";
inline constexpr std::u16string_view kForwardedFor = u"203.0.113.7, 10.0.0.1";
inline constexpr std::u16string_view kRemoteAddr = u"10.0.0.1";

// One simulated page for every benchmark that needs the host, with the
// variables above and logging off, so that calls leave nothing behind.
pageobjects::SimPage& Page();

// The script's variable for a typical field: a number for the generators,
// the text otherwise.
Variant Argument(const std::string& method, std::u16string_view text);

// The benchmarks of calls by name through IDispatch (none when the build has
// no component).
void RegisterDispatchBenchmarks();

}  // namespace vexlo::bench

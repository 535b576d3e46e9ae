// Many pages at once, as a page host with several worker threads runs them:
// threads create objects by programmatic identifier (through the built
// module) and from the class factory, bind one page each and call every
// method with checked answers, while other threads build code pages for the
// first time, find the registration store and register and unregister the
// module. The first use of the code-page table, the first random draw and
// the first store read all happen after one barrier, so that they race.
// Run under ThreadSanitizer by the tsan preset.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "script.h"
#include "temp_folder.h"
#include "vexlo/activation/activate.h"
#include "vexlo/component/module.h"
#include "vexlo/pageobjects/sim.h"
#include "vexlo/platform/codepage.h"

namespace vexlo::test {
namespace {

namespace fs = std::filesystem;
using activation::CreateByProgId;
using activation::DefaultStore;
using activation::RegisterModuleFile;
using activation::UnregisterModuleFile;
using component::CanUnloadNow;
using component::CLSID_function;
using component::GetClassObject;
using component::LiveObjects;

constexpr int kCreators = 8;  // half by programmatic identifier, half from the factory
constexpr int kPagesEach = 12;
constexpr int kRegistrars = 2;
constexpr int kStoreFinders = 2;
constexpr unsigned kCodePages[] = {932, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 874};

// Removes variables from the environment for the test's length; set and
// restored while no other thread runs.
class ClearedEnv {
 public:
  explicit ClearedEnv(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
      unsetenv(name);
    }
  }
  ~ClearedEnv() {
    for (const auto& [name, value] : saved_)
      if (value) setenv(name, value->c_str(), 1);
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

bool IsTrue(const Outcome& out) {
  return out.hr == S_OK && out.result.Raw().vt == VT_BOOL && out.result.Raw().boolVal == VARIANT_TRUE;
}

bool AllOf(const Variant& v, std::u16string_view set, std::size_t length) {
  if (v.Raw().vt != VT_BSTR) return false;
  std::u16string_view text = platform::View(v.Raw().bstrVal);
  return text.size() == length && text.find_first_not_of(set) == std::u16string_view::npos;
}

// One page's life on an object: bound, every method called, unbound. The
// answers are checked where a failure says which method gave it.
void OnePage(IDispatch* object) {
  pageobjects::SimPage page;
  page.SetServerVariable(u"SERVER_NAME", u"vod.example");
  page.SetServerVariable(u"HTTP_REFERER", u"http://vod.example/list");
  page.SetServerVariable(u"HTTP_X_FORWARDED_FOR", u"192.0.2.10, 198.51.100.7");
  page.SetServerVariable(u"REMOTE_ADDR", u"203.0.113.9");
  EXPECT_EQ(Call(object, u"OnStartPage", {Obj(page.Context())}).hr, S_OK);

  Outcome rq = Call(object, u"chkrq");
  EXPECT_EQ(rq.hr, S_OK);
  EXPECT_EQ(rq.result.Raw().vt, VT_EMPTY);
  EXPECT_TRUE(page.Writes().empty());

  Variant yes = Variant::Text(u"True"), money = Variant::Text(u"12.5"), id = Variant::Text(u"abc_1");
  Variant plain = Variant::Text(u"abc"), digits = Variant::Text(u"123");
  EXPECT_TRUE(IsTrue(Call(object, u"chkbool", {yes.Raw()})));
  EXPECT_TRUE(IsTrue(Call(object, u"chkmoney", {money.Raw()})));
  EXPECT_TRUE(IsTrue(Call(object, u"ChkID", {id.Raw()})));
  EXPECT_TRUE(IsTrue(Call(object, u"ChkStr", {plain.Raw()})));
  EXPECT_TRUE(IsTrue(Call(object, u"ChkNum", {digits.Raw()})));

  // Double-byte text in the default code page 936.
  Variant chinese = Variant::Text(u"\u4E2D\u6587");
  EXPECT_TRUE(IsTrue(Call(object, u"chkcn", {Ref(chinese)})));
  Variant text = Variant::Text(u" \u4E2Da ");
  Outcome len = Call(object, u"ChkLen", {Ref(text)});
  EXPECT_EQ(len.hr, S_OK);
  EXPECT_EQ(len.result.Raw().vt, VT_I2);
  EXPECT_EQ(len.result.Raw().iVal, 3);
  EXPECT_EQ(TextOf(text), u"\u4E2Da");

  Variant email = Variant::Text(u"user@example.com");
  EXPECT_TRUE(IsTrue(Call(object, u"ChkEmail", {Ref(email)})));

  Variant eight = Variant::I4(8), six = Variant::I4(6);
  Outcome rnd = Call(object, u"MakeRnd", {Ref(eight)});
  EXPECT_TRUE(rnd.hr == S_OK && AllOf(rnd.result, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 8));
  Outcome card = Call(object, u"makeCard", {Ref(six)});
  EXPECT_TRUE(card.hr == S_OK && AllOf(card.result, u"0123456789", 6));

  Outcome ip = Call(object, u"getIP");
  EXPECT_EQ(ip.hr, S_OK);
  EXPECT_EQ(TextOf(ip.result), u"192.0.2.10");

  Variant body = Variant::Text(u"a<b\r\nc");
  Outcome fb = Call(object, u"formatbody", {Ref(body)});
  EXPECT_EQ(fb.hr, S_OK);
  EXPECT_EQ(TextOf(fb.result), u"a&lt;b<br />c");
  EXPECT_EQ(TextOf(body), u"a&lt;b\r\nc");

  EXPECT_EQ(Call(object, u"OnEndPage").hr, S_OK);
  EXPECT_TRUE(page.Balanced()) << page.Report();
}

TEST(Concurrency, ManyPagesAtOnceWhileCodePagesAndTheStoreChange) {
  const TempFolder dir("vexlo-threads");
  const fs::path store = dir / "registry", churn = dir / "churn" / "registry";
  const fs::path module = fs::canonical(VEXLO_MODULE_PATH);
  // Writing a store the first time reads nothing: the first read is after
  // the barrier.
  ASSERT_EQ(RegisterModuleFile(module, store), S_OK);

  // A service account: the store is found through the user database.
  ClearedEnv env({"VEXLO_REGISTRY", "XDG_CONFIG_HOME", "HOME"});
  const fs::path expectedDefault = DefaultStore();

  const int threads = kCreators + kRegistrars + kStoreFinders + static_cast<int>(std::size(kCodePages));
  std::barrier start(threads);
  std::atomic<int> created{0};
  std::vector<std::thread> pool;

  for (int t = 0; t < kCreators; ++t) {
    pool.emplace_back([&, byProgId = t % 2 == 0] {
      start.arrive_and_wait();
      for (int n = 0; n < kPagesEach; ++n) {
        ComPtr<IDispatch> object;
        if (byProgId) {
          HRESULT hr = CreateByProgId(u"vexlo.function", store, object.Put());
          ASSERT_EQ(hr, S_OK) << std::hex << hr;
        } else {
          ComPtr<IClassFactory> factory;
          ASSERT_EQ(GetClassObject(CLSID_function, IID_IClassFactory, factory.PutVoid()), S_OK);
          ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, object.PutVoid()), S_OK);
        }
        ++created;
        OnePage(object.Get());
      }
    });
  }
  for (int t = 0; t < kRegistrars; ++t) {
    pool.emplace_back([&] {
      start.arrive_and_wait();
      for (int n = 0; n < kPagesEach; ++n) {
        EXPECT_EQ(RegisterModuleFile(module, churn), S_OK);
        // While the other registrar may be unregistering: either answer is
        // right, and an object, when made, works.
        ComPtr<IDispatch> object;
        HRESULT hr = CreateByProgId(u"vexlo.function", churn, object.Put());
        EXPECT_TRUE(hr == S_OK || hr == CO_E_CLASSSTRING) << std::hex << hr;
        if (hr == S_OK) OnePage(object.Get());
        object.Reset();
        EXPECT_EQ(UnregisterModuleFile(module, churn), S_OK);
      }
    });
  }
  for (int t = 0; t < kStoreFinders; ++t) {
    pool.emplace_back([&] {
      start.arrive_and_wait();
      for (int n = 0; n < 200; ++n) EXPECT_EQ(DefaultStore(), expectedDefault);
    });
  }
  for (std::size_t i = 0; i < std::size(kCodePages); ++i) {
    pool.emplace_back([&, i] {
      start.arrive_and_wait();
      // Two code pages each, so that every table is asked for twice at once.
      for (unsigned cp : {kCodePages[i], kCodePages[(i + 1) % std::size(kCodePages)]}) {
        const std::int16_t* table = platform::AnsiCodeTableFor(cp);
        ASSERT_NE(table, nullptr) << cp;
        EXPECT_EQ(table[u'A'], 65) << cp;
      }
      EXPECT_LT(platform::AnsiCodeTable()[0x4E2D], 0) << "936 stays the current code page";
    });
  }
  for (std::thread& t : pool) t.join();
  EXPECT_EQ(created.load(), kCreators * kPagesEach);

  // Nothing is left alive, here or in the loaded module.
  EXPECT_EQ(LiveObjects(), 0);
  EXPECT_EQ(CanUnloadNow(), S_OK);
  void* loaded = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(loaded, nullptr) << "creation by programmatic identifier loaded the module";
  using CanUnloadFn = HRESULT (*)();
  auto canUnload = reinterpret_cast<CanUnloadFn>(dlsym(loaded, "DllCanUnloadNow"));
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_OK);
  dlclose(loaded);  // the reference taken here; the module stays loaded
}

}  // namespace
}  // namespace vexlo::test

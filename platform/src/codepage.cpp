// The current ANSI code page and its tables, shared by every platform: each
// table is built once per code page and lives until the process ends, so a
// pointer handed out never dangles, even after a switch of code page.
#include "vexlo/platform/codepage.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "codepage_build.h"

namespace vexlo::platform {
namespace {

struct Table {
  unsigned codePage;
  std::int16_t codes[detail::kCodeUnits];
};

struct Registry {
  std::mutex mutex;
  std::vector<std::unique_ptr<Table>> tables;  // guarded by mutex
};

// Never destroyed: tables stay valid for callers running during exit.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// 0 until first use, which settles on the system's own ANSI code page where
// the platform has one (Windows) and 936 elsewhere.
std::atomic<unsigned> gCurrentCodePage{0};
// The table last returned by AnsiCodeTable: spares the lock on the hot path.
std::atomic<const Table*> gCurrentTable{nullptr};

const Table* FindOrBuild(unsigned codePage) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  for (const auto& t : registry.tables)
    if (t->codePage == codePage) return t.get();
  auto table = std::make_unique<Table>();
  table->codePage = codePage;
  // A failure is not remembered: the system's converter may have failed for
  // want of memory, and the code page would then be lost for good.
  if (!detail::BuildCodeTable(codePage, table->codes)) return nullptr;
  registry.tables.push_back(std::move(table));
  return registry.tables.back().get();
}

unsigned CurrentCodePage() noexcept {
  unsigned codePage = gCurrentCodePage.load(std::memory_order_acquire);
  if (codePage != 0) return codePage;
  unsigned chosen = 936;
  if (unsigned system = SystemAnsiCodePage(); system != 0) {
    try {
      if (FindOrBuild(system) != nullptr) chosen = system;
    } catch (const std::bad_alloc&) {
      // Keep 936; its table is built on first use like any other.
    }
  }
  unsigned expected = 0;
  gCurrentCodePage.compare_exchange_strong(expected, chosen, std::memory_order_acq_rel);
  return gCurrentCodePage.load(std::memory_order_acquire);
}

}  // namespace

unsigned AnsiCodePage() noexcept { return CurrentCodePage(); }

bool SetAnsiCodePage(unsigned codePage) noexcept {
  // Building the table here means a later AnsiCodeTable() cannot fail.
  try {
    if (FindOrBuild(codePage) == nullptr) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  gCurrentCodePage.store(codePage, std::memory_order_release);
  return true;
}

const std::int16_t* AnsiCodeTable() {
  unsigned codePage = CurrentCodePage();
  const Table* table = gCurrentTable.load(std::memory_order_acquire);
  if (table == nullptr || table->codePage != codePage) {
    table = FindOrBuild(codePage);
    // Only the default can get here unchecked, on a system without its converter.
    if (table == nullptr) throw std::bad_alloc();
    gCurrentTable.store(table, std::memory_order_release);
  }
  return table->codes;
}

const std::int16_t* AnsiCodeTableFor(unsigned codePage) {
  const Table* table = FindOrBuild(codePage);
  return table == nullptr ? nullptr : table->codes;
}

}  // namespace vexlo::platform

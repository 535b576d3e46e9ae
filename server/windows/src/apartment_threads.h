// The page workers' Windows part: each worker thread is a single-threaded
// apartment with a large stack, a page runs there with the system's script
// engine, and the watchdog freezes a page given up inside that engine. The
// pool itself is WorkerPool.
#pragma once

#include <functional>
#include <memory>

#include "system_script_engine.h"
#include "vexlo/server/page/page_run.h"
#include "vexlo/server/page/worker_pool.h"

namespace vexlo::server {

class ApartmentThreads final : public WorkerPlatform {
 public:
  explicit ApartmentThreads(Site& site) : site_(site) {}

  std::unique_ptr<WorkerThread> Start(std::function<void()> work) override;
  void Run(const HttpRequest& request, const PageRoute& route, PageWatch& watch, AnswerSink& answer) override;
  bool Freeze(WorkerThread& thread, PageWatch& watch) override;

 private:
  Site& site_;
  SystemScriptEngine engine_;
};

}  // namespace vexlo::server

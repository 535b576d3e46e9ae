// Where the command's objects come from: vexlo.function created by its
// programmatic identifier through the registration store, as a page's
// Server.CreateObject does. When the store does not know the identifier, a
// module file found beside the program (or left by the build) is registered
// in a private store of this run, which is removed again at the end.
#pragma once

#include <filesystem>
#include <string>

#include "vexlo/cli/run.h"
#include "vexlo/component/guids.h"
#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/result.h"

namespace vexlo::cli {

using component::kProgId;

class ObjectSource {
 public:
  // Finds the store to create from (and creates the first object). Errors:
  // Failure() tells why no object can be made.
  explicit ObjectSource(const Setup& setup);
  ~ObjectSource();
  ObjectSource(const ObjectSource&) = delete;
  ObjectSource& operator=(const ObjectSource&) = delete;

  bool Ok() const noexcept { return failure_.empty(); }
  // One line: why there is no object.
  const std::string& Failure() const noexcept { return failure_; }
  // One line: where the objects come from.
  const std::string& Origin() const noexcept { return origin_; }

  // A new object. Errors: Failure()'s line, when the source has failed before
  // or the creation fails now (Failure() is set then too).
  Result<platform::ComPtr<IDispatch>> Create();

 private:
  void SetFailure(HRESULT hr, const std::filesystem::path& store);

  std::filesystem::path store_;
  std::filesystem::path privateFolder_;
  platform::ComPtr<IDispatch> first_;
  std::string failure_;
  std::string origin_;
};

// The first of the module files that exists; empty when none does. Errors:
// none.
std::filesystem::path FindModule(const Setup& setup);

// Where a store is, for messages: its path, or the system registry.
std::string StoreName(const std::filesystem::path& store);

}  // namespace vexlo::cli

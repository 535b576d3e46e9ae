// The registration store of the POSIX build: one small text file standing in
// for the system registry's classes root, one value per line:
//
//   key <TAB> value name ("@" for the key's default value) <TAB> data
//
// Keys and names are compared without regard to ASCII letter case, as the
// registry does. Lines that are not values (the header, comments) are kept
// as they are, and so is every value that is not ours. The file is replaced
// as a whole (a temporary file renamed over it), under an exclusive lock on
// its folder, so readers never see half a file and two registrations at once
// do not lose each other's values.
//
// The module registers itself into it (RegisterServer), and callers that
// create the class by its programmatic identifier (the activation library)
// read it. Windows has the system registry instead and builds none of this.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/platform/com.h"

namespace vexlo::registration {

// The store in use: the path in the environment variable VEXLO_REGISTRY,
// else $XDG_CONFIG_HOME/vexlo/registry, else ~/.config/vexlo/registry.
// Errors: none; an empty path when no home folder can be found.
std::filesystem::path DefaultStoreFile();
// The store file given, else DefaultStoreFile(). Errors: Error with
// SELFREG_E_CLASS when neither names a file.
std::filesystem::path StoreFileOr(const std::filesystem::path& given);

// The values of one store file, read and written whole.
class RegistrationStore {
 public:
  explicit RegistrationStore(std::filesystem::path file);

  // Reads the file; a missing file is an empty store. Errors: Error with
  // failure when the file exists but cannot be read; std::bad_alloc when
  // memory runs out, also inside the system's calls (ENOMEM).
  void Load(HRESULT failure);

  // The data of a value; name empty for the key's default value.
  std::optional<std::string> Get(std::string_view key, std::string_view name) const;

  // Sets a value in place, or adds it at the end. Errors: Error with
  // E_INVALIDARG for a tab or line break in any part.
  void Set(std::string key, std::string name, std::string data);

  // Removes every value of key and of the keys below it.
  void DeleteTree(std::string_view root);

  bool Changed() const noexcept { return changed_; }

  // Replaces the file by a temporary one written in full. Errors: Error
  // with SELFREG_E_CLASS when it cannot be written.
  void Save() const;

 private:
  struct Line {
    std::string text;  // a line that is not a value, as it was
    std::string key, name, data;
    bool isValue = false;
  };
  static Line Parse(std::string text);

  std::filesystem::path file_;
  std::vector<Line> lines_;
  bool changed_ = false;
};

// An exclusive lock on a store's folder (created when missing) for one
// read-modify-write. Errors: Error with SELFREG_E_CLASS when the folder
// cannot be opened or locked.
class StoreLock {
 public:
  explicit StoreLock(const std::filesystem::path& file);
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  int fd_ = -1;
};

// Records module as the server of vexlo.function in the store file: what
// RegisterServer records for the module itself. Errors: Error with
// SELFREG_E_CLASS when the store cannot be read or written, E_INVALIDARG
// for a module path with a tab or line break.
void RegisterInStore(const std::filesystem::path& module, const std::filesystem::path& file);
// Removes what RegisterInStore records; the store's other values stay.
// Errors: as RegisterInStore.
void UnregisterFromStore(const std::filesystem::path& file);

}  // namespace vexlo::registration

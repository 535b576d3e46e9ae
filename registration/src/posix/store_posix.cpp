// The registration store's file format, its folder lock and where it is.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "vexlo/registration/store.h"
#include "vexlo/values/error.h"
#include "vexlo/values/text.h"

namespace vexlo::registration {

namespace {

constexpr std::string_view kHeader =
    "# vexlo registration store: key<TAB>value name (@ for the default value)<TAB>data\n";
constexpr std::string_view kDefaultName = "@";

// Whether key is root or lies below it.
bool InTree(std::string_view key, std::string_view root) noexcept {
  if (key.size() < root.size() || !EqualsIgnoringAsciiCase(key.substr(0, root.size()), root)) return false;
  // The separator must follow the root, so A\B covers A\B\C but not A\BC.
  return key.size() == root.size() || key[root.size()] == '\\';
}

[[noreturn]] void CannotWrite(std::u16string_view what) {
  throw Error::OfStatus(SELFREG_E_CLASS, std::u16string(what));
}

std::filesystem::path FolderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// The home folder in the user database, for an account without HOME (a
// service). getpwuid_r: getpwuid's record is one static buffer that
// concurrent creations would overwrite under each other.
std::optional<std::filesystem::path> HomeOfUser() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may give -1 for no fixed limit, so 1024 bytes serve as a start.
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
  for (;;) {
    passwd record{};
    passwd* found = nullptr;
    int rc = ::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &found);
    if (rc == EINTR) continue;
    // ERANGE means the record did not fit; the buffer doubles until it has reached 1 MiB, after
    // which the user counts as having no home.
    if (rc == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A missing user gives rc 0 with a null found. pw_dir points into buffer, so the path has to
    // copy it before buffer goes.
    if (rc != 0 || found == nullptr || record.pw_dir == nullptr) return std::nullopt;
    return std::filesystem::path(record.pw_dir);
  }
}

}  // namespace

std::filesystem::path DefaultStoreFile() {
  if (const char* env = std::getenv("VEXLO_REGISTRY"); env != nullptr && env[0] != '\0') return env;
  std::filesystem::path config;
  // A relative XDG_CONFIG_HOME is ignored and HOME is tried instead.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    config = std::filesystem::path(home) / ".config";
  } else if (std::optional<std::filesystem::path> user = HomeOfUser()) {
    config = *user / ".config";
  } else {
    return {};
  }
  return config / "vexlo" / "registry";
}

std::filesystem::path StoreFileOr(const std::filesystem::path& given) {
  std::filesystem::path path = given.empty() ? DefaultStoreFile() : given;
  if (path.empty()) throw Error::OfStatus(SELFREG_E_CLASS, u"no registration store: set VEXLO_REGISTRY or HOME");
  return path;
}

RegistrationStore::RegistrationStore(std::filesystem::path file) : file_(std::move(file)) {}

// Adds the file's lines to lines_ without emptying it first, so it is to be called once on a new
// store. changed_ is not touched, since nothing differs from the file yet.
void RegistrationStore::Load(HRESULT failure) {
  // Read with the system's calls, so that memory running out inside them
  // (ENOMEM) is told apart from a store that cannot be read.
  std::string text;
  int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    if (errno == ENOMEM) throw std::bad_alloc();
    throw Error::OfStatus(failure, u"the registration store cannot be read");
  }
  int error = 0;
  // text.append may throw, and no object owns fd, so the handler has to close it.
  try {
    char chunk[4096];
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      // Kept at once, because close below may overwrite errno.
      if (n < 0) error = errno;
      if (n <= 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (error == ENOMEM) throw std::bad_alloc();
  if (error != 0) throw Error::OfStatus(failure, u"the registration store cannot be read");
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a line break still counts.
    if (end == std::string::npos) end = text.size();
    lines_.push_back(Parse(text.substr(at, end - at)));
    at = end + 1;
  }
}

std::optional<std::string> RegistrationStore::Get(std::string_view key, std::string_view name) const {
  if (name.empty()) name = kDefaultName;
  for (const Line& line : lines_)
    if (line.isValue && EqualsIgnoringAsciiCase(line.key, key) && EqualsIgnoringAsciiCase(line.name, name))
      return line.data;
  return std::nullopt;
}

void RegistrationStore::Set(std::string key, std::string name, std::string data) {
  if (name.empty()) name = kDefaultName;
  // The parts are checked before anything changes. A tab or line break would shift the fields when
  // Parse reads the line back.
  for (const std::string* part : {&key, &name, &data})
    if (part->find_first_of("\t\r\n") != std::string::npos)
      throw Error::OfStatus(E_INVALIDARG, u"a registration value must not contain tabs or line breaks");
  for (Line& line : lines_) {
    if (line.isValue && EqualsIgnoringAsciiCase(line.key, key) && EqualsIgnoringAsciiCase(line.name, name)) {
      // Equal data leaves changed_ alone, so registering the same values again needs no new file.
      if (line.data != data) {
        line.data = std::move(data);
        changed_ = true;
      }
      return;
    }
  }
  lines_.push_back(Line{{}, std::move(key), std::move(name), std::move(data), true});
  changed_ = true;
}

void RegistrationStore::DeleteTree(std::string_view root) {
  std::erase_if(lines_, [&](const Line& line) {
    bool hit = line.isValue && InTree(line.key, root);
    changed_ = changed_ || hit;
    return hit;
  });
}

void RegistrationStore::Save() const {
  std::string text;
  // A file that already begins with a comment or other non-value line keeps that line and gets no
  // second header.
  if (lines_.empty() || lines_.front().isValue) text += kHeader;
  for (const Line& line : lines_) {
    if (line.isValue) {
      text.append(line.key).append(1, '\t').append(line.name).append(1, '\t').append(line.data);
    } else {
      text += line.text;
    }
    text += '\n';
  }
  // Lies in the same folder as the store, so rename stays within one file system and replaces the
  // file in a single step.
  std::string temp = file_.string() + ".tmp" + std::to_string(getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) CannotWrite(u"the registration store cannot be written");
  bool ok = true;
  for (std::size_t done = 0; ok && done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part of the data; a result of 0 counts as failure, so the loop cannot
    // spin.
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before rename gives it the store's name. Both calls stand left of
  // && so that close runs even after an earlier failure.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), file_.c_str()) != 0) {
    ::unlink(temp.c_str());
    CannotWrite(u"the registration store cannot be written");
  }
}

RegistrationStore::Line RegistrationStore::Parse(std::string text) {
  std::size_t first = text.find('\t');
  std::size_t second = first == std::string::npos ? first : text.find('\t', first + 1);
  // A value has exactly two tabs. Tabs at 1 and 3 give a key of 1 character, a name of 3 - 1 - 1 =
  // 1 and data from 4 on. Other lines are kept as raw text for Save.
  if (text.empty() || text[0] == '#' || second == std::string::npos || text.find('\t', second + 1) != std::string::npos)
    return Line{std::move(text)};
  return Line{{}, text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1), true};
}

StoreLock::StoreLock(const std::filesystem::path& file) {
  const std::filesystem::path folder = FolderOf(file);
  std::error_code ec;
  // An error here is left to open, which fails if the folder is still missing.
  std::filesystem::create_directories(folder, ec);
  // The folder is locked because Save replaces the file itself, and a lock on the old file would
  // not hold back someone opening the new one.
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) CannotWrite(u"the registration store's folder cannot be opened");
  while (::flock(fd_, LOCK_EX) != 0) {
    // fd_ is closed by hand, as the destructor does not run when a constructor throws.
    if (errno != EINTR) {
      ::close(fd_);
      CannotWrite(u"the registration store cannot be locked");
    }
  }
}

StoreLock::~StoreLock() { ::close(fd_); }

}  // namespace vexlo::registration

// The Windows owners and the system calls platform wraps: a handle closed
// once, a module freed, the system's texts without their line break, the
// arguments read from the wide command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vexlo/platform/windows_handles.h"
#include "vexlo/platform/windows_system.h"

namespace vexlo::platform {
namespace {

bool Open(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) != 0;
}

TEST(WindowsOwners, HandleClosesOnceMovesAndReleases) {
  HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(raw, nullptr);
  {
    UniqueHandle a(raw);
    UniqueHandle b(std::move(a));
    EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): a moved-from owner is empty
    EXPECT_EQ(b.get(), raw);
    EXPECT_TRUE(Open(raw));
  }
  EXPECT_FALSE(Open(raw));

  UniqueHandle kept(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE released = kept.release();
  EXPECT_FALSE(kept);
  EXPECT_TRUE(Open(released));
  UniqueHandle again(released);
  again.reset();
  EXPECT_FALSE(Open(released));
}

TEST(WindowsOwners, ModuleFreesWhatItLoaded) {
  UniqueModule module(LoadLibraryW(L"oleaut32.dll"));
  ASSERT_TRUE(module);
  EXPECT_NE(GetProcAddress(module.get(), "SysAllocString"), nullptr);
  module.reset();
  EXPECT_FALSE(module);
  EXPECT_FALSE(UniqueModule(LoadLibraryW(L"no-such-module.dll")));
}

TEST(WindowsSystem, MessageTextWithoutItsLineBreak) {
  for (DWORD status : {static_cast<DWORD>(ERROR_FILE_NOT_FOUND), static_cast<DWORD>(ERROR_ACCESS_DENIED)}) {
    const std::u16string text = SystemMessage(status);
    ASSERT_FALSE(text.empty()) << status;
    EXPECT_NE(text.back(), u'\n');
    EXPECT_NE(text.back(), u'\r');
    EXPECT_NE(text.back(), u' ');
    const std::string utf8 = SystemMessageUtf8(status);
    EXPECT_FALSE(utf8.empty());
    EXPECT_NE(utf8.back(), '\n');
  }
  EXPECT_TRUE(SystemMessage(0x2000ABCDu).empty());
}

TEST(WindowsSystem, CommandLineArgumentsAllButTheProgramName) {
  const std::vector<std::u16string> args = CommandLineArguments();
  // The C runtime splits the same line by the same rules.
  ASSERT_EQ(args.size(), static_cast<std::size_t>(__argc - 1));
  for (const std::u16string& arg : args) EXPECT_FALSE(arg.empty());
}

}  // namespace
}  // namespace vexlo::platform

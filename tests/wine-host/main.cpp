// The test program's entry: one single-threaded apartment for every test, as
// the page host's thread has.
#include <gtest/gtest.h>

#include <cstdio>

#include "vexlo/platform/com.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) {
    std::fprintf(stderr, "CoInitializeEx failed: 0x%08lx\n", static_cast<unsigned long>(hr));
    return 2;
  }
  const int rc = RUN_ALL_TESTS();
  CoUninitialize();
  return rc;
}

#pragma once
// How a test program ends once its results are written.
#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace test_support {

// Returns status. On Windows the process ends here without the DLLs' detach calls: under Wine a
// program that used Qt's sockets now and then never leaves ExitProcess after its last thread has
// gone, and ctest then sees a passed suite time out.
inline int end_process(int status) {
#if defined(_WIN32)
  std::fflush(stdout);
  std::fflush(stderr);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
#endif
  return status;
}

}  // namespace test_support

/*
 * Converts the system's argument list, wide characters on Windows, for runMain(), whose result
 * becomes the exit status.
 */
#include "driver/driver.h"
#include "driver/platform/command_line.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return quarnex::driver::runMain(quarnex::driver::platform::programArguments(argc, argv));
}
#else
int main(int argc, char** argv) {
  return quarnex::driver::runMain(quarnex::driver::platform::programArguments(argc, argv));
}
#endif

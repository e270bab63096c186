// Compiled as the program's own code is, with its include root: what it may include
// compiles, and each part of the library's inside fails to be found.
#if defined(PROBE_ENGINE)
#include "extract/extract.h"
#elif defined(PROBE_READ_PATH)
#include "read/entry_reader.h"
#elif defined(PROBE_ARCHIVE_READER)
#include "archive/archive_reader.h"
#elif defined(PROBE_LIBRARY_PLATFORM)
#include "platform/filesystem.h"
#elif defined(PROBE_PUBLIC_FACE)
#include "library/c_api.cpp"
#else
#include "base/utf8.h"
#include "driver/driver.h"
#include "driver/json_report.h"
#include "driver/platform/console.h"
#include "quarnex/quarnex.h"
#include "quarnex/quarnex_c.h"
#endif

int main() {
  return 0;
}

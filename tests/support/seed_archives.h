#pragma once

// A small set of archives that exercise every part of the format: well-formed ones with
// nested names, stored and deflated entries, and damaged variants of them. They seed the
// fuzzer and are replayed by the test suite.

#include <string>
#include <utility>
#include <vector>

#include "support/archive_writer.h"

namespace quarnex::testing {

std::vector<std::pair<std::string, Bytes>> seedArchives();

}  // namespace quarnex::testing

#pragma once

#include <string>
#include <string_view>

namespace quarnex::extract {

// Names come from the archive; control bytes in them could drive the terminal. Bytes below
// 0x20 and 0x7F are shown as \xHH; every other byte is shown as it is.
std::string consoleSafe(std::string_view text);

}  // namespace quarnex::extract

#pragma once

#include <string_view>

namespace quarnex {

// The words for an entry that no decompressor could be set up for: the failure the engine
// gives such an entry, and the line, the JSON reason and the message on standard error with
// which the program ends the run. The console has always said them so.
inline constexpr std::string_view NO_DECODER_WORDS = "error initializing zlib";

}  // namespace quarnex

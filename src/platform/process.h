#pragma once

namespace quarnex::platform {

// Makes the process safe to run whatever started it, before anything else happens:
// standard descriptors that were closed are opened on the null device, so that no archive
// or output file can take their numbers and receive console text; a console that goes
// away (a closed pipe) and a file size limit show as failed writes instead of killing the
// process half way through the archive.
void prepareProcess();

}  // namespace quarnex::platform

#include "platform/process.h"

namespace quarnex::platform {

// Output files are written through their own HANDLEs, never through C runtime descriptors,
// so closed standard handles cannot mix console text into them; Windows has neither
// SIGPIPE nor SIGXFSZ: a failed console write or a full disk only fails the call.
void prepareProcess() {}

}  // namespace quarnex::platform

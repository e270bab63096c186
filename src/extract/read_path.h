#pragma once

// The engine moves each entry's data through the read path (src/read), whose names it uses
// as its own.

#include "read/entry_data.h"
#include "read/read_window.h"

namespace quarnex::extract {

using read::DataBuffers;
using read::DataSink;
using read::EntryData;
using read::ReadWindow;
using read::WindowedSource;

}  // namespace quarnex::extract

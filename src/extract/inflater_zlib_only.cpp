/*
 * This build's choice of decompressor: makeInflater() always hands out the zlib one.
 */
#include "extract/inflater.h"

namespace quarnex::extract {

std::unique_ptr<Inflater> makeInflater() {
  return makeZlibInflater();
}
const char* inflaterName() {
  return "zlib";
}

}  // namespace quarnex::extract

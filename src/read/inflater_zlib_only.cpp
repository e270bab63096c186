/*
 * Makes zlib the inflater that makeInflater() hands out and the name reported for it.
 */
#include "read/inflater.h"

namespace quarnex::inflate {

std::unique_ptr<Inflater> makeInflater() {
  return makeZlibInflater();
}
const char* inflaterName() {
  return "zlib";
}

}  // namespace quarnex::inflate

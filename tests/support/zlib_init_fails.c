/* Preloaded into the real binary to stand for a zlib that cannot set up a decompressor. */
#include <zlib.h>

int inflateInit_(z_streamp stream, const char* version, int streamSize) {
  (void)stream;
  (void)version;
  (void)streamSize;
  return Z_MEM_ERROR;
}

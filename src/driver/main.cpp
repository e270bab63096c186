#include "driver/driver.h"

int main(int argc, char** argv) {
  return quarnex::driver::runMain(argc, argv);
}

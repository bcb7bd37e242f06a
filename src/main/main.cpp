// Process entry; everything else is in host_main.
#include "src/main/host_main.h"
#include "src/platform/process.h"

int main(int argc, char** argv) {
  kestrova::platform::settle_standard_streams();
  return kestrova::c_main(argc, argv);
}

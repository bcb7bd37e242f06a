// Process entry; everything else is in host_main.
#include "src/main/host_main.h"

int main(int argc, char** argv) { return kestrova::c_main(argc, argv); }

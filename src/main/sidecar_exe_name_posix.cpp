/*
 * Gives the Linux build its sidecar file name; the header's extern declaration lets other files
 * link to this const.
 */
#include "src/main/sidecar_exe_name.h"

namespace kestrova {

const std::string_view SIDECAR_EXE_NAME = "rer2-evuder-x86_64-unknown-linux-gnu";

}  // namespace kestrova

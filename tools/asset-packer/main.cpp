// Build-time tool: packs the page build output and the window icon into C++ sources.
//
//   asset-packer assets <page-dist-dir> <output.cpp>
//   asset-packer icon <icon.ico> <output.cpp>
#include <cstdio>
#include <exception>
#include <string_view>

#include "tools/asset-packer/packer.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: %s assets <page-dist-dir> <output.cpp>\n"
                 "       %s icon <icon.ico> <output.cpp>\n",
                 argv[0], argv[0]);
    return 2;
  }
  const std::string_view mode = argv[1];
  try {
    using namespace kestrova::packer;
    if (mode == "assets") {
      write_if_changed(argv[3], generate_asset_source(argv[2]));
    } else if (mode == "icon") {
      write_if_changed(argv[3], generate_icon_source(argv[2]));
    } else {
      std::fprintf(stderr, "asset-packer: unknown mode '%s'\n", argv[1]);
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "asset-packer: error: %s\n", e.what());
    return 1;
  }
  return 0;
}

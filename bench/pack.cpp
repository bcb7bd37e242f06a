// Turns the built page into a C++ source of brotli-compressed files for the floor program, so
// that it, like the host, carries its page inside the binary and decodes it per request.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static std::string mime_of(const std::string& path) {
  const auto ext = fs::path(path).extension().string();
  if (ext == ".html") return "text/html";
  if (ext == ".js") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}

// With --sizes instead of an output file, prints "<key> <bytes> <brotli bytes>" per file: the
// host's packer compresses at the same quality, so these are the host's embedded sizes too.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor-pack DIST_DIR OUT.cpp|--sizes\n");
    return 2;
  }
  const fs::path dist = argv[1];
  const bool sizes_only = std::string(argv[2]) == "--sizes";
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "floor-pack: %s holds no files (build the page first)\n", argv[1]);
    return 1;
  }

  std::string out = "#include \"floor_page.h\"\n\n";
  std::string table = "const FloorAsset FLOOR_ASSETS[] = {\n";
  int index = 0;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> plain((std::istreambuf_iterator<char>(in)), {});
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 1024;
    std::vector<std::uint8_t> packed(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               plain.size(), plain.data(), &size, packed.data())) {
      std::fprintf(stderr, "floor-pack: cannot compress %s\n", file.c_str());
      return 1;
    }
    const auto key = "/" + file.lexically_relative(dist).generic_string();
    if (sizes_only) {
      std::printf("%s %zu %zu\n", key.c_str(), plain.size(), size);
      continue;
    }
    out += "static const unsigned char asset_" + std::to_string(index) + "[] = {";
    for (std::size_t i = 0; i < size; ++i) {
      if (i % 24 == 0) out += "\n ";
      out += std::to_string(packed[i]) + ",";
    }
    out += "\n};\n";
    table += "  {\"" + key + "\", \"" + mime_of(key) + "\", asset_" + std::to_string(index) + ", " +
             std::to_string(size) + ", " + std::to_string(plain.size()) + "},\n";
    ++index;
  }
  if (sizes_only) return 0;
  table += "};\nconst unsigned FLOOR_ASSET_COUNT = " + std::to_string(index) + ";\n";
  std::ofstream(argv[2], std::ios::binary) << out << table;
  return 0;
}

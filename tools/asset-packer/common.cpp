/*
 * Reads whole files, writes generated text to disk and renders text and bytes as C++ source. A
 * file that cannot be opened, written or replaced ends in a PackError that names its path.
 * write_if_changed uses read_file to compare old and new content before it touches the target.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "tools/asset-packer/packer.h"

namespace kestrova::packer {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError("cannot open " + path.string());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) throw PackError("cannot read " + path.string());
  return bytes;
}

void write_if_changed(const std::filesystem::path& path, std::string_view text) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) {
    const auto existing = read_file(path);
    if (std::string_view(reinterpret_cast<const char*>(existing.data()), existing.size()) == text)
      return;
  }
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // Written beside the target and renamed over it, so an interrupted build never leaves a
  // half-written source that a later build would take as up to date.
  auto temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw PackError("cannot create " + temp.string());
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes what is still buffered, so a full disk shows up in the check below and not
    // after the rename.
    out.close();
    if (!out) throw PackError("cannot write " + temp.string());
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) throw PackError("cannot replace " + path.string() + ": " + ec.message());
}

std::string cpp_string_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += c;
    } else {
      char escaped[5];
      // Always three digits, since an octal escape ends after three: byte 1 followed by the
      // character 2 becomes \0012 and stays two characters.
      std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned>(byte));
      out += escaped;
    }
  }
  out += '"';
  return out;
}

void append_byte_initializer(std::string& out, std::span<const std::uint8_t> bytes) {
  constexpr std::size_t PER_LINE = 20;
  out += "{";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += (i % PER_LINE == 0) ? "\n    " : " ";
    out += std::to_string(static_cast<unsigned>(bytes[i]));
    out += ',';
  }
  out += "\n}";
}

}  // namespace kestrova::packer

// The build-time packer: turns the page build's output and the application icon into C++
// constant data, so the program carries its page and its window icon without reading files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::packer {

// Every failure of the packer is one of these; main prints the message and fails the build.
struct PackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The generated source that defines kestrova::generated::web_asset_set() for the files of `dist`.
std::string generate_asset_source(const std::filesystem::path& dist);

// The generated source that defines kestrova::generated::WINDOW_ICON_RGBA from the first image
// of the icon file at `ico` (which must be a 32x32 PNG).
std::string generate_icon_source(const std::filesystem::path& ico);

// ---- helpers shared by both generators ----

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

// Leaves the file untouched when it already holds `text`, so an unchanged page does not
// recompile the generated sources.
void write_if_changed(const std::filesystem::path& path, std::string_view text);

// `text` as a C++ string literal; anything outside printable ASCII is escaped in octal.
std::string cpp_string_literal(std::string_view text);

// Appends "{ b0, b1, ... }" spread over lines of a fixed width.
void append_byte_initializer(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace kestrova::packer

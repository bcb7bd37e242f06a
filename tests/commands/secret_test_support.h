// Shared pieces of the secret protection tests.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrova::testing {

// A private folder that is removed with everything in it.
class TempDir {
 public:
  // mkdtemp overwrites the six X characters in place, so it needs a writable string. The path is
  // stored only once the folder exists.
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrova-secret-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // The overload with an error code is used because an exception leaving a destructor would end
  // the program.
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the folder while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::vector<std::uint8_t> to_bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

inline std::string random_name(std::string_view prefix) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
  unsigned char raw[8];
  randombytes_buf(raw, sizeof raw);
  // Eight bytes give 16 hex digits, plus one place for the terminating NUL that sodium_bin2hex
  // writes.
  char hex[sizeof raw * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return std::string(prefix) + hex;
}

// Texts every backend must give back exactly.
inline std::vector<std::string> sample_texts() {
  return {"", "hunter2", "Příliš žluťoučký kůň", "Grüße, Müller", std::string(1 << 20, 'x')};
}

}  // namespace kestrova::testing

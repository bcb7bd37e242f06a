// Shared pieces of the secret protection tests.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrova::test {

// The application the secret tests seal for.
inline const std::string IDENTIFIER = "com.example.secrets";

inline std::vector<std::uint8_t> to_bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

inline std::string random_name(std::string_view prefix) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
  unsigned char raw[8];
  randombytes_buf(raw, sizeof raw);
  char hex[sizeof raw * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return std::string(prefix) + hex;
}

// Texts every backend must give back exactly.
inline std::vector<std::string> sample_texts() {
  return {"", "hunter2", "Příliš žluťoučký kůň", "Grüße, Müller", std::string(1 << 20, 'x')};
}

}  // namespace kestrova::test

/*
 * Declares the table of compressed page files that pack.cpp generates and floor.cpp searches.
 */
#pragma once

#include <cstddef>

struct FloorAsset {
  const char* path;
  const char* mime;
  const unsigned char* data;  // brotli
  std::size_t size;
  std::size_t plain_size;
};

extern const FloorAsset FLOOR_ASSETS[];
extern const unsigned FLOOR_ASSET_COUNT;

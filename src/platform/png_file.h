// PNG files of a graphics raster (through libpng): an 8-bit palette image
// of the adapter's 16 colours. Writing goes through a temporary file beside
// the target that is renamed over it once complete, so a failed write
// leaves an existing file as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics_kit.h"

namespace tarvo {

// The PNG bytes of `raster`.
std::vector<uint8_t> encodePng(const Raster& raster);
// A PNG of any colour type back into palette indices (colours outside the
// palette become the nearest palette colour); false when it cannot be read.
bool decodePng(const std::vector<uint8_t>& bytes, Raster* out);

// Writes `bytes` to the host file `path` through a temporary file and a
// rename; on failure returns false with the host error text in `error`.
bool writeFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes,
                        std::string* error);
bool writePngFile(const std::string& path, const Raster& raster, std::string* error);
bool readPngFile(const std::string& path, Raster* out);

}  // namespace tarvo

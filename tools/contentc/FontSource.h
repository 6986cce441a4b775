// Fonts rendered through FreeType at one pixel size into the glyph-list font the display reads: a 60-byte
// header (type 1 at 48, line height at 52, atlas offset at 56), the glyph count and {code, x, y, advance,
// height} entries, then the atlas as a white texture whose alpha is the glyph coverage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SourceError.h"
#include "WorldCompiler.h"

constexpr uint32_t kFontMinPixels = 4, kFontMaxPixels = 200;

// The image of the font at `pixels` high, or empty with the error set.
std::vector<uint8_t> RenderFontImage(const std::string& source, uint32_t pixels, SourceError* error);
// "<name>.pc" holding the font "<name>".
bool BuildFont(const std::string& source, uint32_t pixels, const std::string& name, const std::string& outFolder,
               SourceError* error);

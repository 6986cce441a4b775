// Textures from a PNG file, an SVG picture (SvgRender.h) or a procedural fill, as one-texture packages
// (TEXR, format 1).
// A fill source is text: "size <w> <h>", "colour <AARRGGBB>" and optionally "to <AARRGGBB>", which
// shades the rows from the first colour at the top to this one at the bottom.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SourceError.h"
#include "WorldCompiler.h"

// Larger sides are refused: nothing the game draws needs more.
constexpr uint32_t kTextureSideLimit = 4096;

struct TexturePixels
{
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgra; // rows top first
};

bool ReadPngPixels(const std::string& path, const std::vector<uint8_t>& bytes, TexturePixels* pixels,
                   SourceError* error);
bool ReadFillPixels(const std::string& path, const std::string& text, TexturePixels* pixels, SourceError* error);
// "<name>.pc" holding the texture "<name>".
CompiledFile CompileTexture(const TexturePixels& pixels, const std::string& name);
// Reads the source (".png", ".svg" or a fill) and writes its package into the folder.
bool BuildTexture(const std::string& source, const std::string& name, const std::string& outFolder,
                  SourceError* error);

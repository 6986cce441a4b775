// A glyph set source (*.glyphs): the 3D text's glyph meshes, each a quad sized in layout units (the line is
// 18 high) and its "Outline_" twin. Text, a line each, '#' comments:
//   font <path under /usr/share/fonts/> pixels=<em> line=<pixels of the 18-unit line> outline=<pixels>
//   pictures <file.svg beside the source> cell=<pixels>
//   glyph <name> <character code> <advance>   a character of the font, advance wide
//   empty <name> <advance>                     no ink (the space)
//   symbol <name> <cell> [card | <side>]       a pictogram of the picture, a square of 24 units (or side),
//                                              cells counted in rows; "card": a card that five symbols sit
//                                              on (see GlyphCompiler.h)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SourceError.h"

enum class GlyphKind
{
    Character,
    Empty,
    Symbol,
};

struct GlyphEntry
{
    int line = 0;
    GlyphKind kind = GlyphKind::Character;
    std::string name;
    uint32_t code = 0; // the character drawn
    float advance = 0; // layout units
    uint32_t cell = 0; // a symbol's cell in the picture
    bool card = false; // a symbol whose actor carries the five card nodes
};

struct GlyphSource
{
    std::string font;
    uint32_t emPixels = 0, linePixels = 0, outlinePixels = 0;
    std::string picture; // a path beside the source
    uint32_t cellPixels = 0;
    std::vector<GlyphEntry> glyphs;
};

constexpr float kGlyphLineUnits = 18.0f;
// A symbol's square: the pitch the markup lays symbols on (number boxes, balance beams, symbol rows).
constexpr float kGlyphSymbolUnits = 24.0f;
constexpr const char* kGlyphOutlinePrefix = "Outline_";

// Reads and checks a glyph set source; the picture's path comes back joined to the source's folder.
// False with the first fault ("file:line: reason") in *error.
bool ReadGlyphSource(const std::string& path, const std::string& text, GlyphSource* source,
                     SourceError* error);

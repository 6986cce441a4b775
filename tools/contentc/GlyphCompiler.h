// A glyph set as one package: the characters' atlas and the symbols' sheet (textures "<name>_letters" and
// "<name>_symbols"), the textured x "Colour" shader pair, the characters' material "mat_<name>_letters" and
// the symbols' "mat_divezedavorez", both white, and one actor per glyph and per "Outline_" twin, named by
// them. An actor is a quad on its mesh node "Mesh" in layout units: its advance across (wider where the ink
// needs it), 18 high (a symbol a square of 24), centred on its origin both ways (a glyph's bearing puts its
// origin near the middle of its advance), its material blending; an empty glyph's actor has the node alone.
// A card symbol's actor (and its twin) also holds five empty nodes under "Mesh", the places its symbols
// hang on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GlyphAtlas.h"
#include "GlyphSource.h"
#include "SymbolSheet.h"
#include "WorldCompiler.h"

// A card's symbol places: a die's five spots, a little in front of the card (the camera looks along +z).
// Each node is scaled so that a symbol hung on it at scale 1 (24 units) is a fifth of the card wide or
// less: the five fit on the card without touching.
struct GlyphCardNode
{
    const char* name;
    float position[3]; // layout units from the card's centre
};
constexpr int kGlyphCardNodeCount = 5;
constexpr float kGlyphCardNodeScale = 0.3f;
extern const GlyphCardNode kGlyphCardNodes[kGlyphCardNodeCount];

// The actor of one glyph: its quad's width in units and its texture rectangle as fractions (u0, v0, u1, v1,
// v from the top); an empty glyph when width is 0. A card gets the card nodes.
std::vector<uint8_t> GlyphActorImage(float width, const float uv[4], const std::string& material,
                                     const std::string& texture, bool card = false,
                                     float height = kGlyphLineUnits);
// False with the fault in *error (the atlas or the sheet could not be made).
bool CompileGlyphs(const GlyphSource& source, const std::string& name, CompiledFile* file,
                   SourceError* error);
bool BuildGlyphs(const std::string& source, const std::string& name, const std::string& outFolder,
                 SourceError* error);

// A glyph set as one package: the characters' atlas and the symbols' sheet (textures "<name>_letters" and
// "<name>_symbols"), the textured x "Colour" shader pair, the characters' material "mat_<name>_letters" and
// the symbols' "mat_divezedavorez", both white, and one actor per glyph and per "Outline_" twin, named by
// them. An actor is a quad on its mesh node "Mesh" in layout units: its advance across (wider where the ink
// needs it; a symbol 18), 18 high, centred on its origin both ways (a glyph's bearing puts its origin near
// the middle of its advance), its material blending; an empty glyph's actor has the node alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GlyphAtlas.h"
#include "GlyphSource.h"
#include "SymbolSheet.h"
#include "WorldCompiler.h"

// The actor of one glyph: its quad's width in units and its texture rectangle as fractions (u0, v0, u1, v1,
// v from the top); an empty glyph when width is 0.
std::vector<uint8_t> GlyphActorImage(float width, const float uv[4], const std::string& material,
                                     const std::string& texture);
// False with the fault in *error (the atlas or the sheet could not be made).
bool CompileGlyphs(const GlyphSource& source, const std::string& name, CompiledFile* file,
                   SourceError* error);
bool BuildGlyphs(const std::string& source, const std::string& name, const std::string& outFolder,
                 SourceError* error);

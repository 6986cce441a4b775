// The prop of one glyph of the 3D text: its mesh name and the container prop made of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class PropContainer;
class ScreenViewInterface;

// Variant 2 takes the outlined meshes ("Outline_" + name).
constexpr int32_t kGlyphVariantOutline = 2;

// The mesh name of a character; an unnamed one is "QuestionMark".
std::string GlyphMeshName(char16_t code);
// A prop of the glyph's mesh in the scene (owner -1); a symbol whose parameter is not 0 gets the symbol
// colour of that parameter on its material. A missing mesh node gives a prop without a node and a log line
// naming it. The caller owns the prop.
std::unique_ptr<PropContainer> CreateGlyphProp(char16_t code, ScreenViewInterface* scene, int32_t parameter,
                                               int32_t variant);

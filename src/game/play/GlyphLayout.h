// The layout of a marked-up wide text into glyph records: where each printed glyph goes, at what scale,
// with which parameter and draw order. At most 200 glyphs per text; further ones are dropped.
#pragma once

#include <cstdint>
#include <string>

#include "game/play/PropInterface.h"

// Horizontal alignment of the lines; the second value is kept with it and not used by the layout.
struct TextAlignment
{
    int32_t horizontal = 0; // 0 left, 1 right, 2 centred
    int32_t second = 0;
};

constexpr int32_t kTextAlignLeft = 0;
constexpr int32_t kTextAlignRight = 1;
constexpr int32_t kTextAlignCentre = 2;

struct GlyphRecord
{
    char16_t code = 0;
    float x = kPropUnset, y = kPropUnset, z = kPropUnset;
    float scale = kPropUnset;
    int32_t parameter = 9;
    uint8_t drawOrder = 0;
};

struct GlyphLayout
{
    static constexpr int32_t kMaxGlyphs = 200;
    GlyphRecord records[kMaxGlyphs];
    int32_t count = 0;
};

// Lays the text out from (startX, startY) with u the world length of a layout unit; lines run downwards
// 18 units apart, each aligned on startX by its own width.
void LayoutGlyphs(GlyphLayout* out, const std::u16string& text, float startX, float startY, float u,
                  const TextAlignment& alignment);

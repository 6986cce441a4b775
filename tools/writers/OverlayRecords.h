// The world-file records of the overlay behaviours (and the menu classes built on them): an overlay set's
// box, an overlay's layer, box and space, and what a texture or a string overlay adds. Header-only.
#pragma once

#include <cstdint>
#include <string>

#include "writers/TokenWriter.h"

enum class OverlayRecordKind
{
    None,
    Set,     // overlay sets and menu pages
    Overlay, // plain overlays, menu items and components
    Texture, // texture overlays and the menu highlight
    String,  // string overlays
};

struct OverlayRecordDesc
{
    float width = 0.0f, height = 0.0f, pivotX = 0.5f, pivotY = 0.5f;
    int32_t layer = -1;                       // -1: the default layer
    uint8_t colour[4] = {128, 128, 128, 128}; // red, green, blue, alpha; 128 is full for strings
    std::string texture;                      // texture overlays
    std::string font, table, textId;          // string overlays: names, or "" for none
    int32_t hAlign = 1, vAlign = 1;
    bool wrap = false;                      // string overlays: lines broken to the box's width
    float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f}; // texture overlays: left, top, right, bottom
    // Colour, time, visibility, speed, placement and clip follow the parent overlay: a page fades and moves
    // with everything on it.
    uint32_t inherit = 0x7FF;
};

inline void WriteOverlayBox(TokenWriter& w, const OverlayRecordDesc& d)
{
    // Box, pivot, no clipping, not anchored, screen space.
    w.Float(d.width).Float(d.height).Float(d.pivotX).Float(d.pivotY).Int(0).Int(0).Int(0);
}

inline void WriteOverlayRecord(TokenWriter& w, OverlayRecordKind kind, const OverlayRecordDesc& d)
{
    if (kind == OverlayRecordKind::None)
        return;
    if (kind == OverlayRecordKind::Set)
        return WriteOverlayBox(w, d);
    // The overlay itself: layer, inherit bits, speed, no render states, then its box.
    w.Int(d.layer >= 0).Int(d.layer >= 0 ? d.layer : 0).Hex(d.inherit).Float(1.0f).String("<noentclass>");
    WriteOverlayBox(w, d);
    if (kind == OverlayRecordKind::Texture)
    {
        w.String(d.texture.c_str()).Int(0);
        if (!d.texture.empty())
            w.Hex(0).Int(0); // no material
        // Colour (127 full), blend mode, texture rectangle left, right, top, bottom.
        for (uint8_t c : d.colour)
            w.Int(c > 127 ? 127 : c);
        w.Int(0).Float(d.uv[0]).Float(d.uv[2]).Float(d.uv[1]).Float(d.uv[3]);
    }
    if (kind == OverlayRecordKind::String)
    {
        for (uint8_t c : d.colour)
            w.Int(c);
        w.Int(0).Int(d.hAlign).Int(d.vAlign);
        w.Int(d.wrap).Int(0).Int(0); // wrap as asked, no fixed buffer, no shadow
        w.Float(1.0f).Int(0).Float(0.0f).Float(1.0f).Float(1.0f).Float(0.0f);
        w.String(d.font.c_str()).Int(0).String(d.table.c_str()).Int(0).String(d.textId.c_str());
        w.Int(0).Int(0).Int(0).Int(0);               // shadow colour
        w.Int(0).Int(0).Int(0);                      // shadow alpha, layout every frame, free on leave
        w.Int(0).Int(0).Int(0).Int(0).Int(0).Int(0); // no outline, its colour, outline alpha
        w.Hex(0xFFFFFFFFu);                          // every pass
        if (!d.font.empty())
            w.Hex(0).Int(0); // no material
    }
}

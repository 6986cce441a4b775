// Fonts and text: font resources (type 3), layout of UTF-16 strings into lines and textured quads, drawing,
// measuring and immediate text. Main thread only.
#pragma once

#include "kernel/services/qkResourceTable.h"

#include <cstdint>
#include <vector>

struct TextureHandle;

constexpr int QD_RES_FONT = 3;
constexpr uint32_t QD_TEXT_MAX_CHARS = 4096;
constexpr uint32_t QD_TEXT_MAX_LINES = 64;

struct FontGlyph // glyph-list entry
{
    uint16_t code, x, y;
    uint8_t advance, height;
};

struct Font : QkResourceRecord
{
    uint32_t fontType = 0; // 0 table, 1 and 2 glyph list
    float height = 0.0f;
    TextureHandle* texture = nullptr;
    std::vector<uint8_t> table;    // type 0: {x, y, width, height} per code from 27
    std::vector<FontGlyph> glyphs; // types 1, 2: sorted by code
};

struct qdTextBox
{
    float x, y, width, height;
    uint32_t hAlign; // 0 left, 2 centred, 3 right, 5 justified
    uint32_t vAlign; // 1 top, 2 centred, 4 bottom
    uint32_t wrap;
    float lineSpacing;
};

struct qdTextVertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};

struct qdGlyphRecord
{
    TextureHandle* texture;
    float advance, height;
    float uL, uL2, uR, uR2, vT, vB, vB2, vT2;
    uint16_t code;
};

struct qdTextLine
{
    qdGlyphRecord* first;
    uint32_t count;
    float width, height;
};

struct qdTextCallbackContext
{
    qdTextVertex* start;
    qdTextVertex* vertices;
    qdGlyphRecord* glyphs;
    qdGlyphRecord* glyph;
    uint32_t line, indexInLine, calls;
    void* user;
};
// Events: 0 after a glyph's vertices, 3 for a placeholder glyph, 4 at the end.
using qdTextCallback = void (*)(uint32_t event, qdTextCallbackContext* context);

void qdInitFontBuffers();
void qdReleaseFontBuffers();
// The most characters one layout takes ("fontbuffersize", QD_TEXT_MAX_CHARS by default); buffers already
// made are made again at the new size. 0 or less: no buffers, and text lays out nothing.
void qdSetFontBufferSize(int32_t characters);
uint32_t qdGetFontBufferSize();

const FontGlyph* qdFindGlyph(const Font* font, uint32_t code);
// Lays a string out; vertices (six per glyph) and lines go to the outputs. Answers the number of lines.
uint32_t qPrintFontVerts(qdTextVertex* vertices, qdTextLine* lines, uint32_t maxLines, const Font* font,
                         const char16_t* text, uint32_t length, const qdTextBox& box, int32_t red,
                         int32_t green, int32_t blue, int32_t alpha, qdTextCallback callback, void* user);
void qdPrintText(const qdTextBox& box, uint32_t length, const Font* font, const char16_t* text, int32_t red,
                 int32_t green, int32_t blue, int32_t alpha, qdTextCallback callback, void* user);
void qdPrintFontText(const Font* font, const char16_t* text, uint32_t length, const qdTextBox& box,
                     int32_t red, int32_t green, int32_t blue, int32_t alpha, qdTextCallback callback,
                     void* user);
// The bounding box {min x, min y, max x, max y} of the vertices; false when there were none.
bool qdMeasureText(float out[4], const Font* font, const char16_t* text, uint32_t length,
                   const qdTextBox& box, qdTextCallback callback, void* user);
void qdGetStringSize(const Font* font, const char16_t* text, uint32_t length, float* width, float* height,
                     qdTextCallback callback, void* user);
// One string straight into the vertex ring, drawn as one triangle list; answers y less the lines' height.
float qdDrawTextLine(const Font* font, float x, float y, const char16_t* text, uint32_t length, int32_t red,
                     int32_t green, int32_t blue, int32_t alpha);

// A font from its package image; null, with a log line, when refused.
Font* qdFixupFont(const uint8_t* image, uint32_t size, uint32_t nameHash = 0);
int qdReleaseFont(Font* font);
void qdRegisterFontHandlers();
void qdUnregisterFontHandlers();

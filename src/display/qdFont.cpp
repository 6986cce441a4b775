// Fonts and text: font images, the glyph and vertex buffers, layout, drawing and measuring.
#include "display/qdFont.h"

#include "display/qdBuffers.h"
#include "display/qdDisplayState.h"
#include "display/qdShader.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkByteOrder.h"
#include "kernel/services/qkLog.h"
#include "platform/gfx/plGfxDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
constexpr uint32_t kTextFormat = 1; // position, colour, one coordinate set: 24 bytes
// A channel mask of all bits, passed to qkLogPrint.
constexpr uint32_t kAllChannels = 0xFFFFFFFFu;

// The vertex ring, g_maxChars × 6 vertices, shared by drawing and measuring.
qdTextVertex* g_vertices = nullptr;
// Glyph records for one string, up to g_maxChars of them. Each layout call overwrites them.
qdGlyphRecord* g_glyphs = nullptr;
uint32_t g_ringOffset = 0; // in vertices
// Resized only through qdSetFontBufferSize. A size of 0 leaves the buffers unallocated, so text
// calls then do nothing.
uint32_t g_maxChars = QD_TEXT_MAX_CHARS; // characters the buffers hold

// Code 0x200B and the range 0xE000..0xE100 produce no glyph record at all.
bool Invisible(char16_t c)
{
    return c == 0x200B || (c >= 0xE000 && c <= 0xE100);
}

// Takes 6n vertices from the ring, from its start when they do not fit behind the offset.
qdTextVertex* TakeVertices(uint32_t characters)
{
    // Callers clamp characters to g_maxChars, so a single request always fits the ring. For
    // example, with 256 characters the ring holds 1536 vertices: at offset 1500, a 10-character
    // request for 60 vertices restarts at 0.
    uint32_t need = characters * 6;
    if (g_ringOffset + need > g_maxChars * 6)
        g_ringOffset = 0;
    qdTextVertex* v = g_vertices + g_ringOffset;
    g_ringOffset += need;
    return v;
}

uint32_t FontColour(int32_t r, int32_t g, int32_t b, int32_t a)
{
    // Until the colour tables are filled, text is drawn opaque white whatever colour was asked
    // for.
    if (!qdDisplay.colourTablesFilled)
        return 0xFFFFFFFF;
    return qdEngineColour(static_cast<uint32_t>(r), static_cast<uint32_t>(g), static_cast<uint32_t>(b),
                          static_cast<uint32_t>(a));
}

// Coordinates are in texture pixels. A missing texture, or one with a zero size, divides by 1
// instead.
void FillUv(qdGlyphRecord& g, const Font* font, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    float W = font->texture && font->texture->width ? font->texture->width : 1.0f;
    float H = font->texture && font->texture->height ? font->texture->height : 1.0f;
    // Half a texel is added to sample texel centres. For example, a 256-wide texture with x = 32
    // and w = 8 gives uL ≈ 0.1270 and uR ≈ 0.1582.
    g.uL = g.uL2 = x / W + 0.5f / W;
    g.uR = g.uR2 = g.uL + w / W;
    g.vT = g.vT2 = y / H + 0.5f / H;
    g.vB = g.vB2 = g.vT + h / H;
}

// One record per character (none for the invisible ones); answers the count.
uint32_t MakeGlyphs(const Font* font, const char16_t* text, uint32_t length)
{
    uint32_t n = 0;
    // A newline is stored as this marker code, 10 for type 0 and 30 for the other types; MakeLines
    // and qdDrawTextLine split lines at it.
    const uint16_t marker = font->fontType == 0 ? 10 : 30;
    for (uint32_t i = 0; i < length; ++i)
    {
        char16_t c = text[i];
        if (Invisible(c))
            continue;
        qdGlyphRecord& g = g_glyphs[n++];
        g = qdGlyphRecord{};
        g.texture = font->texture;
        g.height = font->height;
        // Every glyph takes the font's height, not its own; only the texture coordinates come from
        // the table entry.
        if (c == 10)
        {
            g.code = marker;
            continue;
        }
        if (font->fontType == 0)
        {
            // A type 0 table holds 4-byte entries (x, y, width, height), indexed by character code
            // minus 27.
            uint32_t entries = static_cast<uint32_t>(font->table.size() / 4);
            uint32_t index = c >= 27 ? c - 27u : entries;
            // Codes below 27, codes past the table and entries of zero width all fall back to
            // entry 0. An empty table leaves the glyph with no advance and no texture coordinates.
            if (index >= entries || font->table[index * 4 + 2] == 0)
                index = 0;
            const uint8_t* e = entries ? &font->table[index * 4] : nullptr;
            // The stored code is the character minus 27, so IsSpace compares against 0x20 − 27 for
            // this type.
            g.code = static_cast<uint16_t>(c - 27);
            g.advance = e ? e[2] : 0.0f;
            if (e)
                FillUv(g, font, e[0], e[1], e[2], e[3]);
        }
        else
        {
            // A lookup in the sorted glyph list; a missing character falls back to the glyph for
            // code 27.
            const FontGlyph* e = qdFindGlyph(font, c);
            if (!e)
                e = qdFindGlyph(font, 27);
            g.code = c;
            g.advance = e ? e->advance : 0.0f;
            if (e)
                FillUv(g, font, e->x, e->y, e->advance, e->height);
        }
    }
    return n;
}

// Answers whether a stored glyph code is a space for this font type; layout uses it to choose line
// breaks and justification.
bool IsSpace(const qdGlyphRecord& g, const Font* font)
{
    // Spaces and zero-width spaces by their stored code.
    uint16_t space = font->fontType == 0 ? static_cast<uint16_t>(0x20 - 27) : 0x20;
    return g.code == space || (font->fontType != 0 && g.code == 0x200B);
}

// Splits the glyphs into at most maxLines lines, each a span of the glyph array with its width and
// height. Glyphs left over after maxLines are not laid out.
uint32_t MakeLines(const Font* font, qdGlyphRecord* glyphs, uint32_t count, qdTextLine* lines,
                   uint32_t maxLines, const qdTextBox& box)
{
    const uint16_t marker = font->fontType == 0 ? 10 : 30;
    uint32_t n = 0, i = 0;
    while (i < count && n < maxLines)
    {
        qdTextLine& line = lines[n];
        line.first = &glyphs[i];
        line.count = 0;
        line.width = 0.0f;
        uint32_t next = i;
        while (next < count && glyphs[next].code != marker)
        {
            // The width is tested before a glyph is added, so the glyph that crosses the box edge
            // is still taken. That overflow is what triggers the cut below.
            if (box.wrap && line.width > box.width)
                break;
            line.width += glyphs[next].advance;
            ++line.count;
            ++next;
        }
        if (box.wrap && line.width > box.width && line.count > 0)
        {
            // Cut at the last space, searching back from the line's last glyph.
            uint32_t cut = line.count;
            // Example: box width 50, 10-unit glyphs "ab cde". The line takes all 6 glyphs (width
            // 60), the space is found at index 2, and the line keeps "ab" while the next one
            // starts at "c". When no space is found, cut wraps around past zero and fails the test
            // below.
            while (cut-- > 0)
                if (IsSpace(line.first[cut], font))
                    break;
            if (cut < line.count)
            {
                line.count = cut;
                // The space at the cut belongs to no line.
                next = i + cut + 1;
            }
            else
            {
                // No space to cut at: the word runs on past the box rather than breaking inside it.
                while (next < count && glyphs[next].code != marker && !IsSpace(glyphs[next], font))
                    ++line.count, ++next;
                // A space that ends an unbreakable word is skipped, so the next line does not
                // start with it.
                if (next < count && IsSpace(glyphs[next], font))
                    ++next;
            }
            line.width = 0.0f;
            for (uint32_t k = 0; k < line.count; ++k)
                line.width += line.first[k].advance;
        }
        // The marker is consumed only when the line ended on it. A line cut at a space leaves a
        // later marker to end the following line.
        if (next == i + line.count && next < count && glyphs[next].code == marker)
            ++next; // the marker ends the line and belongs to none
        // A line is at least the font's height and grows to its tallest glyph.
        line.height = font->height;
        for (uint32_t k = 0; k < line.count; ++k)
            line.height = std::max(line.height, line.first[k].height);
        ++n;
        i = next;
    }
    return n;
}

// The text shader pair for one draw. Under an outer override (a shadow or video pass) the pair is only
// counted, not taken; either way the hold is given back when the draw ends.
struct FontShaderHold
{
    // Overrides the vertex and pixel shaders with built-in pair 9, for each one that exists.
    FontShaderHold()
    {
        ShaderRecord* v = qdGetBuiltinVertexShader(9);
        ShaderRecord* p = qdGetBuiltinPixelShader(9);
        vs = v != nullptr, ps = p != nullptr;
        if (vs)
            qdOverrideVertexShader(v, 0, 1);
        if (ps)
            qdOverridePixelShader(p, 0, 1);
    }
    // Removes only the overrides that the constructor set.
    ~FontShaderHold()
    {
        if (vs)
            qdOverrideVertexShader(nullptr, 0, 0);
        if (ps)
            qdOverridePixelShader(nullptr, 0, 0);
    }
    FontShaderHold(const FontShaderHold&) = delete;
    FontShaderHold& operator=(const FontShaderHold&) = delete;
    bool vs, ps;
};
} // namespace

// An allocation that fails leaves its pointer null, and every text call then returns at once. The
// ring restarts at its beginning.
void qdInitFontBuffers()
{
    // 144 bytes of vertices per character: a size past 32 bits is refused like a failed allocation.
    if (uint64_t(g_maxChars) * 6u * sizeof(qdTextVertex) > UINT32_MAX)
    {
        qkLog("qdInitFontBuffers: buffer size %u too large\n", g_maxChars);
        return;
    }
    // Buffers that already exist are kept.
    if (!g_vertices && g_maxChars)
        g_vertices = new (std::nothrow) qdTextVertex[g_maxChars * 6];
    if (!g_glyphs && g_maxChars)
        g_glyphs = new (std::nothrow) qdGlyphRecord[g_maxChars];
    g_ringOffset = 0;
}

void qdSetFontBufferSize(int32_t characters)
{
    // Zero and negative sizes become 0, which leaves the text buffers unallocated.
    uint32_t size = characters > 0 ? uint32_t(characters) : 0u;
    if (size == g_maxChars)
        return;
    // Buffers made for the old size are made again for the new one.
    bool made = g_vertices || g_glyphs;
    qdReleaseFontBuffers();
    g_maxChars = size;
    // Buffers are made again at the new size only if some existed before; otherwise they wait for
    // qdInitFontBuffers.
    if (made)
        qdInitFontBuffers();
}

uint32_t qdGetFontBufferSize()
{
    return g_maxChars;
}

// Frees both buffers. The ring offset is left as it is; qdInitFontBuffers resets it.
void qdReleaseFontBuffers()
{
    delete[] g_vertices;
    delete[] g_glyphs;
    g_vertices = nullptr;
    g_glyphs = nullptr;
}

// Needs glyphs sorted by code, as qdFixupFont leaves them. With duplicates, lower_bound finds the
// first of them.
const FontGlyph* qdFindGlyph(const Font* font, uint32_t code)
{
    if (!font)
        return nullptr;
    auto it = std::lower_bound(font->glyphs.begin(), font->glyphs.end(), code,
                               [](const FontGlyph& g, uint32_t c) { return g.code < c; });
    return it != font->glyphs.end() && it->code == code ? &*it : nullptr;
}

// Lays out and writes 6 vertices per visible glyph into vertices, which must have room for them,
// and answers the number of lines. The callback sees each glyph as it is written and then the end.
uint32_t qPrintFontVerts(qdTextVertex* vertices, qdTextLine* lines, uint32_t maxLines, const Font* font,
                         const char16_t* text, uint32_t length, const qdTextBox& box, int32_t red,
                         int32_t green, int32_t blue, int32_t alpha, qdTextCallback callback, void* user)
{
    // Missing buffers, a missing output array or zero maxLines answer 0 without logging anything.
    if (!g_vertices || !g_glyphs || !vertices || !lines || maxLines == 0)
        return 0;
    if (!font)
    {
        qkLogPrint(QK_LOG_PLAIN, 0, kAllChannels, "qPrintFontVerts: *** ERROR : Invalid font pointer ***\n");
        return 0;
    }
    // Longer strings are cut to the glyph buffer's size, with a warning.
    if (length > g_maxChars)
    {
        qkLogPrint(QK_LOG_PLAIN, 0, kAllChannels,
                   "qPrintFontVerts: *** WARNING : String length truncated to %d chars ***\n",
                   static_cast<int>(g_maxChars));
        length = g_maxChars;
    }
    if (font->fontType > 2)
    {
        qkLogPrint(QK_LOG_PLAIN, 0, kAllChannels, "qPrintFontVerts: *** ERROR : Unknown font type ***\n");
        return 0;
    }
    // A null text is laid out as empty and answers 0 lines.
    if (!text)
        length = 0;
    const uint32_t count = MakeGlyphs(font, text, length);
    const uint32_t n = MakeLines(font, g_glyphs, count, lines, maxLines, box);
    // The block height is the sum of the line heights plus lineSpacing between lines.
    float total = 0.0f;
    for (uint32_t l = 0; l < n; ++l)
        total += lines[l].height;
    if (n > 1)
        total += (n - 1) * box.lineSpacing;
    float y = box.y;
    // Y runs downward by subtraction. vAlign 2 centres the block and 4 puts it at the bottom. For
    // example, box height 100 and block height 40 with vAlign 2 start 30 units below box.y.
    if (box.vAlign == 2)
        y -= (box.height - total) / 2.0f;
    else if (box.vAlign == 4)
        y -= box.height - total;
    const uint32_t colour = FontColour(red, green, blue, alpha);
    qdTextCallbackContext ctx = {vertices, vertices, g_glyphs, nullptr, 0, 0, 0, user};
    qdTextVertex* v = vertices;
    for (uint32_t l = 0; l < n; ++l)
    {
        const qdTextLine& line = lines[l];
        float x = box.x;
        float extra = 0.0f;
        // hAlign 2 centres, 3 aligns right, and 5 justifies by spreading the spare width over the
        // spaces. For example, width 100, a line of 80 and 4 spaces give 5 extra units per space;
        // a line with fewer than two spaces is not stretched.
        if (box.hAlign == 2)
            x += (box.width - line.width) / 2.0f;
        else if (box.hAlign == 3)
            x += box.width - line.width;
        else if (box.hAlign == 5)
        {
            uint32_t spaces = 0;
            for (uint32_t k = 0; k < line.count; ++k)
                spaces += IsSpace(line.first[k], font);
            if (spaces > 1)
                extra = (box.width - line.width) / static_cast<float>(spaces);
        }
        for (uint32_t k = 0; k < line.count; ++k)
        {
            qdGlyphRecord& g = line.first[k];
            ctx.glyph = &g;
            ctx.line = l;
            ctx.indexInLine = k;
            // A glyph whose advance and height are both −1 writes a single vertex at the pen and
            // does not move the pen; the callback gets kind 3 for it. qdPrintText and
            // qdMeasureText skip exactly one vertex for such a glyph.
            if (g.advance == -1.0f && g.height == -1.0f)
            {
                *v = {x, y, 0.0f, colour, 0.0f, 0.0f};
                ctx.vertices = v++;
                if (callback)
                {
                    ++ctx.calls;
                    callback(3, &ctx);
                }
                continue;
            }
            float advance = g.advance + (extra != 0.0f && IsSpace(g, font) ? extra : 0.0f);
            // The glyph is centred vertically within its line.
            float t = y - (line.height - g.height) / 2.0f, b = t - g.height;
            // Two triangles per glyph, (bottom-left, top-left, top-right) and (bottom-left,
            // top-right, bottom-right), both drawn as a triangle list.
            v[0] = {x, b, 0.0f, colour, g.uL, g.vB};
            v[1] = {x, t, 0.0f, colour, g.uL, g.vT};
            v[2] = {x + advance, t, 0.0f, colour, g.uR, g.vT};
            v[3] = {x, b, 0.0f, colour, g.uL, g.vB};
            v[4] = {x + advance, t, 0.0f, colour, g.uR, g.vT};
            v[5] = {x + advance, b, 0.0f, colour, g.uR, g.vB};
            ctx.vertices = v;
            v += 6;
            if (callback)
            {
                ++ctx.calls;
                callback(0, &ctx);
            }
            x += advance;
        }
        // The next line starts below this one by its height plus the spacing.
        y -= line.height + box.lineSpacing;
    }
    // A final callback of kind 4 with no glyph marks the end of the layout.
    if (callback)
    {
        ctx.glyph = nullptr;
        ++ctx.calls;
        callback(4, &ctx);
    }
    return n;
}

// Lays out into the ring, then draws the glyphs in batches that share a texture.
void qdPrintText(const qdTextBox& box, uint32_t length, const Font* font, const char16_t* text, int32_t red,
                 int32_t green, int32_t blue, int32_t alpha, qdTextCallback callback, void* user)
{
    // Passing null lines with zero maxLines makes qPrintFontVerts answer 0 at once, so nothing is
    // laid out or drawn.
    if (!g_vertices || !font)
    {
        qPrintFontVerts(g_vertices, nullptr, 0, font, text, length, box, red, green, blue, alpha, callback,
                        user);
        return;
    }
    qdTextLine lines[QD_TEXT_MAX_LINES];
    // Only the ring space is clamped; qPrintFontVerts truncates the text itself.
    const uint32_t chars = std::min(length, g_maxChars);
    qdTextVertex* v = TakeVertices(chars);
    const uint32_t n = qPrintFontVerts(v, lines, QD_TEXT_MAX_LINES, font, text, length, box, red, green, blue,
                                       alpha, callback, user);
    // Layout and callbacks happen even without a device; only the draw needs one.
    plGfxDevice* d = qdDisplay.device && qdDisplay.deviceCreated ? qdDisplay.device : nullptr;
    if (!n || !d)
        return;
    // The hold keeps the text shaders for the rest of the function and gives them back on return.
    const FontShaderHold hold;
    qdSelectShadersForFormat(kTextFormat, false);
    qdSetVertexFormat(qdGetStockVertexFormat(kTextFormat, 0), 0);
    if (qdDisplay.streamBuffer)
        qdSetVertexBuffer(nullptr);
    // Glyphs of one texture go in one draw: the same state draws the same pixels.
    const qdTextVertex* run = v;
    uint32_t runGlyphs = 0;
    const TextureHandle* bound = nullptr;
    // Draws the current run as two triangles per glyph, starting at run.
    auto flush = [&]()
    {
        if (runGlyphs)
        {
            qdApplyCurrentShaders();
            d->DrawPrimitiveUP(plGfxPrimitive::TriangleList, 2 * runGlyphs, run, sizeof(qdTextVertex));
        }
    };
    const qdTextVertex* at = v;
    for (uint32_t l = 0; l < n; ++l)
        for (uint32_t k = 0; k < lines[l].count; ++k)
        {
            const qdGlyphRecord& g = lines[l].first[k];
            // A single-vertex glyph ends the run, and the next run starts after its one vertex.
            if (g.advance == -1.0f && g.height == -1.0f)
            {
                flush();
                ++at;
                run = at, runGlyphs = 0;
                continue;
            }
            // A texture change closes the run and binds the new texture. For example, glyphs on
            // textures T1, T1, T2 draw 4 triangles from v, then 2 triangles from v + 12.
            if (g.texture != bound || runGlyphs == 0)
            {
                if (g.texture != bound)
                {
                    flush();
                    run = at, runGlyphs = 0;
                    qdSetTexture(0, g.texture);
                    bound = g.texture;
                }
            }
            ++runGlyphs;
            at += 6;
        }
    // Draws the last run.
    flush();
}

void qdPrintFontText(const Font* font, const char16_t* text, uint32_t length, const qdTextBox& box,
                     int32_t red, int32_t green, int32_t blue, int32_t alpha, qdTextCallback callback,
                     void* user)
{
    qdPrintText(box, length, font, text, red, green, blue, alpha, callback, user);
}

// Answers in out the bounds of every vertex written, as min x, min y, max x, max y, and whether
// any vertex was written. It uses ring space like drawing does.
bool qdMeasureText(float out[4], const Font* font, const char16_t* text, uint32_t length,
                   const qdTextBox& box, qdTextCallback callback, void* user)
{
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    // Without a ring the bounds stay zero and the answer is false.
    if (!g_vertices)
        return false;
    qdTextLine lines[QD_TEXT_MAX_LINES];
    // The colour is 0 because measuring only needs the positions.
    qdTextVertex* v = TakeVertices(std::min(length, g_maxChars));
    uint32_t n =
        qPrintFontVerts(v, lines, QD_TEXT_MAX_LINES, font, text, length, box, 0, 0, 0, 0, callback, user);
    bool any = false;
    const qdTextVertex* at = v;
    for (uint32_t l = 0; l < n; ++l)
        for (uint32_t k = 0; k < lines[l].count; ++k)
        {
            const qdGlyphRecord& g = lines[l].first[k];
            // A single-vertex glyph moves past its one vertex without adding it to the bounds.
            uint32_t count = g.advance == -1.0f && g.height == -1.0f ? 0 : 6;
            at += count ? 0 : 1;
            for (uint32_t i = 0; i < count; ++i, ++at)
            {
                if (!any)
                    out[0] = out[2] = at->x, out[1] = out[3] = at->y, any = true;
                out[0] = std::min(out[0], at->x), out[1] = std::min(out[1], at->y);
                out[2] = std::max(out[2], at->x), out[3] = std::max(out[3], at->y);
            }
        }
    return any;
}

// The size of the text's bounds. With no vertices both answers are 0.
void qdGetStringSize(const Font* font, const char16_t* text, uint32_t length, float* width, float* height,
                     qdTextCallback callback, void* user)
{
    // A zeroed box does not wrap and does not align, so the text lays out from 0, 0. vAlign 1 is
    // neither 2 nor 4, so no vertical shift is applied.
    qdTextBox box = {};
    box.vAlign = 1;
    float r[4];
    bool any = qdMeasureText(r, font, text, length, box, callback, user);
    if (width)
        *width = any ? r[2] - r[0] : 0.0f;
    if (height)
        *height = any ? r[3] - r[1] : 0.0f;
}

// Draws text at x, y with no wrapping or alignment; every glyph is the font's height.
float qdDrawTextLine(const Font* font, float x, float y, const char16_t* text, uint32_t length, int32_t red,
                     int32_t green, int32_t blue, int32_t alpha)
{
    if (!g_vertices || !g_glyphs || !font || !text || font->fontType > 2)
        return y;
    // Both the ring request and the glyph records stay within g_maxChars.
    length = std::min(length, g_maxChars);
    qdTextVertex* v = TakeVertices(length);
    const uint32_t colour = FontColour(red, green, blue, alpha);
    const uint32_t count = MakeGlyphs(font, text, length);
    const uint16_t marker = font->fontType == 0 ? 10 : 30;
    const float left = x, startY = y;
    uint32_t lines = 1, used = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const qdGlyphRecord& g = g_glyphs[i];
        // A newline returns the pen to the left edge, one font height down.
        if (g.code == marker)
        {
            x = left;
            y -= font->height;
            ++lines;
            continue;
        }
        // The glyph's top is at the pen's y and its bottom one font height below it.
        const float t = y, b = y - font->height;
        qdTextVertex* q = v + used;
        q[0] = {x, b, 0.0f, colour, g.uL, g.vB};
        q[1] = {x, t, 0.0f, colour, g.uL, g.vT};
        q[2] = {x + g.advance, t, 0.0f, colour, g.uR, g.vT};
        q[3] = {x, b, 0.0f, colour, g.uL, g.vB};
        q[4] = {x + g.advance, t, 0.0f, colour, g.uR, g.vT};
        q[5] = {x + g.advance, b, 0.0f, colour, g.uR, g.vB};
        used += 6;
        x += g.advance;
    }
    // The vertices are written even without a device, but only drawn with one.
    plGfxDevice* d = qdDisplay.device && qdDisplay.deviceCreated ? qdDisplay.device : nullptr;
    if (d && used)
    {
        // The font has a single texture, so the whole string is one draw of used / 3 triangles.
        qdSetTexture(0, font->texture);
        const FontShaderHold hold;
        qdSetVertexFormat(qdGetStockVertexFormat(kTextFormat, 0), 0);
        if (qdDisplay.streamBuffer)
            qdSetVertexBuffer(nullptr);
        qdApplyCurrentShaders();
        d->DrawPrimitiveUP(plGfxPrimitive::TriangleList, used / 3, v, sizeof(qdTextVertex));
    }
    // Answers the y just below the last line. For example, y = 100, height 16 and one newline give
    // 100 − 32 = 68.
    return startY - font->height * static_cast<float>(lines);
}

// ---- resources ----

Font* qdFixupFont(const uint8_t* image, uint32_t size, uint32_t nameHash)
{
    // The image header holds a 32-bit type at byte 48, a float height at 52 and a texture offset
    // at 56.
    const char* fault = nullptr;
    uint32_t type = 0, textureAt = 0;
    float height = 0.0f;
    // Every check must pass before anything is allocated; a refused image answers null and logs
    // the reason.
    if (!image || size < 60)
        fault = "header";
    else
    {
        type = qkLoadU32(image + 48);
        std::memcpy(&height, image + 52, 4);
        // For types 1 and 2, a glyph count at 60 and 8-byte entries from 64 must fit below the
        // texture offset. The count is widened to 64 bits so the product cannot overflow. For
        // example, textureAt 100 allows at most 4 glyphs.
        textureAt = qkLoadU32(image + 56);
        if (type > 2)
            fault = "font type";
        else if (!std::isfinite(height) || height < 0.0f || height > 4096.0f)
            fault = "height";
        else if (textureAt < 60 || textureAt >= size)
            fault = "texture offset";
        else if (type != 0 && (textureAt < 64 || 8ull * qkLoadU32(image + 60) > textureAt - 64))
            fault = "glyph list";
    }
    if (fault)
    {
        qkLog("qdFixupFont: font image refused (%s)\n", fault);
        return nullptr;
    }
    auto* f = new (std::nothrow) Font();
    if (!f)
        return nullptr;
    f->fontType = type;
    f->height = height;
    // A type 0 table keeps whole 4-byte entries only. For example, textureAt 70 keeps 8 bytes,
    // which is 2 entries.
    if (type == 0)
        f->table.assign(image + 60, image + 60 + ((textureAt - 60) / 4) * 4);
    else
    {
        uint32_t count = qkLoadU32(image + 60);
        f->glyphs.resize(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint8_t* e = image + 64 + 8 * i;
            // Each entry is three 16-bit values and two bytes, taken in the order of FontGlyph's
            // members.
            f->glyphs[i] = {qkLoadU16(e), qkLoadU16(e + 2), qkLoadU16(e + 4), e[6], e[7]};
        }
        // A stable sort keeps duplicate codes in file order, so qdFindGlyph returns the first of
        // them.
        std::stable_sort(f->glyphs.begin(), f->glyphs.end(),
                         [](const FontGlyph& a, const FontGlyph& b) { return a.code < b.code; });
    }
    // A texture that cannot be made leaves the font without one, as its fix-up does.
    f->texture = qdFixupFontTexture(image, size, nameHash);
    return f;
}

// Releases the texture, then the font. It answers 1 in every case, including a null font.
int qdReleaseFont(Font* font)
{
    if (!font)
        return 1;
    if (font->texture)
        qdReleaseFontTexture(font->texture);
    delete font;
    return 1;
}

namespace
{
// Load handler for QD_RES_FONT: builds a Font from the entry's bytes and hands it back as the
// resource record. A refusal answers null.
QkResourceRecord* LoadFont(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data)
{
    uint32_t size = qkResourceEntrySize(package, data);
    Font* f = qdFixupFont(static_cast<const uint8_t*>(data), size, nameHash);
    if (!f)
    {
        qkLog("qdFixupFont: font 0x%08X refused\n", nameHash);
        return nullptr;
    }
    // keep is set to 0 when it is given.
    if (keep)
        *keep = 0;
    return f;
}

// Release handler: frees the font and its texture.
int ReleaseFontEntry(QkResourceRecord* record)
{
    return qdReleaseFont(static_cast<Font*>(record));
}
} // namespace

// Both handlers must be registered before font entries load.
void qdRegisterFontHandlers()
{
    qkSetResourceLoadHandler(QD_RES_FONT, LoadFont);
    qkSetResourceReleaseHandler(QD_RES_FONT, ReleaseFontEntry);
}

// Only the load handler is cleared; the release handler stays, so fonts already loaded can still
// be released.
void qdUnregisterFontHandlers()
{
    qkSetResourceLoadHandler(QD_RES_FONT, nullptr);
}

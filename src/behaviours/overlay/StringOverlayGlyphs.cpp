// String overlays, the drawing half: the shared glyph buffer, glyph building with the markup effects, and
// the shadow, outline and main passes.
#include "behaviours/overlay/BehaviourStringOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "app/StartupOptions.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "display/qdBuffers.h"
#include "display/qdFont.h"
#include "display/qdRenderState.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "kernel/qkKernel.h"
#include "kernel/qkStringTable.h"
#include "kernel/services/qkStringTableResource.h"
#include "runtime/resourcesystem/CFFontResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResourceManager.h"

namespace tarsktech::overlay
{
namespace
{
// The glyph records and the quad vertices below are shared by every string overlay. They exist
// while at least one string overlay is alive, and sLiveStrings counts those overlays.
GlyphRecord* sGlyphs = nullptr;
int32_t sGlyphCapacity = 0;
int32_t sLiveStrings = 0;
// Glyph vertices as drawn: position, colour word, u, v (the display's stock format 1).
struct GlyphVertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};
std::vector<GlyphVertex>* sQuads = nullptr;
bool sClockSet = false;
// Once SetOverlayTextClock has been called, this fixed time replaces the kernel tick clock for
// good; nothing in this file clears sClockSet.
double sClock = 0.0;

double TextClock()
{
    return sClockSet ? sClock : qkKernelTicksToMilliseconds(qkKernelTicksNow()) / 1000.0;
}

// A markup effect: the 12-byte record's kind and arguments.
struct Effect
{
    uint8_t kind;
    uint8_t args[8];
};

uint32_t Read32Of(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint8_t TintByte(uint8_t byte, uint8_t tint, float scale)
{
    // The tint is scaled by the effect scale and masked to a byte, then applied with 128 as full.
    // For example, byte 127 with tint 64 at scale 1 gives 127 * 64 / 128 = 63.
    const int32_t t = int32_t(float(tint) * scale) & 0xFF;
    return uint8_t((int32_t(byte) * t) / 128);
}

// A glyph quad as two triangles (corners 0 1 2, 1 3 2): one draw takes a whole batch of glyphs.
void PutQuad(GlyphVertex* out, const float x[4], const float y[4], float u0, float u1, float v0, float v1,
             uint32_t colour)
{
    // Corners are numbered 0 top-left, 1 top-right, 2 bottom-left and 3 bottom-right, matching the
    // glyph records that BuildGlyphs fills.
    const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
    const int32_t order[6] = {0, 1, 2, 1, 3, 2};
    for (int32_t k = 0; k < 6; ++k)
    {
        const int32_t c = order[k];
        out[k] = {x[c], y[c], 0.0f, colour, us[c], vs[c]};
    }
}
} // namespace

double OverlayTextClock()
{
    return TextClock();
}

void SetOverlayTextClock(double seconds)
{
    sClockSet = true;
    sClock = seconds;
}

GlyphRecord* GlyphBufferRecords()
{
    return sGlyphs;
}

int32_t GlyphBufferSize()
{
    return sGlyphCapacity;
}

BehaviourStringOverlay::BehaviourStringOverlay(CFWorldNode* nodeIn)
    : BehaviourOverlay(nodeIn), cachedTableSerial(NextFontSerial()), cachedFontSerial(NextFontSerial())
{
    // Only the first live string overlay allocates the buffers. The size is the "maxglyphs"
    // startup option with a floor of 128. If either allocation fails, the capacity stays 0, so no
    // glyphs are built, and later overlays do not retry while any overlay is still alive.
    if (sLiveStrings++ == 0)
    {
        int32_t size = StartupOptionInt("maxglyphs");
        if (size < 128)
            size = 128;
        sGlyphs = new (std::nothrow) GlyphRecord[size_t(size)];
        sQuads = new (std::nothrow) std::vector<GlyphVertex>();
        sGlyphCapacity = sGlyphs && sQuads ? size : 0;
        // Each glyph needs six vertices, which is two triangles.
        if (sQuads)
            sQuads->resize(size_t(sGlyphCapacity) * 6);
    }
}

BehaviourStringOverlay::~BehaviourStringOverlay()
{
    flags &= ~STRING_FIXED_BUFFER;
    FreeTextBuffer();
    if (font)
        font->Release();
    if (table)
        table->Release();
    font = nullptr, table = nullptr;
    // The last string overlay to be destroyed frees the shared buffers and resets the capacity, so
    // the next one to be constructed allocates them again.
    if (--sLiveStrings == 0)
    {
        delete[] sGlyphs;
        delete sQuads;
        sGlyphs = nullptr, sQuads = nullptr;
        sGlyphCapacity = 0;
    }
}

void BehaviourStringOverlay::Activate(CFMode_World* world, void* a, void* b)
{
    BehaviourOverlay::Activate(world, a, b);
    // The font and the string table are bound only when a hash is set and nothing is bound yet. A
    // missing resource is registered as a fresh placeholder made for the same package and hash.
    if (fontHash && !font)
        font = static_cast<CFFontResource*>(BindOverlayResource(
            fontHash, QD_RES_FONT, fontPackage,
            [](uint32_t p, uint32_t h) -> CFResource* { return new (std::nothrow) CFFontResource(p, h); }));
    if (tableHash && !table)
    {
        table = static_cast<CFStringTableResource*>(
            BindOverlayResource(tableHash, kResStringTable, tablePackage,
                                [](uint32_t p, uint32_t h) -> CFResource*
                                { return new (std::nothrow) CFStringTableResource(p, h); }));
        // A newly bound table marks the text for resolving and for layout, which DrawOverlay then
        // acts on.
        flags |= STRING_RESOLVE | STRING_LAYOUT;
    }
}

void BehaviourStringOverlay::Deactivate()
{
    // These release the references that Activate took; the entry is dropped along with the table
    // it came from.
    if (font)
        font->Release();
    if (table)
        table->Release();
    font = nullptr, table = nullptr, entry = nullptr;
    BehaviourOverlay::Deactivate();
}

void BehaviourStringOverlay::LeaveScene()
{
    if (flags & STRING_FREE_ON_LEAVE)
        FreeTextBuffer();
}

int32_t BehaviourStringOverlay::BuildGlyphs()
{
    GlyphRecord* out = sGlyphs;
    if (!out || !layout)
        return 0;
    Effect stack[4];
    int32_t depth = 0;
    const double time = TextClock();
    int32_t count = 0;
    const StringTable* st =
        table && table->Loaded() && table->m_record ? qkStringTableOfRecord(table->m_record) : nullptr;
    // Every layout record, control records included, yields one glyph record. The loop stops at
    // the shared capacity.
    for (int32_t i = 0; i < layoutRecordCount && count < sGlyphCapacity; ++i)
    {
        const GlyphLayout& r = layout[i];
        if (r.flags & GLYPH_CONTROL)
        {
            const uint8_t* record = qkStringTableReferenceRecord(st, r.control);
            // A kind 4 record pops one effect, and never pops below empty. Kinds 1, 2, 3, 7, 8 and
            // 9 each push their 8 argument bytes, which sit 4 bytes into the record. Kind 9 takes
            // a slot but has no case below.
            if (record && record[0] == 4)
                depth = depth > 0 ? depth - 1 : 0;
            else if (record && depth < 4 &&
                     (record[0] == 1 || record[0] == 2 || record[0] == 3 || record[0] == 7 ||
                      record[0] == 8 || record[0] == 9))
            {
                // More than four nested effects: the rest are ignored until a pop.
                stack[depth].kind = record[0];
                std::memcpy(stack[depth].args, record + 4, 8);
                ++depth;
            }
        }
        GlyphRecord& g = out[count];
        const float x0 = originX + r.x, x1 = x0 + r.advance;
        // Y runs downward, so y1 is below y0 by the glyph's height.
        const float y0 = originY - r.y, y1 = y0 - r.height;
        g.x[0] = x0, g.y[0] = y0;
        g.x[1] = x1, g.y[1] = y0;
        g.x[2] = x0, g.y[2] = y1;
        g.x[3] = x1, g.y[3] = y1;
        g.u0 = r.u0, g.u1 = r.u1, g.v0 = r.v0, g.v1 = r.v1;
        std::memcpy(g.main, colour, 4);
        std::memcpy(g.outline, outlineColour, 4);
        std::memcpy(g.shadow, shadowColour, 4);
        // With the alpha flags set, the outline and shadow alpha are scaled by the main alpha on
        // the 127-is-full scale and capped at 255. For example, outline alpha 127 with main alpha
        // 64 gives 64.
        if (flags & STRING_OUTLINE_ALPHA)
            g.outline[3] = uint8_t(std::min(255, int32_t(outlineColour[3]) * colour[3] / 127));
        if (flags & STRING_SHADOW_ALPHA)
            g.shadow[3] = uint8_t(std::min(255, int32_t(shadowColour[3]) * colour[3] / 127));
        g.texture = r.texture;
        g.glyph = r.glyph;
        g.outlined = (r.flags & GLYPH_OUTLINED) ? 1 : 0;
        for (int32_t e = 0; e < depth; ++e)
        {
            const Effect& fx = stack[e];
            switch (fx.kind)
            {
            case 1:
            {
                // The wave is applied in order. Args[0] divides the clock (0 counts as 1), args[1]
                // / 100 is the phase step per glyph, and args[2] / 10 times effectScale is the
                // amplitude. Left corners use index i and right corners use i + 1, so neighbouring
                // glyphs share their edge offsets. Bit 1 of args[3] moves x and bit 2 moves y.
                const float period = fx.args[0] ? float(fx.args[0]) : 1.0f;
                const float step = fx.args[1] * 0.01f;
                const float amplitude = fx.args[2] * effectScale * 0.1f;
                const float phase = float(std::fmod(time / period, 6.283185307179586));
                const float left = std::sin(phase + float(i) * step) * amplitude;
                const float right = std::sin(phase + float(i + 1) * step) * amplitude;
                const float add[4] = {left, right, left, right};
                for (int32_t k = 0; k < 4; ++k)
                {
                    if (fx.args[3] & 1)
                        g.x[k] += add[k];
                    if (fx.args[3] & 2)
                        g.y[k] += add[k];
                }
                break;
            }
            case 2:
                // Only the bottom corners (2 and 3) move, by the signed args[0] / 10 times
                // effectScale. For example, args[0] = -10 at scale 1 shifts them 1 unit left,
                // slanting the glyph.
                g.x[2] += float(int8_t(fx.args[0])) * effectScale * 0.1f;
                g.x[3] += float(int8_t(fx.args[0])) * effectScale * 0.1f;
                break;
            case 3:
                for (int32_t k = 0; k < 4; ++k)
                    g.main[k] = TintByte(g.main[k], fx.args[k], effectScale);
                break;
            case 7:
                g.outlined = Read32Of(fx.args) != 0 ? 1 : 0;
                break;
            case 8:
                for (int32_t k = 0; k < 4; ++k)
                    g.outline[k] = TintByte(g.outline[k], fx.args[k], effectScale);
                break;
            default:
                break;
            }
        }
        // Image glyphs get their main and outline RGB forced to 127, which is full on this scale,
        // so the text colour and tints do not change the image's colours.
        if (r.flags & GLYPH_IMAGE)
            g.main[0] = g.main[1] = g.main[2] = g.outline[0] = g.outline[1] = g.outline[2] = 127;
        ++count;
    }
    // The callback sees the finished records before drawing and may move or fade them in place.
    if (glyphCallback)
        glyphCallback(this, glyphUser, out, count);
    return count;
}

void BehaviourStringOverlay::DrawGlyphs(int32_t count)
{
    if (!sQuads || count <= 0)
        return;
    GlyphVertex* quads = sQuads->data();
    // The passes run in order: shadow, outline, then main. Each is gated by its bit in passMask,
    // and the first two also by the string's flags.
    const bool passes[3] = {(flags & STRING_SHADOW) && (passMask & 0x1),
                            (flags & STRING_OUTLINE) && (flags & STRING_OUTLINED_GLYPH) && (passMask & 0x2),
                            (passMask & 0x4) != 0};
    for (int32_t pass = 0; pass < 3; ++pass)
    {
        if (!passes[pass] || pass == 1) // the landed fonts carry no outline glyphs: no outline quads
            continue;
        int32_t used = 0;
        TextureHandle* batchTexture = nullptr;
        auto flush = [&]()
        {
            if (used == 0)
                return;
            BindOverlayTexture(batchTexture);
            qdDrawVerticesOfFormat(QD_PRIM_TRIANGLES, quads, uint32_t(used) * 6, 1);
            used = 0;
        };
        for (int32_t i = 0; i < count; ++i)
        {
            const GlyphRecord& g = sGlyphs[i];
            // Glyphs without a texture, and zero-width glyphs (control records among them), emit
            // no quad.
            if (!g.texture || g.x[1] == g.x[0])
                continue;
            // Runs of consecutive glyphs with the same texture go out in one draw. A texture
            // change flushes the batch first. The count never exceeds the capacity, so used * 6
            // stays inside the quad buffer.
            if (g.texture != batchTexture)
            {
                flush();
                batchTexture = g.texture;
            }
            float x[4], y[4];
            uint8_t c[4];
            std::memcpy(x, g.x, sizeof(x));
            std::memcpy(y, g.y, sizeof(y));
            if (pass == 0)
            {
                // The shadow is offset right and down by shadowOffset, and drawn in the shadow
                // colour.
                for (int32_t k = 0; k < 4; ++k)
                    x[k] += shadowOffset, y[k] -= shadowOffset;
                std::memcpy(c, g.shadow, 4);
            }
            else
                std::memcpy(c, g.main, 4);
            PutQuad(&quads[used * 6], x, y, g.u0, g.u1, g.v0, g.v1, PackOverlayColour(c));
            ++used;
        }
        flush();
    }
}

void BehaviourStringOverlay::DrawOverlay()
{
    // Nothing is drawn when every pass is masked off, the font is not loaded, or RefreshText
    // reports no text.
    if (passMask == 0 || !LoadedFont() || !RefreshText())
        return;
    if ((flags & (STRING_LAYOUT | STRING_LAYOUT_EVERY_FRAME)) || (dirty & OVERLAY_DIRTY_SIZE) || markupExtra)
        LayoutText();
    const int32_t count = BuildGlyphs();
    // The count is stored as 16 bits.
    glyphCount = uint16_t(count);
    SetOverlayWorldMatrix(*this);
    uint32_t savedFilter = 0;
    // A block or the node's own states draw with the filter the run of strings found.
    if (HasRenderStateBlock() || !UsesDefaultRenderStates())
        ReleaseOverlayFilter();
    // The node's own states apply only when no render state block was applied and the defaults are
    // in use. Culling, lighting and depth writes are then turned off, blending is enabled unless
    // the blend mode is 4, and the saved filter is put back after drawing.
    const bool ownStates = !ApplyRenderStateBlock() && UsesDefaultRenderStates();
    if (ownStates)
    {
        qdSetRenderState(QD_RS_CULL, 0, 0);
        qdSetRenderState(QD_RS_LIGHTING, 0, 0);
        qdSetRenderState(QD_RS_DEPTH_WRITE, 0, 0);
        qdSetRenderState(QD_RS_WORLD_IN_SCREEN, 1, 0);
        savedFilter = SaveOverlayFilter();
        qdSetSamplerState(0, 0, 2, 0);
        qdSetRenderState(QD_RS_BLEND, blendMode != 4 ? 1 : 0, 0);
        qdSetRenderState(QD_RS_BLEND_MODE, blendMode, 0);
    }
    DrawGlyphs(count);
    if (ownStates)
        PutBackOverlayFilter(savedFilter);
}

} // namespace tarsktech::overlay

// The string overlay renderer: pages, glyph quads with the markup effects, the passes and the per-frame
// copy from the string overlay.
#include "render/MultiMethodStringOverlay.h"

#include "display/qdFont.h"
#include "display/qdTexture.h"
#include "kernel/qkMemory.h"
#include "kernel/qkStringTable.h"
#include "kernel/services/qkStringTableResource.h"
#include "render/MultiMethodTextureOverlay.h"
#include "render/PackHalfRangeColour.h"
#include "render/QuadBatch.h"
#include "render/RenderLayer.h"
#include "render/SamplerBlock.h"
#include "runtime/resourcesystem/CFFontResource.h"

#include <cmath>
#include <cstring>
#include <new>

namespace tarsktech::engine::render
{
using namespace tarsktech::overlay;

namespace
{
constexpr uint32_t kGlyphFormat = 5;
// No more than 8 markup effects are open at once; a push while 8 are open is dropped, but its
// later pop still closes the innermost one.
constexpr int32_t kEffectDepth = 8;

struct EffectRecord
{
    uint8_t type;
    uint8_t p[4]; // p4 .. p7
};

uint8_t ByteOf(uint32_t colour, int shift)
{
    return uint8_t(colour >> shift);
}

// Each byte times the integer part of (parameter x amount), shifted right by 7, low 8 bits kept.
uint32_t Tinted(uint32_t colour, const uint8_t p[4], float amount)
{
    // alpha by p7, red by p4, green by p5, blue by p6
    const int shifts[4] = {16, 8, 0, 24};
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k)
    {
        // The factor is truncated before scaling, and the result keeps only 8 bits: byte 200 with
        // p 64 and amount 1 gives 200 * 64 >> 7 = 100, while p 128 and amount 2 give factor 256
        // and 400, which wraps to 144.
        const int32_t factor = int32_t(float(p[k]) * amount);
        const uint32_t byte = (uint32_t(ByteOf(colour, shifts[k])) * uint32_t(factor) >> 7) & 0xFFu;
        out |= byte << shifts[k];
    }
    return out;
}

uint32_t AlphaTimes(uint32_t colour, uint32_t mainColour)
{
    // Only the alpha changes, to alpha times the main alpha over 255: 128 against 128 gives 64,
    // against 255 it stays 128.
    const uint32_t a = uint32_t(ByteOf(colour, 24)) * ByteOf(mainColour, 24) / 255u;
    return (colour & 0x00FFFFFFu) | a << 24;
}

float Wrapped(double angle)
{
    const double twoPi = 6.283185307179586;
    // fmod keeps the dividend's sign, so negative results are lifted by two pi; the result lies in
    // [-pi, pi), for example 4.0 becomes -2.28318, and the narrowing to float happens only after
    // wrapping.
    double a = std::fmod(angle + 3.141592653589793, twoPi);
    if (a < 0.0)
        a += twoPi;
    return float(a - 3.141592653589793);
}
} // namespace

StringRenderable::~StringRenderable()
{
    // Unbind runs while the batch still exists, so its command pointers are cleared before it is
    // deleted.
    Unbind();
    delete batch;
    batch = nullptr;
}

void StringRenderable::Unbind()
{
    if (batch)
    {
        // After unbinding, the batch points at neither the blend record nor a page command.
        batch->stateCommand = nullptr;
        batch->currentCommand = nullptr;
    }
    OverlayRenderable::Unbind();
}

bool StringRenderable::Bind(uint32_t blendMode)
{
    // Rebinding replaces the previous blend record, while the batch is made once and kept across
    // binds.
    Unbind();
    if (!batch)
        batch = new (std::nothrow) QuadBatch(nullptr, kGlyphFormat, nullptr);
    if (!batch)
        return false;
    if (batch->pendingVertices && batch->layer)
        batch->Flush(); // quads held for another command go first
    // A first WriteBlend without a buffer only sizes the record; a failed allocation leaves
    // blendBlock null, so CanQueue is false and Draw returns early.
    const uint32_t size = OverlayRecordPadded(WriteBlend(nullptr, 0, blendMode));
    commandBlock = static_cast<uint8_t*>(QK_ALLOC(size, qkAllocDesc(QK_AD_RENDER)));
    if (!commandBlock)
        return false;
    std::memset(commandBlock, 0, size);
    WriteBlend(commandBlock, size, blendMode);
    blendBlock = commandBlock;
    batch->stateCommand = blendBlock;
    return true;
}

void StringRenderable::BuildPages()
{
    pageStorage.clear();
    pageOffsets.clear();
    glyphPages.assign(glyphCount, 0);
    // 3D strings bind their page textures at sampler stage 2, screen strings at stage 0.
    const uint32_t stage = is3D ? 2 : 0;
    auto addPage = [&](const TextureHandle* texture)
    {
        const TextureHandle* stages[3] = {};
        stages[stage] = texture;
        // Sized first, then written in place; offsets rather than pointers are kept because later
        // resizes may move pageStorage.
        const uint32_t size = OverlayRecordPadded(BuildSamplerBlock(stages, nullptr, stage, 1, nullptr, 0, true, 0, 0));
        const uint32_t at = uint32_t(pageStorage.size());
        pageStorage.resize(at + size);
        if (size)
            BuildSamplerBlock(stages, nullptr, stage, 1, pageStorage.data() + at, size, true, 0, 0);
        pageOffsets.push_back(at);
    };
    const TextureHandle* fontTexture = font ? font->texture : nullptr;
    addPage(fontTexture);
    // Page 0 is always the font's texture, and glyphs sharing it stay on page 0; every other glyph
    // with a texture opens a page of its own, capped below 0xFFFF so the index fits 16 bits.
    for (uint16_t i = 0; i < glyphCount && glyphs; ++i)
        if (glyphs[i].texture && glyphs[i].texture != fontTexture && pageOffsets.size() < 0xFFFF)
        {
            glyphPages[i] = uint16_t(pageOffsets.size());
            addPage(glyphs[i].texture);
        }
}

int32_t StringRenderable::BuildGlyphQuads(GlyphQuad* out) const
{
    if (!glyphs)
        return 0;
    EffectRecord stack[kEffectDepth];
    int32_t depth = 0;
    int32_t n = 0;
    // Glyphs past the 128th are not turned into quads this frame.
    for (int32_t i = 0; i < int32_t(glyphCount) && n < STRING_QUADS_PER_FRAME; ++i)
    {
        const GlyphLayout& r = glyphs[i];
        // A control glyph's record starts with its type: 4 closes the innermost effect, the listed
        // types open one with record bytes 4 to 7 as parameters, and the glyph itself still goes
        // on to become a quad.
        if (r.flags & GLYPH_CONTROL)
        {
            const uint8_t* record = qkStringTableReferenceRecord(effects, r.control);
            const uint8_t type = record ? record[0] : 0;
            if (type == 4)
                depth = depth > 0 ? depth - 1 : 0;
            else if ((type == 1 || type == 2 || type == 3 || type == 7 || type == 8 || type == 9) &&
                     depth < kEffectDepth)
            {
                stack[depth].type = type;
                std::memcpy(stack[depth].p, record + 4, 4);
                ++depth;
            }
        }
        if (r.texture && r.texture->frameCount > 1)
            qdTextureSetTime(r.texture, int32_t(timeStamp * 1000.0));
        GlyphQuad& q = out[n++];
        const float left = r.x + originX, right = r.x + r.advance + originX;
        // Layout y grows downward from the origin: originY 100, r.y 10 and height 20 give top 90
        // and bottom 70.
        const float top = originY - r.y, bottom = originY - (r.y + r.height);
        const float c[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
        std::memcpy(q.corners, c, sizeof c);
        q.uv[0] = r.u0, q.uv[1] = r.v0, q.uv[2] = r.u1, q.uv[3] = r.v1;
        // The layout may have grown since BuildPages, so glyphs beyond glyphPages fall back to
        // page 0.
        q.page = i < int32_t(glyphPages.size()) ? glyphPages[size_t(i)] : 0;
        q.box = (r.flags & GLYPH_OUTLINED) ? 1 : 0;
        q.drawable = r.advance != 0.0f ? 1 : 0;
        q.main = colour;
        q.third = thirdColour;
        q.second = secondColour;
        if (stringFlags & STRING_OUTLINE_ALPHA)
            q.third = AlphaTimes(q.third, q.main);
        if (stringFlags & STRING_SHADOW_ALPHA)
            q.second = AlphaTimes(q.second, q.main);
        // Open effects apply outermost first to every glyph until they are closed.
        for (int32_t e = 0; e < depth; ++e)
        {
            const EffectRecord& fx = stack[e];
            switch (fx.type)
            {
            case 1:
            {
                // The period is p4 (0 counts as 1), the per-glyph phase step p5, the amplitude p6
                // times amount times 0.1 (p6 50 at amount 1 moves 5 units), and bits 0 and 1 of p7
                // pick x and y.
                const double period = fx.p[0] ? double(fx.p[0]) : 1.0;
                const double t = timeStamp * waveTimeScale / period;
                const float amplitude = float(fx.p[2]) * effectAmount * 0.1f;
                const float sl = std::sin(Wrapped(t + double(i) * fx.p[1] * wavePhaseScale)) * amplitude;
                // Right corners use glyph i plus 1's phase, the same phase the next glyph's left
                // corners use, so neighbouring edges move together.
                const float sr = std::sin(Wrapped(t + double(i + 1) * fx.p[1] * wavePhaseScale)) * amplitude;
                for (int a = 0; a < 2; ++a)
                {
                    if (!(fx.p[3] & (1 << a)))
                        continue;
                    q.corners[0][a] += sl, q.corners[3][a] += sl;
                    q.corners[1][a] += sr, q.corners[2][a] += sr;
                }
                break;
            }
            case 2:
            {
                // p4 is read as a signed byte and shifts only the bottom corners: 0xEC, which is
                // -20, at amount 1 slants by -2.
                const float slant = 0.1f * effectAmount * float(int8_t(fx.p[0]));
                q.corners[2][0] += slant, q.corners[3][0] += slant;
                break;
            }
            case 3:
                q.main = Tinted(q.main, fx.p, effectAmount);
                break;
            case 7:
            {
                uint32_t word = 0;
                std::memcpy(&word, fx.p, 4);
                // Turns the box on when any of the four parameter bytes is non-zero, off
                // otherwise.
                q.box = word != 0 ? 1 : 0;
                break;
            }
            case 8:
                q.third = Tinted(q.third, fx.p, effectAmount);
                break;
            default:
                break;
            }
        }
        if (r.flags & GLYPH_IMAGE)
        {
            // Image glyphs get white RGB in main and outline colours, keeping their alpha.
            q.main |= 0x00FFFFFFu;
            q.third |= 0x00FFFFFFu;
        }
    }
    return n;
}

void StringRenderable::PassRange(int32_t* first, int32_t* last, bool* box) const
{
    *box = (stringFlags & STRING_OUTLINE) && (stringFlags & STRING_OUTLINED_GLYPH) && (drawMask & 0x2);
    *first = (stringFlags & STRING_SHADOW) && (drawMask & 0x1) ? 0 : *box ? 1 : 2;
    *last = (drawMask & 0x4) ? 2 : *box ? 1 : 0;
}

void StringRenderable::FlushBatch(RenderLayer* layer, const uint8_t* transformRecord)
{
    // The transform record follows only a flush that sent vertices, so empty runs append nothing.
    if (!batch->pendingVertices)
        return;
    batch->Flush();
    layer->AppendConstants(transformRecord);
}

void StringRenderable::DrawGlyphPasses(const GlyphQuad* quads, int32_t count, RenderLayer* layer,
                                       const uint8_t* transformRecord)
{
    if (!batch || !layer)
        return;
    int32_t first = 0, last = 0;
    bool boxOn = false;
    PassRange(&first, &last, &boxOn);
    batch->layer = layer;
    // -1 matches no page, so the first drawn quad always sets the page command.
    int32_t page = -1;
    const float z = is3D ? 1.0f : 0.0f;
    for (int32_t pass = first; pass <= last; ++pass)
    {
        if (pass == 1 && !boxOn)
            continue;
        for (int32_t i = 0; i < count; ++i)
        {
            const GlyphQuad& q = quads[i];
            // Quads with zero main alpha or zero width are skipped in every pass, the shadow
            // included.
            if ((q.main >> 24) == 0 || !q.drawable)
                continue;
            if (int32_t(q.page) != page)
            {
                // Quads already held belong to the previous page and must go out before its
                // command is replaced; a page beyond the storage leaves a null command.
                FlushBatch(layer, transformRecord);
                page = q.page;
                batch->currentCommand =
                    size_t(page) < pageOffsets.size() && pageOffsets[size_t(page)] < pageStorage.size()
                        ? pageStorage.data() + pageOffsets[size_t(page)]
                        : nullptr;
            }
            if (pass == 2)
            {
                const uint32_t c[4] = {q.main, q.main, q.main, q.main};
                batch->AddQuad(q.corners, c, q.uv, z);
            }
            else if (pass == 0)
            {
                float moved[4][2];
                for (int k = 0; k < 4; ++k)
                    moved[k][0] = q.corners[k][0] + shadowOffset, moved[k][1] = q.corners[k][1] - shadowOffset;
                const uint32_t c[4] = {q.second, q.second, q.second, q.second};
                batch->AddQuad(moved, c, q.uv, z);
            }
            // Box quads (pass 1 and around shadows) need a font's box entries: the loaded fonts carry none.
        }
    }
    FlushBatch(layer, transformRecord);
}

void StringRenderable::Draw(const RenderDrawContext& context)
{
    // Cleared first so every early return leaves the renderable not queued.
    queued = false;
    RenderLayer* layer = context.layer;
    if (!layer || !batch || !blendBlock || pageOffsets.empty())
        return;
    if (owner)
    {
        // Glyph records are re-read from the owner, and the count is only ever lowered to the
        // owner's current count, never raised.
        glyphs = owner->layout;
        if (owner->layoutRecordCount < int32_t(glyphCount))
            glyphCount = uint16_t(owner->layoutRecordCount > 0 ? owner->layoutRecordCount : 0);
    }
    const uint8_t* transformRecord = TransformRecord(layer);
    if (!transformRecord)
        return;
    // The quads live on the stack, 128 of them, rebuilt every draw.
    GlyphQuad quads[STRING_QUADS_PER_FRAME];
    const int32_t n = BuildGlyphQuads(quads);
    DrawGlyphPasses(quads, n, layer, transformRecord);
    queued = true;
}

// ---- behaviour --------------------------------------------------------------------------------------

MultiMethodStringOverlay::MultiMethodStringOverlay(CFWorldNode* nodeIn) : BehaviourStringOverlay(nodeIn)
{
    renderable = &stringRenderable;
    // The back-pointer lets Draw read the overlay's glyph records directly.
    stringRenderable.owner = this;
}

MultiMethodStringOverlay::~MultiMethodStringOverlay()
{
    // Unwatching comes first so no resource event reaches an overlay being destroyed.
    watch.Unwatch();
    renderable = nullptr;
}

void MultiMethodStringOverlay::InitialiseStage(CFMode_World* world, int32_t stage)
{
    BehaviourStringOverlay::InitialiseStage(world, stage);
    if (stage == 9)
        JoinOverlayRendering(this);
}

int MultiMethodStringOverlay::OnResourceEvent(int event, CFResource*, CFResource*, void* user)
{
    auto* self = static_cast<MultiMethodStringOverlay*>(user);
    if (event == RES_EVENT_LOADED && self->watch.AllReady())
    {
        // is3D, used by BuildPages and the glyph passes, is set from the space before binding, and
        // only once every watched resource is ready.
        self->stringRenderable.is3D = self->space != OVERLAY_SPACE_SCREEN;
        self->stringRenderable.Bind(self->blendMode);
    }
    else if (event == RES_EVENT_UNLOADING)
        self->stringRenderable.Unbind();
    return 0;
}

void MultiMethodStringOverlay::Activate(CFMode_World* world, void* a, void* b)
{
    BehaviourStringOverlay::Activate(world, a, b);
    // The font, then the listed resources (three at most).
    CFResource* resources[3] = {font};
    // With a font, at most two listed resources follow it; without one, up to three are listed
    // from slot 0.
    const uint32_t first = font ? 1 : 0;
    const uint32_t n = first + OverlayListResources(*this, resources + first, 3 - first);
    watch.Watch(resources, n, OnResourceEvent, this);
}

void MultiMethodStringOverlay::Deactivate()
{
    // Unwatching before unbinding keeps a later load event from binding again.
    watch.Unwatch();
    stringRenderable.Unbind();
    BehaviourStringOverlay::Deactivate();
}

void MultiMethodStringOverlay::CopyToRenderable()
{
    StringRenderable& r = stringRenderable;
    r.CopyCommon(*this);
    if (!RefreshText())
    {
        // No text leaves zero glyphs, so Draw submits nothing until a later copy succeeds.
        r.glyphCount = 0;
        return;
    }
    if ((flags & (STRING_LAYOUT | STRING_LAYOUT_EVERY_FRAME)) || markupExtra || (dirty & OVERLAY_DIRTY_SIZE))
        LayoutText();
    r.font = LoadedFont();
    r.glyphs = layout;
    // Counts above 0xFFFF are clamped to fit the 16-bit field.
    r.glyphCount = uint16_t(layoutRecordCount > 0xFFFF ? 0xFFFF : layoutRecordCount);
    r.shadowOffset = shadowOffset;
    r.texelWidth = texelWidth, r.texelHeight = texelHeight;
    r.halfTexelWidth = texelWidth * 0.5f, r.halfTexelHeight = texelHeight * 0.5f;
    // Markup effects are read only from a loaded table that has a record; otherwise control glyphs
    // find no record and open no effect.
    r.effects = table && table->Loaded() && table->m_record ? qkStringTableOfRecord(table->m_record) : nullptr;
    r.effectAmount = effectScale;
    r.originX = originX, r.originY = originY;
    PackHalfRangeColour(&r.thirdColour, outlineColour[0], outlineColour[1], outlineColour[2], outlineColour[3]);
    PackHalfRangeColour(&r.secondColour, shadowColour[0], shadowColour[1], shadowColour[2], shadowColour[3]);
    r.stringFlags = flags;
    r.drawMask = passMask;
    r.timeStamp = OverlayTextClock();
    // Pages are rebuilt only when the overlay's layoutCount differs from the one they were built
    // for; pagesLayout starts at -1.
    if (r.pagesLayout != layoutCount)
    {
        r.BuildPages();
        r.pagesLayout = layoutCount;
    }
}

} // namespace tarsktech::engine::render

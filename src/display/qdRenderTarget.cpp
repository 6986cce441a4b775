// Render targets: formats, creation, depth buffers, setting and clearing, read-backs, device loss, resources.
#include "display/qdRenderTarget.h"

#include "display/qdDevice_local.h"
#include "display/qdFrame.h"
#include "display/qdRenderState.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "display/qdViewport.h"
#include "kernel/qkByteOrder.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"
#include "platform/gfx/plGfxDevice.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// First target, in list order, that carries QD_RT_FRAME_CLEAR, or null. It is recomputed whenever
// a target is queued for a clear, released or unlinked, and qdFrameStartClearHead hands it out.
RenderTarget* g_clearHead = nullptr;
// Single-surface target holding a copy of the back buffer. qdCopyBackBufferTexture makes it and
// refreshes its contents on each call.
RenderTarget* g_copyTarget = nullptr;
// The current target at the time of the last copy. When the current target changes, the copy
// target is destroyed and made again.
RenderTarget* g_copyRecordedFor = nullptr;
// Pair of half-display-size targets kept by qdUpdateSofteningTargets. They are created and
// destroyed together.
RenderTarget* g_soften[2] = {};
// Declared ahead so the record list below can hold pointers before the resource section defines
// the type.
struct TargetRecord;
// Resource records, let go of when their target is destroyed first.
std::vector<TargetRecord*> g_targetRecords;
// Handed out by qdGetFrameTargetRing. Only its first entry is ever filled, with the back buffer
// target.
FrameTargetRing g_ring = {};

// Targets form a circular doubly linked list with the back buffer target as sentinel. The first
// call that finds the sentinel unlinked makes it point at itself, and makes it its own data
// record. With no back buffer target this returns null, and the walks below visit nothing.
RenderTarget* Head()
{
    RenderTarget* head = qdDisplay.backBufferTarget;
    if (head && !head->next)
        head->next = head->prev = head, head->dataRecord = head;
    return head;
}

// Inserts before the head, so new targets go to the tail and walks from head->next meet them in
// creation order. Without a head, the target becomes a ring of its own.
void Link(RenderTarget* t)
{
    RenderTarget* head = Head();
    if (!head)
    {
        t->next = t->prev = t;
        return;
    }
    t->next = head;
    t->prev = head->prev;
    head->prev->next = t;
    head->prev = t;
}

// The first target of the list queued for a frame clear, or null.
RenderTarget* FirstMarkedTarget()
{
    // Starts at head->next and stops on reaching the head again, so the back buffer target is
    // never returned.
    RenderTarget* head = Head();
    for (RenderTarget* t = head ? head->next : nullptr; t && t != head; t = t->next)
        if (t->flags & QD_RT_FRAME_CLEAR)
            return t;
    return nullptr;
}

// Splices the target out only when both links are set, then nulls them, so a second unlink is
// harmless. The clear head is searched for again after the target has left the ring, so the search
// cannot return it.
void Unlink(RenderTarget* t)
{
    if (t->next && t->prev)
    {
        t->prev->next = t->next;
        t->next->prev = t->prev;
    }
    t->next = t->prev = nullptr;
    // The other queued targets keep their clear.
    if (g_clearHead == t)
        g_clearHead = FirstMarkedTarget();
}

// MSAA_4 wins over MSAA_2. The result is the sample count given to the device, and 0 means
// single-sampled, so it also serves as a yes/no test.
uint32_t Samples(uint32_t flags)
{
    return (flags & QD_RT_MSAA_4) ? 4 : (flags & QD_RT_MSAA_2) ? 2 : 0;
}

// Active chain, set only while qdSelectRenderTargetChain is beginning one. Its first entry decides
// the chain's current target.
RenderTargetChain* g_chain = nullptr;

// Picks the target to fall back to. The active chain's current target comes first, then the frame
// target, then the back buffer target.
RenderTarget* Fallback()
{
    if (RenderTarget* t = qdChainCurrentTarget())
        return t;
    return qdDisplay.frameTarget ? qdDisplay.frameTarget : qdDisplay.backBufferTarget;
}

// Same as Fallback but ignores any chain.
RenderTarget* FrameTarget()
{
    return qdDisplay.frameTarget ? qdDisplay.frameTarget : qdDisplay.backBufferTarget;
}

// Releases every device object of the target (the records stay).
void ReleaseDeviceObjects(RenderTarget* t)
{
    // Walks all four slots, whatever colourSurfaces says. Handles are zeroed even when no device
    // is present, so CreateColourObjects sees them as missing and makes them again. The texture
    // records keep existing, with only their device texture cleared.
    plGfxDevice* d = qdDisplay.device;
    for (uint32_t i = 0; i < 4; ++i)
    {
        if (t->multisampled[i] && d)
            d->ReleaseSurface(t->multisampled[i]);
        t->multisampled[i] = 0;
        for (plGfxHandle& s : t->textureSurfaces[i])
        {
            if (s && d)
                d->ReleaseSurface(s);
            s = 0;
        }
        if (TextureHandle* tex = t->colourTextures[i])
        {
            if (tex->frames[0] && d)
                d->ReleaseTexture(tex->frames[0]);
            tex->frames[0] = tex->currentDevice = 0;
        }
    }
}

// The device objects of the colour surfaces (textures, their face surfaces, multisampled surfaces).
bool CreateColourObjects(RenderTarget* t)
{
    // Makes only the objects whose handles are zero, so target creation and device resume both use
    // it. The colourBits test in the loop condition skips depth-only targets. It stops at the
    // first failure and leaves the objects already made for the caller to destroy.
    plGfxDevice* d = qdLiveDevice();
    if (!d)
        return false;
    const bool cube = (t->flags & QD_RT_CUBE) != 0;
    for (uint32_t i = 0; i < t->colourSurfaces && t->colourBits; ++i)
    {
        TextureHandle* tex = t->colourTextures[i];
        if (!tex)
            return false;
        // Multisampled targets draw into this separate surface. qdResolveRenderTarget later copies
        // it into the texture's face 0.
        if (Samples(t->flags) && !t->multisampled[i])
        {
            t->multisampled[i] =
                d->CreateRenderTargetSurface(t->width, t->height, t->surfaceFormats[i], Samples(t->flags));
            if (!t->multisampled[i])
                return false;
        }
        // A cube texture is square, using the width for both sides. The texture is marked dirty
        // once it is freshly made.
        if (!tex->frames[0])
        {
            plGfxTextureDesc desc;
            desc.kind = cube ? plGfxTextureKind::Cube : plGfxTextureKind::Plain;
            desc.width = t->width;
            desc.height = cube ? t->width : t->height;
            desc.format = t->surfaceFormats[i];
            desc.usage = PL_GFX_USAGE_RENDERTARGET;
            desc.pool = plGfxPool::Default;
            tex->frames[0] = tex->currentDevice = d->CreateTexture(desc);
            if (!tex->frames[0])
                return false;
            tex->dirty = 1;
        }
        // Cube textures get six face surfaces; plain ones get face 0 only.
        for (uint32_t face = 0; face < (cube ? 6u : 1u); ++face)
            if (!t->textureSurfaces[i][face])
            {
                t->textureSurfaces[i][face] = d->GetTextureSurface(tex->frames[0], face);
                if (!t->textureSurfaces[i][face])
                    return false;
            }
    }
    return true;
}

// A lockable 16-bit depth format that the device refuses is retried once as plain D16. The record
// keeps the D16 format, so a later resume asks for D16 directly.
bool CreateDepthSurface(DepthRecord* r)
{
    plGfxDevice* d = qdLiveDevice();
    if (!d)
        return false;
    r->surface = d->CreateDepthStencilSurface(r->width, r->height, r->format, r->samples);
    if (!r->surface && r->format == plGfxFormat::D16Lockable)
    {
        r->format = plGfxFormat::D16;
        r->surface = d->CreateDepthStencilSurface(r->width, r->height, r->format, r->samples);
    }
    r->hasSurface = r->surface != 0;
    return r->surface != 0;
}

// Shared by the plain, cube and mixed creators. The steps run in order: clamp the description,
// choose each surface's format, allocate and link the target, make its device objects, then attach
// a depth buffer. Any failure after linking goes through qdDestroyRenderTarget. Example clamp:
// width 10000 with maxTextureWidth reported as 0 becomes 8192.
RenderTarget* Create(const RenderTargetDesc& in, bool cube, const uint32_t* perSurface = nullptr)
{
    plGfxDevice* d = qdLiveDevice();
    if (!d)
        return nullptr;
    RenderTargetDesc desc = in;
    // Cube targets cannot be multisampled, and their height is forced to the width.
    if (cube)
    {
        if (desc.flags & (QD_RT_MSAA_2 | QD_RT_MSAA_4))
            return nullptr;
        desc.flags |= QD_RT_CUBE;
        desc.height = desc.width;
    }
    // Own depth with 0 depth bits means neither depth branch below runs. The target then has no
    // depth buffer and does not share the display's.
    if (desc.flags & QD_RT_NO_DEPTH)
        desc.flags |= QD_RT_OWN_DEPTH, desc.depthBits = 0;
    // Limits.
    const plGfxCaps& caps = qdDisplay.capabilities;
    desc.width = static_cast<uint16_t>(
        std::min<uint32_t>(desc.width, caps.maxTextureWidth ? caps.maxTextureWidth : 8192));
    desc.height = static_cast<uint16_t>(
        std::min<uint32_t>(desc.height, caps.maxTextureHeight ? caps.maxTextureHeight : 8192));
    // When the target's multisampling differs from the display's, the display depth buffer is not
    // shared and the target gets its own.
    const bool targetMsaa = (desc.flags & (QD_RT_MSAA_2 | QD_RT_MSAA_4)) != 0;
    const bool displayMsaa = (qdDisplay.flags & (QD_DISPLAY_MSAA_2 | QD_DISPLAY_MSAA_4)) != 0;
    if (targetMsaa != displayMsaa)
        desc.flags |= QD_RT_OWN_DEPTH;
    // A shared display depth buffer sets the depth bits and caps the size at the display's,
    // because attaching refuses a buffer smaller than the target. Example: a 1024 cube on a
    // 1280x720 display becomes 1024x720 and then 720x720.
    if (!(desc.flags & QD_RT_OWN_DEPTH))
    {
        desc.depthBits = qdDisplay.depthBits;
        desc.width = std::min(desc.width, qdDisplay.width);
        desc.height = std::min(desc.height, qdDisplay.height);
        if (cube)
            desc.width = desc.height = std::min(desc.width, desc.height);
    }
    // At most four surfaces, fewer if the device reports fewer simultaneous targets (a report of 0
    // counts as 1). A count of 0, a count above that limit, or a size clamped to 0 refuses
    // creation.
    const uint32_t most = std::min<uint32_t>(4, caps.simultaneousTargets ? caps.simultaneousTargets : 1);
    if (desc.surfaceCount < 1 || desc.surfaceCount > most || !desc.width || !desc.height)
        return nullptr;
    plGfxFormat formats[4] = {};
    uint8_t engineFormats[4] = {}, colourBits = 0;
    // With colourBits 0 this loop is skipped, so formats stay unknown and the target is
    // depth-only.
    for (uint32_t i = 0; desc.colourBits && i < desc.surfaceCount; ++i)
    {
        // Mixed targets choose per surface, from each surface's own flags; all must have one size of pixel.
        uint32_t flags = desc.flags;
        uint8_t colourClass = desc.colourClass, depth = desc.depthBits;
        if (perSurface)
        {
            flags = perSurface[i];
            qdNormaliseRenderTargetFlags(&flags, &colourClass, desc.colourBits, &depth);
        }
        else if (i > 0)
        {
            formats[i] = formats[0], engineFormats[i] = engineFormats[0];
            continue;
        }
        // A format must be chosen, be supported by the device and be allowed by the surface's
        // flags. Otherwise creation fails.
        formats[i] = qdChooseRenderTargetFormat(desc.colourBits, colourClass, flags);
        if (formats[i] == plGfxFormat::Unknown || !d->SupportsTextureFormat(formats[i]) ||
            !qdIsRenderTargetFormatAllowed(formats[i], flags))
            return nullptr;
        engineFormats[i] = static_cast<uint8_t>(qdDeviceFormatToEngine(formats[i]));
        uint8_t bits = 0;
        qdGetFormatInfo(engineFormats[i], &bits, nullptr);
        // The bits come from the chosen format, not from the request. Every mixed surface must
        // match the first surface's pixel size.
        if (i > 0 && bits != colourBits)
            return nullptr;
        colourBits = bits;
    }
    auto* t = new (std::nothrow) RenderTarget();
    if (!t)
        return nullptr;
    t->width = desc.width;
    t->height = desc.height;
    t->colourBits = colourBits;
    t->flags = desc.flags;
    t->isCube = cube ? 1 : 0;
    t->colourSurfaces = desc.surfaceCount;
    // The target is its own data record. The public functions below act on target->dataRecord.
    t->dataRecord = t;
    for (uint32_t i = 0; i < desc.surfaceCount; ++i)
    {
        t->surfaceFormats[i] = formats[i];
        t->surfaceFlags[i] = perSurface ? perSurface[i] : desc.flags;
        // Colour texture records are made only for targets with colour. Cube targets pass a
        // different creation flag value.
        if (colourBits)
            t->colourTextures[i] = qdCreateTargetTextureRecord(nullptr, engineFormats[i], t->width, t->height,
                                                               cube ? 0x0003 : 0x0001);
    }
    // Linking comes before any device object is made. A failure path can then destroy the target
    // through qdDestroyRenderTarget, which unlinks it and releases whatever was made.
    Link(t);
    bool ok = !colourBits || CreateColourObjects(t);
    // A new buffer starts with one reference, attaching adds one and the release below drops one.
    // If attaching fails, that release reaches zero and frees the buffer.
    if (ok && (t->flags & QD_RT_OWN_DEPTH) && desc.depthBits)
    {
        DepthRecord* depth = qdCreateDepthBuffer(t, t->width, t->height, desc.depthBits, t->flags, desc.desc);
        ok = depth && qdRenderTargetSetDepthBuffer(t, depth);
        if (depth)
            qdReleaseDepthBuffer(depth); // the target holds the only reference now
    }
    else if (ok && !(t->flags & QD_RT_OWN_DEPTH))
        ok = qdRenderTargetSetDepthBuffer(t, qdDisplay.depthRecord) != 0;
    if (!ok)
    {
        qdDestroyRenderTarget(t);
        return nullptr;
    }
    // Entries 2 and 3 of both viewports are width and height, and they start as the full target.
    t->requestedViewport[2] = t->appliedViewport[2] = t->width;
    t->requestedViewport[3] = t->appliedViewport[3] = t->height;
    return t;
}

void DetachRecords(const RenderTarget* t);

bool IsCurrent(const RenderTarget* t)
{
    return qdDisplay.currentTarget == t;
}

// Marking the state dirty first stops qdSetRenderState from skipping a value it thinks is
// unchanged. The cached value therefore reaches the device again after a target switch.
void ReapplyState(uint32_t id)
{
    uint32_t parameter = 0;
    uint32_t value = qdGetRenderStateValue(id, &parameter);
    qdMarkRenderStateDirty(id);
    qdSetRenderState(id, value, parameter);
}
} // namespace

// The colour class comes from qdNormaliseRenderTargetFlags: 1 and 2 pick float formats with one
// and two channels, and 3 or NO_ALPHA picks no alpha. Example: 32 bits, class 4, no NO_ALPHA gives
// A8R8G8B8. Bit counts other than 16, 32, 64 and 128 give Unknown, which Create refuses.
plGfxFormat qdChooseRenderTargetFormat(uint32_t bits, uint32_t colourClass, uint32_t flags)
{
    switch (bits)
    {
    case 16:
        if (colourClass == 1)
            return plGfxFormat::R16F;
        if (colourClass == 3 || (flags & QD_RT_NO_ALPHA))
            return plGfxFormat::X1R5G5B5;
        return plGfxFormat::A1R5G5B5;
    case 32:
        if (colourClass == 1)
            return plGfxFormat::R32F;
        if (colourClass == 2)
            return plGfxFormat::G16R16F;
        if (colourClass == 3 || (flags & QD_RT_NO_ALPHA))
            return plGfxFormat::X8R8G8B8;
        return plGfxFormat::A8R8G8B8;
    case 64:
        return colourClass == 2 ? plGfxFormat::G32R32F : plGfxFormat::A16B16G16R16F;
    case 128:
        return plGfxFormat::A32B32G32R32F;
    default:
        return plGfxFormat::Unknown;
    }
}

// Alpha formats are refused under NO_ALPHA and X formats under QD_RT_ALPHA. Float formats are
// always allowed, and any other format never is.
int qdIsRenderTargetFormatAllowed(plGfxFormat format, uint32_t flags)
{
    switch (format)
    {
    case plGfxFormat::A8R8G8B8:
    case plGfxFormat::A1R5G5B5:
        return !(flags & QD_RT_NO_ALPHA);
    case plGfxFormat::X8R8G8B8:
    case plGfxFormat::X1R5G5B5:
        return !(flags & QD_RT_ALPHA);
    case plGfxFormat::R16F:
    case plGfxFormat::R32F:
    case plGfxFormat::G16R16F:
    case plGfxFormat::G32R32F:
    case plGfxFormat::A16B16G16R16F:
    case plGfxFormat::A32B32G32R32F:
        return 1;
    default:
        return 0;
    }
}

// The class is decided by the first match among FLOAT1, FLOAT2 and NO_ALPHA, else 4. Depth-only
// requests drop the colour flags and get class 0. colourClass may be null. A depth request of none
// zeroes the depth bits and forces own depth, so the display's buffer is not shared.
void qdNormaliseRenderTargetFlags(uint32_t* flags, uint8_t* colourClass, uint8_t colourBits,
                                  uint8_t* depthBits)
{
    uint32_t f = *flags;
    uint8_t c = 0;
    if (colourBits)
        c = (f & QD_RT_FLOAT1) ? 1 : (f & QD_RT_FLOAT2) ? 2 : (f & QD_RT_NO_ALPHA) ? 3 : 4;
    else
        f &= ~(QD_RT_NO_ALPHA | QD_RT_FLOAT1 | QD_RT_FLOAT2);
    if (f & QD_RT_NO_DEPTH_REQUEST)
    {
        *depthBits = 0;
        f |= QD_RT_OWN_DEPTH;
    }
    *flags = f;
    if (colourClass)
        *colourClass = c;
}

// The colour class starts at 0 and is filled in by the normalisation.
RenderTarget* qdCreateRenderTarget(uint16_t width, uint16_t height, uint8_t colourBits, uint8_t depthBits,
                                   uint32_t flags, uint8_t surfaceCount, const AllocDesc* allocation)
{
    RenderTargetDesc desc = {width, height, 0, colourBits, depthBits, flags, surfaceCount, allocation};
    qdNormaliseRenderTargetFlags(&desc.flags, &desc.colourClass, colourBits, &desc.depthBits);
    return qdCreateRenderTargetFromDesc(desc);
}

RenderTarget* qdCreateRenderTargetFromDesc(const RenderTargetDesc& desc)
{
    return Create(desc, false);
}

RenderTarget* qdCreateCubeRenderTargetFromDesc(const RenderTargetDesc& desc)
{
    return Create(desc, true);
}

// Per-surface flags are required, and more than four surfaces are refused here. Create normalises
// a copy of each surface's flags, leaving the caller's array untouched.
RenderTarget* qdCreateRenderTargetMixed(uint16_t width, uint16_t height, uint8_t colourBits,
                                        uint8_t depthBits, uint32_t flags, const uint32_t* surfaceFlags,
                                        uint8_t surfaceCount, const AllocDesc* allocation)
{
    if (!surfaceFlags || surfaceCount > 4)
        return nullptr;
    RenderTargetDesc desc = {width, height, 0, colourBits, depthBits, flags, surfaceCount, allocation};
    qdNormaliseRenderTargetFlags(&desc.flags, &desc.colourClass, colourBits, &desc.depthBits);
    return Create(desc, false, surfaceFlags);
}

DepthRecord* qdCreateDepthBuffer(RenderTarget* target, uint16_t width, uint16_t height, uint8_t depthBits,
                                 uint32_t flags, const AllocDesc*)
{
    // Cube buffers get an unnamed texture record, and none is made under QD_RT_NO_DEPTH_TEXTURE.
    auto* r = new (std::nothrow) DepthRecord();
    if (!r)
        return nullptr;
    const bool cube = (flags & QD_RT_CUBE) != 0;
    if (!(flags & QD_RT_NO_DEPTH_TEXTURE))
        r->texture = qdCreateTargetTextureRecord(cube ? nullptr : "Render Target Z", 77, width, height, 0);
    // 16 bits gives D16, or the lockable form when asked for on a non-cube target. Any other bit
    // count gives D24S8 with 8 stencil bits, recorded as 24 depth bits except on cubes, which keep
    // the requested count.
    if (depthBits == 16)
    {
        r->format = (flags & QD_RT_LOCKABLE_DEPTH) && !cube ? plGfxFormat::D16Lockable : plGfxFormat::D16;
        r->stencilBits = 0;
        r->depthBits = 16;
    }
    else
    {
        r->format = plGfxFormat::D24S8;
        r->stencilBits = 8;
        r->depthBits = cube ? depthBits : 24;
    }
    r->width = width;
    r->height = height;
    r->flags = flags;
    // The sample count is taken from the target, so the depth buffer matches its colour surfaces.
    // Without a target it is single-sampled.
    r->samples = target ? Samples(target->flags) : 0;
    // On failure the texture record is released and nothing is returned. On success the caller
    // holds the single reference.
    if (!CreateDepthSurface(r))
    {
        if (r->texture)
            qdReleaseTexture(r->texture);
        delete r;
        return nullptr;
    }
    r->referenceCount = 1;
    return r;
}

// Refuses a buffer smaller than the target in either dimension, and null detaches. Attaching the
// buffer already held changes no counts. Otherwise the old buffer is released before the new one
// gains a reference.
int qdRenderTargetSetDepthBuffer(RenderTarget* target, DepthRecord* depth)
{
    if (!target || (depth && (depth->width < target->width || depth->height < target->height)))
        return 0;
    if (depth != target->depth)
    {
        if (target->depth)
            qdReleaseDepthBuffer(target->depth);
        target->depth = depth;
        if (depth)
            ++depth->referenceCount;
    }
    target->depthBits = depth ? depth->depthBits : 0;
    return 1;
}

// Returns 1 only when this call frees the record. The display's own record is never freed, even
// when its count reaches 0.
int qdReleaseDepthBuffer(DepthRecord* depth)
{
    if (!depth || depth->referenceCount == 0)
        return 0;
    if (--depth->referenceCount)
        return 0;
    if (depth == qdDisplay.depthRecord)
        return 0; // the device's own buffer is the display's
    if (depth->texture)
        qdReleaseTexture(depth->texture);
    if (depth->surface && qdDisplay.device)
        qdDisplay.device->ReleaseSurface(depth->surface);
    // If the back buffer target pointed at the freed buffer, it goes back to the display record.
    // When it is current, the device's own depth buffer (handle 0) is bound again.
    RenderTarget* back = qdDisplay.backBufferTarget;
    if (back && back->depth == depth)
    {
        back->depth = qdDisplay.depthRecord;
        if (IsCurrent(back) && qdLiveDevice())
            qdLiveDevice()->SetDepthStencilSurface(0);
    }
    delete depth;
    return 1;
}

// The back buffer target, which is the list head, is never destroyed. The result is 1 only when
// destroying the target also freed its depth buffer.
int qdDestroyRenderTarget(RenderTarget* t)
{
    if (!t || t == qdDisplay.backBufferTarget)
        return 0;
    // A current target is first switched away from, to the fallback or else the frame target. When
    // no other target exists, the current-target pointer is still reassigned.
    if (IsCurrent(t))
    {
        RenderTarget* next = Fallback();
        if (next == t)
            next = FrameTarget();
        if (next != t)
            qdSetRenderTargetAndClear(next, 0, 0, 0, 0, 1.0f, 0, 0, 0);
        if (qdDisplay.currentTarget == t)
            qdDisplay.currentTarget = next;
    }
    // Each texture stage still bound to one of the target's textures is unbound through the binder
    // before those textures are released.
    for (uint32_t stage = 0; stage < QD_TEXTURE_STAGES; ++stage)
        for (TextureHandle* tex : t->colourTextures)
            if (tex && qdGetStageTexture(stage) == tex && qdIsStageAvailable(stage))
                qdGetTextureBinder()(stage, nullptr, 0);
    Unlink(t);
    ReleaseDeviceObjects(t);
    for (uint32_t i = 0; i < 4; ++i)
    {
        if (t->colourTextures[i])
            qdReleaseTexture(t->colourTextures[i]);
        delete[] t->readBack[i];
        t->readBack[i] = nullptr;
        t->colourTextures[i] = nullptr;
    }
    delete[] t->depthReadBack;
    t->depthReadBack = nullptr;
    int result = t->depth ? qdReleaseDepthBuffer(t->depth) : 0;
    t->depth = nullptr;
    // Every global and chain slot naming the target is cleared, so no later call reaches a freed
    // target.
    if (g_copyTarget == t)
        g_copyTarget = nullptr;
    for (RenderTarget*& s : g_soften)
        if (s == t)
            s = nullptr;
    for (uint32_t i = 0; g_chain && i < g_chain->count; ++i)
        for (RenderTarget*& s : g_chain->entries[i].slots)
            if (s == t)
                s = nullptr;
    // Resource records let go of the target here, so releasing them later does not destroy it a
    // second time.
    DetachRecords(t);
    // Targets marked notOwned are released but not deleted.
    if (!t->notOwned)
        delete t;
    return result;
}

// The chain is dropped first so that Fallback cannot pick a chain target while targets are
// destroyed. Each destroy unlinks head->next, so the loop ends once only the head remains.
void qdDestroyAllRenderTargets()
{
    RenderTarget* head = Head();
    if (!head)
        return;
    g_chain = nullptr;
    if (qdDisplay.currentTarget != head)
        qdSetRenderTargetAndClear(FrameTarget(), 0, 0, 0, 0, 1.0f, 0, 0, 0);
    while (head->next && head->next != head)
        qdDestroyRenderTarget(head->next);
    g_copyTarget = nullptr;
    g_soften[0] = g_soften[1] = nullptr;
}

// Counts the created targets only, excluding the back buffer target.
uint32_t qdRenderTargetCount()
{
    RenderTarget* head = Head();
    uint32_t n = 0;
    for (RenderTarget* t = head ? head->next : nullptr; t && t != head; t = t->next)
        ++n;
    return n;
}

// Setting the target that is already current does nothing and clears nothing unless
// QD_RTCLEAR_FORCE is given. Cube targets are always set again, so another face can be chosen. A
// multisampled target being left is resolved first, so its texture holds what was drawn.
int qdSetRenderTargetAndClear(RenderTarget* target, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                              float depthValue, uint32_t stencil, uint32_t clearFlags, uint32_t face)
{
    plGfxDevice* d = qdLiveDevice();
    if (!target || !d || face >= 6)
        return 0;
    RenderTarget* current = qdDisplay.currentTarget;
    if (!(clearFlags & QD_RTCLEAR_FORCE) && current == target && !target->isCube)
        return 0;
    if (current && current != target && Samples(current->flags))
        qdResolveRenderTarget(current);
    const uint32_t previous = current ? std::max<uint32_t>(current->colourSurfaces, 1) : 1;
    const bool back = target == qdDisplay.backBufferTarget;
    // Unbinds slots the new target does not use. Example: leaving a four-surface target for a
    // two-surface one clears slots 3 and 2.
    for (uint32_t i = previous; i-- > std::max<uint32_t>(target->colourSurfaces, 1);)
        d->SetRenderTarget(i, 0);
    if (back)
    {
        // Handle 0 selects the device's own back buffer, just as handle 0 selects its own depth
        // buffer below.
        if (d->SetRenderTarget(0, 0) != plGfxResult::Ok)
            return 0;
    }
    else
        for (uint32_t i = 0; i < target->colourSurfaces && target->colourBits; ++i)
        {
            plGfxHandle s =
                target->multisampled[i] ? target->multisampled[i] : target->textureSurfaces[i][face];
            if (d->SetRenderTarget(i, s) != plGfxResult::Ok)
                return 0;
        }
    // A target without a depth record leaves the bound depth surface as it was.
    if (target->depth)
    {
        plGfxHandle surface = target->depth == qdDisplay.depthRecord ? 0 : target->depth->surface;
        if (d->SetDepthStencilSurface(surface) != plGfxResult::Ok)
            return 0;
    }
    target->lastSetFrame = qdDisplay.frameCounter;
    qdDisplay.currentTarget = target;
    // With depth, the cached depth states are sent again. Without it, the device gets ALWAYS with
    // no writes directly, and the cache is marked dirty so the next target with depth sends its
    // values again.
    if (target->depthBits)
    {
        ReapplyState(QD_RS_DEPTH_TEST);
        ReapplyState(QD_RS_DEPTH_WRITE);
    }
    else
    {
        d->SetRenderState(plGfxRs::ZFunc, PL_GFX_CMP_ALWAYS);
        d->SetRenderState(plGfxRs::ZWriteEnable, 0);
        qdMarkRenderStateDirty(QD_RS_DEPTH_TEST);
        qdMarkRenderStateDirty(QD_RS_DEPTH_WRITE);
    }
    // Depth-only targets get all four colour write masks zeroed in the same way, with the cached
    // state marked dirty.
    if (target->colourBits || back)
        ReapplyState(QD_RS_COLOUR_WRITE);
    else
    {
        for (plGfxRs rs : {plGfxRs::ColorWriteEnable, plGfxRs::ColorWriteEnable1, plGfxRs::ColorWriteEnable2,
                           plGfxRs::ColorWriteEnable3})
            d->SetRenderState(rs, 0);
        qdMarkRenderStateDirty(QD_RS_COLOUR_WRITE);
    }
    // These copies keep the target's stored viewports for the restore after the clear.
    int32_t asked[4], applied[4];
    std::memcpy(asked, target->requestedViewport, sizeof(asked));
    std::memcpy(applied, target->appliedViewport, sizeof(applied));
    // With QD_RT_KEEP_VIEWPORT the stored viewports are used. Otherwise the clear runs with the
    // full target as viewport.
    const bool keep = (target->flags & QD_RT_KEEP_VIEWPORT) != 0;
    if (keep)
    {
        qdSetViewport(asked[0], asked[1], asked[2], asked[3]);
        qdApplyViewport(applied[0], applied[1], applied[2], applied[3]);
    }
    else
    {
        qdSetViewport(0, 0, target->width, target->height);
        qdApplyViewport(0, 0, target->width, target->height);
    }
    // Maps the target-clear flags onto qdClear's mask. With none set, nothing is cleared.
    uint32_t mask = 0;
    if (clearFlags & QD_RTCLEAR_COLOUR)
        mask |= QD_CLEAR_ALL_CHANNELS;
    if (clearFlags & QD_RTCLEAR_DEPTH)
        mask |= QD_CLEAR_DEPTH;
    if (clearFlags & QD_RTCLEAR_STENCIL)
        mask |= QD_CLEAR_STENCIL;
    if (mask)
        qdClear(red, green, blue, alpha, depthValue, stencil, mask);
    // Puts back a stored viewport that was not the full target, each only if its width and height
    // are positive. Example: asked 0,0,640,360 on a 1280x720 target is cleared whole and then
    // drawn at 640x360.
    if (!keep && (asked[2] != target->width || asked[3] != target->height || asked[0] || asked[1] ||
                  applied[2] != target->width || applied[3] != target->height || applied[0] || applied[1]))
    {
        // The clear covered the whole target; later draws keep the viewport that was asked for.
        if (asked[2] > 0 && asked[3] > 0)
            qdSetViewport(asked[0], asked[1], asked[2], asked[3]);
        if (applied[2] > 0 && applied[3] > 0)
            qdApplyViewport(applied[0], applied[1], applied[2], applied[3]);
    }
    return 1;
}

// Null picks the fallback target. Cube targets are refused here and need the face form, and face 0
// is always used.
int qdSetRenderTarget(RenderTarget* target, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                      float depth, uint32_t stencil, uint32_t clearFlags)
{
    RenderTarget* t = target ? target->dataRecord : Fallback();
    if (!t || t->isCube)
        return 0;
    return qdSetRenderTargetAndClear(t, red, green, blue, alpha, depth, stencil, clearFlags, 0);
}

// Only cube targets, with faces 0 to 5.
int qdSetRenderTargetFace(RenderTarget* target, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                          float depth, uint32_t stencil, uint32_t clearFlags, uint32_t face)
{
    if (!target || !target->isCube || face > 5)
        return 0;
    return qdSetRenderTargetAndClear(target->dataRecord, red, green, blue, alpha, depth, stencil, clearFlags,
                                     face);
}

// The state values are set whether or not the target switch happened.
void qdSelectDefaultTarget()
{
    RenderTarget* t = Fallback();
    if (t && !t->isCube)
        qdSetRenderTargetAndClear(t, 0, 0, 0, 0, 1.0f, 0, 0, 0);
    qdSetRenderState(QD_RS_ALPHA_TEST, 7, 0);
    qdSetRenderState(QD_RS_DEPTH_TEST, 3, 0);
    for (uint32_t stage = 0; stage < 4; ++stage)
        qdSetSamplerState(stage, QD_SAMPLER_FILTER, 4, 0);
}

// All three tests read through the data record. Stencil depends on the depth record's stencil
// bits.
int qdRenderTargetHasStencil(const RenderTarget* t)
{
    return t && t->dataRecord && t->dataRecord->depth && t->dataRecord->depth->stencilBits ? 1 : 0;
}

int qdRenderTargetHasDepth(const RenderTarget* t)
{
    return t && t->dataRecord && t->dataRecord->depthBits ? 1 : 0;
}

int qdRenderTargetHasColour(const RenderTarget* t)
{
    return t && t->dataRecord && t->dataRecord->colourBits ? 1 : 0;
}

// Without a target, the current one is used if its size is nonzero, else the display's values. The
// surface size is the display's for no target or the frame target, and the target's own size
// otherwise.
void qdGetRenderTargetInfo(const RenderTarget* target, uint16_t* width, uint16_t* height, uint8_t* colourBits,
                           uint8_t* depthBits, uint16_t* surfaceWidth, uint16_t* surfaceHeight)
{
    const RenderTarget* t = target;
    if (!t && qdDisplay.currentTarget && qdDisplay.currentTarget->width && qdDisplay.currentTarget->height)
        t = qdDisplay.currentTarget;
    uint16_t w = t ? t->width : qdDisplay.width, h = t ? t->height : qdDisplay.height;
    uint8_t cb = t ? t->colourBits : qdDisplay.colourBits, db = t ? t->depthBits : qdDisplay.depthBits;
    uint16_t sw = w, sh = h;
    if (!t || t == qdDisplay.frameTarget)
        sw = qdDisplay.width, sh = qdDisplay.height;
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (colourBits)
        *colourBits = cb;
    if (depthBits)
        *depthBits = db;
    if (surfaceWidth)
        *surfaceWidth = sw;
    if (surfaceHeight)
        *surfaceHeight = sh;
}

// Bits 0x300 of which select the depth texture; otherwise the low byte picks a colour surface. A
// missing texture, or one without a device texture, clears the stage instead.
int qdSetRenderTargetTexture(RenderTarget* target, uint32_t stage, uint32_t which)
{
    if (!target || !qdIsStageAvailable(stage))
        return 0;
    RenderTarget* t = target->dataRecord;
    if (which & 0x300)
        return qdSetTexture(stage, t->depth ? t->depth->texture : nullptr);
    uint32_t surface = which & 0xFF;
    TextureHandle* tex = surface < 4 ? t->colourTextures[surface] : nullptr;
    if (!tex || !tex->currentDevice)
        return qdSetTexture(stage, nullptr);
    // Given to the device directly: the stage's binding is the texture from now on.
    qdGetTextureBinder()(stage, tex, 1);
    return 1;
}

// Lock flag 0x10000 reads back depth. Either path reads into a buffer the target owns, replacing
// any earlier one. The pointer stays valid until the matching unlock, the next lock of that
// surface or the target's destruction.
void* qdLockRenderTarget(RenderTarget* target, uint16_t* width, uint16_t* height, uint32_t* pitch,
                         uint8_t* bitsPerPixel, uint8_t* format, uint32_t lockFlags, uint32_t surface,
                         uint32_t face)
{
    plGfxDevice* d = qdLiveDevice();
    if (!target || !d)
        return nullptr;
    RenderTarget* t = target->dataRecord;
    if (lockFlags & 0x10000)
    {
        DepthRecord* z = t->depth;
        if (!z || !z->texture || !z->surface)
            return nullptr;
        // The flag is set before the read is attempted. qdUnlockRenderTarget clears it.
        t->flags |= QD_RT_DEPTH_LOCKED;
        plGfxLevelLayout l;
        if (!plGfxLevelLayoutOf(z->format, z->width, z->height, 1, 0, &l))
            return nullptr;
        delete[] t->depthReadBack;
        t->depthReadBack = new (std::nothrow) uint8_t[l.bytes];
        if (!t->depthReadBack || !d->ReadSurface(z->surface, t->depthReadBack, l.bytes))
        {
            qkLog("qdLockRenderTarget: Lock failed (%s)\n", plGfxResultText(plGfxResult::InvalidCall));
            delete[] t->depthReadBack;
            t->depthReadBack = nullptr;
            return nullptr;
        }
        uint8_t bits = 0;
        qdGetFormatInfo(z->texture->format, &bits, nullptr);
        if (width)
            *width = z->width;
        if (height)
            *height = z->height;
        if (pitch)
            *pitch = l.rowPitch;
        if (bitsPerPixel)
            *bitsPerPixel = bits;
        if (format)
            *format = z->texture->format;
        return t->depthReadBack;
    }
    // Plain targets have only face 0, so faces above 0 are refused for them.
    if (surface >= t->colourSurfaces || face >= 6 || !t->colourTextures[surface] ||
        !t->textureSurfaces[surface][face])
        return nullptr;
    // A multisampled target is resolved first, so the read shows what was drawn.
    if (Samples(t->flags))
        qdResolveRenderTarget(t);
    TextureHandle* tex = t->colourTextures[surface];
    plGfxLevelLayout l;
    if (!plGfxLevelLayoutOf(t->surfaceFormats[surface], t->width, tex->height, 1, 0, &l))
        return nullptr;
    delete[] t->readBack[surface];
    t->readBack[surface] = new (std::nothrow) uint8_t[l.bytes];
    if (!t->readBack[surface] ||
        !d->ReadSurface(t->textureSurfaces[surface][face], t->readBack[surface], l.bytes))
    {
        qkLog("qdLockRenderTarget: Lock failed (%s)\n", plGfxResultText(plGfxResult::InvalidCall));
        delete[] t->readBack[surface];
        t->readBack[surface] = nullptr;
        return nullptr;
    }
    uint8_t bits = 0;
    qdGetFormatInfo(tex->format, &bits, nullptr);
    if (width)
        *width = tex->width;
    if (height)
        *height = tex->height;
    if (pitch)
        *pitch = l.rowPitch;
    if (bitsPerPixel)
        *bitsPerPixel = bits;
    if (format)
        *format = tex->format;
    return t->readBack[surface];
}

// With lock flag 0x01 the read-back copy is written back: through a managed texture of the same size and
// format, copied onto the target's surface.
void qdUnlockRenderTarget(RenderTarget* target, uint32_t lockFlags, uint32_t face, uint32_t surface)
{
    if (!target)
        return;
    RenderTarget* t = target->dataRecord;
    t->flags &= ~QD_RT_DEPTH_LOCKED;
    if (lockFlags & 0x10000)
    {
        delete[] t->depthReadBack; // depth is read only
        t->depthReadBack = nullptr;
        return;
    }
    if (surface >= 4 || !t->readBack[surface])
        return;
    plGfxDevice* d = qdLiveDevice();
    if ((lockFlags & 0x01) && d && face < 6 && t->textureSurfaces[surface][face])
    {
        plGfxTextureDesc desc;
        desc.width = t->width;
        desc.height = t->isCube ? t->width : t->height;
        desc.format = t->surfaceFormats[surface];
        plGfxHandle staging = d->CreateTexture(desc);
        plGfxLevelLayout l;
        void* p = staging ? d->LockTexture(staging, 0, 0, &l) : nullptr;
        plGfxHandle from = 0;
        if (p)
        {
            std::memcpy(p, t->readBack[surface], l.bytes);
            d->UnlockTexture(staging, 0, 0);
            from = d->GetTextureSurface(staging, 0);
        }
        if (!from || d->StretchRect(from, t->textureSurfaces[surface][face], false) != plGfxResult::Ok)
            qkLog("qdLockRenderTarget: StretchRect failed (%s)\n", plGfxResultText(plGfxResult::InvalidCall));
        if (from)
            d->ReleaseSurface(from);
        if (staging)
            d->ReleaseTexture(staging);
    }
    delete[] t->readBack[surface];
    t->readBack[surface] = nullptr;
}

// Copies each multisampled surface into face 0 of its texture. Cube targets are never
// multisampled, so no other face is needed.
void qdResolveRenderTarget(RenderTarget* target)
{
    plGfxDevice* d = qdLiveDevice();
    if (!target || !d)
        return;
    for (uint32_t i = 0; i < target->colourSurfaces; ++i)
        if (target->multisampled[i] && target->textureSurfaces[i][0])
            d->StretchRect(target->multisampled[i], target->textureSurfaces[i][0], true);
}

// The target is kept while the current target stays the same and is made again when it changes.
// Every call copies the back buffer again. Source handle 0 stands for the device's back buffer.
RenderTarget* qdCopyBackBufferTexture()
{
    plGfxDevice* d = qdLiveDevice();
    if (!d)
        return nullptr;
    if (g_copyTarget && g_copyRecordedFor != qdDisplay.currentTarget)
    {
        qdDestroyRenderTarget(g_copyTarget);
        g_copyTarget = nullptr;
    }
    if (!g_copyTarget)
        g_copyTarget =
            qdCreateRenderTarget(qdDisplay.width, qdDisplay.height, qdDisplay.colourBits, 0, 2, 1, nullptr);
    if (!g_copyTarget)
        return nullptr;
    d->StretchRect(0, g_copyTarget->textureSurfaces[0][0], false);
    g_copyRecordedFor = qdDisplay.currentTarget;
    return g_copyTarget;
}

void qdReleaseCopyBackBufferTarget()
{
    if (g_copyTarget)
        qdDestroyRenderTarget(g_copyTarget);
    g_copyTarget = nullptr;
}

// Maps a rectangle given in display space, centred on the display with y up, to target pixels.
// Example: display 1280x720, target 640x360, centre 0,0, half 100,50 gives left 540, top 310, and
// pixels x0 270, y0 155, x1 371, y1 206, so w is 101 and h is 51.
int qdSetRenderTargetSubRect(RenderTarget* target, const float centre[2], const float half[2], uint32_t flags,
                             RenderTargetSubRect* out)
{
    if (!target || !centre || !half)
        return 0;
    const float W = qdDisplay.width, H = qdDisplay.height;
    const float tw = target->width, th = target->height;
    if (W <= 0 || H <= 0 || tw <= 0 || th <= 0)
        return 0;
    const float sx = tw / W, sy = th / H;
    const float cx = centre[0], cy = centre[1], ex = half[0], ey = half[1];
    const float left = W / 2 + cx - ex, top = H / 2 - cy - ey, right = left + 2 * ex, bottom = top + 2 * ey;
    int32_t x0 = static_cast<int32_t>(sx * left), y0 = static_cast<int32_t>(sy * top);
    int32_t x1 = static_cast<int32_t>(sx * right + 1), y1 = static_cast<int32_t>(sy * bottom + 1);
    // A rectangle lying wholly outside the target is refused.
    if (!(x0 < tw && y0 < th && x1 > 0 && y1 > 0))
        return 0;
    uint32_t grown = 0;
    // Flags 0x02 or 0x04 extend the rectangle from its left and top when its display size is under
    // the target size. Example above: sizes 201 and 101 are under 640 and 360, so x1 becomes 590,
    // y1 becomes 335 and grown is 1.
    if (flags & 0x06)
    {
        int32_t sw = static_cast<int32_t>(right + 1) - static_cast<int32_t>(left);
        int32_t sh = static_cast<int32_t>(bottom + 1) - static_cast<int32_t>(top);
        if (sw < tw && sh < th)
        {
            x1 = static_cast<int32_t>(sx * (left + tw - 1) + 1);
            y1 = static_cast<int32_t>(sy * (top + th - 1) + 1);
            grown = 1;
        }
    }
    const int32_t w = x1 - x0, h = y1 - y0;
    int32_t vx = x0, vy = y0, vw = w, vh = h;
    // Only the viewport copies pass through qdRectToTargetFrame. The pixel rectangle keeps the
    // values computed above.
    qdRectToTargetFrame(target, &vx, &vy, &vw, &vh);
    // Flag 0x01 computes the results without switching target or viewport.
    if (!(flags & 0x01))
    {
        qdSetRenderTargetAndClear(target, 0, 0, 0, 0, 1.0f, 0, 0, 0);
        qdSetViewport(vx, vy, vw, vh);
    }
    if (!out)
        return 1;
    // The quad placement is in display units, with X and Y its bottom-left corner. For a grown
    // rectangle, uv locates the requested part inside the grown area, and flag 0x04 shrinks the
    // quad to that part.
    const float fw = static_cast<float>(w) / tw, fh = static_cast<float>(h) / th;
    float width = vw * fw * fw / sx, height = vh * fh * fh / sy;
    float X = -(fw * vx) / sx - W / 2, Y = H / 2 + (fh * vy) / sy - height;
    out->x = x0, out->y = y0, out->width = w, out->height = h;
    out->vx = vx, out->vy = vy, out->vw = vw, out->vh = vh;
    out->grown = grown;
    const bool grownHere = grown && (flags & 0x06);
    out->halfX = grownHere ? ex : width / 2;
    out->halfY = grownHere ? ey : height / 2;
    float uv[4] = {0, 0, 1, 1};
    if (grown)
    {
        uv[0] = (cx - ex - X) / width;
        uv[1] = 1 - (cy + ey - Y) / height;
        uv[2] = (cx + ex - X) / width;
        uv[3] = 1 - (cy - ey - Y) / height;
        if (flags & 0x04)
        {
            X += width * uv[0];
            Y = Y - height * uv[1] + height;
            height *= uv[3];
            Y -= height;
            width *= uv[2];
        }
    }
    out->left = X, out->bottom = Y, out->sizeX = width, out->sizeY = height;
    std::memcpy(out->uv, uv, sizeof(uv));
    std::memcpy(out->uv2, uv, sizeof(uv));
    return 1;
}

// Only the first entry counts, and an index above 3 reads slot 0. An entry that draws to the frame
// has the frame target written into its slot on each call. An empty slot also yields the frame
// target.
RenderTarget* qdChainCurrentTarget()
{
    if (!g_chain || !g_chain->entries || !g_chain->count)
        return nullptr;
    RenderTargetChainEntry& e = g_chain->entries[0];
    const uint32_t i = e.current < 4 ? e.current : 0;
    if (e.flags & QD_CHAIN_DRAWS_TO_FRAME)
        e.slots[i] = FrameTarget();
    return e.slots[i] ? e.slots[i] : FrameTarget();
}

// Entries drawing to the frame get the frame target in slot 0 and are marked FROM_FRAME, so the
// end pass leaves them alone. The chain's current target is then set.
void qdBeginRenderTargetChain(RenderTargetChain* chain)
{
    if (!chain)
        return;
    for (uint32_t i = 0; i < chain->count; ++i)
        if (chain->entries[i].flags & QD_CHAIN_DRAWS_TO_FRAME)
        {
            chain->entries[i].slots[0] = FrameTarget();
            chain->entries[i].flags |= QD_CHAIN_FROM_FRAME;
        }
    RenderTarget* t = qdChainCurrentTarget();
    if (t && !t->isCube)
        qdSetRenderTargetAndClear(t, 0, 0, 0, 0, 1.0f, 0, 0, 0);
}

// Slots of the other entries are emptied. Each target in them is destroyed unless the entry draws
// to the frame, holds resources, or the target is the frame target.
void qdEndRenderTargetChain(RenderTargetChain* chain)
{
    if (!chain)
        return;
    for (uint32_t i = 0; i < chain->count; ++i)
    {
        RenderTargetChainEntry& e = chain->entries[i];
        if (e.flags & QD_CHAIN_FROM_FRAME)
            continue;
        for (RenderTarget*& slot : e.slots)
        {
            RenderTarget* t = slot;
            slot = nullptr;
            if (t && !(e.flags & (QD_CHAIN_DRAWS_TO_FRAME | QD_CHAIN_RESOURCES)) && t != FrameTarget())
                qdDestroyRenderTarget(t);
        }
    }
}

// Beginning takes priority over ending. Any other call drops the active chain, so Fallback stops
// using it. The worker is waited on before the chain's targets are destroyed. Without an end, the
// frame target is set again. Always returns 1.
int qdSelectRenderTargetChain(RenderTargetChain* chain, int begin, int end)
{
    if (begin && chain)
    {
        g_chain = chain;
        qdBeginRenderTargetChain(chain);
        return 1;
    }
    g_chain = nullptr;
    if (end && chain)
    {
        if (chain->waitWorker)
            chain->waitWorker(chain->user);
        qdEndRenderTargetChain(chain);
    }
    else if (RenderTarget* t = FrameTarget(); t && !t->isCube)
        qdSetRenderTargetAndClear(t, 0, 0, 0, 0, 1.0f, 0, 0, 0);
    return 1;
}

// The clear head follows list order, not the order of queuing.
void qdRenderTargetQueueClear(RenderTarget* target)
{
    if (!target)
        return;
    target->flags |= QD_RT_FRAME_CLEAR;
    g_clearHead = FirstMarkedTarget();
}

// The flag is cleared before destruction. Returns 1 even when nothing was destroyed.
int qdReleaseRenderTarget(RenderTarget* target)
{
    if (target && (target->flags & QD_RT_FRAME_CLEAR))
    {
        target->flags &= ~QD_RT_FRAME_CLEAR;
        g_clearHead = FirstMarkedTarget();
    }
    qdDestroyRenderTarget(target);
    return 1;
}

RenderTarget* qdFrameStartClearHead()
{
    return g_clearHead;
}

// Releases the colour objects and each separately owned depth surface, never the display's. The
// records remain, so qdResumeRenderTargets can make the device objects again.
void qdSuspendRenderTargets()
{
    RenderTarget* head = Head();
    for (RenderTarget* t = head ? head->next : nullptr; t && t != head; t = t->next)
    {
        if (t->depthBits && (t->flags & QD_RT_OWN_DEPTH) && t->depth && t->depth != qdDisplay.depthRecord)
        {
            if (t->depth->surface && qdDisplay.device)
                qdDisplay.device->ReleaseSurface(t->depth->surface);
            t->depth->surface = 0;
            t->depth->hasSurface = 0;
        }
        ReleaseDeviceObjects(t);
    }
}

// The multisampled surfaces are made again too, or a multisampled target would draw nothing.
void qdResumeRenderTargets()
{
    // Only missing objects are made, since both helpers skip handles already present. Failures are
    // not reported.
    RenderTarget* head = Head();
    for (RenderTarget* t = head ? head->next : nullptr; t && t != head; t = t->next)
    {
        if (t->colourBits)
            CreateColourObjects(t);
        if (t->depthBits && (t->flags & QD_RT_OWN_DEPTH) && t->depth && t->depth != qdDisplay.depthRecord &&
            !t->depth->surface)
            CreateDepthSurface(t->depth);
    }
}

// ---- resources ----

namespace
{
// Resource record for a loaded target. The target pointer becomes null once the target is
// destroyed by other means.
struct TargetRecord : QkResourceRecord
{
    RenderTarget* target = nullptr;
};

// The record is listed so that DetachRecords can find it when its target is destroyed first.
QkResourceRecord* LoadTarget(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data)
{
    uint32_t size = qkResourceEntrySize(package, data);
    RenderTarget* t = qdFixupRenderTarget(static_cast<const uint8_t*>(data), size);
    if (!t)
    {
        qkLog("qdFixupRenderTarget: render target 0x%08X refused\n", nameHash);
        return nullptr;
    }
    auto* r = new (std::nothrow) TargetRecord();
    if (!r)
    {
        qdDestroyRenderTarget(t);
        return nullptr;
    }
    r->target = t;
    g_targetRecords.push_back(r);
    if (keep)
        *keep = 0;
    return r;
}

// The record is removed from the list before its target is destroyed. A target already detached is
// not touched.
int ReleaseTarget(QkResourceRecord* record)
{
    auto* r = static_cast<TargetRecord*>(record);
    g_targetRecords.erase(std::remove(g_targetRecords.begin(), g_targetRecords.end(), r),
                          g_targetRecords.end());
    if (g_targetRecords.empty())
        std::vector<TargetRecord*>().swap(g_targetRecords); // no heap block outlives the last target
    if (r->target)
        qdDestroyRenderTarget(r->target);
    delete r;
    return 1;
}

// Called from qdDestroyRenderTarget, so later releases of these records skip the destroyed target.
void DetachRecords(const RenderTarget* t)
{
    for (TargetRecord* r : g_targetRecords)
        if (r->target == t)
            r->target = nullptr;
}
} // namespace

RenderTarget* qdFixupRenderTarget(const uint8_t* image, uint32_t size)
{
    // An image must reach at least offset 80, the last byte read below.
    if (!image || size < 81)
    {
        qkLog("qdFixupRenderTarget: image of %u bytes refused\n", size);
        return nullptr;
    }
    // The image's fields are read at fixed byte offsets. The clear depth's four bytes are copied
    // as they stand.
    uint32_t flags = qkLoadU32(image + 52), imageFlags = qkLoadU32(image + 56), clear = qkLoadU32(image + 60);
    uint32_t width = qkLoadU16(image + 64), height = qkLoadU16(image + 66);
    uint8_t colourBits = image[68], depthBits = image[69];
    uint8_t surfaces = image[75];
    float clearDepth;
    std::memcpy(&clearDepth, image + 76, 4);
    // A relative size of 0 is refused before it can be used as a divisor.
    if ((imageFlags & 0x01) && (!width || !height))
    {
        qkLog("qdFixupRenderTarget: relative size of 0 refused\n");
        return nullptr;
    }
    // Image flag 0x01 makes the size relative to the display's created size. Flag 0x08 multiplies,
    // capped at 0xFFFF, and otherwise the size divides. Example: created 1280x720 with 2 and 2
    // gives 640x360, or 2560x1440 with 0x08.
    if (imageFlags & 0x01)
    {
        uint32_t w = qdDisplay.createdWidth, h = qdDisplay.createdHeight;
        if (imageFlags & 0x08)
            width = std::min<uint32_t>(w * width, 0xFFFF), height = std::min<uint32_t>(h * height, 0xFFFF);
        else
            width = w / width, height = h / height;
    }
    // Flags 0x02 and 0x04 take the colour and depth bits from the display.
    if (imageFlags & 0x02)
        colourBits = qdDisplay.colourBits;
    if (imageFlags & 0x04)
        depthBits = qdDisplay.depthBits;
    if (!colourBits)
        flags &= ~(QD_RT_NO_ALPHA | QD_RT_FLOAT1 | QD_RT_FLOAT2);
    if (flags & QD_RT_NO_DEPTH_REQUEST)
        depthBits = 0, flags |= QD_RT_OWN_DEPTH;
    RenderTarget* t = qdCreateRenderTarget(static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                           colourBits, depthBits, flags, surfaces, nullptr);
    if (!t)
    {
        qkLog("qdFixupRenderTarget: target %ux%u of %u colour bits could not be made\n", width, height,
              colourBits);
        return nullptr;
    }
    t->flags |= QD_RT_FROM_RESOURCE;
    // A nonzero clear field stores the clear values on the target and queues it for the frame
    // clear. The alpha byte is halved by the shift.
    if (clear)
    {
        t->clearFlags = clear;
        for (int i = 0; i < 3; ++i)
            t->clearColour[i] = image[70 + i];
        t->clearColour[3] = image[73] >> 1;
        t->clearDepth = clearDepth;
        t->clearStencil = image[74];
        qdRenderTargetQueueClear(t);
    }
    return t;
}

// The record type is checked before the cast. The result is null once the target has been
// destroyed.
RenderTarget* qdRenderTargetOfRecord(const QkResourceRecord* record)
{
    return record && record->type == QD_RES_RENDER_TARGET ? static_cast<const TargetRecord*>(record)->target
                                                          : nullptr;
}

void qdRegisterRenderTargetHandlers()
{
    qkSetResourceLoadHandler(QD_RES_RENDER_TARGET, LoadTarget);
    qkSetResourceReleaseHandler(QD_RES_RENDER_TARGET, ReleaseTarget);
}

// Only the load handler is removed, so records already loaded can still be released.
void qdUnregisterRenderTargetHandlers()
{
    qkSetResourceLoadHandler(QD_RES_RENDER_TARGET, nullptr);
}

// ---- the display's own targets ----

void qdUpdateSofteningTargets()
{
    // Runs only under QD_DISPLAY_SOFTEN_TARGETS and at half the display size, for example 640x360
    // on 1280x720. The pair is kept when both exist and the first matches that size.
    if (!(qdDisplay.flags & QD_DISPLAY_SOFTEN_TARGETS))
        return;
    uint16_t w = static_cast<uint16_t>(qdDisplay.width >> 1),
             h = static_cast<uint16_t>(qdDisplay.height >> 1);
    if (g_soften[0] && g_soften[1] && g_soften[0]->width == w && g_soften[0]->height == h)
        return;
    qdDestroySofteningTargets();
    g_soften[0] = qdCreateRenderTarget(w, h, 32, 0, 0x00800080, 1, nullptr);
    g_soften[1] = qdCreateRenderTarget(w, h, 32, 0, 0x00800080, 1, nullptr);
    // The pair is all or nothing: if either creation fails, both are destroyed.
    if (!g_soften[0] || !g_soften[1])
        qdDestroySofteningTargets();
}

void qdDestroySofteningTargets()
{
    for (RenderTarget*& t : g_soften)
    {
        if (t)
            qdDestroyRenderTarget(t);
        t = nullptr;
    }
}

// Indices 0 and 1 only; others give null.
RenderTarget* qdGetSofteningTarget(uint32_t index)
{
    return index < 2 ? g_soften[index] : nullptr;
}

// The ring holds one entry, the back buffer target. It is null when there is none.
FrameTargetRing* qdGetFrameTargetRing()
{
    if (!qdDisplay.backBufferTarget)
        return nullptr;
    g_ring.count = 1;
    g_ring.entries[0] = qdDisplay.backBufferTarget;
    return &g_ring;
}

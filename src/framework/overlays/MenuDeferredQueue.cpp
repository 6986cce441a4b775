// The deferred overlay queue: fades, text changes and texture changes applied once a fade-out ends.
#include "framework/overlays/MenuDeferredQueue.h"

#include <cstring>

#include "behaviours/overlay/BehaviourOverlay.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "framework/actions/FrameworkPools.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;
using tarsktech::overlay::BehaviourTextureOverlay;

namespace
{
// The Main Menus module's queue. A queue's destructor clears this when that queue is the one
// registered.
MenuDeferredQueue* g_mainMenusQueue = nullptr;

// Default acceptsKey. A behaviour that is not an overlay never accepts. An installed world-node
// hook decides when present; otherwise the overlay's own type check decides, with the key passed
// as an int.
bool EngineAcceptsKey(CFBehaviour* overlay, uint32_t key)
{
    if (!overlay || overlay->kind != BK_OVERLAY)
        return false;
    const WorldNodeHooks& hooks = GetWorldNodeHooks();
    if (hooks.overlayAcceptsKey)
        return hooks.overlayAcceptsKey(overlay, key);
    return static_cast<BehaviourOverlay*>(overlay)->IsOverlayType(int32_t(key));
}

// Anything that is not an overlay is ignored. The alpha of 0 to 127 goes over unchanged as a
// float, so 127 becomes 127.0f.
void EngineStartAlpha(CFBehaviour* overlay, uint8_t alpha, float time, int32_t style)
{
    if (overlay && overlay->kind == BK_OVERLAY)
        // The overlay takes colour as bytes and divides by 127 itself.
        static_cast<BehaviourOverlay*>(overlay)->AlterAlphaTo(float(alpha), time, uint32_t(style), false);
}

// An overlay counts as animating while its alpha value holds an alter slot. The fade-out is
// therefore over once the slot returns to ALTER_NO_SLOT.
bool EngineIsAnimating(CFBehaviour* overlay)
{
    if (!overlay || overlay->kind != BK_OVERLAY)
        return false;
    return static_cast<BehaviourOverlay*>(overlay)->values[tarsktech::overlay::OVERLAY_ALPHA].slot != ALTER_NO_SLOT;
}

// True only for a string overlay whose table and text id both equal the ones asked about.
bool EngineShowsText(CFBehaviour* overlay, const void* table, uint32_t id)
{
    if (!EngineAcceptsKey(overlay, kOverlayKeyString))
        return false;
    auto* s = static_cast<BehaviourStringOverlay*>(overlay);
    return s->table == table && s->textId == id;
}

void EngineApplyText(CFBehaviour* overlay, const void* table, uint32_t id, const char* name)
{
    if (!EngineAcceptsKey(overlay, kOverlayKeyString))
        return;
    auto* s = static_cast<BehaviourStringOverlay*>(overlay);
    if (name)
    {
        // The name is widened byte by byte, so bytes above 0x7F keep their numeric value. At most
        // 127 characters fit: a 200-character name stops at n = 127, and wide[127] takes the
        // terminator.
        char16_t wide[128];
        size_t n = 0;
        for (; name[n] && n + 1 < sizeof wide / sizeof wide[0]; ++n)
            wide[n] = char16_t(static_cast<unsigned char>(name[n]));
        wide[n] = 0;
        s->SetText(wide);
    }
    else if (table && id)
        s->SetStringTable(static_cast<CFStringTableResource*>(const_cast<void*>(table)), id, 0);
    else
        s->SetText(u"");
}

// A handle takes precedence. With a null handle the resource is set, even when it too is null.
void EngineApplyTexture(CFBehaviour* overlay, void* handle, void* resource)
{
    if (!EngineAcceptsKey(overlay, kOverlayKeyTexture))
        return;
    auto* t = static_cast<BehaviourTextureOverlay*>(overlay);
    if (handle)
        t->SetTextureHandle(static_cast<TextureHandle*>(handle));
    else
        t->SetTexture(static_cast<CFTextureResource*>(resource));
}

// Aggregate order must follow the field order of DeferredOverlayOps, since each position fills the
// matching function pointer.
const DeferredOverlayOps kEngineOps = {EngineAcceptsKey, EngineStartAlpha, EngineIsAnimating,
                                       EngineShowsText,  EngineApplyText,  EngineApplyTexture};
const DeferredOverlayOps* g_ops = &kEngineOps;
} // namespace

void SetDeferredOverlayOps(const DeferredOverlayOps* ops)
{
    // Null falls back to the engine set, so g_ops is never null and GetDeferredOverlayOps can
    // always dereference it.
    g_ops = ops ? ops : &kEngineOps;
}

const DeferredOverlayOps& GetDeferredOverlayOps()
{
    return *g_ops;
}

void SetMainMenusDeferredQueue(MenuDeferredQueue* queue)
{
    g_mainMenusQueue = queue;
}

MenuDeferredQueue* GetMainMenusDeferredQueue()
{
    return g_mainMenusQueue;
}

MenuDeferredQueue::MenuDeferredQueue(int32_t pool, uint32_t fadeCapacity, uint32_t textCapacity,
                                     uint32_t textureCapacity)
{
    // All three vectors draw from the one pool descriptor resolved here.
    const AllocDesc* desc = GetFrameworkPoolDescriptor(GetFrameworkPoolIndex(pool));
    fades.SetDescriptor(desc);
    texts.SetDescriptor(desc);
    textures.SetDescriptor(desc);
    if (fadeCapacity)
        fades.Reserve(fadeCapacity);
    if (textCapacity)
        texts.Reserve(textCapacity);
    if (textureCapacity)
        textures.Reserve(textureCapacity);
}

MenuDeferredQueue::~MenuDeferredQueue()
{
    // Unregisters itself so GetMainMenusDeferredQueue does not hand out a destroyed queue.
    if (g_mainMenusQueue == this)
        g_mainMenusQueue = nullptr;
    fades.Free();
    texts.Free();
    textures.Free();
}

int32_t MenuDeferredQueue::AddFade(CFBehaviour* overlay, float time, int32_t style, bool stayHidden, uint8_t alpha)
{
    if (!overlay)
        return 0;
    const DeferredOverlayOps& ops = *g_ops;
    // The overlay's queued text or texture changes (according to the keys it accepts) and its
    // earlier fades are dropped first, so the latest request wins. The loops run backwards so
    // Erase never shifts an entry not yet visited.
    if (ops.acceptsKey(overlay, kOverlayKeyString))
        for (uint32_t i = texts.Count(); i-- > 0;)
            if (texts[i].overlay == overlay)
                texts.Erase(i);
    if (ops.acceptsKey(overlay, kOverlayKeyTexture))
        for (uint32_t i = textures.Count(); i-- > 0;)
            if (textures[i].overlay == overlay)
                textures.Erase(i);
    for (uint32_t i = fades.Count(); i-- > 0;)
        if (fades[i].overlay == overlay)
            fades.Erase(i);
    // The target alpha is clamped, so 200 becomes 127. The stay-hidden request is kept in the
    // entry's flags.
    fades.PushBack(DeferredFade{overlay, style, time, uint8_t(alpha > 127 ? 127 : alpha),
                                uint8_t(stayHidden ? DEFERRED_STAY_HIDDEN : 0)});
    // The fade-out towards 0 starts at once; Update later brings the overlay back to the stored
    // alpha.
    ops.startAlpha(overlay, 0, time, style);
    return 1;
}

void MenuDeferredQueue::SetText(CFBehaviour* overlay, const void* table, uint32_t id, float time, int32_t style,
                                bool force, uint8_t alpha)
{
    // An unforced call with no fade queued for the overlay is skipped when the overlay already
    // shows this table and id. A queued fade means another change is in flight, so the call queues
    // anyway.
    if (!force)
    {
        if (!overlay)
            return;
        bool fadeQueued = false;
        for (const DeferredFade& f : fades)
            fadeQueued |= f.overlay == overlay;
        if (!fadeQueued && g_ops->showsText(overlay, table, id))
            return;
    }
    // A null table or zero id queues a cleared text that leaves the overlay hidden. A forced call
    // with a null overlay stops here, because AddFade answers 0.
    if (!AddFade(overlay, time, style, !table || !id, alpha))
        return;
    texts.PushBack(DeferredTextChange{overlay, table, id, nullptr});
}

void MenuDeferredQueue::SetName(CFBehaviour* overlay, const char* name, float time, int32_t style, uint8_t alpha)
{
    // A name change never asks to stay hidden, so the overlay always fades back in.
    if (!AddFade(overlay, time, style, false, alpha))
        return;
    texts.PushBack(DeferredTextChange{overlay, nullptr, 0, name});
}

void MenuDeferredQueue::SetTexture(CFBehaviour* overlay, void* handle, void* resource, float time, int32_t style,
                                   uint8_t alpha)
{
    // With neither a handle nor a resource, the texture change leaves the overlay hidden.
    if (!AddFade(overlay, time, style, !handle && !resource, alpha))
        return;
    textures.PushBack(DeferredTextureChange{overlay, handle, resource});
}

void MenuDeferredQueue::Update()
{
    const DeferredOverlayOps& ops = *g_ops;
    // Each fade takes two updates. The first update that finds the alpha no longer animating marks
    // the entry FADED_OUT. The text and texture loops below then apply the swap in that same
    // update. The next update erases the entry and fades back in, unless the entry says to stay
    // hidden.
    for (uint32_t i = 0; i < fades.Count();)
    {
        DeferredFade& f = fades[i];
        if (f.flags & DEFERRED_FADED_OUT)
        {
            // The entry is copied before Erase, because the reference f no longer points at it
            // afterwards.
            const DeferredFade done = f;
            fades.Erase(i);
            if (!(done.flags & DEFERRED_STAY_HIDDEN))
                ops.startAlpha(done.overlay, done.alpha, done.time, done.style);
            continue;
        }
        if (!ops.isAnimating(f.overlay))
            f.flags |= DEFERRED_FADED_OUT; // fades back in on the next update
        ++i;
    }
    for (uint32_t i = 0; i < texts.Count();)
    {
        // The entry is copied by value before it may be erased. Changes wait while their overlay
        // is still animating.
        const DeferredTextChange c = texts[i];
        if (ops.isAnimating(c.overlay))
        {
            ++i;
            continue;
        }
        texts.Erase(i);
        ops.applyText(c.overlay, c.table, c.id, c.name);
    }
    for (uint32_t i = 0; i < textures.Count();)
    {
        const DeferredTextureChange c = textures[i];
        if (ops.isAnimating(c.overlay))
        {
            ++i;
            continue;
        }
        textures.Erase(i);
        ops.applyTexture(c.overlay, c.handle, c.resource);
    }
}

bool MenuDeferredQueue::Matches(CFBehaviour* overlay, CFBehaviour* object, bool withDescendants) const
{
    // A match is the object itself or, with withDescendants, an overlay whose node lies below the
    // object's node. The caller guarantees that object is non-null.
    if (overlay == object)
        return true;
    if (!withDescendants || !overlay || !overlay->node || !object->node)
        return false;
    return CFWorldNode::IsDescendantOf(overlay->node, object->node);
}

void MenuDeferredQueue::CancelTexts(CFBehaviour* object, bool withDescendants)
{
    for (uint32_t i = texts.Count(); i-- > 0;)
        if (Matches(texts[i].overlay, object, withDescendants))
            texts.Erase(i);
}

void MenuDeferredQueue::CancelTextures(CFBehaviour* object, bool withDescendants)
{
    for (uint32_t i = textures.Count(); i-- > 0;)
        if (Matches(textures[i].overlay, object, withDescendants))
            textures.Erase(i);
}

void MenuDeferredQueue::CancelFades(CFBehaviour* object, bool withDescendants)
{
    for (uint32_t i = fades.Count(); i-- > 0;)
        if (Matches(fades[i].overlay, object, withDescendants))
            fades.Erase(i);
}

void MenuDeferredQueue::Cancel(CFBehaviour* object, bool withDescendants)
{
    if (!object)
        return;
    // A string overlay loses its texts and fades, and a texture overlay its textures and fades.
    // Any other object is swept only when withDescendants is set, and then across all three lists.
    const DeferredOverlayOps& ops = *g_ops;
    if (ops.acceptsKey(object, kOverlayKeyString))
    {
        CancelTexts(object, withDescendants);
        CancelFades(object, withDescendants);
    }
    else if (ops.acceptsKey(object, kOverlayKeyTexture))
    {
        CancelTextures(object, withDescendants);
        CancelFades(object, withDescendants);
    }
    else if (withDescendants)
    {
        CancelTexts(object, true);
        CancelFades(object, true);
        CancelTextures(object, true);
        CancelFades(object, true);
    }
}

void MenuDeferredQueue::Clear()
{
    // Every queued fade is dropped without starting a fade-in, so the queue brings back no overlay
    // it had faded out.
    for (DeferredFade& f : fades)
        f.flags = 0;
    fades.Clear();
    texts.Clear();
    textures.Clear();
}

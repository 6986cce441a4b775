// The deferred overlay queue: changes what a 2-D overlay shows without a hard cut. The overlay fades
// out, its text or texture is swapped in the frame the fade-out ends, and it fades back in the frame
// after. Main thread, inside the owner's update.
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"

class CFBehaviour;

// Overlay keys: what an overlay accepts.
constexpr uint32_t kOverlayKeyTexture = 1;
constexpr uint32_t kOverlayKeyString = 2;

enum : uint8_t
{
    DEFERRED_FADED_OUT = 0x2,
    DEFERRED_STAY_HIDDEN = 0x4,
};

struct DeferredFade
{
    CFBehaviour* overlay;
    int32_t style;
    float time;
    uint8_t alpha; // 0..127
    uint8_t flags;
};

struct DeferredTextChange
{
    CFBehaviour* overlay;
    const void* table; // a string table resource
    uint32_t id;
    const char* name; // used instead of the table when set
};

struct DeferredTextureChange
{
    CFBehaviour* overlay;
    void* handle;   // raw texture handle
    void* resource; // texture resource, used when the handle is null
};

// What the queue asks of an overlay. The default set works on the engine's overlays; tests install a
// recording set.
struct DeferredOverlayOps
{
    bool (*acceptsKey)(CFBehaviour* overlay, uint32_t key);
    void (*startAlpha)(CFBehaviour* overlay, uint8_t alpha, float time, int32_t style);
    bool (*isAnimating)(CFBehaviour* overlay);
    bool (*showsText)(CFBehaviour* overlay, const void* table, uint32_t id);
    // Name, else table and id; with neither the text is cleared.
    void (*applyText)(CFBehaviour* overlay, const void* table, uint32_t id, const char* name);
    void (*applyTexture)(CFBehaviour* overlay, void* handle, void* resource);
};
// Null restores the engine's overlays.
void SetDeferredOverlayOps(const DeferredOverlayOps* ops);
const DeferredOverlayOps& GetDeferredOverlayOps();

class MenuDeferredQueue
{
  public:
    // Capacities 0 reserve nothing.
    MenuDeferredQueue(int32_t pool, uint32_t fades, uint32_t texts, uint32_t textures);
    virtual ~MenuDeferredQueue();
    MenuDeferredQueue(const MenuDeferredQueue&) = delete;
    MenuDeferredQueue& operator=(const MenuDeferredQueue&) = delete;

    // 0 for a null overlay. Drops the overlay's queued changes and fades, queues the fade and starts
    // the overlay's alpha towards 0. 1 otherwise.
    int32_t AddFade(CFBehaviour* overlay, float time, int32_t style, bool stayHidden, uint8_t alpha);
    // Unless forced, nothing for a null overlay or one that already shows this text with no fade queued.
    void SetText(CFBehaviour* overlay, const void* table, uint32_t id, float time, int32_t style, bool force,
                 uint8_t alpha);
    // A player name, queued as a text change (the local lobby's slots).
    void SetName(CFBehaviour* overlay, const char* name, float time, int32_t style, uint8_t alpha);
    void SetTexture(CFBehaviour* overlay, void* handle, void* resource, float time, int32_t style, uint8_t alpha);
    void Update();
    // Drops every queued change and fade of an overlay being released; with withDescendants also those
    // of overlays below the object's node. Every match goes, so nothing is left for a freed overlay.
    void Cancel(CFBehaviour* object, bool withDescendants);
    void Clear();

    PoolVector<DeferredFade> fades;
    PoolVector<DeferredTextChange> texts;
    PoolVector<DeferredTextureChange> textures;

  private:
    bool Matches(CFBehaviour* overlay, CFBehaviour* object, bool withDescendants) const;
    void CancelTexts(CFBehaviour* object, bool withDescendants);
    void CancelTextures(CFBehaviour* object, bool withDescendants);
    void CancelFades(CFBehaviour* object, bool withDescendants);
};

// The "Main Menus" module's queue, which pages, items and components cancel their overlays from when
// they are released; null while the module does not exist.
void SetMainMenusDeferredQueue(MenuDeferredQueue* queue);
MenuDeferredQueue* GetMainMenusDeferredQueue();

// The lit overlay classes and the registration that swaps them in around a lit world's build.
#include "render/lighting/LitOverlays.h"

#include "app/ClassFactory.h"
#include "behaviours/CFBehaviourRoom.h"
#include "behaviours/overlay/BehaviourMeshOverlay.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "kernel/qkNameHash.h"
#include "world/CFWorldNode.h"

namespace tarsktech::lighting
{
using namespace tarsktech::overlay;

namespace
{
// A null room gives a null tree. Any other behaviour is cast to CFBehaviourRoom with no type
// check, so only a room may be passed.
RoomBoundsTree* TreeOfRoom(CFBehaviour* room)
{
    return room ? static_cast<CFBehaviourRoom*>(room)->boundsTree : nullptr;
}

// Registers the name with T's size and alignment, no flags and T's factory, and returns true when
// the factory hands back an entry. The swaps below register names the factory already holds, so
// they depend on a later registration taking the name over.
template <class T> bool RegisterAs(const char* name)
{
    return RegisterBehaviourClass(name, uint32_t(sizeof(T)), uint32_t(alignof(T)), 0, CreateBehaviourOf<T>) !=
           nullptr;
}

// kNames lists these in this order, and index i of kNames and of sSaved always refers to the same
// name.
constexpr const char* kTextureOverlay = "tarsktech::overlay::BehaviourTextureOverlay";
constexpr const char* kTextureBoxOverlay = "tarsktech::overlay::BehaviourTextureBoxOverlay";
constexpr const char* kStringOverlay = "tarsktech::overlay::BehaviourStringOverlay";
constexpr const char* kMeshOverlay = "tarsktech::overlay::BehaviourMeshOverlay";

// What the four names were made as before the lit variants took them, put back afterwards.
struct SavedClass
{
    // True only when the name had an entry with a create function. Without it, RestoreClass
    // returns false and the plain class is registered instead.
    bool saved = false;
    uint32_t size = 0, alignment = 0, flags = 0;
    BehaviourCreateFn create = nullptr;
};
SavedClass sSaved[4];
const char* const kNames[4] = {kTextureOverlay, kTextureBoxOverlay, kStringOverlay, kMeshOverlay};

// Records what name i is made as now, unless a record is already held. A name with no entry, or an
// entry with no create function, leaves the slot empty.
void SaveClass(uint32_t i)
{
    if (sSaved[i].saved)
        return; // a lit step inside a lit step keeps the game's own record
    const ClassFactoryEntry* e = FindBehaviourClass(qkNameHash(kNames[i]));
    sSaved[i] = {};
    if (e && BehaviourCreateOf(e))
        sSaved[i] = {true, e->size, e->alignment, e->flags, BehaviourCreateOf(e)};
}

// The slot is copied and cleared before re-registering, so each record is used once. A second call
// returns false, and the next SaveClass records afresh. The result is also false when
// re-registration fails.
bool RestoreClass(uint32_t i)
{
    const SavedClass s = sSaved[i];
    sSaved[i] = {};
    return s.saved && RegisterBehaviourClass(kNames[i], s.size, s.alignment, s.flags, s.create) != nullptr;
}
} // namespace

// Only stage 9 acts, and InitialiseStage runs it after the base class's stage. A world-space
// overlay is then handed its node's current region, so it joins that room's tree without waiting
// for a region change.
void LitOverlayStage(CFBehaviour* overlay, uint32_t space, LitRenderable& lit, void* user, int32_t stage)
{
    if (stage != 9)
        return;
    if (overlay->node && overlay->node->IsValid())
        overlay->node->GetOrCreateDrawRecord();
    overlay->SetPhaseFlags(0x2, 0x2);
    if (space != OVERLAY_SPACE_SCREEN && overlay->node && overlay->node->IsValid())
        LitOverlayRegionChanged(overlay, space, lit, user, overlay->node->GetRegion(true));
}

// Hands the node's lit state and the room's bounds tree (null for a null room) to the renderable,
// with layers A and B. The user pointer is the calling class's own renderable.
void LitOverlayRegionChanged(CFBehaviour* overlay, uint32_t space, LitRenderable& lit, void* user,
                             CFBehaviour* room)
{
    // Screen-space overlays are never culled against rooms.
    if (space == OVERLAY_SPACE_SCREEN)
        return;
    lit.OnRegionChanged(user, ReadLitNodeState(overlay->node, nullptr), TreeOfRoom(room), LIT_LAYER_A,
                        LIT_LAYER_B);
}

void LitOverlayVisibilityChanged(CFBehaviour* overlay, uint32_t space, LitRenderable& lit, void* user,
                                 int32_t shown)
{
    if (space == OVERLAY_SPACE_SCREEN)
        return;
    // Any nonzero shown counts as shown.
    lit.OnVisibilityChanged(user, ReadLitNodeState(overlay->node, nullptr), shown != 0, LIT_LAYER_A,
                            LIT_LAYER_B);
}

// The base stage runs first, then the lit hook. The other three classes keep the same order, each
// handing over its own renderable as user.
void LitTextureOverlay::InitialiseStage(CFMode_World* world, int32_t stage)
{
    MultiMethodTextureOverlay::InitialiseStage(world, stage);
    LitOverlayStage(this, space, lit, &overlayRenderable, stage);
}

void LitTextureOverlay::OnRegionChanged(CFBehaviour* room)
{
    LitOverlayRegionChanged(this, space, lit, &overlayRenderable, room);
}

void LitTextureOverlay::OnVisibilityChanged(int32_t shown)
{
    LitOverlayVisibilityChanged(this, space, lit, &overlayRenderable, shown);
}

void LitTextureBoxOverlay::InitialiseStage(CFMode_World* world, int32_t stage)
{
    MultiMethodTextureBoxOverlay::InitialiseStage(world, stage);
    LitOverlayStage(this, space, lit, &boxRenderable, stage);
}

void LitTextureBoxOverlay::OnRegionChanged(CFBehaviour* room)
{
    LitOverlayRegionChanged(this, space, lit, &boxRenderable, room);
}

void LitTextureBoxOverlay::OnVisibilityChanged(int32_t shown)
{
    LitOverlayVisibilityChanged(this, space, lit, &boxRenderable, shown);
}

void LitStringOverlay::InitialiseStage(CFMode_World* world, int32_t stage)
{
    MultiMethodStringOverlay::InitialiseStage(world, stage);
    LitOverlayStage(this, space, lit, &stringRenderable, stage);
}

void LitStringOverlay::OnRegionChanged(CFBehaviour* room)
{
    LitOverlayRegionChanged(this, space, lit, &stringRenderable, room);
}

void LitStringOverlay::OnVisibilityChanged(int32_t shown)
{
    LitOverlayVisibilityChanged(this, space, lit, &stringRenderable, shown);
}

void LitMeshOverlay::InitialiseStage(CFMode_World* world, int32_t stage)
{
    MultiMethodMeshOverlay::InitialiseStage(world, stage);
    LitOverlayStage(this, space, lit, &meshRenderable, stage);
}

void LitMeshOverlay::OnRegionChanged(CFBehaviour* room)
{
    LitOverlayRegionChanged(this, space, lit, &meshRenderable, room);
}

void LitMeshOverlay::OnVisibilityChanged(int32_t shown)
{
    LitOverlayVisibilityChanged(this, space, lit, &meshRenderable, shown);
}

bool RegisterLitOverlayClasses()
{
    // The &= keeps going after a failure, so all four registrations are attempted. The result is
    // true only when all four succeed.
    bool ok = RegisterAs<LitTextureOverlay>("tarsktech::lighting::LitTextureOverlay");
    ok &= RegisterAs<LitTextureBoxOverlay>("tarsktech::lighting::LitTextureBoxOverlay");
    ok &= RegisterAs<LitStringOverlay>("tarsktech::lighting::LitStringOverlay");
    ok &= RegisterAs<LitMeshOverlay>("tarsktech::lighting::LitMeshOverlay");
    return ok;
}

void RegisterLitOverlays()
{
    // Every name is saved before any is replaced, so the records hold the classes in place before
    // the lit ones. Failed registrations below are not reported.
    for (uint32_t i = 0; i < 4; ++i)
        SaveClass(i);
    RegisterAs<LitTextureOverlay>(kTextureOverlay);
    RegisterAs<LitTextureBoxOverlay>(kTextureBoxOverlay);
    RegisterAs<LitStringOverlay>(kStringOverlay);
    RegisterAs<LitMeshOverlay>(kMeshOverlay);
}

void RegisterPlainOverlays()
{
    // Whatever the names were made as before the lit build (the running game's choice) comes back;
    // without a record the plain behaviour classes do.
    if (!RestoreClass(0))
        RegisterAs<BehaviourTextureOverlay>(kTextureOverlay);
    if (!RestoreClass(1))
        RegisterAs<BehaviourTextureBoxOverlay>(kTextureBoxOverlay);
    if (!RestoreClass(2))
        RegisterAs<BehaviourStringOverlay>(kStringOverlay);
    if (!RestoreClass(3))
        RegisterAs<BehaviourMeshOverlay>(kMeshOverlay);
}

// True saves and replaces the four names, and false restores them. A false call with no pending
// record registers the plain behaviour classes.
void RegisterOverlaysFor(bool lit)
{
    if (lit)
        RegisterLitOverlays();
    else
        RegisterPlainOverlays();
}
} // namespace tarsktech::lighting

// The player overlay: name and picture of the user of its player index, and the user's camera.
#include "framework/overlays/CPlayerOverlay.h"

#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/user/CUser.h"
#include "framework/user/UserManager.h"
#include "kernel/services/qkLog.h"
#include "registry/ParamValues.h"
#include "world/CFWorldNode.h"
#include "world/NodeReferences.h"

namespace
{
using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;
using tarsktech::overlay::BehaviourTextureOverlay;

constexpr uint32_t kPictureNodeParam = 0x61F5B173u;
constexpr uint32_t kNameNodeParam = 0x8AEBAAA6u;
constexpr uint32_t kPlayerIndexParam = 0x90D5DC71u;
constexpr uint32_t kPoolParam = 0x41C208FEu;
constexpr float kPictureFadeSeconds = 0.4f;

// All query pointers start null, so every lookup answers nothing until SetPlayerSlotQueries
// installs them.
PlayerSlotQueries g_poQueries = {};

const char16_t* PoName(UserSlot* slot, int32_t variant)
{
    return g_poQueries.displayName ? g_poQueries.displayName(slot, variant) : nullptr;
}
TextureHandle* PoPicture(UserSlot* slot)
{
    return g_poQueries.picture ? g_poQueries.picture(slot, 1) : nullptr;
}
bool PoCameraShown(UserSlot* slot)
{
    // The camera counts as shown only when all three queries are installed and each answers true;
    // any missing query hides it.
    return g_poQueries.isCameraPresent && g_poQueries.isCameraPresent(slot) && g_poQueries.cameraFirstOption &&
           g_poQueries.cameraFirstOption(slot) && g_poQueries.cameraSecondOption &&
           g_poQueries.cameraSecondOption(slot);
}

// The first behaviour of the referenced node when it is an overlay of that type; else null, logged.
CFBehaviour* PoOverlayOf(CFEntityClass* data, uint32_t param, CFWorldNode* start, CFMode_World* world, int32_t type,
                         const char* what)
{
    auto* reference = static_cast<NodeReference*>(FrameworkDataParam(data, param));
    CFWorldNode* n = reference ? NodeReferenceResolve(reference, start, world) : nullptr;
    // A missing reference, an unresolved node and a node without an overlay of the requested type
    // all reach the log below.
    if (BehaviourOverlay* b = tarsktech::overlay::GetNodeOverlayBehaviour(n, type))
        return b;
    qkLog("CPlayerOverlay: the %s node is missing or not a %s overlay\n", what, type == 1 ? "texture" : "string");
    return nullptr;
}

void PoAlpha(CFBehaviour* b, float alpha, float seconds)
{
    // A zero duration passes mode 4 and a positive one mode 0 to AlterAlphaTo; a null behaviour is
    // ignored.
    if (b)
        static_cast<BehaviourOverlay*>(b)->AlterAlphaTo(alpha, seconds, seconds > 0.0f ? 0 : 4, false);
}

int32_t PoVariant(const CUser* user)
{
    // The focused bit selects name variant 1, otherwise 0.
    return (user->flags & USER_FOCUSED) ? 1 : 0;
}

void PoSlotRefresh(const FrameworkEvent* e, void* owner)
{
    auto* self = static_cast<tarsktech::framework::overlays::CPlayerOverlay*>(owner);
    CUser* user = static_cast<const UserSlotRefresh*>(e)->user;
    // Only a slot already shown is refreshed, so an overlay that shows nobody stays hidden.
    if (user && self->currentSlot && user->slot == self->currentSlot)
        self->ShowUser(user, PoVariant(user));
}
} // namespace

void SetPlayerSlotQueries(const PlayerSlotQueries* queries)
{
    // The queries are copied, so the caller's struct need not outlive the call; null resets every
    // pointer.
    g_poQueries = queries ? *queries : PlayerSlotQueries{};
}

namespace tarsktech::framework::overlays
{
CPlayerOverlay::CPlayerOverlay(CFWorldNode* nodeIn) : BehaviourOverlay(nodeIn)
{
    // Enables the per-frame Update.
    phaseFlags |= PHASE_UPDATE;
}

CPlayerOverlay::~CPlayerOverlay()
{
    if (listener)
    {
        // The listener is removed from the channel before it is destroyed, so the channel keeps no
        // pointer to it.
        if (SignInChannel)
            SignInChannel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
    currentSlot = nullptr;
}

void CPlayerOverlay::InitialiseStage(CFMode_World* world, int32_t stage)
{
    BehaviourOverlay::InitialiseStage(world, stage);
    // Runs only at stage 0 and only once: a created listener marks the work as done.
    if (stage != 0 || listener)
        return;
    CFEntityClass* data = GetEntityClass(1);
    // The pool comes from the entity data, 8 when the parameter is absent.
    listener = CreateEventListener(GetFrameworkPoolIndex(FrameworkDataValue<int32_t>(data, kPoolParam, 8)), 1);
    if (listener)
    {
        if (SignInChannel)
            SignInChannel->AddListener(listener, 0);
        listener->Subscribe<UserSlotRefresh>(PoSlotRefresh, this);
    }
    // Entity data without the parameter gives 0, so the field's -1 default holds only before stage
    // 0.
    playerIndex = FrameworkDataValue<int32_t>(data, kPlayerIndexParam, 0);
    pictureOverlay = PoOverlayOf(data, kPictureNodeParam, node, world, tarsktech::overlay::OVERLAY_TYPE_TEXTURE,
                                 "picture");
    nameOverlay = PoOverlayOf(data, kNameNodeParam, node, world, tarsktech::overlay::OVERLAY_TYPE_STRING, "name");
    // Both overlays start fully transparent so nothing shows before a user is known.
    PoAlpha(pictureOverlay, 0.0f, 0.0f);
    PoAlpha(nameOverlay, 0.0f, 0.0f);
}

void CPlayerOverlay::ShowUser(CUser* user, int32_t variant)
{
    currentSlot = user ? user->slot : nullptr;
    // Bit 0x2 records the variant; the other bits are kept.
    flags = uint8_t(variant ? (flags | 0x2) : (flags & ~0x2));
    auto* name = static_cast<BehaviourStringOverlay*>(nameOverlay);
    auto* picture = static_cast<BehaviourTextureOverlay*>(pictureOverlay);
    if (currentSlot)
    {
        const char16_t* text = PoName(currentSlot, variant);
        if (name)
            name->SetText(text ? text : u"");
        // The name is made visible even when no name is found, as an empty string.
        PoAlpha(name, 127.0f, 0.0f);
        TextureHandle* handle = PoPicture(currentSlot);
        if (picture)
            picture->SetTextureHandle(handle);
        // The picture shows only when the slot has a picture handle.
        PoAlpha(picture, handle ? 127.0f : 0.0f, 0.0f);
        return;
    }
    // Without a slot the name stays visible but empty, while the picture loses both texture and
    // handle and is hidden.
    if (name)
        name->SetText(u"");
    if (picture)
    {
        picture->SetTexture(nullptr);
        picture->SetTextureHandle(nullptr);
    }
    PoAlpha(name, 127.0f, 0.0f);
    PoAlpha(picture, 0.0f, 0.0f);
}

void CPlayerOverlay::Update()
{
    UserManager* manager = GetUserManager();
    // A player index of -1 never follows a user.
    if (playerIndex != -1 && manager && manager->IsInitialised())
    {
        PoolVector<CUser*>* users = manager->GetAllUsers();
        if (users && playerIndex >= 0 && uint32_t(playerIndex) < users->Count())
        {
            CUser* user = (*users)[uint32_t(playerIndex)];
            // A user without a slot, or an index outside the user list, leaves the previous
            // display in place.
            if (user && user->slot)
                ShowUser(user, PoVariant(user));
        }
    }
    // Nothing shown yet means no picture to refresh.
    if (!currentSlot)
        return;
    auto* picture = static_cast<BehaviourTextureOverlay*>(pictureOverlay);
    TextureHandle* handle = nullptr;
    // The camera picture replaces the slot picture while the camera is shown; without a
    // cameraPicture query it is null.
    if (PoCameraShown(currentSlot))
        handle = g_poQueries.cameraPicture ? g_poQueries.cameraPicture(currentSlot, 0) : nullptr;
    else
        handle = PoPicture(currentSlot);
    if (!picture)
        return;
    picture->SetTextureHandle(handle);
    // Visibility follows the texture the overlay actually holds after the handle is set, not the
    // handle itself.
    const float alpha = picture->CurrentTexture() ? 127.0f : 0.0f;
    PoAlpha(picture, alpha, 0.0f);
    // The alpha is set at once, then given a kPictureFadeSeconds change towards the same value.
    PoAlpha(picture, alpha, kPictureFadeSeconds);
}
} // namespace tarsktech::framework::overlays

// The player overlay: one user's display name and picture in two overlays, or the user's camera picture
// while the camera is present and both of its options are on. Main thread, in the world update.
#pragma once

#include <cstdint>

#include "behaviours/overlay/BehaviourOverlay.h"

class CUser;
class EventListener;
class UserSlot;
struct TextureHandle;

// What the overlay reads of a slot: the display name in a variant, picture table entries and the camera.
// The user layer installs them; a query left null answers no name, no picture, no camera.
struct PlayerSlotQueries
{
    const char16_t* (*displayName)(UserSlot* slot, int32_t variant);
    TextureHandle* (*picture)(UserSlot* slot, int32_t index);
    bool (*isCameraPresent)(UserSlot* slot);
    bool (*cameraFirstOption)(UserSlot* slot);
    bool (*cameraSecondOption)(UserSlot* slot);
    TextureHandle* (*cameraPicture)(UserSlot* slot, int32_t kind);
};
// null clears every query.
void SetPlayerSlotQueries(const PlayerSlotQueries* queries);

namespace tarsktech::framework::overlays
{
class CPlayerOverlay : public tarsktech::overlay::BehaviourOverlay
{
    KORVO_BEHAVIOUR_CLASS(BehaviourOverlay, "tarsktech::framework::overlays::CPlayerOverlay")

  public:
    explicit CPlayerOverlay(CFWorldNode* node);
    ~CPlayerOverlay() override;
    // Stage 0: the listener for UserSlotRefresh on SignInChannel, the player index, both overlays
    // (hidden).
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    // Follows the user of the player index, then shows the camera or the slot's picture.
    void Update() override;

    // The user's name and picture (variant: the user's focused bit); without a slot both are cleared.
    void ShowUser(CUser* user, int32_t variant);

    int32_t playerIndex = -1;
    CFBehaviour* pictureOverlay = nullptr; // a texture overlay, or null
    CFBehaviour* nameOverlay = nullptr;    // a string overlay, or null
    UserSlot* currentSlot = nullptr;
    uint8_t flags = 0; // bit 1: the name variant
    EventListener* listener = nullptr;
};
} // namespace tarsktech::framework::overlays

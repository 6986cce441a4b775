// The camera-state component: three option items kept in step with the camera of the user who entered
// the page, the camera's picture in an image overlay, and one of eight status texts.
#pragma once

#include <cstdint>

#include "framework/menu/MenuComponent.h"

class EventListener;
class FrameworkEvent;
class MenuDeferredQueue;
class UserSlot;

namespace tarsktech::framework::menu
{

class MenuComponent_CameraState : public MenuComponent
{
    KORVO_BEHAVIOUR_CLASS(MenuComponent, "tarsktech::framework::menu::MenuComponent_CameraState")

  public:
    explicit MenuComponent_CameraState(CFWorldNode* node);
    ~MenuComponent_CameraState() override;
    void Update() override;
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override;
    void Release() override;
    void OnPageExit(uint8_t flags) override;

    // 0 to 8 from the slot's camera, the sign-in and the default camera flag.
    int32_t ComputeStatus() const;

    CUser* enteredUser = nullptr;
    UserSlot* slot = nullptr;
    tarsktech::overlay::BehaviourOverlay* imageOverlay = nullptr;
    tarsktech::overlay::BehaviourOverlay* statusOverlay = nullptr;
    EventListener* listener = nullptr;
    MenuDeferredQueue* textQueue = nullptr;
    int32_t status = 0;

  private:
    static void OnEvent(const FrameworkEvent* event, void* owner);
    void OnPageEntering(CFBehaviour* page, CUser* user);
    void OnStateItemChanged(CFBehaviour* item);
};

} // namespace tarsktech::framework::menu

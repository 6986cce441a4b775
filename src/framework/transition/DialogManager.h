// The dialog manager: one of the Global mode's managers. It owns the dialog box (and with it the
// "Dialog Box Menus") and the screen messages, and updates both every frame.
#pragma once

#include "framework/mode/FrameworkManager.h"

class DialogBox;
class ScreenMessages;

// Parameters of "Framework_ScreenDialog_Properties": the screen-message node, then the four tables.
constexpr uint32_t kDialogPropsMessageNode = 0x0270A10Cu;
constexpr uint32_t kDialogPropsTables[4] = {0x7336703Bu, 0x2920F67Eu, 0x270F8926u, 0x9B318F6Fu};

class DialogManager : public FrameworkManager
{
  public:
    explicit DialogManager(CFMode* owner);
    ~DialogManager() override;
    // Needs the "Framework_ScreenDialog_Properties" node in the main sector; without it (one log line)
    // the box has no tables and answers every request as closed.
    void Initialise(Sector* mainSector, const FrameworkSectors& sectors) override;
    void Update() override;

    ScreenMessages* screenMessages = nullptr;
    DialogBox* dialogBox = nullptr;
};

// Installs the manager in the Global mode's table.
void InstallDialogManager();

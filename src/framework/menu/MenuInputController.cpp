// The global input mode, and the stand-in input controller.
#include "framework/menu/MenuInputController.h"

#include "framework/events/FrameworkChannels.h"
#include "framework/menu/MenuEvents.h"

namespace
{
int32_t g_inputMode = 2;
}

int32_t GetMenuInputMode()
{
    return g_inputMode;
}

void SetMenuInputMode(int32_t mode)
{
    if (mode == g_inputMode)
        return;
    g_inputMode = mode;
    InputModeChangedEvent changed;
    changed.mode = mode;
    PostIfChannel(MenuChannel, changed);
    InputNoticeEvent notice;
    notice.value = mode != 0 ? 1 : 0;
    PostIfChannel(EnrolmentChannel, notice);
}

void ResetMenuInputMode()
{
    g_inputMode = 2;
}

MenuInputController::MenuInputController(EventChannel* channelIn, int32_t) : channel(channelIn) {}

int32_t MenuInputController::Update(CUser* const*, tarsktech::framework::menu::MenuPage*, bool ready, int32_t inputMode)
{
    inputReady = ready;
    return inputMode;
}

// SDL backend of the input device store: keyboard, mouse and focus from events, pads from game controllers.
#include "platform/input/plInput_local.h"
#include "platform/sdl/plSdlEvents.h"
#include "platform/sdl/plSdlWindow.h"

#include <SDL.h>

namespace
{
SDL_GameController* g_controllers[PL_INPUT_MAX_PADS];
bool g_subsystemStarted;

struct KeyMap
{
    SDL_Scancode scancode;
    uint8_t virtualKey;
};

const KeyMap kKeys[] = {
    {SDL_SCANCODE_ESCAPE, PL_VK_ESCAPE},
    {SDL_SCANCODE_MINUS, PL_VK_OEM_MINUS},
    {SDL_SCANCODE_EQUALS, PL_VK_OEM_PLUS},
    {SDL_SCANCODE_BACKSPACE, PL_VK_BACK},
    {SDL_SCANCODE_TAB, PL_VK_TAB},
    {SDL_SCANCODE_LEFTBRACKET, PL_VK_OEM_4},
    {SDL_SCANCODE_RIGHTBRACKET, PL_VK_OEM_6},
    {SDL_SCANCODE_RETURN, PL_VK_RETURN},
    {SDL_SCANCODE_SEMICOLON, PL_VK_OEM_1},
    {SDL_SCANCODE_APOSTROPHE, PL_VK_OEM_7},
    {SDL_SCANCODE_BACKSLASH, PL_VK_OEM_5},
    {SDL_SCANCODE_GRAVE, PL_VK_OEM_3},
    {SDL_SCANCODE_LCTRL, PL_INPUT_VK_LCONTROL},
    {SDL_SCANCODE_RCTRL, PL_INPUT_VK_RCONTROL},
    {SDL_SCANCODE_LSHIFT, PL_INPUT_VK_LSHIFT},
    {SDL_SCANCODE_RSHIFT, PL_INPUT_VK_RSHIFT},
    {SDL_SCANCODE_LALT, PL_INPUT_VK_LMENU},
    {SDL_SCANCODE_RALT, PL_INPUT_VK_RMENU},
    {SDL_SCANCODE_COMMA, PL_VK_OEM_COMMA},
    {SDL_SCANCODE_PERIOD, PL_VK_OEM_PERIOD},
    {SDL_SCANCODE_SLASH, PL_VK_OEM_2},
    {SDL_SCANCODE_SPACE, PL_VK_SPACE},
    {SDL_SCANCODE_NUMLOCKCLEAR, PL_VK_NUMLOCK},
    {SDL_SCANCODE_SCROLLLOCK, PL_VK_SCROLL},
    {SDL_SCANCODE_CAPSLOCK, PL_VK_CAPITAL},
    {SDL_SCANCODE_KP_PERIOD, PL_VK_DECIMAL},
    {SDL_SCANCODE_KP_MULTIPLY, PL_VK_MULTIPLY},
    {SDL_SCANCODE_KP_MINUS, PL_VK_SUBTRACT},
    {SDL_SCANCODE_KP_PLUS, PL_VK_ADD},
    {SDL_SCANCODE_KP_DIVIDE, PL_VK_DIVIDE},
    {SDL_SCANCODE_KP_ENTER, PL_INPUT_VK_NUMPAD_ENTER},
    {SDL_SCANCODE_PRINTSCREEN, PL_VK_SNAPSHOT},
    {SDL_SCANCODE_SYSREQ, PL_VK_SNAPSHOT},
    {SDL_SCANCODE_PAUSE, PL_VK_PAUSE},
    {SDL_SCANCODE_HOME, PL_VK_HOME},
    {SDL_SCANCODE_END, PL_VK_END},
    {SDL_SCANCODE_PAGEUP, PL_VK_PRIOR},
    {SDL_SCANCODE_PAGEDOWN, PL_VK_NEXT},
    {SDL_SCANCODE_INSERT, PL_VK_INSERT},
    {SDL_SCANCODE_DELETE, PL_VK_DELETE},
    {SDL_SCANCODE_UP, PL_VK_UP},
    {SDL_SCANCODE_DOWN, PL_VK_DOWN},
    {SDL_SCANCODE_LEFT, PL_VK_LEFT},
    {SDL_SCANCODE_RIGHT, PL_VK_RIGHT},
    {SDL_SCANCODE_LGUI, PL_INPUT_VK_LWIN},
    {SDL_SCANCODE_RGUI, PL_INPUT_VK_RWIN},
    {SDL_SCANCODE_APPLICATION, PL_INPUT_VK_APPS},
};

int FindSlot(SDL_JoystickID instance)
{
    for (int slot = 0; slot < PL_INPUT_MAX_PADS; ++slot)
    {
        if (g_controllers[slot] &&
            SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(g_controllers[slot])) == instance)
            return slot;
    }
    return -1;
}

void OpenController(int deviceIndex)
{
    if (!SDL_IsGameController(deviceIndex))
        return;
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller)
        return;
    const SDL_JoystickID instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    if (FindSlot(instance) >= 0)
    {
        SDL_GameControllerClose(controller); // already open: SDL counts opens
        return;
    }
    const uint32_t product = uint32_t(SDL_GameControllerGetVendor(controller)) |
                             (uint32_t(SDL_GameControllerGetProduct(controller)) << 16);
    const int slot = plInputStorePadAttach(product, -32768, 32767);
    if (slot < 0)
    {
        SDL_GameControllerClose(controller); // a fifth pad is ignored
        return;
    }
    g_controllers[slot] = controller;
}

void CloseController(SDL_JoystickID instance)
{
    const int slot = FindSlot(instance);
    if (slot < 0)
        return;
    SDL_GameControllerClose(g_controllers[slot]);
    g_controllers[slot] = nullptr;
    plInputInjectPadDetach(slot);
}

void EventHook(const SDL_Event* event, void*)
{
    plInputSdlHandleEvent(event);
}

int MouseButtonIndex(uint8_t sdlButton)
{
    switch (sdlButton)
    {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    case SDL_BUTTON_X1:
        return 3;
    default:
        return -1;
    }
}

uint32_t DpadAngle(SDL_GameController* c)
{
    const bool up = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP);
    const bool down = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    const bool left = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    const bool right = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    const int x = (right ? 1 : 0) - (left ? 1 : 0);
    const int y = (down ? 1 : 0) - (up ? 1 : 0);
    static const uint32_t kAngles[3][3] = {
        // x = -1, 0, 1
        {31500, 0, 4500},                  // y = -1 (up)
        {27000, PL_PAD_HAT_CENTRED, 9000}, // y = 0
        {22500, 18000, 13500},             // y = 1 (down)
    };
    return kAngles[y + 1][x + 1];
}
} // namespace

int plInputSdlScancodeToVirtualKey(int scancode)
{
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return PL_VK_A + (scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return PL_VK_0 + 1 + (scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0)
        return PL_VK_0;
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return PL_VK_F1 + (scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F15)
        return PL_VK_F1 + 12 + (scancode - SDL_SCANCODE_F13);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return PL_VK_NUMPAD0 + 1 + (scancode - SDL_SCANCODE_KP_1);
    if (scancode == SDL_SCANCODE_KP_0)
        return PL_VK_NUMPAD0;
    for (const KeyMap& k : kKeys)
    {
        if (k.scancode == scancode)
            return k.virtualKey;
    }
    return 0;
}

void plInputSdlHandleEvent(const SDL_Event* event)
{
    switch (event->type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (const int vk = plInputSdlScancodeToVirtualKey(event->key.keysym.scancode))
        {
            plInputInjectKey(vk, event->type == SDL_KEYDOWN);
            // The keys that edit a typed text come with it, in order.
            if (event->type == SDL_KEYDOWN && plInputTextActive())
            {
                if (vk == PL_VK_BACK)
                    plInputInjectText("\b");
                else if (vk == PL_VK_RETURN || vk == PL_INPUT_VK_NUMPAD_ENTER)
                    plInputInjectText("\r");
                else if (vk == PL_VK_ESCAPE)
                    plInputInjectText("\x1b");
            }
        }
        break;
    case SDL_TEXTINPUT:
        plInputInjectText(event->text.text);
        break;
    case SDL_MOUSEMOTION:
        plInputInjectMouseMotion(event->motion.xrel, event->motion.yrel);
        plInputInjectCursor(event->motion.x, event->motion.y);
        break;
    case SDL_MOUSEWHEEL:
    {
        // One notch is 120 units; flipped wheels report their direction reversed.
        int32_t notches = event->wheel.y;
        if (event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            notches = -notches;
        plInputInjectMouseWheel(notches * 120);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        const int index = MouseButtonIndex(event->button.button);
        if (index >= 0)
            plInputInjectMouseButton(index, event->type == SDL_MOUSEBUTTONDOWN);
        plInputInjectCursor(event->button.x, event->button.y);
        break;
    }
    case SDL_WINDOWEVENT:
        switch (event->window.event)
        {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            plInputInjectFocus(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            plInputInjectFocus(false);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            plInputInjectClientSize(event->window.data1, event->window.data2);
            break;
        default:
            break;
        }
        break;
    case SDL_CONTROLLERDEVICEADDED:
        if (g_subsystemStarted)
            OpenController(event->cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (g_subsystemStarted)
            CloseController(event->cdevice.which);
        break;
    default:
        break;
    }
}

bool plInputSdlAttach()
{
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return false;
    g_subsystemStarted = true;
    if (SDL_Window* window = plSdlGetWindow())
    {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        plInputInjectClientSize(w, h);
        plInputInjectFocus((SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0);
    }
    // Pads already plugged in; later arrivals come as events.
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i)
        OpenController(i);
    plSdlAddEventHook(EventHook, nullptr);
    return true;
}

void plInputSdlDetach()
{
    plSdlRemoveEventHook(EventHook, nullptr);
    for (SDL_GameController*& controller : g_controllers)
    {
        if (controller)
            SDL_GameControllerClose(controller);
        controller = nullptr;
    }
    if (g_subsystemStarted)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    g_subsystemStarted = false;
}

void plInputSdlPoll()
{
    static const SDL_GameControllerAxis kAxes[PL_PAD_AXES] = {
        SDL_CONTROLLER_AXIS_LEFTX,       SDL_CONTROLLER_AXIS_LEFTY,        SDL_CONTROLLER_AXIS_RIGHTX,
        SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_CONTROLLER_AXIS_RIGHTY,
    };
    static const SDL_GameControllerButton kButtons[] = {
        SDL_CONTROLLER_BUTTON_A,
        SDL_CONTROLLER_BUTTON_B,
        SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y,
        SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
        SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_START,
        SDL_CONTROLLER_BUTTON_LEFTSTICK,
        SDL_CONTROLLER_BUTTON_RIGHTSTICK,
        SDL_CONTROLLER_BUTTON_GUIDE,
        SDL_CONTROLLER_BUTTON_DPAD_UP,
        SDL_CONTROLLER_BUTTON_DPAD_DOWN,
        SDL_CONTROLLER_BUTTON_DPAD_LEFT,
        SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
    };
    for (int slot = 0; slot < PL_INPUT_MAX_PADS; ++slot)
    {
        SDL_GameController* c = g_controllers[slot];
        if (!c)
            continue;
        for (int a = 0; a < PL_PAD_AXES; ++a)
            plInputInjectPadAxis(slot, a, SDL_GameControllerGetAxis(c, kAxes[a]));
        for (int b = 0; b < int(sizeof(kButtons) / sizeof(kButtons[0])); ++b)
            plInputInjectPadButton(slot, b, SDL_GameControllerGetButton(c, kButtons[b]) != 0);
        plInputInjectPadHat(slot, 0, DpadAngle(c));
    }
}

void plInputSdlTextInput(bool on)
{
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

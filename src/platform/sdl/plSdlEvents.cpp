// The message pump over SDL2: raw events go to the hooks, then become our message records.
#include "platform/plFloatMask.h"
#include "platform/plMessagePump.h"
#include "platform/plVirtualKey.h"
#include "platform/plWindow.h"
#include "platform/sdl/plSdlEvents.h"
#include "platform/sdl/plSdlWindow_local.h"

#include <SDL.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <deque>
#include <vector>

namespace
{
// A hook with its user pointer; the pair is what add and remove match on, so one hook can be
// listed once per user pointer.
struct HookEntry
{
    plSdlEventHook hook;
    void* user;
};

// Timers are keyed by window and id; dueMs is on the NowMs clock.
struct TimerEntry
{
    plWindowHandle window;
    uint32_t id;
    uint32_t periodMs;
    uint64_t dueMs;
};

std::vector<HookEntry> g_hooks;
// Messages wait here in post order; plPeekMessage refills it from signals, host events and timers
// only once it is empty.
std::deque<plMessage> g_queue;
std::vector<TimerEntry> g_timers;

// 0xC0FF - 0xC000 + 1 = 256 names can be registered.
constexpr int kMaxRegistered = PL_MSG_REGISTERED_LAST - PL_MSG_REGISTERED_FIRST + 1;
// Names are kept and compared on their first 63 characters, leaving room for the terminator.
constexpr int kMaxRegisteredName = 64;
char g_registered[kMaxRegistered][kMaxRegisteredName];
int g_registeredCount = 0;

// Raised only by the signal handler; g_signalsSeen counts the signals already posted, so the two
// differ while one is pending.
volatile sig_atomic_t g_signalCount = 0;
sig_atomic_t g_signalsSeen = 0;
uint32_t g_signalMessage = 0;
plWindowHandle g_signalWindow = 0;
bool g_signalsInstalled = false;
struct sigaction g_oldInt;
struct sigaction g_oldTerm;

// Monotonic milliseconds: 2 s and 500000000 ns give 2500.
uint64_t NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

// The handler touches nothing but the counter; PollSignals turns each increment into a message on
// the main thread.
void OnQuitSignal(int)
{
    g_signalCount = g_signalCount + 1; // async-signal-safe: the pump does the rest
}

uint8_t TranslateKey(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z)
        return (uint8_t)(PL_VK_A + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9)
        return (uint8_t)(PL_VK_0 + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return (uint8_t)(PL_VK_F1 + (key - SDLK_F1));
    if (key >= SDLK_F13 && key <= SDLK_F24)
        return (uint8_t)(PL_VK_F1 + 12 + (key - SDLK_F13));
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return (uint8_t)(PL_VK_NUMPAD0 + 1 + (key - SDLK_KP_1));
    switch (key)
    {
    case SDLK_BACKSPACE:
        return PL_VK_BACK;
    case SDLK_TAB:
        return PL_VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return PL_VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return PL_VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return PL_VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return PL_VK_MENU;
    case SDLK_PAUSE:
        return PL_VK_PAUSE;
    case SDLK_CAPSLOCK:
        return PL_VK_CAPITAL;
    case SDLK_ESCAPE:
        return PL_VK_ESCAPE;
    case SDLK_SPACE:
        return PL_VK_SPACE;
    case SDLK_PAGEUP:
        return PL_VK_PRIOR;
    case SDLK_PAGEDOWN:
        return PL_VK_NEXT;
    case SDLK_END:
        return PL_VK_END;
    case SDLK_HOME:
        return PL_VK_HOME;
    case SDLK_LEFT:
        return PL_VK_LEFT;
    case SDLK_UP:
        return PL_VK_UP;
    case SDLK_RIGHT:
        return PL_VK_RIGHT;
    case SDLK_DOWN:
        return PL_VK_DOWN;
    case SDLK_PRINTSCREEN:
        return PL_VK_SNAPSHOT;
    case SDLK_INSERT:
        return PL_VK_INSERT;
    case SDLK_DELETE:
        return PL_VK_DELETE;
    // Keypad 0 lies outside the KP_1..KP_9 range tested above, so it is matched here.
    case SDLK_KP_0:
        return PL_VK_NUMPAD0;
    case SDLK_KP_MULTIPLY:
        return PL_VK_MULTIPLY;
    case SDLK_KP_PLUS:
        return PL_VK_ADD;
    case SDLK_KP_MINUS:
        return PL_VK_SUBTRACT;
    case SDLK_KP_PERIOD:
        return PL_VK_DECIMAL;
    case SDLK_KP_DIVIDE:
        return PL_VK_DIVIDE;
    case SDLK_NUMLOCKCLEAR:
        return PL_VK_NUMLOCK;
    case SDLK_SCROLLLOCK:
        return PL_VK_SCROLL;
    case SDLK_SEMICOLON:
        return PL_VK_OEM_1;
    case SDLK_EQUALS:
        return PL_VK_OEM_PLUS;
    case SDLK_COMMA:
        return PL_VK_OEM_COMMA;
    case SDLK_MINUS:
        return PL_VK_OEM_MINUS;
    case SDLK_PERIOD:
        return PL_VK_OEM_PERIOD;
    case SDLK_SLASH:
        return PL_VK_OEM_2;
    case SDLK_BACKQUOTE:
        return PL_VK_OEM_3;
    case SDLK_LEFTBRACKET:
        return PL_VK_OEM_4;
    case SDLK_BACKSLASH:
        return PL_VK_OEM_5;
    case SDLK_RIGHTBRACKET:
        return PL_VK_OEM_6;
    case SDLK_QUOTE:
        return PL_VK_OEM_7;
    default:
        return PL_VK_NONE;
    }
}

// Only the left, right and middle buttons are carried; middle lands on bit 0x10.
uint32_t MouseMask(Uint32 state)
{
    uint32_t mask = 0;
    if (state & SDL_BUTTON_LMASK)
        mask |= PL_MK_LBUTTON;
    if (state & SDL_BUTTON_RMASK)
        mask |= PL_MK_RBUTTON;
    if (state & SDL_BUTTON_MMASK)
        mask |= PL_MK_MBUTTON;
    return mask;
}

// Builds the record and appends it to the back of the queue; unused fields stay 0.
void Post(plWindowHandle window, uint32_t id, uint32_t param = 0, int32_t x = 0, int32_t y = 0, int32_t w = 0,
          int32_t h = 0)
{
    plMessage message;
    message.window = window;
    message.id = id;
    message.param = param;
    message.x = x;
    message.y = y;
    message.width = w;
    message.height = h;
    g_queue.push_back(message);
}

// A user resize ends when SDL reports it; the end follows the size messages of the batch.
void Translate(const SDL_Event& event, plWindowHandle* resizedWindow)
{
    switch (event.type)
    {
    case SDL_QUIT:
        // With a window its close event covers this.
        if (!plSdlGetWindowCount())
            Post(0, PL_MSG_QUIT);
        break;
    case SDL_WINDOWEVENT:
    {
        plSdlWindowRecord* record = plSdlFindWindowBySdlId(event.window.windowID);
        if (!record)
            break;
        plWindowHandle w = record->handle;
        switch (event.window.event)
        {
        case SDL_WINDOWEVENT_CLOSE:
            Post(w, PL_MSG_CLOSE);
            break;
        // The new client size travels in width and height, x and y staying 0.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            Post(w, PL_MSG_SIZE, 0, 0, 0, event.window.data1, event.window.data2);
            break;
        // Only remembered: PollHost posts a single PL_MSG_EXITSIZEMOVE after the batch, for the
        // last window resized in it.
        case SDL_WINDOWEVENT_RESIZED:
            *resizedWindow = w;
            break;
        case SDL_WINDOWEVENT_MOVED:
            Post(w, PL_MSG_WINDOWPOSCHANGED, 0, event.window.data1, event.window.data2);
            break;
        // Gaining focus posts two messages, PL_MSG_SETFOCUS first, then PL_MSG_ACTIVATEAPP with 1;
        // losing it mirrors this with 0.
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            Post(w, PL_MSG_SETFOCUS);
            Post(w, PL_MSG_ACTIVATEAPP, 1);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            Post(w, PL_MSG_KILLFOCUS);
            Post(w, PL_MSG_ACTIVATEAPP, 0);
            break;
        default:
            break;
        }
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    {
        plSdlWindowRecord* record = plSdlFindWindowBySdlId(event.key.windowID);
        uint8_t vk = TranslateKey(event.key.keysym.sym);
        if (!record || vk == PL_VK_NONE)
            break;
        // Alt held, F10 or the Alt key itself makes a system key, so pressing Alt alone posts
        // PL_MSG_SYSKEYDOWN with PL_VK_MENU.
        bool system = (event.key.keysym.mod & KMOD_ALT) != 0 || vk == PL_VK_F10 || vk == PL_VK_MENU;
        uint32_t id = event.type == SDL_KEYDOWN ? (system ? PL_MSG_SYSKEYDOWN : PL_MSG_KEYDOWN)
                                                : (system ? PL_MSG_SYSKEYUP : PL_MSG_KEYUP);
        Post(record->handle, id, vk);
        break;
    }
    case SDL_MOUSEMOTION:
    {
        plSdlWindowRecord* record = plSdlFindWindowBySdlId(event.motion.windowID);
        if (record)
            Post(record->handle, PL_MSG_MOUSEMOVE, MouseMask(event.motion.state), event.motion.x,
                 event.motion.y);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        plSdlWindowRecord* record = plSdlFindWindowBySdlId(event.button.windowID);
        // Only the left button posts a message; right and middle presses show only in the masks.
        if (!record || event.button.button != SDL_BUTTON_LEFT)
            break;
        uint32_t id = event.type == SDL_MOUSEBUTTONDOWN ? PL_MSG_LBUTTONDOWN : PL_MSG_LBUTTONUP;
        // The mask is read from SDL's button state at translation time, not taken from the event.
        Post(record->handle, id, MouseMask(SDL_GetMouseState(nullptr, nullptr)), event.button.x,
             event.button.y);
        break;
    }
    default:
        break;
    }
}

// Every hook sees every raw event, including ones Translate drops, before its messages are queued.
void RunHooks(const SDL_Event& event)
{
    if (g_hooks.empty())
        return;
    // A hook may add or remove hooks.
    std::vector<HookEntry> hooks = g_hooks;
    // Iterating the copy keeps the loop valid: a hook removed during the pass still gets this
    // event, one added waits for the next.
    for (const HookEntry& entry : hooks)
        entry.hook(&event, entry.user);
}

// The video driver runs under the poll: never with the engine's exceptions unmasked.
int PollMasked(SDL_Event* event)
{
    // The saved control word comes back when the scope ends, after the poll returns.
    plFloatMaskScope mask;
    return SDL_PollEvent(event);
}

void PollHost()
{
    // Nothing is polled before SDL's event part starts.
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0)
        return;
    plWindowHandle resized = 0;
    SDL_Event event;
    while (PollMasked(&event))
    {
        RunHooks(event);
        Translate(event, &resized);
    }
    // Posted after the loop, so it follows every PL_MSG_SIZE of the batch.
    if (resized != 0)
        Post(resized, PL_MSG_EXITSIZEMOVE);
}

void PollSignals()
{
    // The count is read once; signals arriving during the loop are posted on a later peek.
    sig_atomic_t count = g_signalCount;
    while (g_signalsSeen != count)
    {
        g_signalsSeen = g_signalsSeen + 1;
        // The registered message goes to the window only while plSdlFindWindow still finds it;
        // with no message id or no such window a quit is posted.
        if (g_signalMessage != 0 && plSdlFindWindow(g_signalWindow))
            Post(g_signalWindow, g_signalMessage);
        else
            Post(0, PL_MSG_QUIT);
    }
}

void PollTimers()
{
    if (g_timers.empty())
        return;
    uint64_t now = NowMs();
    for (TimerEntry& timer : g_timers)
    {
        // At most one message per timer per poll, and the next due time counts from now: period
        // 100, due 1000, polled at 1350 gives one message and a due time of 1450.
        if (now >= timer.dueMs)
        {
            Post(timer.window, PL_MSG_TIMER, timer.id);
            timer.dueMs = now + timer.periodMs;
        }
    }
}
} // namespace

void plSdlAddEventHook(plSdlEventHook hook, void* user)
{
    // A null hook, or a hook and user pair already listed, is ignored.
    if (!hook)
        return;
    for (const HookEntry& entry : g_hooks)
    {
        if (entry.hook == hook && entry.user == user)
            return;
    }
    g_hooks.push_back({hook, user});
}

void plSdlRemoveEventHook(plSdlEventHook hook, void* user)
{
    for (size_t i = 0; i < g_hooks.size(); ++i)
    {
        if (g_hooks[i].hook == hook && g_hooks[i].user == user)
        {
            g_hooks.erase(g_hooks.begin() + (ptrdiff_t)i);
            if (g_hooks.empty())
                std::vector<HookEntry>().swap(g_hooks); // the last hook gives the storage back
            return;
        }
    }
}

bool plPeekMessage(plMessage* out)
{
    // Refilled only when empty, so posted messages drain before new host events are read; the
    // order is signals, host events, then timers.
    if (g_queue.empty())
    {
        PollSignals();
        PollHost();
        PollTimers();
    }
    if (g_queue.empty())
        return false;
    if (out)
        *out = g_queue.front();
    g_queue.pop_front();
    return true;
}

intptr_t plSendMessage(const plMessage& message)
{
    plSdlWindowRecord* record = plSdlFindWindow(message.window);
    if (!record || !record->proc)
        return 0;
    return record->proc(message);
}

intptr_t plDispatchMessage(const plMessage& message)
{
    return plSendMessage(message);
}

intptr_t plDefWindowProc(const plMessage& message)
{
    if (message.id == PL_MSG_CLOSE)
        plWindowDestroy(message.window);
    return 0;
}

void plPostMessage(const plMessage& message)
{
    g_queue.push_back(message);
}

void plPostQuitMessage()
{
    Post(0, PL_MSG_QUIT);
}

uint32_t plRegisterWindowMessage(const char* name)
{
    if (!name || !name[0])
        return 0;
    for (int i = 0; i < g_registeredCount; ++i)
    {
        // Only the first 63 characters are compared, so two longer names sharing them get one id;
        // the third new name gets 0xC002.
        if (strncmp(g_registered[i], name, kMaxRegisteredName - 1) == 0)
            return PL_MSG_REGISTERED_FIRST + (uint32_t)i;
    }
    // A full table answers 0 for new names, while names already listed keep resolving.
    if (g_registeredCount >= kMaxRegistered)
        return 0;
    strncpy(g_registered[g_registeredCount], name, kMaxRegisteredName - 1);
    g_registered[g_registeredCount][kMaxRegisteredName - 1] = 0;
    return PL_MSG_REGISTERED_FIRST + (uint32_t)g_registeredCount++;
}

void plInstallQuitSignals(uint32_t messageId, plWindowHandle window)
{
    g_signalMessage = messageId;
    g_signalWindow = window;
    // Signals received before this call are counted as seen, so they never post the new message.
    g_signalsSeen = g_signalCount;
    // Calling again only retargets; the handlers saved the first time stay the ones restored.
    if (g_signalsInstalled)
        return;
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART restarts system calls the signal interrupted instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &g_oldInt);
    sigaction(SIGTERM, &action, &g_oldTerm);
    g_signalsInstalled = true;
}

bool plQuitSignalPending()
{
    return g_signalsInstalled && g_signalsSeen != g_signalCount;
}

void plRemoveQuitSignals()
{
    if (!g_signalsInstalled)
        return;
    // Restores the handlers that were in place before the first install; the counters are left as
    // they are.
    sigaction(SIGINT, &g_oldInt, nullptr);
    sigaction(SIGTERM, &g_oldTerm, nullptr);
    g_signalsInstalled = false;
    g_signalMessage = 0;
    g_signalWindow = 0;
}

void plClearMessageQueue()
{
    g_queue.clear();
    std::vector<TimerEntry>().swap(g_timers);
}

uint32_t plSetTimer(plWindowHandle window, uint32_t id, uint32_t periodMs)
{
    // Id 0 is refused, so 0 can mean failure.
    if (id == 0)
        return 0;
    // A period of 0 leaves the timer due on every poll.
    uint64_t due = NowMs() + periodMs;
    for (TimerEntry& timer : g_timers)
    {
        if (timer.window == window && timer.id == id)
        {
            timer.periodMs = periodMs;
            timer.dueMs = due;
            return id;
        }
    }
    g_timers.push_back({window, id, periodMs, due});
    return id;
}

bool plKillTimer(plWindowHandle window, uint32_t id)
{
    for (size_t i = 0; i < g_timers.size(); ++i)
    {
        if (g_timers[i].window == window && g_timers[i].id == id)
        {
            g_timers.erase(g_timers.begin() + (ptrdiff_t)i);
            return true;
        }
    }
    return false;
}

void plSdlDropWindowTimers(plWindowHandle handle)
{
    // Walking backwards keeps the indices still to visit valid while entries are erased.
    for (size_t i = g_timers.size(); i-- > 0;)
    {
        if (g_timers[i].window == handle)
            g_timers.erase(g_timers.begin() + (ptrdiff_t)i);
    }
    if (g_timers.empty())
        std::vector<TimerEntry>().swap(g_timers); // the storage goes with the last window's timers
}

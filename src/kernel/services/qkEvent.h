// Named events: broadcast points found by name hash, delivered to callback and queue clients.
#pragma once

#include <cstdint>

struct KernelEvent;
struct EventClient;

constexpr uint32_t QK_EVENT_NAME_SIZE = 32;
constexpr uint32_t QK_EVENT_TEXT_SIZE = 256;
constexpr uint32_t QK_EVENT_BLOCK_SIZE = 16;

// System events: the kernel and the layers raise these by name.
constexpr const char* QK_EVENT_DISK_ERROR = "_DiskError";
constexpr const char* QK_EVENT_RESUME = "_Resume";
constexpr const char* QK_EVENT_RESET = "_Reset";
constexpr const char* QK_EVENT_PAD_CHANGE = "_PadChange";
constexpr const char* QK_EVENT_MEMCARD_CHANGE = "_MemCardChange";
constexpr const char* QK_EVENT_MICROPHONE_CHANGE = "_MicrophoneChange";
constexpr const char* QK_EVENT_HEADPHONE_CHANGE = "_HeadphoneChange";
constexpr const char* QK_EVENT_SHUTDOWN = "_Shutdown";
constexpr const char* QK_EVENT_HOME_BUTTON = "_HomeButton";
constexpr const char* QK_EVENT_MOTION_CONTROL = "_MotionControl";
constexpr const char* QK_EVENT_NETWORK_ERROR = "_NetworkError";
constexpr const char* QK_EVENT_POWER = "_Power";

// Queue client flags.
enum : uint32_t
{
    QK_EVENT_QUEUE_NEWEST_FIRST = 0x1,
    QK_EVENT_QUEUE_DROP_OLDEST = 0x2,
};

// Called on the raising thread, inside the event lock.
using EventCallback = void (*)(const char* eventName, const char* text, const void* block, void* userData);

// One queued raise: text (at most 255 characters) and the 16-byte parameter block.
struct EventQueueEntry
{
    char text[QK_EVENT_TEXT_SIZE];
    uint8_t block[QK_EVENT_BLOCK_SIZE];
};

int qkInitEvents();
// Releases one registration of every event and deletes the lock.
void qkShutdownEvents();

int qkRegisterEvent(const char* name);
// Null name: one registration of every event. The last release drops the event; its
// clients are detached, not freed: their owners still remove them.
void qkUnregisterEvent(const char* name);
int qkEventExists(const char* name);

EventClient* qkAddEventClientCallback(const char* name, EventCallback callback, void* userData, int active);
EventClient* qkAddEventClientQueue(const char* name, uint32_t capacity, uint32_t flags, int active);
void qkSetEventClientActive(EventClient* client, int active);
// Frees the client and clears *client.
void qkRemoveEventClient(EventClient** client);

// Answers 1 when the event exists. Delivery always holds the event lock (lock is kept for
// callers' sake: raising without it raced with client changes).
int qkGenerateEvent(const char* name, const char* text, const void* block, int lock);
// 0 for a missing client or an empty queue. textOut (when given) holds QK_EVENT_TEXT_SIZE bytes,
// blockOut QK_EVENT_BLOCK_SIZE.
int qkReadEventQueue(EventClient* client, char* textOut, void* blockOut);
uint32_t qkEventQueueCount(const EventClient* client);

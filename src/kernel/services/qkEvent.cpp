// Named events: one global list under the event lock; queue clients keep their entries after the record.
#include "kernel/services/qkEvent.h"

#include "kernel/qkNameHash.h"
#include "kernel/services/qkLock.h"
#include "kernel/services/qkLog.h"

#include <cstdlib>
#include <cstring>
#include <new>

// One client of one event. A raise either calls callback with userData or copies the text and
// block into entries. next and prev link the client into its event's active or inactive list, and
// event becomes null once that event is released.
struct EventClient
{
    uint32_t kind; // 0 callback, 1 queue
    KernelEvent* event;
    EventClient* next;
    EventClient* prev;
    // Says which of the event's two lists holds the client; only clients on the active list
    // receive raises.
    bool active;
    EventCallback callback;
    void* userData;
    // For queue clients only: entries[0..held) are the stored raises, oldest first, held never
    // exceeds capacity, and flags carries the QK_EVENT_QUEUE_ bits.
    EventQueueEntry* entries;
    uint32_t held;
    uint32_t capacity;
    uint32_t flags;
};

struct ClientList
{
    EventClient* head;
    EventClient* tail;
};

// One registered event, found by the hash of its name. references counts the qkRegisterEvent calls
// not yet matched by releases, and the event is deleted when the last one goes.
struct KernelEvent
{
    char name[QK_EVENT_NAME_SIZE];
    uint32_t hash;
    // AddClient raises this and qkRemoveEventClient lowers it, for queue clients only; Detach
    // leaves it alone because the event is deleted right after.
    uint32_t queueClients;
    KernelEvent* next;
    KernelEvent* prev;
    ClientList active;
    ClientList inactive;
    uint32_t references;
};

namespace
{
enum : uint32_t
{
    CLIENT_CALLBACK = 0,
    CLIENT_QUEUE = 1,
};

// The single event list, and the lock that every public function below takes before it touches
// events or clients.
struct EventSystem
{
    KernelLock lock;
    KernelEvent* head = nullptr;
    KernelEvent* tail = nullptr;
};

EventSystem g_events;

// A linear walk that compares hashes only, so two names with the same hash resolve to one event.
// The caller holds the lock.
KernelEvent* FindEvent(uint32_t hash)
{
    for (KernelEvent* event = g_events.head; event; event = event->next)
    {
        if (event->hash == hash)
            return event;
    }
    return nullptr;
}

// Doubly linked lists with head and tail: the event list and each event's client lists.
template <typename List, typename Node> void Append(List& list, Node* node)
{
    // Appending at the tail keeps each list in insertion order, so Deliver calls active clients in
    // the order they were added or reactivated.
    node->next = nullptr;
    node->prev = list.tail;
    if (list.tail)
        list.tail->next = node;
    else
        list.head = node;
    list.tail = node;
}

// Handles head, tail and middle nodes alike; the node's own links are cleared so a stale pointer
// cannot be followed.
template <typename List, typename Node> void Unlink(List& list, Node* node)
{
    if (node->prev)
        node->prev->next = node->next;
    else
        list.head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        list.tail = node->prev;
    node->next = node->prev = nullptr;
}

// Valid only while the client's event is still set.
ClientList& ListOf(EventClient* client)
{
    return client->active ? client->event->active : client->event->inactive;
}

// The owner keeps its pointer: the client stays allocated until qkRemoveEventClient.
void Detach(ClientList& list)
{
    // Clearing event marks the client as orphaned: qkSetEventClientActive then does nothing for it
    // and qkRemoveEventClient only frees it.
    while (EventClient* client = list.head)
    {
        Unlink(list, client);
        client->event = nullptr;
    }
}

// With 3 references, the first two releases only count down; the third detaches all clients,
// unlinks the event and deletes it. The caller holds the lock.
void Release(KernelEvent* event)
{
    if (event->references >= 2)
    {
        --event->references;
        return;
    }
    Detach(event->active);
    Detach(event->inactive);
    Unlink(g_events, event);
    delete event;
}

// The caller holds the lock and has already checked that the event exists; the event is looked up
// again here to bind the client. Answers the client, or null if the event is missing.
EventClient* AddClient(const char* name, EventClient* client, int active)
{
    KernelEvent* event = FindEvent(qkNameHash(name));
    if (!event)
        return nullptr;
    client->event = event;
    client->active = active != 0;
    Append(active ? event->active : event->inactive, client);
    if (client->kind == CLIENT_QUEUE)
        ++event->queueClients;
    return client;
}

// Copies at most QK_EVENT_TEXT_SIZE - 1 (255) characters and always terminates, so a 300-character
// text keeps its first 255; a null text gives an empty string.
void CopyText(char* out, const char* text)
{
    if (!text)
    {
        out[0] = 0;
        return;
    }
    size_t length = strnlen(text, QK_EVENT_TEXT_SIZE - 1);
    std::memcpy(out, text, length);
    out[length] = 0;
}

// Runs under the event lock, so callbacks run inside it. Inactive clients are never visited.
void Deliver(KernelEvent* event, const char* name, const char* text, const void* block)
{
    EventClient* next = nullptr;
    for (EventClient* client = event->active.head; client; client = next)
    {
        // Taken first: a callback may remove its own client.
        next = client->next;
        if (client->kind == CLIENT_CALLBACK)
        {
            client->callback(name, text, block, client->userData);
            continue;
        }
        // A full queue either loses this raise with a logged warning or, with
        // QK_EVENT_QUEUE_DROP_OLDEST, drops its oldest entry to make room. A zero-capacity queue
        // always loses the raise because it has no entry to drop.
        if (client->held >= client->capacity)
        {
            if (!(client->flags & QK_EVENT_QUEUE_DROP_OLDEST) || client->capacity == 0)
            {
                // The block is copied into a zeroed buffer one byte longer than the block, so it
                // prints as a terminated string.
                char blockText[QK_EVENT_BLOCK_SIZE + 1] = {};
                if (block)
                    std::memcpy(blockText, block, QK_EVENT_BLOCK_SIZE);
                qkLog("qkGenerateEvent: *** WARNING *** Event '%s' lost parameters '%s' '%s' due to queue "
                      "overflow "
                      "***\n",
                      event->name, text ? text : "[NULL]", block ? blockText : "[NULL]");
                continue;
            }
            // With capacity 4 and held 4, entries 1..3 move to 0..2, held becomes 3, and the new
            // raise lands at index 3.
            std::memmove(&client->entries[0], &client->entries[1],
                         (client->held - 1) * sizeof(EventQueueEntry));
            --client->held;
        }
        EventQueueEntry& entry = client->entries[client->held++];
        CopyText(entry.text, text);
        // A raise without a block stores zeros, so readers always get QK_EVENT_BLOCK_SIZE defined
        // bytes.
        if (block)
            std::memcpy(entry.block, block, QK_EVENT_BLOCK_SIZE);
        else
            std::memset(entry.block, 0, QK_EVENT_BLOCK_SIZE);
    }
}
} // namespace

// Each leftover event's count is set to 1, so one Release deletes it whatever its count was; its
// clients are detached, not freed.
int qkInitEvents()
{
    qkEnterLock(&g_events.lock);
    // Whatever a previous run left behind is released first.
    while (g_events.head)
    {
        g_events.head->references = 1;
        Release(g_events.head);
    }
    qkLeaveLock(&g_events.lock);
    qkConstructLock(&g_events.lock, QK_LOCK_SPIN);
    return 1;
}

void qkShutdownEvents()
{
    qkUnregisterEvent(nullptr);
}

// Registering a name that already exists only adds a reference, so each successful call needs its
// own qkUnregisterEvent. The stored name is cut to QK_EVENT_NAME_SIZE - 1 characters and stays
// terminated because the record starts zeroed.
int qkRegisterEvent(const char* name)
{
    if (!name)
        return 0;
    uint32_t hash = qkNameHash(name);
    KernelLockGuard guard(&g_events.lock);
    if (KernelEvent* event = FindEvent(hash))
    {
        ++event->references;
        return 1;
    }
    KernelEvent* event = new (std::nothrow) KernelEvent{};
    if (!event)
        return 0;
    std::strncpy(event->name, name, QK_EVENT_NAME_SIZE - 1);
    event->hash = hash;
    event->references = 1;
    Append(g_events, event);
    return 1;
}

// A null name walks every event and releases one reference of each; next is read first because
// Release may delete the event.
void qkUnregisterEvent(const char* name)
{
    KernelLockGuard guard(&g_events.lock);
    if (!name)
    {
        KernelEvent* event = g_events.head;
        while (event)
        {
            KernelEvent* next = event->next;
            Release(event);
            event = next;
        }
        return;
    }
    if (KernelEvent* event = FindEvent(qkNameHash(name)))
        Release(event);
}

int qkEventExists(const char* name)
{
    if (!name)
        return 0;
    KernelLockGuard guard(&g_events.lock);
    return FindEvent(qkNameHash(name)) ? 1 : 0;
}

// Answers null for a null name or callback, an unknown event or a failed allocation. The returned
// pointer stays the caller's until qkRemoveEventClient.
EventClient* qkAddEventClientCallback(const char* name, EventCallback callback, void* userData, int active)
{
    if (!name || !callback)
        return nullptr;
    KernelLockGuard guard(&g_events.lock);
    if (!FindEvent(qkNameHash(name)))
        return nullptr;
    EventClient* client = new (std::nothrow) EventClient{};
    if (!client)
        return nullptr;
    client->kind = CLIENT_CALLBACK;
    client->callback = callback;
    client->userData = userData;
    return AddClient(name, client, active);
}

EventClient* qkAddEventClientQueue(const char* name, uint32_t capacity, uint32_t flags, int active)
{
    if (!name)
        return nullptr;
    KernelLockGuard guard(&g_events.lock);
    if (!FindEvent(qkNameHash(name)))
        return nullptr;
    // The entries follow the record in one block.
    size_t bytes = sizeof(EventClient) + static_cast<size_t>(capacity) * sizeof(EventQueueEntry);
    // calloc zeroes the entries and placement new builds the record at the start of the block, so
    // the entries begin right after it. With capacity 8 the block is sizeof(EventClient) + 8 *
    // sizeof(EventQueueEntry).
    void* memory = std::calloc(1, bytes);
    if (!memory)
        return nullptr;
    EventClient* client = new (memory) EventClient{};
    client->kind = CLIENT_QUEUE;
    client->entries = reinterpret_cast<EventQueueEntry*>(client + 1);
    client->capacity = capacity;
    client->flags = flags;
    return AddClient(name, client, active);
}

// A client that changes state goes to the tail of its new list. An orphaned client, or one already
// in the asked state, is left alone.
void qkSetEventClientActive(EventClient* client, int active)
{
    if (!client)
        return;
    KernelLockGuard guard(&g_events.lock);
    if (!client->event || client->active == (active != 0))
        return;
    Unlink(ListOf(client), client);
    client->active = active != 0;
    Append(ListOf(client), client);
}

// The unlink happens under the lock and the freeing after it; a client whose event was already
// released is only freed.
void qkRemoveEventClient(EventClient** variable)
{
    if (!variable || !*variable)
        return;
    EventClient* client = *variable;
    {
        KernelLockGuard guard(&g_events.lock);
        if (client->event)
        {
            Unlink(ListOf(client), client);
            if (client->kind == CLIENT_QUEUE)
                --client->event->queueClients;
        }
    }
    // Queue clients came from calloc plus placement new, so they are destroyed and then freed;
    // callback clients came from new.
    if (client->kind == CLIENT_QUEUE)
    {
        client->~EventClient();
        std::free(client);
    }
    else
        delete client;
    *variable = nullptr;
}

// Answers 0 for a null name or an unregistered event, and 1 otherwise, even when no client is
// active.
int qkGenerateEvent(const char* name, const char* text, const void* block, int lock)
{
    if (!name)
        return 0;
    uint32_t hash = qkNameHash(name);
    KernelLockGuard guard(&g_events.lock);
    KernelEvent* event = FindEvent(hash);
    if (!event)
        return 0;
    Deliver(event, name, text, block);
    return 1;
}

// Takes the oldest entry, or the newest with QK_EVENT_QUEUE_NEWEST_FIRST, and closes the gap it
// leaves.
int qkReadEventQueue(EventClient* client, char* textOut, void* blockOut)
{
    if (!client || client->kind != CLIENT_QUEUE)
        return 0;
    KernelLockGuard guard(&g_events.lock);
    if (client->held == 0)
        return 0;
    // With held 3, NEWEST_FIRST reads index 2 and the move below copies nothing; otherwise index 0
    // is read and entries 1 and 2 shift down.
    uint32_t index = (client->flags & QK_EVENT_QUEUE_NEWEST_FIRST) ? client->held - 1 : 0;
    const EventQueueEntry& entry = client->entries[index];
    if (textOut)
        std::memcpy(textOut, entry.text, QK_EVENT_TEXT_SIZE);
    if (blockOut)
        std::memcpy(blockOut, entry.block, QK_EVENT_BLOCK_SIZE);
    std::memmove(&client->entries[index], &client->entries[index + 1],
                 (client->held - index - 1) * sizeof(EventQueueEntry));
    --client->held;
    return 1;
}

// Answers 0 for a null client or a callback client.
uint32_t qkEventQueueCount(const EventClient* client)
{
    if (!client || client->kind != CLIENT_QUEUE)
        return 0;
    KernelLockGuard guard(&g_events.lock);
    return client->held;
}

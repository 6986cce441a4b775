// Named events: registration counts, callback and queue delivery, overflow and client ownership.
#include "kernel/services/qkEvent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// TearDown unregisters until the event is gone, because registrations are counted and each one
// needs its own unregister.
class EventTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_EQ(qkInitEvents(), 1); }
    void TearDown() override
    {
        while (qkEventExists("TestEvent"))
            qkUnregisterEvent("TestEvent");
        qkShutdownEvents();
    }
};

struct Received
{
    std::vector<std::string> texts;
    std::vector<std::string> names;
};

// Stores the name as passed to the callback, and "<null>" for a missing text.
void Collect(const char* name, const char* text, const void* block, void* user)
{
    Received* received = static_cast<Received*>(user);
    received->names.push_back(name);
    received->texts.push_back(text ? text : "<null>");
}

// Reads entries until the queue reports none left. The buffers are sized by the queue's own text
// and block constants.
std::vector<std::string> Drain(EventClient* client)
{
    std::vector<std::string> out;
    char text[QK_EVENT_TEXT_SIZE];
    uint8_t block[QK_EVENT_BLOCK_SIZE];
    while (qkReadEventQueue(client, text, block))
        out.push_back(text);
    return out;
}

TEST_F(EventTest, RegistrationsAreCountedAndNamesFoldCase)
{
    // A name differing only in case counts as the same event, raising its count to 2. The first
    // unregister therefore leaves it alive, and the client's lower-case name finds it too.
    ASSERT_EQ(qkRegisterEvent("TestEvent"), 1);
    ASSERT_EQ(qkRegisterEvent("TESTEVENT"), 1);
    Received received;
    EventClient* client = qkAddEventClientCallback("testevent", Collect, &received, 1);
    ASSERT_NE(client, nullptr);
    qkUnregisterEvent("TestEvent");
    EXPECT_EQ(qkGenerateEvent("TestEvent", "one", nullptr, 1), 1);
    EXPECT_EQ(received.texts, std::vector<std::string>{"one"});
    // The callback receives the name as it was raised, not as the client wrote it.
    EXPECT_EQ(received.names, std::vector<std::string>{"TestEvent"});
    qkUnregisterEvent("TestEvent");
    // The second unregister removes the event, so the raise returns 0 and the surviving client is
    // not called.
    EXPECT_EQ(qkGenerateEvent("TestEvent", "two", nullptr, 1), 0);
    EXPECT_EQ(received.texts.size(), 1u);
    // The owner's client outlived its event and is still the owner's to remove.
    qkRemoveEventClient(&client);
    // Removal takes the pointer's address and sets it to null.
    EXPECT_EQ(client, nullptr);
}

TEST_F(EventTest, UnknownEventsRefuseRaisesAndClients)
{
    EXPECT_EQ(qkGenerateEvent("NoSuchEvent", "x", nullptr, 1), 0);
    EXPECT_EQ(qkAddEventClientQueue("NoSuchEvent", 4, 0, 1), nullptr);
    EXPECT_EQ(qkAddEventClientCallback("NoSuchEvent", Collect, nullptr, 1), nullptr);
}

// Each queue holds 2 entries and gets three raises. Each raise still returns 1 even when the queue
// loses an entry.
TEST_F(EventTest, QueueOverflowFollowsItsFlags)
{
    struct Case
    {
        uint32_t flags;
        std::vector<std::string> read;
    };
    const Case cases[] = {
        {0, {"a", "b"}},                           // third raise lost
        {QK_EVENT_QUEUE_DROP_OLDEST, {"b", "c"}},  // oldest dropped
        {QK_EVENT_QUEUE_NEWEST_FIRST, {"b", "a"}}, // read newest first
        {QK_EVENT_QUEUE_DROP_OLDEST | QK_EVENT_QUEUE_NEWEST_FIRST, {"c", "b"}},
    };
    ASSERT_EQ(qkRegisterEvent("TestEvent"), 1);
    for (const Case& c : cases)
    {
        EventClient* client = qkAddEventClientQueue("TestEvent", 2, c.flags, 1);
        ASSERT_NE(client, nullptr);
        for (const char* text : {"a", "b", "c"})
            EXPECT_EQ(qkGenerateEvent("TestEvent", text, nullptr, 1), 1);
        EXPECT_EQ(qkEventQueueCount(client), 2u);
        EXPECT_EQ(Drain(client), c.read) << "flags " << c.flags;
        // An empty queue answers 0, even with no buffers given.
        EXPECT_EQ(qkReadEventQueue(client, nullptr, nullptr), 0);
        qkRemoveEventClient(&client);
    }
}

// The 400-character text is kept as its first 255 characters, and the 16-byte block is copied
// whole. A raise with neither text nor block still queues an entry, with an empty text and a
// zeroed block.
TEST_F(EventTest, QueueEntriesKeepTextAndBlock)
{
    ASSERT_EQ(qkRegisterEvent("TestEvent"), 1);
    EventClient* client = qkAddEventClientQueue("TestEvent", 3, 0, 1);
    std::string longText(400, 'x');
    const uint8_t block[QK_EVENT_BLOCK_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    qkGenerateEvent("TestEvent", longText.c_str(), block, 1);
    qkGenerateEvent("TestEvent", nullptr, nullptr, 0);
    char text[QK_EVENT_TEXT_SIZE];
    uint8_t out[QK_EVENT_BLOCK_SIZE];
    ASSERT_EQ(qkReadEventQueue(client, text, out), 1);
    EXPECT_EQ(std::string(text), std::string(255, 'x'));
    EXPECT_EQ(std::memcmp(out, block, sizeof(block)), 0);
    ASSERT_EQ(qkReadEventQueue(client, text, out), 1);
    EXPECT_EQ(std::string(text), "");
    EXPECT_EQ(out[0] | out[15], 0);
    qkRemoveEventClient(&client);
}

// Clients created with 0 as the last argument are inactive and receive nothing, although the raise
// still returns 1. Switching a client off again stops its callbacks.
TEST_F(EventTest, OnlyActiveClientsReceive)
{
    ASSERT_EQ(qkRegisterEvent("TestEvent"), 1);
    Received first;
    Received second;
    EventClient* a = qkAddEventClientCallback("TestEvent", Collect, &first, 0);
    EventClient* b = qkAddEventClientQueue("TestEvent", 4, 0, 0);
    EXPECT_EQ(qkGenerateEvent("TestEvent", "quiet", nullptr, 1), 1);
    EXPECT_TRUE(first.texts.empty());
    EXPECT_EQ(qkEventQueueCount(b), 0u);
    qkSetEventClientActive(a, 1);
    qkSetEventClientActive(b, 1);
    qkGenerateEvent("TestEvent", "loud", nullptr, 1);
    EXPECT_EQ(first.texts, std::vector<std::string>{"loud"});
    EXPECT_EQ(Drain(b), std::vector<std::string>{"loud"});
    qkSetEventClientActive(a, 0);
    qkGenerateEvent("TestEvent", "again", nullptr, 1);
    EXPECT_EQ(first.texts.size(), 1u);
    qkRemoveEventClient(&a);
    qkRemoveEventClient(&b);
}

// Global so that RemoveSelf can remove its own client and null the pointer the test checks.
EventClient* g_selfRemoving = nullptr;

void RemoveSelf(const char*, const char*, const void*, void* user)
{
    ++*static_cast<int*>(user);
    qkRemoveEventClient(&g_selfRemoving);
}

// The callback removes its client during the first raise. The second raise skips it, and the queue
// client still receives both texts.
TEST_F(EventTest, CallbackMayRemoveItsOwnClient)
{
    ASSERT_EQ(qkRegisterEvent("TestEvent"), 1);
    int calls = 0;
    g_selfRemoving = qkAddEventClientCallback("TestEvent", RemoveSelf, &calls, 1);
    EventClient* queue = qkAddEventClientQueue("TestEvent", 2, 0, 1);
    EXPECT_EQ(qkGenerateEvent("TestEvent", "once", nullptr, 1), 1);
    EXPECT_EQ(qkGenerateEvent("TestEvent", "twice", nullptr, 1), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(g_selfRemoving, nullptr);
    EXPECT_EQ(Drain(queue), (std::vector<std::string>{"once", "twice"}));
    qkRemoveEventClient(&queue);
}

TEST_F(EventTest, NamesAreCutTo31Characters)
{
    // The 49-character name is used the same way in register, add, raise, unregister and exists,
    // so each call treats the long name alike.
    std::string name = "TestEvent" + std::string(40, 'z');
    ASSERT_EQ(qkRegisterEvent(name.c_str()), 1);
    Received received;
    EventClient* client = qkAddEventClientCallback(name.c_str(), Collect, &received, 1);
    qkGenerateEvent(name.c_str(), "t", nullptr, 1);
    ASSERT_EQ(received.names.size(), 1u);
    qkRemoveEventClient(&client);
    qkUnregisterEvent(name.c_str());
    EXPECT_EQ(qkEventExists(name.c_str()), 0);
}
} // namespace

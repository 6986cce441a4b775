// Event listeners: delivery while callbacks change the subscriptions being walked.
#include <gtest/gtest.h>

#include <string>

#include "framework/events/EventListener.h"
#include "framework/events/FrameworkEvents.h"

namespace
{
std::string g_calls;
EventListener* g_listener = nullptr;

void Added(const FrameworkEvent*, void*)
{
    g_calls += 'N';
}
void Next(const FrameworkEvent*, void*)
{
    g_calls += 'B';
}
void Last(const FrameworkEvent*, void*)
{
    g_calls += 'C';
}
// Takes itself off and subscribes Added in its place.
void ReplaceSelf(const FrameworkEvent*, void*)
{
    g_calls += 'A';
    g_listener->Unsubscribe(ManagerCreated::TypeId(), ReplaceSelf);
    g_listener->Subscribe<ManagerCreated>(Added, nullptr);
}
// Takes the next subscription off.
void RemoveNext(const FrameworkEvent*, void*)
{
    g_calls += 'A';
    g_listener->Unsubscribe(ManagerCreated::TypeId(), Next);
}
// Posts the same event again from inside the walk, once.
void Reenter(const FrameworkEvent* event, void*)
{
    g_calls += 'A';
    static bool inside = false;
    if (inside)
        return;
    inside = true;
    g_listener->HandleEvent(event);
    inside = false;
}
// Destroys the listener that called it.
void DestroyOwn(const FrameworkEvent*, void*)
{
    g_calls += 'A';
    DestroyEventListener(g_listener);
    g_listener = nullptr;
}
} // namespace

TEST(EventListenerWalk, SubscriptionChangesInsideACallback)
{
    struct Case
    {
        const char* name;
        FrameworkEventCallback first;
        const char* firstEvent;
        const char* secondEvent;
    };
    // Subscriptions first, Next, Last in that order; capacity 1 so that an addition moves the storage.
    const Case cases[] = {
        {"removing itself keeps the next one, the added one waits", ReplaceSelf, "ABC", "BCN"},
        {"a removed subscription is not called in that walk", RemoveNext, "AC", "AC"},
        {"a nested walk runs them all inside the outer one", Reenter, "AABCBC", "AABCBC"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EventListener listener(1, nullptr);
        g_listener = &listener;
        listener.Subscribe<ManagerCreated>(c.first, nullptr);
        listener.Subscribe<ManagerCreated>(Next, nullptr);
        listener.Subscribe<ManagerCreated>(Last, nullptr);
        ManagerCreated e;
        g_calls.clear();
        EXPECT_EQ(listener.HandleEvent(&e), 1);
        EXPECT_EQ(g_calls, c.firstEvent);
        g_calls.clear();
        listener.HandleEvent(&e);
        EXPECT_EQ(g_calls, c.secondEvent);
        g_listener = nullptr;
    }
}

TEST(EventListenerWalk, ACallbackMayDestroyItsListener)
{
    g_calls.clear();
    g_listener = CreateEventListener(6, 0);
    ASSERT_NE(g_listener, nullptr);
    g_listener->Subscribe<ManagerCreated>(DestroyOwn, nullptr);
    g_listener->Subscribe<ManagerCreated>(Next, nullptr);
    ManagerCreated e;
    EXPECT_EQ(g_listener->HandleEvent(&e), 1);
    EXPECT_EQ(g_calls, "A"); // nothing after the listener went
    EXPECT_EQ(g_listener, nullptr);
}

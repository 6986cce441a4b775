// Event channels and listeners: growth, priority order, attach counts, type identity, copies and
// delivery while callbacks change the listener list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "kernel/services/qkEvent.h" // its callback type must not clash with the framework's

namespace
{
// Collects the name of each owner whose callback runs, in call order. Tests compare the whole
// string, so both order and repeats count.
std::string g_heard;

// The owner handed to callbacks. Its listener and channel let a callback act on its own listener
// and channel during a post.
struct Named
{
    char name;
    EventListener* listener = nullptr;
    EventChannel* channel = nullptr;
};

// Appends the owner's name; owner must point at a Named.
void Hear(const FrameworkEvent*, void* owner)
{
    g_heard += static_cast<Named*>(owner)->name;
}

// The priority is set after creation, and AddListener places higher priorities first.
EventListener* MakeListener(int32_t priority)
{
    EventListener* l = CreateEventListener(6, 0);
    l->priority = priority;
    return l;
}

class EventChannels : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_heard.clear();
        // Each test gets a fresh channel of capacity 10, so no listeners carry over.
        channel = CreateEventChannel(6, 10);
    }
    void TearDown() override
    {
        // The channel goes before its listeners. Destroying a channel lowers the attach counts of
        // listeners still on it, so those listeners must still exist.
        DestroyEventChannel(channel);
        for (EventListener* l : listeners)
            DestroyEventListener(l);
    }
    // Subscribes Hear for ManagerCreated and keeps the listener for TearDown, but does not attach
    // it; callers pass the result to AddListener.
    EventListener* Add(int32_t priority, Named* owner)
    {
        EventListener* l = MakeListener(priority);
        l->Subscribe<ManagerCreated>(Hear, owner);
        owner->listener = l;
        owner->channel = channel;
        listeners.push_back(l);
        return l;
    }
    EventChannel* channel = nullptr;
    std::vector<EventListener*> listeners;
};
} // namespace

TEST(PoolVectorGrowth, CapacityGrowsByHalfFromZeroToOne)
{
    PoolVector<int32_t> v;
    std::vector<uint32_t> seen = {v.Capacity()};
    for (int32_t i = 0; i < 12; ++i)
    {
        ASSERT_TRUE(v.PushBack(i));
        if (seen.back() != v.Capacity())
            seen.push_back(v.Capacity());
    }
    // Each growth adds half the old capacity, rounded up, with 0 going to 1: 1 to 2, 2 to 3, 3 to
    // 5, 5 to 8, 8 to 12.
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1, 2, 3, 5, 8, 12}));
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(v[uint32_t(i)], i);
    // Reserve also shrinks, dropping elements beyond the new capacity.
    ASSERT_TRUE(v.Reserve(4));
    // Reserve(4) kept the first four elements, 0 to 3.
    EXPECT_EQ(v.Count(), 4u);
    EXPECT_EQ(v[3], 3);
    ASSERT_TRUE(v.Reserve(0));
    EXPECT_EQ(v.Count(), 0u);
}

TEST_F(EventChannels, HigherPriorityFirstThenAttachOrder)
{
    Named a{'A'}, b{'B'}, c{'C'}, d{'D'};
    channel->AddListener(Add(1, &a), 0);
    channel->AddListener(Add(1, &b), 0);
    channel->AddListener(Add(2, &c), 0);
    channel->AddListener(Add(1, &d), 0);
    ManagerCreated e;
    // C has priority 2 and runs first. A, B and D share priority 1 and run in attach order, giving
    // CABD. Post answers 1 when listeners are attached.
    EXPECT_EQ(channel->Post(&e, 1), 1);
    EXPECT_EQ(g_heard, "CABD");
}

TEST_F(EventChannels, EmptyChannelAnswersZeroAndQueryKeepsItsPreset)
{
    float values[4] = {0, 0, 0, 0};
    QueryOptionValues q;
    q.values = values;
    // With no listener, Post answers 0 and the preset values stay untouched.
    EXPECT_EQ(channel->Post(&q, 1), 0);
    for (float v : values)
        EXPECT_EQ(v, 0.0f);
    // A listener that subscribes nothing matching still answers the post.
    Named a{'A'};
    channel->AddListener(Add(1, &a), 0);
    // Post answers 1 once a listener is attached, even though nothing it subscribes matches
    // QueryOptionValues, so Hear never runs.
    EXPECT_EQ(channel->Post(&q, 1), 1);
    EXPECT_EQ(g_heard, "");
}

TEST_F(EventChannels, AttachTwiceKeepsOneEntryAndCountOne)
{
    Named a{'A'};
    EventListener* l = Add(1, &a);
    channel->AddListener(l, 0);
    // Attaching an already attached listener, even with another value, leaves its entry, value and
    // count as they were.
    channel->AddListener(l, 7);
    EXPECT_EQ(channel->GetListenerCount(), 1u);
    EXPECT_EQ(l->attachCount, 1);
    EXPECT_EQ(channel->entries[0].value, 0); // the second attach changed nothing
    channel->RemoveListener(l);
    EXPECT_EQ(channel->GetListenerCount(), 0u);
    EXPECT_EQ(l->attachCount, 0);
    // Removing a listener that is not attached, and adding null, change no count.
    channel->RemoveListener(l);
    channel->AddListener(nullptr, 0);
    EXPECT_EQ(l->attachCount, 0);
    EXPECT_EQ(channel->GetListenerCount(), 0u);
}

TEST_F(EventChannels, DestroyingAChannelLowersCountsNotBelowZero)
{
    Named a{'A'};
    EventListener* l = Add(1, &a);
    // A second channel with capacity 0. The listener is attached to both channels, so its count
    // reaches 2.
    EventChannel* other = CreateEventChannel(6, 0);
    channel->AddListener(l, 0);
    other->AddListener(l, 0);
    EXPECT_EQ(l->attachCount, 2);
    // Destroying the other channel detaches the listener and lowers its count to 1; the second
    // RemoveListener below keeps the count at 0.
    DestroyEventChannel(other);
    EXPECT_EQ(l->attachCount, 1);
    channel->RemoveListener(l);
    channel->RemoveListener(l);
    EXPECT_EQ(l->attachCount, 0);
}

TEST(EventListeners, TypeIdentityAndSubscriptions)
{
    EventListener* l = CreateEventListener(6, 3);
    EXPECT_EQ(l->subscriptions.Capacity(), 3u);
    Named first{'1'}, second{'2'};
    EventSubscription* s1 = l->Subscribe<ManagerCreated>(Hear, &first);
    EventSubscription* s2 = l->Subscribe<ManagerCreated>(Hear, &second);
    // Subscribing the same type and callback again returns the existing subscription and keeps the
    // first owner.
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(s2->owner, &first); // the first owner stays
    EXPECT_EQ(l->subscriptions.Count(), 1u);
    g_heard.clear();
    // Same fields, another type: not heard.
    ManagerDestroyed other;
    // ManagerDestroyed has its own type id, so the ManagerCreated subscription does not fire; the
    // matching event returns 1.
    l->HandleEvent(&other);
    EXPECT_EQ(g_heard, "");
    ManagerCreated same;
    EXPECT_EQ(l->HandleEvent(&same), 1);
    EXPECT_EQ(g_heard, "1");
    EXPECT_EQ(same.IsType(ManagerCreated::TypeId()), 1);
    EXPECT_EQ(same.IsType(ManagerDestroyed::TypeId()), 0);
    EXPECT_NE(ManagerCreated::TypeId(), ManagerDestroyed::TypeId());
    l->Unsubscribe(ManagerCreated::TypeId(), Hear);
    EXPECT_EQ(l->subscriptions.Count(), 0u);
    DestroyEventListener(l);
    // Out-of-range capacities take the default.
    EventListener* d = CreateEventListener(6, 21);
    // 21 is outside the accepted range, so the capacity falls back to kDefaultListenerCapacity.
    EXPECT_EQ(d->subscriptions.Capacity(), kDefaultListenerCapacity);
    DestroyEventListener(d);
}

TEST(FrameworkEventCopies, CloneCarriesEveryWordOfACustomDialog)
{
    ShowCustomDialog e;
    for (uint32_t i = 0; i < kCustomDialogWords; ++i)
        e.words[i] = 0x1000 + i;
    // An aligned, event-sized buffer for CloneInto, which builds the copy in it and returns the
    // buffer's address; a null buffer gives null.
    alignas(16) unsigned char storage[sizeof(ShowCustomDialog)];
    ASSERT_EQ(e.SizeInBytes(), sizeof(ShowCustomDialog));
    EXPECT_EQ(e.CloneInto(nullptr), nullptr);
    FrameworkEvent* copy = e.CloneInto(storage);
    ASSERT_EQ(copy, reinterpret_cast<FrameworkEvent*>(storage));
    EXPECT_EQ(copy->GetTypeId(), ShowCustomDialog::TypeId());
    const auto* c = static_cast<ShowCustomDialog*>(copy);
    for (uint32_t i = 0; i < kCustomDialogWords; ++i)
        EXPECT_EQ(c->words[i], 0x1000 + i) << i;
    // The copy lives in stack storage, so it is ended by calling its destructor directly rather
    // than by delete.
    copy->~FrameworkEvent();
}

namespace
{
// Callbacks that change the list of the channel being walked.
Named* g_victim = nullptr;
Named* g_newcomer = nullptr;

// Removes B, which is the victim in every case, from the channel being walked.
void RemoveVictim(const FrameworkEvent*, void* owner)
{
    auto* me = static_cast<Named*>(owner);
    g_heard += me->name;
    me->channel->RemoveListener(g_victim->listener);
}

void RemoveSelf(const FrameworkEvent*, void* owner)
{
    auto* me = static_cast<Named*>(owner);
    g_heard += me->name;
    me->channel->RemoveListener(me->listener);
}

// Attaches N during the walk. On a later post the call repeats, and as
// AttachTwiceKeepsOneEntryAndCountOne shows, a second attach changes nothing.
void AddNewcomer(const FrameworkEvent*, void* owner)
{
    auto* me = static_cast<Named*>(owner);
    g_heard += me->name;
    me->channel->AddListener(g_newcomer->listener, 0);
}

void PostNested(const FrameworkEvent* event, void* owner)
{
    auto* me = static_cast<Named*>(owner);
    g_heard += me->name;
    // Only the outermost call sees g_heard shorter than 2, so exactly one nested post happens and
    // the recursion stops.
    if (g_heard.size() < 2)
        me->channel->Post(event, 1);
}
} // namespace

TEST_F(EventChannels, ListChangesDuringAWalkStaySafe)
{
    struct Case
    {
        const char* name;
        FrameworkEventCallback firstCallback;
        int32_t newcomerPriority;
        const char* firstPost;
        const char* secondPost;
    };
    // A, B, C attached in order (priority 1); the newcomer N is added by A's callback where asked.
    const Case cases[] = {
        {"a removed listener is not called again in the walk", RemoveVictim, 0, "AC", "AC"},
        {"removing itself keeps the next one", RemoveSelf, 0, "ABC", "BC"},
        {"an added listener hears the next post", AddNewcomer, 1, "ABC", "ABCN"},
        {"an added listener ahead of the walk hears the next post", AddNewcomer, 5, "ABC", "NABC"},
    };
    // In the first post, A's change takes effect mid-walk. A removed B is skipped, and a
    // self-removed A still lets B and C run. N, added during the walk, waits for the next post,
    // where it sits according to its priority.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_heard.clear();
        // Capacity 1, so attaching more listeners moves the storage while a walk may be under way.
        EventChannel* ch = CreateEventChannel(6, 1); // small, so additions move the storage
        Named a{'A'}, b{'B'}, cc{'C'}, n{'N'};
        Named* all[] = {&a, &b, &cc, &n};
        for (Named* x : all)
        {
            x->listener = MakeListener(1);
            x->channel = ch;
            // Only A takes the case's callback; the others just record their names.
            x->listener->Subscribe<ManagerCreated>(x == &a ? c.firstCallback : Hear, x);
        }
        // Priority 1 puts N after A, B and C by attach order; priority 5 puts it ahead of them
        // all.
        n.listener->priority = c.newcomerPriority;
        g_victim = &b;
        g_newcomer = &n;
        ch->AddListener(a.listener, 0);
        ch->AddListener(b.listener, 0);
        ch->AddListener(cc.listener, 0);
        ManagerCreated e;
        ch->Post(&e, 1);
        EXPECT_EQ(g_heard, c.firstPost);
        g_heard.clear();
        ch->Post(&e, 1);
        EXPECT_EQ(g_heard, c.secondPost);
        DestroyEventChannel(ch);
        for (Named* x : all)
            DestroyEventListener(x->listener);
    }
}

TEST_F(EventChannels, NestedPostOnTheSameChannelCompletesInside)
{
    Named a{'A'}, b{'B'};
    EventListener* la = Add(2, &a);
    la->Unsubscribe(ManagerCreated::TypeId(), Hear);
    la->Subscribe<ManagerCreated>(PostNested, &a);
    channel->AddListener(la, 0);
    channel->AddListener(Add(1, &b), 0);
    ManagerCreated e;
    channel->Post(&e, 1);
    // Trace: outer A appends A and posts again. Nested A appends A; the string now has length 2,
    // so there is no further nesting. Nested B appends B, and then the outer walk reaches B.
    EXPECT_EQ(g_heard, "AABB"); // the nested walk ran A and B before the outer one reached B
}

TEST(FrameworkChannelTable, EighteenChannelsInOrderWithTheirPools)
{
    const char* names[] = {"ManagerChannel",     "CoreChannel",      "StorageChannel", "FrameworkChannel",
                           "EnrolmentChannel",   "FrontEndChannel",  "OnlineChannel",  "DialogChannel",
                           "StateReportChannel", "UserChannel",      "CursorChannel",  "ControllerChannel",
                           "SignInChannel",      "GameChannel",      "MenuChannel",    "BootChannel",
                           "StartupChannel",     "TransitionChannel"};
    // The pool number for each channel in table order, paired with the names by index; every
    // channel has capacity 10.
    const int32_t pools[] = {6, 1, 5, 6, 12, 3, 9, 10, 11, 14, 14, 14, 14, 4, 8, 2, 7, 13};
    ASSERT_EQ(kFrameworkChannelCount, 18u);
    for (uint32_t i = 0; i < kFrameworkChannelCount; ++i)
    {
        EXPECT_STREQ(kFrameworkChannels[i].name, names[i]);
        EXPECT_EQ(kFrameworkChannels[i].pool, pools[i]) << names[i];
        EXPECT_EQ(kFrameworkChannelCapacities[i], 10) << names[i];
    }
    EXPECT_EQ(kFrameworkChannels[0].global, &ManagerChannel);
    EXPECT_EQ(kFrameworkChannels[17].global, &TransitionChannel);

    CreateFrameworkEventChannels();
    for (const FrameworkChannelRow& row : kFrameworkChannels)
    {
        ASSERT_NE(*row.global, nullptr) << row.name;
        EXPECT_EQ((*row.global)->entries.Capacity(), 10u) << row.name;
    }
    EventChannel* first = ManagerChannel;
    Named a{'A'};
    EventListener* l = CreateEventListener(6, 0);
    l->Subscribe<ManagerCreated>(Hear, &a);
    ManagerChannel->AddListener(l, 0);
    // Creating the channels again destroys the old ones first, which detaches l and drops its
    // attach count to 0.
    CreateFrameworkEventChannels(); // again: the old channels go first, their listeners let go
    EXPECT_NE(ManagerChannel, nullptr);
    (void)first;
    EXPECT_EQ(l->attachCount, 0);
    DestroyFrameworkEventChannels();
    // After destruction every global is null, and PostIfChannel on a null channel answers 0.
    for (const FrameworkChannelRow& row : kFrameworkChannels)
        EXPECT_EQ(*row.global, nullptr) << row.name;
    ManagerCreated e;
    EXPECT_EQ(PostIfChannel(ManagerChannel, e), 0);
    DestroyEventListener(l);
}

// The widget registry's passes with clients that register, unregister and delete others during a pass,
// and the global mode's extra listener on a real start-up channel.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "game/app/GlobalModeExtraListener.h"
#include "game/play/WidgetRegistry.h"
#include "game/play/WidgetGroup.h"

namespace
{
// Logs its name when updated, then runs its hook; leaves the registry when destroyed.
class WrClient : public WidgetRegistryClient
{
  public:
    // One log is shared by all clients of a case, so the order of updates reads as one string.
    WrClient(std::string* log, char name) : m_log(log), m_name(name) {}
    // Unregistering here is what the 'k' and 's' cases and the final zero count rely on.
    ~WrClient() override { WidgetRegistry::Instance()->Unregister(this); }
    void Update() override
    {
        *m_log += m_name;
        // The hook runs after the name is logged, so a client acting in its hook already appears
        // in the log.
        if (hook)
            hook();
    }
    // Registers on the process-wide instance; registering twice still keeps one entry.
    void Join() { WidgetRegistry::Instance()->Register(this); }

    std::function<void()> hook;

  private:
    std::string* m_log;
    char m_name;
};

// The registry is one instance for all tests, so counts are compared with a count read at the
// start.
WidgetRegistry* Wr()
{
    return WidgetRegistry::Instance();
}
} // namespace

TEST(WidgetRegistry, AnEmptyRegistryDoesNothingAndTheSameObjectIsOneEntry)
{
    const uint32_t before = Wr()->GetCount();
    Wr()->RunPasses(3);
    std::string log;
    {
        WrClient a(&log, 'a');
        a.Join();
        a.Join();
        // The second Join adds no entry.
        EXPECT_EQ(Wr()->GetCount(), before + 1);
        Wr()->RunPasses(2);
        EXPECT_EQ(log, "aa") << "one call per pass";
    }
    // Leaving the scope destroys a, whose destructor unregisters it, so the later pass logs
    // nothing more.
    EXPECT_EQ(Wr()->GetCount(), before);
    Wr()->RunPasses(1);
    EXPECT_EQ(log, "aa");
}

TEST(WidgetRegistry, PassesFollowRegistrationAndSurviveChangesDuringThem)
{
    struct Case
    {
        const char* name;
        // What client a does in its update: u unregisters c, r registers d, k deletes c, s deletes itself.
        char action;
        const char* firstPass;
        const char* secondPass;
    } cases[] = {
        {"nothing", ' ', "abc", "abc"},
        {"a later client that leaves is not called in the same pass", 'u', "ab", "ab"},
        {"a client registered during a pass is called from the next", 'r', "abc", "abcd"},
        {"a later client deleted during a pass is not called", 'k', "ab", "ab"},
        {"a client that deletes itself in its own update", 's', "abc", "bc"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string log;
        auto a = std::make_unique<WrClient>(&log, 'a');
        auto b = std::make_unique<WrClient>(&log, 'b');
        auto cl = std::make_unique<WrClient>(&log, 'c');
        auto d = std::make_unique<WrClient>(&log, 'd');
        a->Join();
        b->Join();
        cl->Join();
        bool done = false;
        // done makes the action happen once, in the first pass; the lambda captures the
        // unique_ptrs by reference so 'k' and 's' can destroy clients through them.
        a->hook = [&]
        {
            if (done)
                return;
            done = true;
            switch (c.action)
            {
            case 'u':
                // 'u': c leaves before its turn in the same pass.
                Wr()->Unregister(cl.get());
                break;
            case 'r':
                d->Join();
                break;
            case 'k':
                // 'k': destroying c unregisters it through WrClient's destructor, so the pass
                // skips it.
                cl.reset();
                break;
            case 's':
                // 's': a destroys itself; b and c still run in this pass, and a is gone from the
                // next.
                a.reset();
                break;
            }
        };
        Wr()->RunPasses(1);
        EXPECT_EQ(log, c.firstPass);
        log.clear();
        Wr()->RunPasses(1);
        EXPECT_EQ(log, c.secondPass);
    }
    // All four clients are destroyed at the end of each iteration.
    EXPECT_EQ(Wr()->GetCount(), 0u) << "every client left with its destruction";
}

TEST(WidgetRegistry, AWidgetGroupIsRegisteredForItsLifetime)
{
    const uint32_t before = Wr()->GetCount();
    {
        WidgetGroup group;
        // A WidgetGroup registers itself on construction and is gone from the registry after its
        // scope.
        EXPECT_TRUE(Wr()->IsRegistered(&group));
        EXPECT_EQ(Wr()->GetCount(), before + 1);
        Wr()->RunPasses(1); // an empty group's update
    }
    EXPECT_EQ(Wr()->GetCount(), before);
}

TEST(SharedHandle, AHandleOutlivesItsObjectAndTheBlockGoesWithTheLast)
{
    std::string log;
    auto object = std::make_unique<WrClient>(&log, 'x');
    SharedRefBlock* block = object->GetRefBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block->IsAlive());
    // Each handle adds one to the object's block count.
    SharedHandle<WidgetRegistryClient> first(object.get());
    {
        SharedHandle<WidgetRegistryClient> second = first;
        EXPECT_EQ(block->BlockRefCount(), 2u);
        EXPECT_EQ(second.Get(), object.get());
        // Destroying the object marks the block not alive but keeps it while handles count on it.
        object.reset();
        EXPECT_FALSE(first.IsValid()) << "both read not alive";
        EXPECT_FALSE(second.IsValid());
        EXPECT_EQ(second.Get(), nullptr);
        EXPECT_EQ(block->BlockRefCount(), 2u) << "the block stays for the handles";
    }
    // The copy's end drops the count to 1.
    EXPECT_EQ(block->BlockRefCount(), 1u);
    first.Reset(); // frees the block (ASan sees a use after this)
    EXPECT_EQ(first.Target(), nullptr);

    // Handles gone first: the object's destruction frees the block at once.
    auto other = std::make_unique<WrClient>(&log, 'y');
    {
        SharedHandle<WidgetRegistryClient> h(other.get());
        // Self-assignment must leave the count at 1.
        h = h;
        EXPECT_EQ(other->GetRefBlock()->BlockRefCount(), 1u);
    }
    // With no handles left the count is 0, but the live object keeps its block.
    EXPECT_EQ(other->GetRefBlock()->BlockRefCount(), 0u);
    EXPECT_TRUE(other->GetRefBlock()->IsAlive());
    other->GetRefBlock()->FreeIfUnused(); // alive: kept
    EXPECT_TRUE(other->GetRefBlock()->IsAlive());
}

TEST(SharedRefBlock, StrongCounts)
{
    std::string log;
    WrClient object(&log, 'z');
    SharedRefBlock* block = object.GetRefBlock();
    ASSERT_NE(block, nullptr);
    // Strong counts are kept apart from the handle count; they start at 0 and each release takes
    // one off.
    EXPECT_FALSE(block->HasStrongRefs());
    block->AddStrong();
    block->AddStrong();
    EXPECT_EQ(block->StrongCount(), 2u);
    block->ReleaseStrong();
    EXPECT_TRUE(block->HasStrongRefs());
    block->ReleaseStrong();
    EXPECT_FALSE(block->HasStrongRefs());
    // The block of a live object cannot be freed even with no strong references.
    EXPECT_FALSE(block->CanFree());
}

TEST(GlobalModeExtraListener, ListensOnTheStartupChannelWhileItLives)
{
    // Creates the framework channels so StartupChannel exists; they are destroyed again below.
    CreateFrameworkEventChannels();
    ASSERT_NE(StartupChannel, nullptr);
    const uint32_t before = StartupChannel->GetListenerCount();
    {
        GlobalModeExtraListener extra;
        EventListener* listener = extra.GetListener();
        ASSERT_NE(listener, nullptr);
        ASSERT_EQ(StartupChannel->GetListenerCount(), before + 1);
        bool found = false;
        // The listener's own entry is found by scanning the channel's entries.
        for (uint32_t i = 0; i < StartupChannel->entries.Count(); ++i)
        {
            if (StartupChannel->entries[i].listener != listener)
                continue;
            found = true;
            EXPECT_EQ(StartupChannel->entries[i].value, 0) << "added with 0";
        }
        EXPECT_TRUE(found);
        // The listener holds one subscription, to SequenceCompleteEvent.
        ASSERT_EQ(listener->subscriptions.Count(), 1u);
        EXPECT_EQ(listener->subscriptions[0].type, SequenceCompleteEvent::TypeId());
        // The framework's three start-up events pass through without effect.
        SequenceStepEvent step;
        SequenceStepDoneEvent stepDone;
        SequenceCompleteEvent complete;
        // Post is expected to return 1 for each of the three events.
        EXPECT_EQ(StartupChannel->Post(&step, 1), 1);
        EXPECT_EQ(StartupChannel->Post(&stepDone, 1), 1);
        EXPECT_EQ(StartupChannel->Post(&complete, 1), 1);
    }
    EXPECT_EQ(StartupChannel->GetListenerCount(), before) << "removed at the end";
    DestroyFrameworkEventChannels();

    // Without the channel it is made and deleted all the same.
    GlobalModeExtraListener alone;
    EXPECT_NE(alone.GetListener(), nullptr);
}

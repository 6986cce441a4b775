// The animated props' model watch over a plain resource whose loaded flag the tests set: loads wait for
// the next update, unloads and unwatching tell the owner once, a destroyed watch tells nobody.
#include <gtest/gtest.h>

#include "behaviours/PropModelWatch.h"

namespace
{
struct PmwOwner
{
    int unloads = 0;
    static void Unloading(void* self) { ++static_cast<PmwOwner*>(self)->unloads; }
};

void PmwSetLoaded(CFResource& model, bool loaded)
{
    if (loaded)
    {
        model.m_flags |= RESF_LOADED;
        model.NotifyCallbacks(RES_EVENT_LOADED, nullptr);
    }
    else
    {
        model.NotifyCallbacks(RES_EVENT_UNLOADING, nullptr);
        model.m_flags &= ~RESF_LOADED;
    }
}
} // namespace

TEST(PropModelWatch, LoadsWaitForTheNextUpdateAndUnloadsTellTheOwnerAtOnce)
{
    CFResource model;
    PmwOwner owner;
    PropModelWatch watch(&owner, &PmwOwner::Unloading);
    watch.Watch(&model);
    EXPECT_FALSE(watch.TakeLoad()) << "not loaded yet";
    PmwSetLoaded(model, true);
    EXPECT_TRUE(watch.TakeLoad());
    EXPECT_FALSE(watch.TakeLoad()) << "one load is taken once";
    PmwSetLoaded(model, false);
    EXPECT_EQ(owner.unloads, 1);
    // A load followed by an unload before the update leaves nothing to take.
    PmwSetLoaded(model, true);
    PmwSetLoaded(model, false);
    EXPECT_FALSE(watch.TakeLoad());
    EXPECT_EQ(owner.unloads, 2);
    watch.Unwatch();
    EXPECT_EQ(owner.unloads, 3) << "unwatching tells the owner";
    EXPECT_EQ(model.m_callbacks, nullptr);
}

TEST(PropModelWatch, WatchingALoadedModelCountsAsItsLoadAndUnwatchingTellsOnce)
{
    CFResource model, other;
    model.m_flags |= RESF_LOADED;
    PmwOwner owner;
    PropModelWatch watch(&owner, &PmwOwner::Unloading);
    watch.Watch(&model);
    watch.Watch(&model); // the same model: nothing changes
    EXPECT_EQ(owner.unloads, 0);
    EXPECT_EQ(watch.Model(), &model);
    // Another model: the first is let go (its unload told once, its pending load dropped).
    watch.Watch(&other);
    EXPECT_EQ(owner.unloads, 1);
    EXPECT_FALSE(watch.TakeLoad());
    EXPECT_EQ(model.m_callbacks, nullptr);
    EXPECT_EQ(watch.Model(), &other);
    watch.Watch(nullptr);
    EXPECT_EQ(owner.unloads, 2);
    EXPECT_EQ(watch.Model(), nullptr);
    watch.Unwatch(); // nothing watched: nothing told
    EXPECT_EQ(owner.unloads, 2);
}

TEST(PropModelWatch, ADestroyedWatchLeavesTheModelWithoutTellingItsOwner)
{
    CFResource model;
    model.m_flags |= RESF_LOADED;
    PmwOwner owner;
    {
        PropModelWatch watch(&owner, &PmwOwner::Unloading);
        watch.Watch(&model);
    }
    EXPECT_EQ(owner.unloads, 0);
    EXPECT_EQ(model.m_callbacks, nullptr);
}

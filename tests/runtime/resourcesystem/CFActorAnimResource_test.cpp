// Anim-tree actor: requests queued before the model binds and replayed in order, replacement without the
// append flag, tracks resumed at their key after the animation source comes back, and the default blend.
#include <gtest/gtest.h>

#include <cstring>

#include "../../actor/ActorTestModel.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorInstance.h"
#include "actor/qActorImage.h"
#include "app/managers/DisplayManager.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResWarehouse.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "runtime/resourcesystem/CFActorAnimResource.h"
#include "support/ActorImageBuilder.h"
#include "support/AnimHeaderImage.h"

namespace
{
using Anim = AnimHeaderImage;

// One call to PlayOnInstance, with the arguments the recording actor received.
struct Played
{
    const uint8_t* anim;
    uint32_t instanceFlags;
    float rate;
    int32_t start;
    float blend;
    int blendKind;
};

// An actor whose instance is a recording: what it is asked to play, and what it reports as playing.
class RecordingActor : public CFActorAnimResource
{
  public:
    RecordingActor(uint32_t trackCount, uint32_t flags1)
        : CFActorAnimResource(RES_NO_PACKAGE, 9u, trackCount, flags1, 0)
    {
    }
    // HasInstance returns this, so a test chooses when the actor counts as bound.
    bool bound = false;
    std::vector<Played> played;
    // CollectPlayingTracks returns this list, and CurrentTrack reports its first entry.
    std::vector<ActorPlayingTrack> playing;
    int stops = 0;
    // OnAnimationEvent returns this value. 1 makes the actor answer for a track's end itself, so
    // no fallback follows.
    int keepControl = 0;
    int OnAnimationEvent(int, const uint8_t*) override { return keepControl; }

  protected:
    bool HasInstance() const override { return bound; }
    int PlayOnInstance(const uint8_t* anim, uint32_t instanceFlags, float rate, int32_t start, float blend,
                       int blendKind, uint16_t) override
    {
        // Records every request and reports success.
        played.push_back({anim, instanceFlags, rate, start, blend, blendKind});
        return 1;
    }
    void CollectPlayingTracks(std::vector<ActorPlayingTrack>* out) const override { *out = playing; }
    bool CurrentTrack(const uint8_t** anim, int32_t* key) const override
    {
        // With nothing playing there is no current track to report.
        if (playing.empty())
            return false;
        *anim = playing[0].anim;
        *key = playing[0].key;
        return true;
    }
    // Counts stops, so a test can see how many requests replaced what was playing.
    void StopAnimation() override { ++stops; }
};
} // namespace

TEST(CFActorAnimResource, RequestsBeforeBindingAreQueuedAndReplayedInOrder)
{
    // The expected starts and rates below show these arguments as start key, end key and key rate.
    Anim walk(0, 10240, 1024), run(1024, 5120, 2048), jump(0, 2048, 1024);
    RecordingActor a(4, ACTOR_QUEUE_REQUESTS);
    EXPECT_EQ(a.m_flags2 & ACTOR2_ANIMATED, uint32_t(ACTOR2_ANIMATED));
    EXPECT_EQ(a.m_defaultBlend, 0.12f);
    // The actor is not bound, so both requests are queued. The second carries the append flag, so
    // it follows the first rather than replacing it.
    EXPECT_EQ(a.PlayAnimation(walk.bytes, 2, 0, 0.12f, 1.0f, 0, nullptr), 1);
    EXPECT_EQ(a.PlayAnimation(run.bytes, 1, ACTOR_ANIM_APPEND, 0.12f, 2.0f, 0.5f, nullptr), 1);
    EXPECT_TRUE(a.played.empty());
    ASSERT_EQ(a.Queue().size(), 2u);

    a.bound = true;
    // Binding with the source replays the queue in order and empties it.
    a.AttachAnimSource();
    ASSERT_EQ(a.played.size(), 2u);
    EXPECT_EQ(a.played[0].anim, walk.bytes);
    EXPECT_EQ(a.played[0].instanceFlags, 17u); // loop
    // A fraction of 0 gives a start of -1, meaning the track goes on from its current key. Worked
    // rate: 1 x 1048576 / 1024 = 1024.
    EXPECT_EQ(a.played[0].start, -1);
    EXPECT_EQ(a.played[0].rate, 1024.0f); // speed x 1048576 / key rate
    EXPECT_EQ(a.played[1].anim, run.bytes);
    EXPECT_EQ(a.played[1].instanceFlags, 1u); // once
    // A fraction of 0.5 across run's range of 1024..5120 gives 1024 + 4096 / 2 = 3072.
    EXPECT_EQ(a.played[1].start, 1024 + 2048);
    // Speed 2 at key rate 2048 gives 2 x 1048576 / 2048 = 1024.
    EXPECT_EQ(a.played[1].rate, 1024.0f);
    EXPECT_EQ(a.stops, 1); // only the first one replaces what plays
    EXPECT_TRUE(a.Queue().empty());
    EXPECT_EQ(a.m_flags1 & ACTOR_PLAYING, uint32_t(ACTOR_PLAYING));
    EXPECT_EQ(a.m_frameCounter, 99u);
    // Bound: requests go straight to the instance.
    EXPECT_EQ(a.PlayAnimation(jump.bytes, 1, 0, 0.12f, -1.0f, 0, nullptr), 1);
    EXPECT_EQ(a.played.back().start, 2048); // backwards from the end
}

TEST(CFActorAnimResource, RequestWithoutAppendReplacesTheQueue)
{
    Anim walk(0, 1024, 1024), run(0, 1024, 1024), idle(0, 1024, 1024);
    RecordingActor a(3, ACTOR_QUEUE_REQUESTS);
    a.PlayAnimation(walk.bytes, 2, 0, 0.12f, 1, 0, nullptr);
    a.PlayAnimation(run.bytes, 2, ACTOR_ANIM_APPEND, 0.12f, 1, 0, nullptr);
    a.PlayAnimation(idle.bytes, 2, 0, 0.12f, 1, 0, nullptr);
    // The third request lacks the append flag, so it replaces both queued ones.
    ASSERT_EQ(a.Queue().size(), 1u);
    EXPECT_EQ(a.Queue()[0].anim, idle.bytes);
    // A full queue refuses; an actor without the queue flag refuses at once.
    a.PlayAnimation(walk.bytes, 2, ACTOR_ANIM_APPEND, 0.12f, 1, 0, nullptr);
    a.PlayAnimation(walk.bytes, 2, ACTOR_ANIM_APPEND, 0.12f, 1, 0, nullptr);
    // After the two appends three requests are queued, and the next append is refused with 0.
    EXPECT_EQ(a.PlayAnimation(run.bytes, 2, ACTOR_ANIM_APPEND, 0.12f, 1, 0, nullptr), 0);
    RecordingActor plain(3, 0);
    // Without ACTOR_QUEUE_REQUESTS, an unbound actor neither plays a request nor queues it.
    EXPECT_EQ(plain.PlayAnimation(walk.bytes, 2, 0, 0.12f, 1, 0, nullptr), 0);
    EXPECT_TRUE(plain.Queue().empty());
}

TEST(CFActorAnimResource, PlayingTrackResumesAtItsKeyAfterRebinding)
{
    Anim walk(0, 10240, 1024);
    RecordingActor a(2, ACTOR_QUEUE_REQUESTS);
    a.bound = true;
    a.playing = {{walk.bytes, 4321, 2, 2048.0f}};
    // Detaching the source turns the playing track into a queued request at its current key and
    // clears ACTOR_ANIM_TREE. Worked speed: 2048 x 1024 / 1048576 = 2.
    a.DetachAnimSource();
    ASSERT_EQ(a.Queue().size(), 1u);
    EXPECT_EQ(a.Queue()[0].startKey, 4321);
    EXPECT_EQ(a.Queue()[0].speed, 2.0f); // key rate x rate / 1048576
    EXPECT_EQ(a.m_flags1 & ACTOR_ANIM_TREE, 0u);
    a.played.clear();
    // Attaching again replays the request at key 4321, looped, with the speed turned back into a
    // rate: 2 x 1048576 / 1024 = 2048.
    a.AttachAnimSource();
    ASSERT_EQ(a.played.size(), 1u);
    EXPECT_EQ(a.played[0].anim, walk.bytes);
    EXPECT_EQ(a.played[0].start, 4321);
    EXPECT_EQ(a.played[0].instanceFlags, 17u);
    EXPECT_EQ(a.played[0].rate, 2048.0f);
    EXPECT_EQ(a.m_flags1 & ACTOR_ANIM_TREE, uint32_t(ACTOR_ANIM_TREE));
}

TEST(CFActorAnimResource, BlendScalesWithLodAndDefaultUsesTheStoredBlend)
{
    Anim idle(0, 1024, 1024);
    RecordingActor a(1, 0);
    a.bound = true;
    // With ACTOR_EVERY_FRAME cleared and LOD 0, false as the first argument leaves the given 0.5
    // unused. The stored 0.12 blend is used, with kind 2.
    a.m_flags1 &= ~ACTOR_EVERY_FRAME;
    a.SetDefaultAnimation(idle.bytes);
    EXPECT_EQ(a.PlayDefault(false, 0.5f, 0), 1);
    EXPECT_FLOAT_EQ(a.played.back().blend, 0.12f);
    EXPECT_EQ(a.played.back().blendKind, 2);
    a.m_currentLod = 2;
    a.PlayDefault(true, 0.3f, 0);
    // At LOD 2 the given 0.3 becomes 0.9, three times as long.
    EXPECT_FLOAT_EQ(a.played.back().blend, 0.9f);
    a.PlayDefault(true, 0.5f, 0); // 1.5: too long, becomes a cut
    EXPECT_EQ(a.played.back().blend, 0.0f);
    EXPECT_EQ(a.played.back().blendKind, 1);
    a.m_currentLod = 0;
    a.m_flags1 |= ACTOR_EVERY_FRAME;
    // With ACTOR_EVERY_FRAME set, the default starts with kind 1, the same kind as the cut above.
    a.PlayDefault(false, 0, 0);
    EXPECT_EQ(a.played.back().blendKind, 1);
}

TEST(CFActorAnimResource, CarriedPhaseStartsLessOneFrame)
{
    Anim walk(0, 10240, 1024), run(1024, 5120, 2048);
    RecordingActor a(1, 0);
    a.bound = true;
    const float frame = FrameDeltaTime;
    // One frame of 1/64 s at run's key rate of 2048 is 1048576 / 64 / 2048 = 8 keys.
    FrameDeltaTime = 1.0f / 64.0f;
    struct Case
    {
        int32_t walkKey;
        uint32_t flags;
        float fraction;
        int32_t start;
    };
    // Walk at key 5120 is half-way through 0..10240, so run starts half-way through 1024..5120, at
    // 3072, less 8. A fraction of 0.25 gives 1024 + 4096 / 4 = 2048.
    const Case cases[] = {
        {5120, ACTOR_ANIM_CARRY_PHASE, 0, 1024 + 2048 - 8}, // half-way, less 1/64 s x 1048576 / 2048
        {0, ACTOR_ANIM_CARRY_PHASE, 0, 1024 - 8},
        {5120, 0, 0.25f, 1024 + 1024}, // without the flag: the fraction
        {5120, 0, 0, -1},              // nor a fraction: on from the current key
    };
    for (const Case& c : cases)
    {
        // Before each request, walk is set playing at the case's key, and the carried phase is
        // read from that key.
        a.playing = {{walk.bytes, c.walkKey, 2, 1024.0f}};
        a.PlayAnimation(run.bytes, 2, c.flags, 0.12f, 1.0f, c.fraction, nullptr);
        EXPECT_EQ(a.played.back().start, c.start) << c.walkKey << "/" << c.flags;
    }
    a.playing.clear(); // nothing plays: the phase falls back to going on
    a.PlayAnimation(run.bytes, 2, ACTOR_ANIM_CARRY_PHASE, 0.12f, 1.0f, 0, nullptr);
    EXPECT_EQ(a.played.back().start, -1);
    // FrameDeltaTime is a global, so it is put back to keep later tests at their own frame time.
    FrameDeltaTime = frame;
}

namespace
{
// The callbacks below capture nothing, so what they report is kept at namespace scope and cleared
// at the start of the test.
std::vector<std::pair<CFResource*, int>> g_requesterEvents;
int g_endHooks = 0;
} // namespace

TEST(CFActorAnimResource, EndedTrackTellsItsRequesterThenFallsBackToTheDefault)
{
    Anim idle(0, 1024, 1024), wave(0, 2048, 1024);
    RecordingActor a(1, 0);
    RecordingActor other(1, 0);
    a.bound = true;
    a.SetDefaultAnimation(idle.bytes);
    a.m_endHook = [](CFActorAnimResource*, int, const uint8_t*) { ++g_endHooks; };
    g_requesterEvents.clear();
    g_endHooks = 0;
    ActorAnimRequest r;
    r.anim = wave.bytes;
    r.mode = 1;
    r.target = &other;
    r.callback = [](CFResource* target, int event, const uint8_t*) {
        g_requesterEvents.push_back({target, event});
    };
    // Mode 1 plays the wave once, and the callback and target are kept as the wave's requester.
    ASSERT_EQ(a.PlayRequest(r), 1);

    a.OnTrackEvent(QA_SE_LOOPED, wave.bytes); // told, nothing else
    ASSERT_EQ(g_requesterEvents.size(), 1u);
    EXPECT_EQ(g_requesterEvents[0].first, &other);
    EXPECT_EQ(a.played.back().anim, wave.bytes);

    a.keepControl = 1; // the actor answers for the end itself
    // With keepControl at 1 the requester and the hook are still told. The wave stays the last
    // played and ACTOR_PLAYING stays set.
    a.OnTrackEvent(QA_SE_ENDED, wave.bytes);
    EXPECT_EQ(a.played.back().anim, wave.bytes);
    EXPECT_NE(a.m_flags1 & ACTOR_PLAYING, 0u);

    a.keepControl = 0;
    // With keepControl back at 0, this end falls back to the default animation.
    a.OnTrackEvent(QA_SE_ENDED, wave.bytes);
    EXPECT_EQ(g_requesterEvents.size(), 3u);
    EXPECT_EQ(g_requesterEvents.back().second, QA_SE_ENDED);
    // The hook ran for all three events, the looped one included.
    EXPECT_EQ(g_endHooks, 3);
    EXPECT_EQ(a.played.back().anim, idle.bytes); // the default, looped, with the 0.12 s blend
    EXPECT_EQ(a.played.back().instanceFlags, 17u);
    EXPECT_FLOAT_EQ(a.played.back().blend, 0.12f);
    // The default's own requester list replaced the wave's: its end reports to nobody.
    a.OnTrackEvent(QA_SE_ENDED, idle.bytes);
    EXPECT_EQ(g_requesterEvents.size(), 3u);
}

TEST(CFActorAnimResource, AnimDataAndSourceLinksAreDependencies)
{
    // The warehouse is created before the manager and destroyed after it.
    ResWarehouse::Create(16, 1);
    ResourceManager* manager = ResourceManager::CreateWith(64, 4);
    auto* actor = new RecordingActor(1, ACTOR_QUEUE_REQUESTS);
    manager->Register(actor, false, false);
    const uint32_t kData = 0x1234u, kOther = 0x5678u;
    // The call creates or finds the anim data by name hash and links it as the actor's source and
    // as a dependency. The shared-only Find below locates it.
    CFResource* data = actor->SetAnimData(RES_NO_PACKAGE, kData, true);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->m_type, RES_TYPE_ANIM_DATA);
    EXPECT_EQ(actor->AnimSource(), data);
    EXPECT_EQ(data->IsUsedBy(actor), 1);
    EXPECT_EQ(manager->Find(kData, RES_TYPE_ANIM_DATA, RES_NO_PACKAGE, RES_FIND_SHARED_ONLY), data);
    // The same name again finds the shared one and keeps the single link.
    EXPECT_EQ(actor->SetAnimData(RES_NO_PACKAGE, kData, true), data);
    EXPECT_EQ(data->IsUsedBy(actor), 1);

    // Another source replaces it; the first one is no longer used by the actor.
    data->AddRef();
    // The extra reference taken just above keeps the first data alive once the actor lets it go,
    // so IsUsedBy can still be asked of it. That reference is dropped a few lines down.
    CFResource* other = actor->SetAnimData(RES_NO_PACKAGE, kOther, true);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, data);
    EXPECT_EQ(data->IsUsedBy(actor), 0);
    EXPECT_EQ(other->IsUsedBy(actor), 1);
    data->Release();

    auto* tree = new CFAnimTreeResource(RES_NO_PACKAGE, 0x99u);
    manager->Register(tree, true, false);
    actor->SetAnimTree(tree, 0.25f);
    actor->SetAnimTree(tree, 0.5f); // already set: nothing changes
    EXPECT_EQ(actor->AnimTree(), tree);
    EXPECT_EQ(actor->m_animTreeBlend, 0.25f);
    EXPECT_EQ(tree->IsUsedBy(actor), 1);
    // Clearing the tree removes the actor's link to it.
    actor->SetAnimTree(nullptr, 0);
    EXPECT_EQ(tree->IsUsedBy(actor), 0);
    tree->Release();
    actor->Release();
    ResourceManager::Destroy();
    ResWarehouse::Destroy();
}

#include "../../actor/ActorTestModel.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qAnimTree.h"
#include "support/ActorImageBuilder.h"

TEST(CFActorPlaybackResource, TracksFollowTheAnimDataAndFallBackToTheModelsOwn)
{
    ActorTestModel own(ActorImageWithAnims({"walk"}));
    ActorTestModel extra(ActorImageWithAnims({"walk", "dance"}));
    ASSERT_TRUE(own.model && extra.model) << own.log << extra.log;
    CFActorPlaybackResource actor(RES_NO_PACKAGE, 3u, 3, 0, 0); // the root and two leaves
    EXPECT_EQ(actor.m_flags2 & ACTOR2_PLAYBACK_ONLY, uint32_t(ACTOR2_PLAYBACK_ONLY));
    EXPECT_EQ(actor.m_animKind, 1);
    actor.m_models[0] = own.model;
    ASSERT_EQ(actor.OnBound(), 1);
    ActorInstance* instance = actor.Instance();
    ASSERT_NE(instance, nullptr);
    ASSERT_GE(instance->slotCount, 2);
    ASSERT_NE(instance->treePool, nullptr); // playback-only actors play through anim-tree leaves
    CFAnimDataResource data(RES_NO_PACKAGE, 0x77u);
    data.m_animSet = extra.model;
    // The source is set by hand here rather than through SetAnimData, and it is cleared again
    // further down.
    actor.m_animSource = &data;

    const uint8_t* ownWalk = qActorAnim(own.model, 0);
    const uint8_t* extraWalk = qActorAnim(extra.model, 0);
    const uint8_t* dance = qActorAnim(extra.model, 1);
    AnimTreeNode* walk = qAnimTreeCreateNode(instance, &instance->treePool[0]);
    ASSERT_NE(walk, nullptr);
    walk->kind = QA_TN_LEAF;
    walk->anim = ownWalk;
    // Attaching looks up each leaf's animation by name in the source's set, so walk moves to
    // extra's walk and ACTOR_ANIM_TREE is set.
    actor.AttachAnimSource();
    EXPECT_EQ(walk->anim, extraWalk); // the anim data's animation of the same name
    EXPECT_NE(actor.m_flags1 & ACTOR_ANIM_TREE, 0u);

    AnimTreeNode* dancing = qAnimTreeCreateNode(instance, &instance->treePool[0]);
    ASSERT_NE(dancing, nullptr);
    dancing->kind = QA_TN_LEAF;
    dancing->anim = dance;
    // Detaching maps each leaf back to the model's own animation of the same name and clears
    // ACTOR_ANIM_TREE.
    actor.DetachAnimSource();
    EXPECT_EQ(walk->anim, ownWalk);
    EXPECT_NE(dancing->kind, QA_TN_LEAF); // the model has no dance of its own: the leaf goes
    EXPECT_EQ(actor.m_flags1 & ACTOR_ANIM_TREE, 0u);
    // data is declared after actor, so it is destroyed first. Clearing the pointer keeps actor
    // from referring to it afterwards.
    actor.m_animSource = nullptr;

    // The clone keeps the playback-only type, which the dynamic_cast confirms.
    auto* clone = dynamic_cast<CFActorPlaybackResource*>(actor.Clone(nullptr));
    ASSERT_NE(clone, nullptr);
    clone->Release();
}

TEST(CFActorAnimResource, PlayOnInstanceTakesTheSourcesAnimationAtItsKey)
{
    ActorTestModel own(ActorImageWithAnims({"walk"}));
    ActorTestModel extra(ActorImageWithAnims({"run", "walk"}));
    ASSERT_TRUE(own.model && extra.model);
    CFActorResource actor(RES_NO_PACKAGE, 3u, 1, 0, 0);
    actor.m_models[0] = own.model;
    ASSERT_EQ(actor.OnBound(), 1);
    ActorInstance* instance = actor.Instance();
    ASSERT_TRUE(instance && instance->slots);
    const uint8_t* ownWalk = qActorAnim(own.model, 0);
    const uint8_t* extraWalk = qActorAnim(extra.model, 1);
    const uint8_t* run = qActorAnim(extra.model, 0);
    // Without a source only the last played is remembered.
    EXPECT_EQ(actor.PlayOnInstance(ownWalk, 2.0f), 0);
    EXPECT_EQ(actor.m_lastPlayed, ownWalk);
    EXPECT_EQ(actor.m_lastPlayedSpeed, 2.0f);

    CFAnimDataResource data(RES_NO_PACKAGE, 0x77u);
    data.m_animSet = extra.model;
    actor.m_animSource = &data;
    AnimSlot& track = instance->slots[instance->currentSlot];
    track.inUse = 1;
    track.anim = ownWalk;
    const int32_t s = qaI32(ownWalk, QA_ANIM_START), e = qaI32(ownWalk, QA_ANIM_END);
    // The track is placed half-way through its range.
    track.time = s + (e - s) / 2;
    // With a source, the same animation maps to the source's walk at the same fraction of its
    // range. The speed becomes a rate through that animation's key rate.
    ASSERT_EQ(actor.PlayOnInstance(ownWalk, 2.0f), 1);
    EXPECT_EQ(track.anim, extraWalk);
    const int32_t xs = qaI32(extraWalk, QA_ANIM_START), xe = qaI32(extraWalk, QA_ANIM_END);
    EXPECT_NEAR(track.time, xs + (xe - xs) / 2, 1); // the same place in the range
    EXPECT_FLOAT_EQ(track.speed, 2.0f * 1048576.0f / float(qaI32(extraWalk, QA_ANIM_KEY_RATE)));
    ASSERT_EQ(actor.PlayOnInstance(run, -1.0f), 1); // another animation: from its end when backwards
    EXPECT_EQ(track.anim, run);
    EXPECT_EQ(track.time, qaI32(run, QA_ANIM_END));
    // The pointer is cleared before data, a later local, is destroyed.
    actor.m_animSource = nullptr;
}

TEST(CFActorAnimResource, MeshAnimSourceLinksTheSharedActorOfThePackage)
{
    ResWarehouse::Create(16, 1);
    ResourceManager* manager = ResourceManager::CreateWith(64, 4);
    auto* source = new RecordingActor(1, 0);
    source->SetNameHash(0xABCu, false);
    // The source is registered as shared under name hash 0xABC.
    manager->Register(source, true, false);
    auto* actor = new RecordingActor(1, ACTOR_QUEUE_REQUESTS);
    manager->Register(actor, false, false);
    Anim idle(0, 1024, 1024);
    // The arguments are the mesh hash for LOD 0, the source actor's name hash, the default
    // animation and the LOD index.
    actor->SetMeshAnimSource(0x111u, 0xABCu, idle.bytes, 0);
    EXPECT_EQ(actor->AnimSource(), source);
    EXPECT_EQ(actor->m_defaultAnim, idle.bytes);
    EXPECT_EQ(actor->m_lodHashes[0], 0x111u);
    actor->SetMeshAnimSource(0x222u, 0xDEFu, nullptr, 1); // no such actor: only the mesh
    EXPECT_EQ(actor->AnimSource(), source);
    EXPECT_EQ(actor->m_lodHashes[1], 0x222u);
    actor->Release();
    source->Release();
    ResourceManager::Destroy();
    ResWarehouse::Destroy();
}

namespace
{
// Writes lo and hi as raw floats into each axis's 8-byte entry of the header's box, lo at offset 0
// and hi at offset 4.
void SetModelBox(ActorModel* model, float lo, float hi)
{
    uint8_t* h = qActorHeader(model);
    for (int a = 0; a < 3; ++a)
    {
        std::memcpy(h + QA_MODEL_BOX + 8 * a, &lo, 4);
        std::memcpy(h + QA_MODEL_BOX + 8 * a + 4, &hi, 4);
    }
}
} // namespace

TEST(CFActorAnimResource, AnimDataDependenciesCountWidenAndTakeTheirTracks)
{
    ActorTestModel own(ActorImageWithAnims({"walk"}));
    ActorTestModel extra(ActorImageWithAnims({"wave", "bow"}));
    ASSERT_TRUE(own.model && extra.model);
    // The own model's box is -1..1 and the anim data's is -3..2, so widening shows at both ends.
    SetModelBox(own.model, -1.0f, 1.0f);
    SetModelBox(extra.model, -3.0f, 2.0f);
    ResWarehouse::Create(16, 1);
    ResourceManager* manager = ResourceManager::CreateWith(64, 4);
    auto* actor = new CFActorAnimResource(RES_NO_PACKAGE, 3u, 2, 0, 0);
    actor->m_models[0] = own.model;
    manager->Register(actor, false, false);
    ASSERT_EQ(actor->OnBound(), 1);
    ActorInstance* instance = actor->Instance();
    ASSERT_TRUE(instance && instance->slots);
    auto* shared = new CFAnimDataResource(RES_NO_PACKAGE, 0x51u); // the data the actor links
    auto* added = new CFAnimDataResource(RES_NO_PACKAGE, 0x52u);  // data the shared one depends on
    manager->Register(shared, true, false);
    manager->Register(added, true, false);
    added->m_model = extra.model;
    added->m_animSet = extra.model;
    // The actor depends on both data resources, and shared is the one told of added's load.
    manager->AddDependency(actor, shared, true);
    manager->AddDependency(actor, added, true);
    added->m_flags |= RESF_LOADED; // as its bind would

    // Event 0 counts added's two animations, wave and bow, and widens the instance box to the
    // union: min -3, max 2.
    shared->OnDependencyLoaded(added, 0);
    EXPECT_EQ(shared->m_addedAnimations, 2);
    EXPECT_EQ(instance->boxMin.x, -3.0f); // widened by the loaded anim data
    EXPECT_EQ(instance->boxMax.y, 2.0f);

    instance->slots[0] = {};
    instance->slots[0].inUse = 1;
    instance->slots[0].anim = qActorAnim(own.model, 0);
    instance->slots[1] = {};
    instance->slots[1].inUse = 1;
    instance->slots[1].anim = qActorAnim(extra.model, 1);
    shared->OnDependencyLoaded(added, 1);
    EXPECT_EQ(shared->m_addedAnimations, 0);
    EXPECT_EQ(instance->slots[0].inUse, 1); // the model's own walk plays on
    EXPECT_EQ(instance->slots[1].inUse, 0); // the bow went with its data

    added->m_flags &= ~RESF_LOADED;
    // With added no longer loaded, the box is rebuilt from the model alone.
    actor->RefreshAnimBounds();
    EXPECT_EQ(instance->boxMin.x, -1.0f); // back to the model's own box
    // Dependencies are removed before the releases, and the manager goes before the warehouse.
    manager->RemoveDependency(actor, shared);
    manager->RemoveDependency(actor, added);
    shared->Release();
    added->Release();
    actor->Release();
    ResourceManager::Destroy();
    ResWarehouse::Destroy();
}

TEST(CFActorAnimResource, AnimationStateCopiedByNameThroughTheCopysOwnAnimations)
{
    ActorTestModel first(ActorImageWithAnims({"idle", "walk"}));
    ActorTestModel second(ActorImageWithAnims({"walk"}));
    ASSERT_TRUE(first.model && second.model);
    CFActorAnimResource from(RES_NO_PACKAGE, 3u, 2, ACTOR_QUEUE_REQUESTS, 0);
    from.m_models[0] = first.model;
    ASSERT_EQ(from.OnBound(), 1);
    CFActorAnimResource to(RES_NO_PACKAGE, 4u, 2, ACTOR_QUEUE_REQUESTS, 0);
    to.m_models[0] = second.model;
    ASSERT_EQ(to.OnBound(), 1);
    ASSERT_TRUE(from.Instance()->slots && to.Instance()->slots);
    AnimSlot& idle = from.Instance()->slots[0];
    idle = {};
    // from plays idle and walk, while to's model has only walk.
    idle.inUse = 1, idle.anim = qActorAnim(first.model, 0);
    AnimSlot& walk = from.Instance()->slots[1];
    walk = {};
    walk.inUse = 1, walk.anim = qActorAnim(first.model, 1), walk.time = 77, walk.speed = 3.0f,
    walk.fadeWeight = 0.5f;
    to.Instance()->slots[0] = {};
    to.Instance()->slots[1] = {};

    to.m_lodCount = 2; // levels of detail differ: nothing is copied
    EXPECT_EQ(to.CopyAnimationState(&from), 0);
    to.m_lodCount = from.m_lodCount;
    // Tracks are matched by name into the copy's own animations. idle has no match in second,
    // while walk maps to second's index 0 and carries over its time, speed and fade weight.
    ASSERT_EQ(to.CopyAnimationState(&from), 1);
    EXPECT_EQ(to.Instance()->slots[0].inUse, 0); // no idle of its own
    const AnimSlot& copied = to.Instance()->slots[1];
    EXPECT_EQ(copied.inUse, 1);
    EXPECT_EQ(copied.anim, qActorAnim(second.model, 0));
    EXPECT_EQ(copied.time, 77);
    EXPECT_EQ(copied.speed, 3.0f);
    EXPECT_EQ(copied.fadeWeight, 0.5f);
}

namespace
{
// Sets the global player mode for a scope and turns it off again when the scope ends, including on
// an early return from a failed assertion.
struct PlayerModeGuard
{
    explicit PlayerModeGuard(bool on) { ActorSetAnimationPlayerMode(on); }
    ~PlayerModeGuard() { ActorSetAnimationPlayerMode(false); }
};
} // namespace

TEST(CFActorAnimResource, PlayersByKindAndGlobalMode)
{
    struct Case
    {
        bool mode;
        int kind; // 0 anim tree, 1 playback only, 2 second player
        bool clip, graph;
    };
    // Only the anim-tree kind gets a clip player, and only in player mode. The graph kind has a
    // graph instance in both modes, and the playback-only kind has neither.
    const Case cases[] = {
        {false, 0, false, false}, {true, 0, true, false},  {false, 1, false, false},
        {true, 1, false, false},  {false, 2, false, true}, {true, 2, false, true},
    };
    for (const Case& c : cases)
    {
        PlayerModeGuard mode(c.mode);
        CFActorAnimResource* a;
        if (c.kind == 0)
            a = new CFActorAnimResource(RES_NO_PACKAGE, 50u, 1, ACTOR_QUEUE_REQUESTS, 0);
        else if (c.kind == 1)
            a = new CFActorPlaybackResource(RES_NO_PACKAGE, 50u, 1, ACTOR_QUEUE_REQUESTS, 0);
        else
            a = new CFActorGraphResource(RES_NO_PACKAGE, 50u, 1, ACTOR_QUEUE_REQUESTS, 0);
        Anim idle(0, 1024, 1024);
        a->SetDefaultAnimation(idle.bytes);
        ASSERT_EQ(a->PlayAnimation(idle.bytes, 2, 0, 0.12f, 1.0f, 0, nullptr), 1); // queued: not bound
        EXPECT_EQ(a->m_animKind, c.kind);
        EXPECT_EQ(a->ClipPlayer() != nullptr, c.clip) << c.mode << " kind " << c.kind;
        auto* graph = dynamic_cast<CFActorGraphResource*>(a);
        EXPECT_EQ(graph && graph->GraphInstance(), c.graph);
        EXPECT_EQ(a->m_flags2 & ACTOR2_ANIMATED, uint32_t(ACTOR2_ANIMATED));
        // A clone is of the same kind, makes its own player and takes the default animation; only the
        // anim-tree actor's clone takes its animation state (the queue) as well.
        auto* clone = dynamic_cast<CFActorAnimResource*>(a->Clone(nullptr));
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->m_animKind, c.kind);
        EXPECT_EQ(clone->m_defaultAnim, idle.bytes);
        EXPECT_EQ(clone->Queue().size(), c.kind == 0 ? 1u : 0u) << "kind " << c.kind;
        EXPECT_EQ(clone->ClipPlayer() != nullptr, c.clip);
        if (c.clip)
            EXPECT_NE(clone->ClipPlayer(), a->ClipPlayer());
        // The clone is released first, then the original.
        clone->Release();
        a->Release();
    }
}

TEST(CFActorAnimResource, PlayerModeHandsRequestsAndTheDefaultToTheClipPlayer)
{
    PlayerModeGuard mode(true);
    Anim idle(0, 4096, 1024), wave(1024, 5120, 1024);
    RecordingActor a(2, ACTOR_QUEUE_REQUESTS);
    ASSERT_NE(a.ClipPlayer(), nullptr);
    a.SetDefaultAnimation(idle.bytes);
    EXPECT_EQ(a.PlayAnimation(wave.bytes, 1, 0, 0.12f, 1.0f, 0.5f, nullptr), 1); // queued: not bound yet
    EXPECT_FALSE(a.ClipPlayer()->Playing());
    a.bound = true;
    // Binding hands the queued wave to the clip player rather than to the instance.
    a.AttachAnimSource();
    EXPECT_TRUE(a.played.empty()); // nothing goes to the instance
    ASSERT_TRUE(a.ClipPlayer()->Playing());
    const AnimClipRequest& r = a.ClipPlayer()->Current();
    EXPECT_EQ(r.anim, wave.bytes);
    EXPECT_EQ(r.mode, ACTOR_PLAYER_REQUEST_MODE);
    // A fraction of 0.5 across 1024..5120 gives 1024 + 2048.
    EXPECT_EQ(r.startKey, 1024 + 2048);
    EXPECT_FLOAT_EQ(r.blend, 0.12f);
    EXPECT_EQ(a.ClipPlayer()->DefaultClip(), idle.bytes);
    EXPECT_EQ(a.m_flags1 & ACTOR_PLAYING, uint32_t(ACTOR_PLAYING));
    // The default animation, by the player as well.
    EXPECT_EQ(a.PlayDefault(false, 0.0f, 0), 1);
    EXPECT_EQ(a.ClipPlayer()->Current().anim, idle.bytes);
    EXPECT_TRUE(a.played.empty());
}

TEST(CFActorAnimResource, PlayersAdvanceTheActorInPlaceOfTheInstance)
{
    ActorImageBuilder b{2};
    b.AddNode(3, "root", 0);
    ActorTestModel model(b.Build());
    ASSERT_NE(model.model, nullptr) << model.log;
    {
        CFActorGraphResource g(RES_NO_PACKAGE, 51u, 1, 0, 0);
        g.m_models[0] = model.model;
        ASSERT_EQ(g.OnBound(), 1);
        ASSERT_NE(g.Instance(), nullptr);
        EXPECT_EQ(g.GraphInstance()->Actor(), g.Instance()); // handed the instance at bind
        // The step flag is cleared first, so the check below shows that Animate set it.
        g.Instance()->flags &= uint16_t(~QA_IF_PHYSICS_STEP);
        g.Animate(0.25f);
        EXPECT_FLOAT_EQ(g.GraphInstance()->Advanced(), 0.25f);
        // The advance begins the actor's step, which the graph's look-at and foot IK nodes take.
        EXPECT_EQ(g.Instance()->flags & QA_IF_PHYSICS_STEP, QA_IF_PHYSICS_STEP);
        EXPECT_EQ(g.m_advanceCount, 1u);
        // Unloading takes the instance back from the graph.
        g.Unload();
        EXPECT_EQ(g.GraphInstance()->Actor(), nullptr);
    }
    {
        PlayerModeGuard mode(true);
        CFActorAnimResource a(RES_NO_PACKAGE, 52u, 1, 0, 0);
        a.m_models[0] = model.model;
        ASSERT_EQ(a.OnBound(), 1);
        // In player mode, Animate advances the clip player by the elapsed time.
        a.Animate(0.5f);
        EXPECT_FLOAT_EQ(a.ClipPlayer()->Advanced(), 0.5f);
        EXPECT_EQ(a.Instance()->currentTime, 0); // the instance was not stepped
    }
}

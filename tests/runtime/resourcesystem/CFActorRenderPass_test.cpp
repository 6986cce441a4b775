// Actor pass drawing: posing before the draw, the shared deformation block and the render-state brackets
// of the pass slots.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../actor/ActorTestModel.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/ActorImageBuilder.h"

namespace
{
struct PassPoseSeen
{
    uint32_t hash;
    bool byFrame;
    float at;
};
std::vector<PassPoseSeen> g_passPoses;
std::vector<int> g_passEvents; // 1 draw, +states on, -states off
void PassRecordPose(CFActorResource*, ActorInstance*, uint32_t hash, bool byFrame, float at)
{
    g_passPoses.push_back({hash, byFrame, at});
}
void PassRecordDraw(CFActorResource*, const ActorDrawCall&, void*)
{
    g_passEvents.push_back(1);
}
void PassRecordStates(uint32_t states, bool on)
{
    g_passEvents.push_back(on ? int(states) : -int(states));
}

struct PassHooks
{
    PassHooks()
    {
        g_passPoses.clear();
        g_passEvents.clear();
        ActorSetPoseFunction(PassRecordPose);
        ActorSetDrawFunction(PassRecordDraw);
        ActorSetRenderStatesFunction(PassRecordStates);
    }
    ~PassHooks()
    {
        ActorSetPoseFunction(nullptr);
        ActorSetDrawFunction(nullptr);
        ActorSetRenderStatesFunction(nullptr);
    }
};
} // namespace

// Each case sets frame, posability and time flag, renders once and checks whether the pose hook
// ran, how and with what value, while the draw hook runs in every case.
TEST(ActorRenderPass, ModelsArePosedByFrameOrTimeBeforeTheyDraw)
{
    PassHooks hooks;
    struct Case
    {
        bool posable;
        int32_t frame;
        bool timeAdvances;
        bool posed, byFrame;
        float at;
    };
    // Frame 3 is posed by frame at 3.0, and frame 0 is also posed by frame, so 0 counts as a
    // frame. Frame -1 is posed by time at m_time 7.5 only while time advances. An actor that is
    // not posable is never posed.
    for (const Case c : {Case{true, 3, true, true, true, 3.0f}, Case{true, 0, false, true, true, 0.0f},
                         Case{true, -1, true, true, false, 7.5f}, Case{true, -1, false, false, false, 0.0f},
                         Case{false, 3, true, false, false, 0.0f}})
    {
        g_passPoses.clear();
        g_passEvents.clear();
        // The hash 21 given here is the hash the pose hook receives.
        CFActorResource actor(RES_NO_PACKAGE, 21u, 0, 0, 0);
        actor.m_frameIndex = c.frame;
        // 7.5 is the value the pose hook should get when posing falls back to time.
        actor.m_time = 7.5f;
        if (c.posable)
            actor.m_flags1 |= ACTOR_POSABLE;
        // The constructor sets ACTOR_TIME_ADVANCES. The third case expects posing by time without
        // setting it, and clearing it is the only difference in the fourth case, which is not
        // posed.
        if (!c.timeAdvances)
            actor.m_flags1 &= ~ACTOR_TIME_ADVANCES;
        actor.Render(1, 0.0f, nullptr);
        ASSERT_EQ(g_passPoses.size(), c.posed ? 1u : 0u) << c.frame;
        ASSERT_EQ(g_passEvents, std::vector<int>{1}); // drawn either way
        if (c.posed)
        {
            EXPECT_EQ(g_passPoses[0].byFrame, c.byFrame);
            EXPECT_EQ(g_passPoses[0].at, c.at);
            EXPECT_EQ(g_passPoses[0].hash, 21u);
        }
    }

    // Sub-model actors that can be posed pose each model of their batches once, drawn or not in this pass.
    g_passPoses.clear();
    CFActorResource group(RES_NO_PACKAGE, 22u, 0, 0, 0);
    // Two sub-models share model hash 5 and differ only in secondKey, so the expected two poses
    // show each model hash posed once, in the order the sub-models were added.
    group.AddSubModel({.modelHash = 5, .radius = 1, .materialFlags = 0x20});
    group.AddSubModel({.modelHash = 5, .secondKey = 1, .radius = 1, .materialFlags = 0x20});
    group.AddSubModel({.modelHash = 9, .radius = 1, .materialFlags = 0x80});
    group.BuildDrawList();
    group.m_frameIndex = 2;
    group.m_flags1 |= ACTOR_POSABLE;
    group.Render(1, 0.0f, nullptr);
    ASSERT_EQ(g_passPoses.size(), 2u);
    EXPECT_EQ(g_passPoses[0].hash, 5u);
    EXPECT_EQ(g_passPoses[1].hash, 9u);
    EXPECT_TRUE(g_passPoses[1].byFrame);
}

TEST(ActorRenderPass, PassSlotsBracketTheDrawWithTheModelsRenderStates)
{
    PassHooks hooks;
    struct Case
    {
        uint32_t modelFlags;
        std::vector<int> events;
    };
    // With 0x4000 or 0x10000 alone, that value brackets the draw. With both set (0x14000), only
    // 0x10000 is switched on and off.
    const Case cases[] = {
        {0, {1}},
        {0x4000, {0x4000, 1, -0x4000}},
        {0x10000, {0x10000, 1, -0x10000}},
        {0x14000, {0x10000, 1, -0x10000}},
    };
    for (const Case& c : cases)
    {
        ActorImageBuilder b{2};
        b.AddNode(3, "root", 0);
        b.SetFlags(b.Flags() | c.modelFlags);
        ActorTestModel model(b.Build());
        ASSERT_NE(model.model, nullptr) << model.log;
        CFActorResource actor(RES_NO_PACKAGE, 23u, 0, 0, 0);
        actor.m_models[0] = model.model;
        // The actor takes part in pass 4 only. The log is cleared after the model is built, so
        // only RenderPass events are compared.
        actor.m_flags1 |= ACTOR_IN_PASS4;
        g_passEvents.clear();
        EXPECT_EQ(actor.RenderPass(1, 0.0f, nullptr), 0); // not in this pass: no states either
        EXPECT_EQ(actor.RenderPass(4, 0.0f, nullptr), 1);
        EXPECT_EQ(g_passEvents, c.events) << std::hex << c.modelFlags;
    }
}

TEST(ActorRenderPass, AlphaPassDrawsOpaqueGroupBlendModesBlendedAndPutsThemBack)
{
    PassHooks hooks;
    // It is static because the hook must be a lambda without captures, so it can convert to a
    // plain function pointer.
    static uint32_t seen[3];
    ActorSetDrawFunction([](CFActorResource* actor, const ActorDrawCall&, void*)
                         { std::memcpy(seen, actor->Instance()->groupParameters, sizeof seen); });
    ActorImageBuilder b{2};
    b.AddNode(3, "root", 0);
    ActorTestModel model(b.Build());
    ASSERT_NE(model.model, nullptr) << model.log;
    CFActorResource actor(RES_NO_PACKAGE, 24u, 1, 0, 0);
    actor.m_models[0] = model.model;
    ASSERT_EQ(actor.OnBound(), 1);
    ASSERT_NE(actor.Instance(), nullptr);
    // The actor is placed in pass 1 and pass 4, so both rows below draw and the alpha handling can
    // be compared between them.
    actor.m_flags1 |= ACTOR_IN_PASS1 | ACTOR_IN_PASS4;
    struct Case
    {
        int pass;
        uint32_t params[3];
        uint32_t drawn[3];
    };
    // Traced rows: in pass 4 a group value of 4 is drawn as 0, except in group 0, which keeps 4.
    // Values 0, 1 and 2 pass through. Pass 1 draws every value unchanged.
    const Case cases[] = {
        {4, {4, 4, 4}, {4, 0, 0}}, // the solid group's mode is not one of the two
        {4, {0, 4, 1}, {0, 0, 1}},
        {4, {0, 2, 4}, {0, 2, 0}},
        {1, {0, 4, 4}, {0, 4, 4}}, // other passes draw the modes as they are
    };
    for (const Case& c : cases)
    {
        std::memcpy(actor.Instance()->groupParameters, c.params, sizeof c.params);
        // The 0xFF fill makes a draw that never copied the parameters show up as a mismatch.
        std::memset(seen, 0xFF, sizeof seen);
        ASSERT_EQ(actor.RenderPass(c.pass, 0.0f, nullptr), 1);
        for (int g = 0; g < 3; ++g)
        {
            EXPECT_EQ(seen[g], c.drawn[g]) << "pass " << c.pass << " group " << g;
            // After the draw, the instance must hold the caller's values again, whatever the hook
            // saw.
            EXPECT_EQ(actor.Instance()->groupParameters[g], c.params[g]) << "restored, group " << g;
        }
    }
}

TEST(ActorRenderPass, DeformationBlockSharedByClonesAndRefreshedOncePerSerial)
{
    PassHooks hooks;
    // It is static so the capture-less lambda below can count calls.
    static int refreshes;
    refreshes = 0;
    CFActorResource held(RES_NO_PACKAGE, 30u, 0, 0, 0);
    ActorDeformBlock* block = ActorDeformBlockCreate();
    block->refresh = [](ActorDeformBlock*, CFActorResource*) { ++refreshes; };
    // held gains a reference (m_refs goes from 1 to 2) that the block keeps in refs[0]. The count
    // falling back to 1 at the end shows that freeing the block drops it.
    held.AddRef();
    block->refs[0] = &held;

    auto* actor = new CFActorResource(RES_NO_PACKAGE, 31u, 0, 0, 0);
    actor->SetDeformBlock(block);
    ActorDeformBlockRelease(block); // the actor's use remains
    ASSERT_EQ(block->uses, 1);
    actor->m_flags1 |= ACTOR_IN_PASS1;
    // The clone takes the same block rather than a copy, which raises uses to 2.
    auto* clone = dynamic_cast<CFActorResource*>(actor->Clone(nullptr));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->DeformBlock(), block);
    EXPECT_EQ(block->uses, 2);

    // The first pass takes the current serial as seen. After the serial is bumped, two passes
    // refresh only once.
    actor->RenderPass(1, 0.0f, nullptr);
    EXPECT_EQ(refreshes, 0); // the serial was taken as seen
    ++block->serial;
    actor->RenderPass(1, 0.0f, nullptr);
    actor->RenderPass(1, 0.0f, nullptr);
    EXPECT_EQ(refreshes, 1);

    actor->ResetInstance(); // no deformation block after a reset
    EXPECT_EQ(actor->DeformBlock(), nullptr);
    EXPECT_EQ(block->uses, 1);
    // The clone still uses the block, so releasing the actor leaves the block and held's extra
    // reference in place.
    actor->Release();
    EXPECT_EQ(held.m_refs, 2); // still with the clone
    clone->Release();          // the last user frees the block and its references
    EXPECT_EQ(held.m_refs, 1);
}

namespace
{
struct LayerSeen
{
    void* record;
    float lo[3], hi[3];
};
std::vector<LayerSeen> g_layerSeen;
void PassRecordLayerBounds(void* record, CFActorResource*, const float lo[3], const float hi[3])
{
    g_layerSeen.push_back({record, {lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}});
}
} // namespace

// The bind passes the model header's box to the layer-bounds hook, but only when a layer record is
// set and a model is present.
TEST(ActorRenderPass, BoundRenderLayerRecordTakesTheModelsBoxAtBind)
{
    ActorImageBuilder b{2};
    b.AddNode(3, "root", 0);
    ActorTestModel model(b.Build());
    ASSERT_NE(model.model, nullptr) << model.log;
    uint8_t* h = qActorHeader(model.model);
    const float lo[3] = {-1, -2, -3}, hi[3] = {4, 5, 6};
    // Each axis takes 8 bytes at QA_MODEL_BOX: min float, then max float. For example, z min sits
    // at +16 and z max at +20.
    for (int a = 0; a < 3; ++a)
    {
        std::memcpy(h + QA_MODEL_BOX + 8 * a, &lo[a], 4);
        std::memcpy(h + QA_MODEL_BOX + 8 * a + 4, &hi[a], 4);
    }
    ActorSetLayerBoundsFunction(PassRecordLayerBounds);
    int record = 0;
    struct Case
    {
        bool bound, withModel;
    };
    // Bound with a model calls the hook once. A null layer record, or an actor with only a
    // sub-model and no model, calls it zero times.
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}})
    {
        g_layerSeen.clear();
        CFActorResource actor(RES_NO_PACKAGE, 40u, 1, 0, 0);
        if (c.withModel)
            actor.m_models[0] = model.model;
        else
            actor.AddSubModel({.modelHash = 1, .radius = 1});
        actor.m_layerRecord = c.bound ? &record : nullptr;
        actor.OnBound();
        ASSERT_EQ(g_layerSeen.size(), c.bound && c.withModel ? 1u : 0u) << c.bound << c.withModel;
        if (!g_layerSeen.empty())
        {
            EXPECT_EQ(g_layerSeen[0].record, &record);
            EXPECT_EQ(g_layerSeen[0].lo[2], -3.0f);
            EXPECT_EQ(g_layerSeen[0].hi[1], 5.0f);
        }
    }
    // The hook is removed here because PassHooks does not cover the layer-bounds function.
    ActorSetLayerBoundsFunction(nullptr);
}

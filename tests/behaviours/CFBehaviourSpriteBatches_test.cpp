// The sprite-batch behaviour: its class record, construction values, type test and the bounds of the
// sprites it is given.
#include <gtest/gtest.h>

#include <vector>

#include "app/ClassFactory.h"
#include "behaviours/CFBehaviourSpriteBatches.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/WorldSystem.h"
#include "runtime/resourcesystem/CFTextureResource.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/CFWorldNode.h"
#include "world/WorldFile.h"
#include "world/WorldNodePools.h"

namespace
{

// Each test starts from fresh node pools and an 8-entry behaviour factory table with the
// sprite-batch class registered. Every behaviour built through Make is collected in made, so
// TearDown can take it apart before the pools go away.
class SpriteBatches : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Hooks are reset before the pools are built and again after they are shut down, so hooks
        // set by one test never reach the next.
        ResetWorldNodeHooks();
        WorldNodePoolsInit(100, 8, 0, 1, 0);
        CreateBehaviourFactoryTable(8);
        // An ASSERT in SetUp stops the test when registration returns null, so no test body runs
        // against a table without the class.
        ASSERT_NE(RegisterSpriteBatchesBehaviourClass(), nullptr);
    }
    void TearDown() override
    {
        // Each behaviour is first removed from its node's block, so the block holds no pointer to
        // deleted memory. Its node is read before the delete, because b->node can't be read once b
        // is gone. The node is released last.
        for (CFBehaviour* b : made)
        {
            b->node->Behaviours().RemoveBehaviour(b);
            CFWorldNode* n = b->node;
            delete b;
            n->Release();
        }
        // Runs only after every behaviour made from the table has been deleted. The pools are then
        // shut down and the hooks reset.
        CreateBehaviourFactoryTable(0);
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
    }
    CFBehaviourSpriteBatches* Make()
    {
        // The behaviour is created through the class hash rather than new, so it comes from the
        // factory registered in SetUp. It gets the name "Unknown" and null for the last two
        // arguments, and is then attached to a fresh node.
        CFWorldNode* node = CFWorldNode::Create(false);
        auto* b = static_cast<CFBehaviourSpriteBatches*>(
            CreateBehaviour(CFBehaviourSpriteBatches::ClassNameHash(), node, "Unknown", nullptr, nullptr));
        node->AddBehaviour(b);
        made.push_back(b);
        return b;
    }
    // Builds a sprite at a homogeneous point with w = 1. sizeFactor defaults to 1; the bounds test
    // passes 0 for a sprite that still counts.
    static WorldSprite At(float x, float y, float z, float width, float height, float size = 1.0f)
    {
        WorldSprite s = {};
        s.position[0] = x;
        s.position[1] = y;
        s.position[2] = z;
        s.position[3] = 1.0f;
        s.width = width;
        s.height = height;
        s.sizeFactor = size;
        return s;
    }
    std::vector<CFBehaviour*> made;
    // What the behaviours are given: it outlives them (they go in TearDown).
    WorldSprite sprites[3] = {};
    // The array indices line up with the batches: batch 0 points at sprites 0..1 and batch 2 at
    // sprite 2.
    WorldSpriteBatch batches[3] = {};
};

TEST_F(SpriteBatches, ClassRecordConstructionAndTypeTest)
{
    const ClassFactoryEntry* record = FindBehaviourClass(qkNameHash("CFBehaviourSpriteBatches"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->flags, 1u); // its nodes draw
    CFBehaviourSpriteBatches* b = Make();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->kind, BK_SPRITE_BATCHES);
    EXPECT_EQ(b->phaseFlags, PHASE_RENDER2);
    EXPECT_TRUE(b->IsA(qkNameHash("CFBehaviourSpriteBatches")));
    EXPECT_TRUE(b->IsA(qkNameHash("CFBehaviour")));
    EXPECT_FALSE(b->IsA(qkNameHash("CFBehaviourProp")));
    CFWorldNode* node = b->node;
    EXPECT_TRUE(node->StateFlags() & NODE_STATE_ENABLED); // visible and enabled at once
    EXPECT_TRUE(node->StateFlags() & NODE_STATE_VISIBLE);
    EXPECT_TRUE(node->FeatureFlags() & NODE_IN_VIEW);
    EXPECT_FALSE(node->FeatureFlags() & NODE_VIEW_TESTED);
    EXPECT_TRUE(node->FeatureFlags() & NODE_RENDER2); // joined through its phase
    EXPECT_EQ(b->batchCount, 0);
    EXPECT_EQ(b->batches, nullptr);
}

TEST_F(SpriteBatches, BoundsGrowByEverySpriteOfEveryBatch)
{
    sprites[0] = At(1, 2, 3, 1, 0.5f);
    sprites[1] = At(-4, 0, 0, 2, 3, 0.0f); // a hidden sprite counts too
    sprites[2] = At(0, 10, -2, 0.25f, 1);
    batches[0].sprites = sprites;
    batches[0].spriteCount = 2;
    batches[1].sprites = nullptr; // a batch without sprites adds nothing
    batches[2].sprites = sprites + 2;
    batches[2].spriteCount = 1;
    CFBehaviourSpriteBatches* b = Make();
    b->SetBatches(batches, 3);
    NodeBox box = {};
    float radius = 0.0f;
    // GetBounds returns 1 when it has written a box. A radius pointer is passed, but its value is
    // not checked.
    ASSERT_EQ(b->GetBounds(&box, &radius), 1);
    // Each sprite spans position ± width in x and z and ± height in y, with width not scaled by
    // sizeFactor. In x: sprite 1 gives -4-2 = -6 even at size 0, and sprite 0 gives 1+1 = 2. In y:
    // sprite 1 gives 0-3 = -3 and sprite 2 gives 10+1 = 11. In z: sprite 2 gives -2-0.25 and
    // sprite 0 gives 3+1.
    EXPECT_EQ(box.min.x, -6.0f);
    EXPECT_EQ(box.max.x, 2.0f);
    EXPECT_EQ(box.min.y, -3.0f);
    EXPECT_EQ(box.max.y, 11.0f);
    EXPECT_EQ(box.min.z, -2.25f); // z by the width
    EXPECT_EQ(box.max.z, 4.0f);

    // The node takes the box through its bounds update.
    ASSERT_TRUE(b->node->UpdateBounds());
    // UpdateBounds stores the behaviour's box in the node pool's box array at the node's slot, so
    // the maximum y of 11 shows there.
    EXPECT_EQ(b->node->data->box[b->node->slot].max.y, 11.0f);
}

// Zero batches and the 0x40000 node feature flag both make GetBounds answer 0. In those cases the
// box keeps its old contents, which the sentinel 77 detects. A null radius pointer is accepted in
// every case.
TEST_F(SpriteBatches, NoBoundsWithoutSpritesOrForANodeFlagged40000)
{
    sprites[0] = At(1, 1, 1, 1, 1);
    batches[0].sprites = sprites;
    batches[0].spriteCount = 1;
    struct Case
    {
        const char* what;
        int32_t count;
        uint32_t nodeFlag;
        int32_t answer;
    };
    const Case cases[] = {
        {"no batches", 0, 0, 0},
        {"one sprite", 1, 0, 1},
        {"one sprite, node flag 0x40000", 1, 0x40000, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case makes its own behaviour and node; all of them are freed together in TearDown.
        CFBehaviourSpriteBatches* b = Make();
        b->SetBatches(batches, c.count);
        // The flag is set after SetBatches, so it takes effect when GetBounds is called, not when
        // the batches are given.
        b->node->FeatureFlags() |= c.nodeFlag;
        NodeBox box = {};
        box.min.x = 77.0f;
        EXPECT_EQ(b->GetBounds(&box, nullptr), c.answer);
        if (!c.answer)
            EXPECT_EQ(box.min.x, 77.0f); // left as it was
    }
}

TEST_F(SpriteBatches, ActivationGivesTexturedBatchesTheirSharedResource)
{
    // Runs once with a resource manager and once without. In both runs each textured batch must
    // end up with a texture carrying its hash, but sharing and lookup are only checked when a
    // manager exists.
    for (bool withManager : {true, false})
    {
        SCOPED_TRACE(withManager);
        if (withManager)
            ASSERT_NE(ResourceManager::CreateWith(64, 8), nullptr);
        batches[0].textureHash = 0x7E57;
        batches[0].packageKey = 5;
        // A texture hash of 0 leaves the batch without a texture.
        batches[1].textureHash = 0; // untextured
        batches[2].textureHash = 0x7E57;
        batches[2].packageKey = 5;
        CFBehaviourSpriteBatches* b = Make();
        b->SetBatches(batches, 3);
        b->Activate(nullptr, nullptr, nullptr);
        ASSERT_NE(batches[0].texture, nullptr);
        EXPECT_EQ(batches[1].texture, nullptr);
        EXPECT_EQ(batches[0].texture->m_nameHash, 0x7E57u);
        if (withManager)
        {
            // Two batches with the same hash and package key share one resource, which counts one
            // reference per batch.
            EXPECT_EQ(batches[2].texture, batches[0].texture); // one resource, two references
            EXPECT_EQ(batches[0].texture->m_refs, 2);
        }
        CFTextureResource* first = batches[0].texture;
        // A batch whose texture is already set keeps the same pointer on a second activation, and
        // the manager still finds that resource.
        b->Activate(nullptr, nullptr, nullptr); // a batch holding its texture keeps it
        EXPECT_EQ(batches[0].texture, first);
        if (withManager)
            EXPECT_EQ(ResourceManager::Instance()->Find(0x7E57, QK_RES_TEXTURE, RES_NO_PACKAGE, 0), first);
        // Deactivate clears the texture of every batch. That also matters because the batches
        // array is reused in the next pass.
        b->Deactivate();
        for (const WorldSpriteBatch& batch : batches)
            EXPECT_EQ(batch.texture, nullptr);
        if (withManager)
        {
            // Once both batches have given their references back, the manager no longer finds the
            // texture.
            EXPECT_EQ(ResourceManager::Instance()->Find(0x7E57, QK_RES_TEXTURE, RES_NO_PACKAGE, 0), nullptr);
            // The manager is destroyed, so the second pass runs with no manager instance at all.
            ResourceManager::Destroy();
        }
    }
}

} // namespace

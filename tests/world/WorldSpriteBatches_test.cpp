// Sprite batches of sector records: the batch node of the world's sprite-batch class, the batches and
// sprites it is given from the record block, the block's limits, and the node's release with its sector.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "behaviours/CFBehaviourSpriteBatches.h"
#include "kernel/qkNameHash.h"
#include "support/WorldFileBuilder.h"
#include "WorldFileFixture.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/WorldFile.h"

namespace
{

// Fixture holding one world named spriteworld. The suite runs it once for each file form, and
// tests call TearDown and SetUp again to start over with an empty world.
class SpriteBatchWorld : public WorldFileFixture
{
  protected:
    SpriteBatchWorld() : WorldFileFixture("spriteworld") {}

    // Reads the whole file; answers the log lines naming this world.
    int Load(const std::vector<uint8_t>& bytes)
    {
        // The bytes are copied into the fixture so the buffer the world reads from lives as long
        // as the fixture does.
        data = bytes;
        testing::internal::CaptureStderr();
        // ReadWorldChunks answers zero while there is more to read. The limit of 100000 calls
        // stops a load that never finishes from hanging the test.
        if (world->OpenWorldFile(data.data(), data.size(), 0))
            for (int calls = 0; !world->ReadWorldChunks() && calls < 100000; ++calls)
            {
            }
        const std::string err = testing::internal::GetCapturedStderr();
        int lines = 0;
        // Counts every occurrence of the prefix by searching again from one past the last match. A
        // clean load answers 0, and each stopped load in these tests answers 1.
        for (size_t at = err.find("world spriteworld:"); at != std::string::npos;
             at = err.find("world spriteworld:", at + 1))
            ++lines;
        return lines;
    }
    static WorldSettingsDesc Sized(int32_t sprites, int32_t batches)
    {
        WorldSettingsDesc d;
        // The limit cases call records[0] g and set it to 0 for "no block at all"; every other
        // test leaves it at 1. Records 1 and 2 size the sprite and batch blocks.
        d.records[0] = 1;
        d.records[1] = sprites;
        d.records[2] = batches;
        return d;
    }
    // One sprite: position (x, 1, 2), width 0.5, height 2, size factor 1, flips 1 and 0, colour 10 to 13,
    // depth bias 0.25 and hash.
    static void Sprite(TokenWriter& w, float x, uint32_t hash)
    {
        w.Float(x).Float(1).Float(2).Float(0.5f).Float(2).Float(1);
        w.Int(1).Int(0).Int(10).Int(11).Int(12).Int(13);
        w.Float(0.25f).Hex(hash);
    }
    static CFWorldNode* BatchNode(Sector* s)
    {
        // Answers null when either the sector or its sprite-batch behaviour is missing, so tests
        // can check for a node without first checking the sector.
        return s && s->spriteBatches ? s->spriteBatches->node : nullptr;
    }
    Sector* SectorNamed(const char* name) const { return world->FindSectorByName(name); }
};

TEST_P(SpriteBatchWorld, SectorBatchesBecomeOneNamedNodeOverTheRecordBlock)
{
    WorldFileBuilder b;
    WorldSectorDesc second;
    second.name = "cave";
    // SectorHead's second argument is the number of batches that follow: here two, written by the
    // Each callback below.
    b.Header().Settings(Sized(4, 3)).SectorHead({}, 2);
    b.Each(
        [](TokenWriter& w)
        {
            w.Int(2).Hex(0x7E57).Int(5).Int(4); // textured: its package key follows, blend mode 4
            Sprite(w, 3.0f, 0xA1);
            Sprite(w, -1.0f, 0xA2);
            w.Int(1).Hex(0).Int(2); // untextured: no package key
            Sprite(w, 0.0f, 0xA3);
        });
    // The cave sector takes the last batch with one sprite, so the blocks, sized for 4 sprites and
    // 3 batches, end up exactly full.
    b.Int(0).SectorHead(second, 1).SpriteBatch(1).NoNodes().End();
    // Zero lines naming the world means the load logged no problem.
    ASSERT_EQ(Load(b.Form(GetParam())), 0);
    ASSERT_EQ(world->fileState.failure, nullptr);

    Sector* main = SectorNamed("World");
    ASSERT_NE(main, nullptr);
    CFWorldNode* node = BatchNode(main);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(main->spriteBatches->kind, BK_SPRITE_BATCHES);
    ASSERT_TRUE(main->spriteBatches->IsA(CFBehaviourSpriteBatches::ClassNameHash()));
    auto* sb = static_cast<CFBehaviourSpriteBatches*>(main->spriteBatches);
    // The node's name hash is built by qkStrCrc32 from "SPR" and the sector's name hash. Each
    // sector's batch node therefore has its own name, as the cave checks below show.
    EXPECT_EQ(node->NameHash(), qkStrCrc32("SPR", qkNameHash("World")));
    EXPECT_EQ(node->NodeSector(), main);
    EXPECT_EQ(node->FirstBehaviourOfKind(BK_SPRITE_BATCHES), sb);
    EXPECT_NE(node->GetDrawRecord(false), nullptr); // the class draws
    // The node is driven, enabled, visible and marked for the second render pass as soon as the
    // load makes it.
    EXPECT_TRUE(node->StateFlags() & NODE_STATE_DRIVEN);
    EXPECT_TRUE(node->StateFlags() & NODE_STATE_ENABLED);
    EXPECT_TRUE(node->StateFlags() & NODE_STATE_VISIBLE);
    EXPECT_TRUE(node->FeatureFlags() & NODE_RENDER2);
    EXPECT_FALSE(main->RootNode()); // the batch node is not one of the sector's records

    ASSERT_EQ(sb->batchCount, 2);
    // The behaviour points into the world's batch block, and each batch points into the sprite
    // block; neither holds a copy.
    EXPECT_EQ(sb->batches, world->fileState.batches);
    const WorldSpriteBatch& textured = sb->batches[0];
    EXPECT_EQ(textured.spriteCount, 2);
    EXPECT_EQ(textured.textureHash, 0x7E57u);
    EXPECT_EQ(textured.packageKey, 5);
    EXPECT_EQ(textured.blendMode, 4);
    // The load binds no texture; the batch keeps the texture hash, the package key and the blend
    // mode.
    EXPECT_EQ(textured.texture, nullptr);
    EXPECT_EQ(textured.sprites, world->fileState.sprites);
    // The first batch's second sprite is the one written at x -1 with hash 0xA2.
    const WorldSprite& s = textured.sprites[1];
    EXPECT_EQ(s.position[0], -1.0f);
    // The fourth position component reads 1, although the file gives only three floats.
    EXPECT_EQ(s.position[3], 1.0f);
    EXPECT_EQ(s.width, 0.5f);
    EXPECT_EQ(s.height, 2.0f);
    EXPECT_EQ(s.sizeFactor, 1.0f);
    EXPECT_EQ(s.flipU, 1);
    EXPECT_EQ(s.flipV, 0);
    EXPECT_EQ(std::vector<uint8_t>(s.colour, s.colour + 4), (std::vector<uint8_t>{10, 11, 12, 13}));
    EXPECT_EQ(s.depthBias, 0.25f);
    EXPECT_EQ(s.hash, 0xA2u);
    EXPECT_EQ(sb->batches[1].packageKey, 0);
    EXPECT_EQ(sb->batches[1].blendMode, 2);
    // The untextured batch's one sprite follows the textured batch's two, at sprite index 2.
    EXPECT_EQ(sb->batches[1].sprites, world->fileState.sprites + 2);

    // Bounds from the sprites: x from -1.5 to 3.5, y from -1 to 3, z from 1.5 to 2.5.
    const NodeBox& box = node->data->box[node->slot];
    // The expected values match each sprite's position widened by 0.5 (its width) in x and z and
    // by 2 (its height) in y. For x: -1 - 0.5 = -1.5 and 3 + 0.5 = 3.5. For y: 1 ± 2. For z: 2 ±
    // 0.5.
    EXPECT_EQ(box.min.x, -1.5f);
    EXPECT_EQ(box.max.x, 3.5f);
    EXPECT_EQ(box.min.y, -1.0f);
    EXPECT_EQ(box.max.y, 3.0f);
    EXPECT_EQ(box.min.z, 1.5f);
    EXPECT_EQ(box.max.z, 2.5f);

    // The next sector's batches take the next free part of both blocks.
    auto* caveBatches = static_cast<CFBehaviourSpriteBatches*>(SectorNamed("cave")->spriteBatches);
    ASSERT_NE(caveBatches, nullptr);
    // Main used batches 0 and 1 and sprites 0 to 2, so the cave starts at batch 2 and sprite 3.
    EXPECT_EQ(caveBatches->batches, world->fileState.batches + 2);
    EXPECT_EQ(caveBatches->batches[0].sprites, world->fileState.sprites + 3);
    EXPECT_NE(BatchNode(SectorNamed("cave"))->NameHash(), node->NameHash());
    // FindNode reaches the cave's batch node through that name hash alone.
    EXPECT_EQ(world->FindNode(qkStrCrc32("SPR", qkNameHash("cave")), nullptr, nullptr, 0),
              BatchNode(SectorNamed("cave")));
}

TEST_P(SpriteBatchWorld, SpritesNeverRunPastTheSizedBlocks)
{
    struct Case
    {
        const char* what;
        int32_t sprites, batches; // sized by the settings
        int32_t g;                // 0: no block at all
        std::vector<int32_t> perBatch;
        int32_t spritesRead; // sprites taken before the stop
    };
    // Worked limits. With 3 sprites, batches of 2 and 2 stop after the first batch's 2 sprites.
    // With 1 batch, a sector of 2 batches stops before any sprite. A count of -1 or 0x7FFFFFFF
    // stops with no sprite taken.
    const Case cases[] = {
        {"one sprite too many", 3, 2, 1, {2, 2}, 2},
        {"one batch too many", 4, 1, 1, {1, 1}, 0},
        {"no block (g = 0)", 4, 2, 0, {1}, 0},
        {"negative sprite count", 4, 2, 1, {-1}, 0},
        {"sprite count far beyond the data", 4, 2, 1, {0x7FFFFFFF}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh world.
        TearDown();
        SetUp();
        WorldSettingsDesc d = Sized(c.sprites, c.batches);
        // Replaces the 1 that Sized writes with the case's g.
        d.records[0] = c.g;
        WorldFileBuilder b;
        b.Header().Settings(d).SectorHead({}, int32_t(c.perBatch.size()));
        for (int32_t n : c.perBatch)
            b.Each(
                [&](TokenWriter& w)
                {
                    w.Int(n).Hex(0).Int(0);
                    // At most 8 sprites are written for any count, and -1 writes none, so the file
                    // holds far fewer sprites than a huge count claims.
                    for (int32_t i = 0; i < n && i < 8; ++i)
                        Sprite(w, float(i), 0xB0 + uint32_t(i));
                });
        b.NoNodes().End();
        // Each stopped load logs one line naming the world, leaves worldStream.loadState at 2 and
        // records a failure.
        EXPECT_EQ(Load(b.Form(GetParam())), 1);
        EXPECT_EQ(world->worldStream.loadState, 2);
        EXPECT_NE(world->fileState.failure, nullptr);
        EXPECT_EQ(world->fileState.spritesUsed, c.spritesRead);
        // However the load stopped, no more sprites or batches are used than the settings sized.
        EXPECT_LE(world->fileState.spritesUsed, c.sprites);
        EXPECT_LE(world->fileState.batchesUsed, c.batches);
        // A batch node made before the stop sees only batches that stay inside the block.
        if (Sector* s = SectorNamed("World"); s && s->spriteBatches)
        {
            auto* sb = static_cast<CFBehaviourSpriteBatches*>(s->spriteBatches);
            EXPECT_LE(sb->batchCount, world->fileState.batchesUsed);
            for (int32_t i = 0; i < sb->batchCount; ++i)
                EXPECT_LE(sb->batches[i].sprites + sb->batches[i].spriteCount,
                          world->fileState.sprites + c.sprites);
        }
    }
}

TEST_P(SpriteBatchWorld, WithoutTheClassTheLoadStopsAndLeavesNoNode)
{
    CreateBehaviourFactoryTable(4); // an empty class table
    WorldFileBuilder b;
    b.Header().Settings(Sized(2, 1)).SectorHead({}, 1).SpriteBatch(1).NoNodes().End();
    EXPECT_EQ(Load(b.Form(GetParam())), 1);
    EXPECT_EQ(world->worldStream.loadState, 2);
    // The stop also marks the token stream's nodes as incomplete.
    EXPECT_TRUE(world->worldStream.flags & TOKEN_NODES_INCOMPLETE);
    EXPECT_STREQ(world->fileState.failure, "sprite-batch node could not be created");
    EXPECT_EQ(SectorNamed("World")->spriteBatches, nullptr);
    // No node under the sector's SPR name is left in the world.
    EXPECT_EQ(world->FindNode(qkStrCrc32("SPR", qkNameHash("World")), nullptr, nullptr, 0), nullptr);
}

TEST_P(SpriteBatchWorld, TheBatchNodeGoesWhenTheSectorStops)
{
    WorldFileBuilder b;
    b.Header().Settings(Sized(2, 1)).SectorHead({}, 1).SpriteBatch(2).NoNodes().End();
    ASSERT_EQ(Load(b.Form(GetParam())), 0);
    Sector* main = SectorNamed("World");
    CFWorldNode* node = BatchNode(main);
    ASSERT_NE(node, nullptr);
    // The node is checked through its handle from here on, because after its release only IsValid
    // on the handle can tell whether it still exists.
    uint32_t handle = node->Handle();
    ASSERT_TRUE(CFWorldNode::IsValid(handle));
    // The sector lists exactly one behaviour under the sprite-batch kind.
    EXPECT_EQ(main->KindList(BK_SPRITE_BATCHES).size(), 1u);
    // ClearContent takes the batch node with the sectors and leaves no sector head.
    world->ClearContent();
    EXPECT_FALSE(CFWorldNode::IsValid(handle));
    EXPECT_EQ(world->sectorHead, nullptr);

    // A sector destroyed without the unload stages lets its batch node go as well.
    TearDown();
    SetUp();
    ASSERT_EQ(Load(b.Form(GetParam())), 0);
    main = SectorNamed("World");
    handle = BatchNode(main)->Handle();
    world->DestroySectors();
    EXPECT_FALSE(CFWorldNode::IsValid(handle));
}

TEST_P(SpriteBatchWorld, ASecondSettingsChunkLetsTheBatchNodesGoBeforeTheirBlock)
{
    WorldFileBuilder b;
    b.Header().Settings(Sized(2, 1)).SectorHead({}, 1).SpriteBatch(2).NoNodes();
    // The second chunk sizes the blocks for 1 sprite and 1 batch, and the sector read after it
    // takes the new blocks.
    b.Settings(Sized(1, 1)).SectorHead({}, 1).SpriteBatch(1).NoNodes().End();
    ASSERT_EQ(Load(b.Form(GetParam())), 0);
    ASSERT_EQ(world->fileState.failure, nullptr);
    EXPECT_EQ(world->sectorCount, 1); // the sectors before the second chunk went with it
    auto* sb = static_cast<CFBehaviourSpriteBatches*>(SectorNamed("World")->spriteBatches);
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sb->batches, world->fileState.batches); // the new block
    // The batch holds the second chunk's single sprite, not the first chunk's two.
    EXPECT_EQ(sb->batches[0].spriteCount, 1);
}

TEST_P(SpriteBatchWorld, SlicedAndWholeLoadsGiveTheSameSprites)
{
    WorldFileBuilder b;
    WorldSectorDesc second;
    second.name = "cave";
    // Sized for 5 sprites and 3 batches: batches of 2 and 1 in the main sector and 2 in the cave
    // fill both blocks exactly.
    b.Header().Settings(Sized(5, 3)).SectorHead({}, 2).SpriteBatch(2).SpriteBatch(1, 0).NoNodes();
    b.SectorHead(second, 1).SpriteBatch(2).NoNodes().End();
    ASSERT_EQ(Load(b.Form(GetParam())), 0);
    // A byte copy of every used sprite from the whole load, compared byte for byte with the sliced
    // load below.
    const int32_t bytes = world->fileState.spritesUsed * int32_t(sizeof(WorldSprite));
    std::vector<uint8_t> whole(bytes);
    memcpy(whole.data(), world->fileState.sprites, size_t(bytes));

    TearDown();
    SetUp();
    world->loadBudgetMs = 1e-9f; // one chunk per call
    data = b.Form(GetParam());
    ASSERT_TRUE(world->OpenWorldFile(data.data(), data.size(), 0));
    // calls starts at 1 to count the loop condition's first call; 1000 calls bound the sliced
    // load.
    int calls = 1;
    while (!world->ReadWorldChunks() && calls < 1000)
        ++calls;
    ASSERT_EQ(world->fileState.failure, nullptr);
    ASSERT_EQ(world->fileState.spritesUsed * int32_t(sizeof(WorldSprite)), bytes);
    EXPECT_EQ(memcmp(whole.data(), world->fileState.sprites, size_t(bytes)), 0);
}

// Runs every test on the binary form (false) and the text form (true) of the same built file.
INSTANTIATE_TEST_SUITE_P(Forms, SpriteBatchWorld, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Text" : "Binary"; });

} // namespace

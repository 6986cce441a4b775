// The type-1 fix-up through the package reader: materials and textures, action events and their callbacks,
// soft skins sharing buffers, the node table, failed buffers, damaged images refused, and the release.
#include "actor/qActorModel.h"
#include "display/qdBuffers.h"
#include "display/qdResourceHandlers.h"
#include "display/qdTestDisplay.h"
#include "display/qdTexture.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "support/ActorImageBuilder.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using B = ActorImageBuilder;
// Package entry hash of the actor image. Load looks up the fixed-up record by this hash with type
// QA_RES_ACTOR.
const uint32_t kActor = qkNameHash("crate_actor");
// Entry hash of the packaged vertex format that soft-skin geometry names through formatHash.
// FormatImage supplies it when Load is given withFormat.
const uint32_t kFormat = qkNameHash("skin_format");

// Stock format 13 (16-byte vertices) as a packaged vertex format.
std::vector<uint8_t> FormatImage()
{
    // A 580-byte image with the encoded stock descriptor written at byte 48 and the stock number
    // 13 in byte 576.
    std::vector<uint8_t> image(580, 0);
    qdEncodeVertexFormatDesc(*qdGetStockVertexFormatDesc(13), image.data() + 48);
    image[576] = 13;
    return image;
}

// Reads the 16-bit flags word of animation index, for example to test QA_AF_EVENTS after the
// fix-up.
uint16_t AnimFlags(const ActorModel* model, uint32_t index)
{
    return qaU16(qActorAnim(model, index), QA_ANIM_FLAGS);
}

// Kernel records standing in for materials and textures.
struct StandIn
{
    // The record lives inside this object and is added with QK_RESF_NOT_OWNED, so the object must
    // outlive every lookup. TearDown's qkClearResources drops the table entries afterwards.
    QkResourceRecord record;
    StandIn(const char* name, int type) : StandIn(qkNameHash(name), type) {}
    StandIn(uint32_t hash, int type)
    {
        record.nameHash = hash;
        record.type = uint8_t(type);
        record.flags = QK_RESF_NOT_OWNED;
        qkAddResource(&record, 0, 0, 0);
    }
};

// The record handed out by the white-texture hook, so a test can check that a missing texture was
// replaced by exactly this record.
QkResourceRecord g_white;
QkResourceRecord* White()
{
    return &g_white;
}

// Names and texts pushed by the action callbacks, in call order. SetUp clears them.
std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

class ActorFixupTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        // Resources are cleared before the display starts, and handlers are installed after
        // NullDisplayTest::SetUp.
        qkClearResources();
        qkSetLanguage(1);
        qkSetResourceHeadless(false);
        NullDisplayTest::SetUp();
        qActorInstallHandlers();
        qSetActionCallbacks(nullptr, nullptr, nullptr);
        qActorSetWhiteTextureHook(nullptr);
        Calls().clear();
        // The buffer counts are taken last, after everything SetUp creates, so TearDown's
        // comparison sees only what the test's loads left behind.
        vertexBuffers = qdVertexBufferListCount();
        indexBuffers = qdIndexBufferListCount();
    }
    void TearDown() override
    {
        // Release must run before the counts are compared, because the fixed-up models hold their
        // buffers until their records are released.
        Release();
        EXPECT_EQ(qdVertexBufferListCount(), vertexBuffers); // the release gave every buffer back
        EXPECT_EQ(qdIndexBufferListCount(), indexBuffers);
        // Packages are dropped only after Release, since Release walks their slot tables.
        packages.clear();
        qActorRemoveHandlers();
        qSetActionCallbacks(nullptr, nullptr, nullptr);
        qActorSetWhiteTextureHook(nullptr);
        NullDisplayTest::TearDown();
        qkClearResources();
    }

    // Loads the image as entry kActor of a package and fixes it up; the log lines go to log.
    ActorModel* Load(std::vector<uint8_t> image, bool withFormat = false, const char* name = nullptr)
    {
        // With withFormat the vertex format entry joins the package, and with a name a "names"
        // dictionary maps kActor to that name.
        PackageBuilder package(16);
        if (withFormat)
            package.Add(kFormat, "VTXD", FormatImage());
        if (name)
            package.Add(qkNameHash("names"), "DICT", PackageBuilder::Dictionary({{kActor, name}}));
        packages.push_back(LoadPackageFromBytes(package.Add(kActor, "ACTR", std::move(image)).Build()));
        EXPECT_EQ(packages.back()->status, QK_PAK_OK);
        // Standard error is captured around the package processing, so log holds exactly the
        // fix-up's messages for that load.
        testing::internal::CaptureStderr();
        qkProcessPackage(packages.back()->package, "PAKLOADED");
        log = testing::internal::GetCapturedStderr();
        // The result is null when the fix-up refused the image.
        return qActorModelOfRecord(qkFindResource(kActor, QA_RES_ACTOR, 0));
    }

    // Releases every record the loaded packages made (the actor, formats, dictionaries).
    void Release()
    {
        // The loop stops at packages without slots, and each released image must report 1.
        for (auto& l : packages)
            for (uint32_t i = 0; l->package && l->package->slots && i < l->package->entryCount; ++i)
                if (QkResourceRecord* r = l->package->slots[i])
                {
                    // The slot is cleared before the release, so a second Release call, as in
                    // TearDown after a test's own Release, finds nothing left to free.
                    l->package->slots[i] = nullptr;
                    qkReleaseResource(r);
                    EXPECT_EQ(qkReleaseResourceImage(r), 1);
                }
    }

    std::vector<std::unique_ptr<LoadedPackage>> packages;
    std::string log;
    uint32_t vertexBuffers = 0, indexBuffers = 0;
};
} // namespace

TEST_F(ActorFixupTest, OnlyImageKindOneIsAccepted)
{
    for (uint8_t kind : {0, 2})
    {
        std::vector<uint8_t> image = B::Standard().Build();
        // Byte 6 holds the image kind. Kinds 0 and 2 must be refused with a "qFixupActor: actor"
        // line and no vertex buffer left behind.
        image[6] = kind;
        EXPECT_EQ(Load(image), nullptr) << int(kind);
        EXPECT_NE(log.find("qFixupActor: actor"), std::string::npos) << log;
        EXPECT_EQ(qdVertexBufferListCount(), vertexBuffers);
    }
    ActorModel* model = Load(B::Standard().Build());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->image.base, model->data);
    // The standard model makes one vertex buffer and one index buffer.
    EXPECT_EQ(qdVertexBufferListCount(), vertexBuffers + 1);
    EXPECT_EQ(qdIndexBufferListCount(), indexBuffers + 1);
    EXPECT_EQ(qaU32(qActorAnim(model, 1), QA_ANIM_INDEX), 1u);
    // Node index 2 resolves to the root node's next sibling.
    EXPECT_EQ(qActorNodeByIndex(model, 2), model->image.base + qaU32(qActorRootNode(model), QA_NODE_NEXT));
}

TEST_F(ActorFixupTest, BuffersAreNamedFromThePackageDictionary)
{
    ActorModel* model = Load(B::Standard().Build(), false, "crate");
    ASSERT_NE(model, nullptr) << log;
    ASSERT_EQ(model->meshes.size(), 1u);
    ASSERT_NE(model->meshes[0].vertices, nullptr);
    EXPECT_STREQ(model->meshes[0].vertices->name, "crate");
    EXPECT_STREQ(model->meshes[0].indices->name, "crate");
    // The first model is released before the second load reuses kActor. Without a dictionary the
    // buffers have no name.
    Release();
    model = Load(B::Standard().Build());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->meshes[0].vertices->name, nullptr);
}

TEST_F(ActorFixupTest, PatchColoursTakeTheDisplaysColourWord)
{
    StandIn texture("patch_texture", QA_RES_TEXTURE);
    B b;
    const uint32_t node = b.AddNode(3, "patched", 0);
    // One record word (count 1) followed by a 64-byte patch. The patch words at +8 and +12 hold 2
    // and 1, and the order table at +20 lists vertices 1 then 0.
    const uint32_t record = b.Alloc(16 + 64);
    b.Put32(record, 1);
    const uint32_t patch = record + 16;
    b.Put32(patch + 8, 2);
    b.Put32(patch + 12, 1);
    b.Put32(patch + 16, 13); // 16-byte vertices, colour at byte 12
    const uint32_t order = b.Alloc(4, 2);
    b.Put16(order, 1), b.Put16(order + 2, 0);
    b.Put32(patch + 20, order);
    const uint32_t vertices = b.Alloc(32);
    const uint8_t colours[2][4] = {{10, 20, 30, 200}, {127, 0, 1, 2}};
    for (uint32_t v = 0; v < 2; ++v)
        for (uint32_t c = 0; c < 4; ++c)
            b.Put8(vertices + v * 16 + 12 + c, colours[v][c]);
    b.Put32(patch + 24, vertices);
    b.Put32(patch + 48, qkNameHash("patch_texture"));
    b.Put32(node + QA_NODE_PATCHES, record);
    ActorModel* model = Load(b.Build());
    ASSERT_NE(model, nullptr) << log;
    ASSERT_EQ(model->patches.size(), 1u);
    EXPECT_EQ(model->patches[0].texture, &texture.record);
    EXPECT_TRUE(qActorFlags(model) & QA_MF_SOLID_PRIMS);
    const uint8_t* stored = model->image.base + vertices;
    // Each colour channel is doubled into its byte, with 127 or more becoming 0xFF. (10, 20, 30,
    // 200) gives red 20, green 40, blue 60 and alpha 0xFF.
    EXPECT_EQ(qaU32(stored, 12), (10u << 17) | (20u << 9) | 60u | (200u >= 127 ? 0xFF000000u : 0u));
    // (127, 0, 1, 2) gives red 0xFF from 127, green 0, blue 2 from 1, and alpha 4, which is 2 <<
    // 25.
    EXPECT_EQ(qaU32(stored, 16 + 12), 0x00FF0000u | 0u | 2u | (2u << 25));
}

TEST_F(ActorFixupTest, BatchesFallBackToTheStockMaterialsAndTheWhiteTexture)
{
    StandIn missing(QA_MATERIAL_MISSING, QA_RES_MATERIAL),
        untextured(QA_MATERIAL_UNTEXTURED, QA_RES_MATERIAL);
    StandIn real("real_material", QA_RES_MATERIAL), crate("crate_texture", QA_RES_TEXTURE);
    qActorSetWhiteTextureHook(White);
    const uint32_t crateTex = qkNameHash("crate_texture"), absentTex = qkNameHash("absent_texture");
    B b;
    const uint32_t node = b.AddNode(2, "mesh", 0);
    B::Geometry g;
    // Five cases: an unknown material with a texture, no material with a texture, a real material
    // with an absent texture, nothing at all, and a real material whose texture array is left out
    // by the final false.
    g.batches = {{qkNameHash("gone_material"), {crateTex}},
                 {0, {crateTex}},
                 {qkNameHash("real_material"), {absentTex}},
                 {0, {}},
                 {qkNameHash("real_material"), {crateTex, crateTex}, 1, 0, false}};
    const uint32_t mesh = b.AddMesh(node, g);
    ActorModel* model = Load(b.Build());
    ASSERT_NE(model, nullptr) << log;

    const uint8_t* batches = model->image.Link(model->image.base + mesh, QA_MESH_BATCHES);
    struct Expect
    {
        QkResourceRecord* material;
        QkResourceRecord* texture;
        uint32_t textures;
    } expected[] = {{&missing.record, &crate.record, 1},
                    {&untextured.record, &crate.record, 1},
                    {&real.record, &g_white, 1},
                    {nullptr, nullptr, 0},
                    {&real.record, nullptr, 0}}; // no texture array: its count becomes 0
    for (uint32_t i = 0; i < 5; ++i)
    {
        const ActorBatchRefs* refs = qActorBatchRefs(model, batches + i * QA_BATCH_SIZE);
        ASSERT_NE(refs, nullptr) << i;
        EXPECT_EQ(refs->material, expected[i].material) << i;
        EXPECT_EQ(refs->textureCount, expected[i].textures) << i;
        EXPECT_EQ(qActorBatchTexture(model, refs, 0), expected[i].texture) << i;
        // The texture count byte in the image is rewritten to the resolved count, so batch 4 reads
        // 0 even though two hashes were given.
        EXPECT_EQ(batches[i * QA_BATCH_SIZE + QA_BATCH_TEXTURE_COUNT], expected[i].textures) << i;
    }
    // The low three bits of the mesh flags come out as QA_MESHF_ONE_TEXTURE for these batches.
    EXPECT_EQ(qaU32(model->image.base + mesh, QA_MESH_FLAGS) & 7u, QA_MESHF_ONE_TEXTURE);
}

TEST_F(ActorFixupTest, MissingTextureWithoutMaterialTakesTheErrorMaterial)
{
    EXPECT_EQ(qkNameHash(QA_MATERIAL_MISSING_TEXTURE_NAME), QA_MATERIAL_MISSING);
    StandIn error(QA_MATERIAL_MISSING, QA_RES_MATERIAL);
    ASSERT_NE(qdGetWhiteTexture(), nullptr); // the display's own, without a hook
    B b;
    const uint32_t node = b.AddNode(2, "mesh", 0);
    B::Geometry g;
    // Batch with no material, an absent texture hash and a hash 0.
    g.batches = {{0, {qkNameHash("absent_texture"), 0}}};
    const uint32_t mesh = b.AddMesh(node, g);
    ActorModel* model = Load(b.Build());
    ASSERT_NE(model, nullptr) << log;
    const ActorBatchRefs* refs =
        qActorBatchRefs(model, model->image.Link(model->image.base + mesh, QA_MESH_BATCHES));
    ASSERT_NE(refs, nullptr);
    EXPECT_EQ(refs->material, &error.record);
    // Without a hook the absent texture becomes the display's own white texture, while the
    // material falls back to the error material.
    EXPECT_EQ(qActorBatchTexture(model, refs, 0), qdGetWhiteTexture());
    EXPECT_EQ(qActorBatchTexture(model, refs, 1), nullptr); // hash 0 stays empty
}

TEST_F(ActorFixupTest, ActionEventsMarkTheAnimationsWhoseRangeHoldsThem)
{
    B b = B::Standard({{10, 0, "raise"}, {30, 0, "late"}});
    // The "late" animation covers frames 11 to 20. Its position keys at 0 and 20 cover the range,
    // which the damage cases show the fix-up requires.
    const uint32_t late = b.AddAnim("late_start", 11, 20, 0, 3);
    b.SetKeys(b.SetTracks(late, 0), B::Position, {0, 20}, {0, 0, 0, 1, 1, 1});
    ActorModel* model = Load(b.Build());
    ASSERT_NE(model, nullptr) << log;
    // The event at frame 10 lies inside [0, 20] and [5, 20] but before 11. The event at frame 30
    // lies outside all three ranges, so it marks none of them.
    EXPECT_TRUE(AnimFlags(model, 0) & QA_AF_EVENTS);  // [0, 20]
    EXPECT_TRUE(AnimFlags(model, 1) & QA_AF_EVENTS);  // [5, 20]
    EXPECT_FALSE(AnimFlags(model, 2) & QA_AF_EVENTS); // [11, 20]
    EXPECT_STREQ(model->actionListName, "<actionlist>");
    EXPECT_TRUE(qActorNodeHasActions(model, 1));
    EXPECT_FALSE(qActorNodeHasActions(model, 0));
    const uint8_t* events = model->image.Link(qActorNodeByIndex(model, 1), QA_NODE_EVENTS);
    EXPECT_STREQ(qActorEventText(model, events), "raise");
    EXPECT_STREQ(qActorEventText(model, events + QA_EVENT_SIZE), "late");
}

namespace
{
// Records every event text the fix-up offers and refuses only "a2" by returning 0.
int RefuseSecond(ActorModel* model, uint8_t*, uint8_t* event)
{
    const char* text = qActorEventText(model, event);
    Calls().push_back(text);
    return std::strcmp(text, "a2") != 0;
}

// Records the enabled byte of every event passed to the release callback.
void ReleaseEvent(ActorModel*, uint8_t*, uint8_t* event)
{
    Calls().push_back("release " + std::to_string(event[QA_EVENT_ENABLED]));
}
} // namespace

TEST_F(ActorFixupTest, RefusedEventDisablesOnlyItsNodesLaterQueuedEvents)
{
    qSetActionCallbacks(RefuseSecond, ReleaseEvent, nullptr);
    B b;
    const uint32_t a = b.AddNode(3, "a", 0);
    const uint32_t c = b.AddNode(3, "c", 1);
    b.SetEvents(a, {{1, 1, "a1"}, {2, 1, "a2"}, {3, 1, "a3"}, {4, 0, "a4"}, {5, 1, "a5"}});
    b.SetEvents(c, {{1, 1, "c1"}});
    ActorModel* model = Load(b.Build());
    ASSERT_NE(model, nullptr) << log;
    // The fix-up offers only kind-1 events: a4 is kind 0 and never reaches the callback. After a2
    // is refused, node a's later kind-1 events a3 and a5 are disabled without being offered, while
    // node c still offers c1.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"a1", "a2", "c1"}));
    const uint8_t* events = model->image.Link(model->image.base + a, QA_NODE_EVENTS);
    // a2 itself stays enabled. Only the kind-1 events after it on the same node are disabled, and
    // their text reads back as null.
    const bool enabled[] = {true, true, false, true, false};
    for (int i = 0; i < 5; ++i)
    {
        const uint8_t* e = events + i * QA_EVENT_SIZE;
        EXPECT_EQ(e[QA_EVENT_ENABLED] != 0, enabled[i]) << i;
        EXPECT_EQ(qActorEventText(model, e) != nullptr, enabled[i]) << i;
    }
    EXPECT_STREQ(qActorEventText(model, model->image.Link(model->image.base + c, QA_NODE_EVENTS)), "c1");

    Calls().clear();
    // The release callback gets all five kind-1 events, disabled ones included, in node and list
    // order.
    Release(); // every kind-1 event goes to the release callback
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"release 1", "release 1", "release 0", "release 0", "release 1"}));
}

TEST_F(ActorFixupTest, SharedBuffersLetLaterSoftSkinsDrawFromTheFirst)
{
    B b;
    b.AddNode(1, "bone", 0);
    b.Put32(b.Get32(56) + 208, 0);
    B::Geometry g;
    g.batches = {{0, {}, 1, 1}};
    g.formatHash = kFormat;
    // The first skin uses the consecutive bone slots 1, 2, 3 and the second uses 1, 3. A third,
    // empty skin follows.
    g.boneSlots = {1, 2, 3};
    g.shadowVertices = 4;
    b.AddSoftSkin(g);
    g.boneSlots = {1, 3};
    b.AddSoftSkin(g);
    b.AddEmptySoftSkin();
    b.SetFlags(b.Flags() | QA_MF_SHARED_BUFFERS);
    // The geometry names kFormat, so the packaged vertex format must be loaded too.
    ActorModel* model = Load(b.Build(), true);
    ASSERT_NE(model, nullptr) << log;
    ASSERT_EQ(model->softSkins.size(), 3u);
    const ActorGeometryRefs &first = model->softSkins[0], &second = model->softSkins[1];
    ASSERT_NE(first.vertices, nullptr);
    EXPECT_EQ(second.vertices, first.vertices);
    EXPECT_EQ(second.indices, first.indices);
    EXPECT_NE(second.shadowVertices, nullptr); // shadow volumes stay each skin's own
    EXPECT_NE(second.shadowVertices, first.shadowVertices);
    // The empty soft skin keeps offset 0.
    EXPECT_EQ(model->softSkins[2].offset, 0u);
    // Three vertex buffers: the one shared by both skins plus one shadow-volume buffer for each of
    // them.
    EXPECT_EQ(qdVertexBufferListCount(), vertexBuffers + 3); // one shared, two shadow volumes
    const uint32_t flags = qActorFlags(model);
    EXPECT_TRUE(flags & QA_MF_WRAP_STATES);
    EXPECT_TRUE(flags & QA_MF_SINGLE_TEXTURE);
    const uint8_t* prims0 = model->image.Link(model->image.base + first.offset, QA_MESH_PRIMS);
    const uint8_t* prims2 = model->image.Link(model->image.base + second.offset, QA_MESH_PRIMS);
    // Bit 0x8 of the second primitive byte is set only for the consecutive slots 1, 2, 3. The
    // slots 1, 3 of the second skin leave it clear.
    EXPECT_EQ(prims0[1] & 0x8, 0x8); // slots 1, 2, 3 upload as one block
    EXPECT_EQ(prims2[1] & 0x8, 0);
}

TEST_F(ActorFixupTest, NodeOutsideTheTableIsWalkedButNotEntered)
{
    B b;
    // Index 300 is outside the node table: the fix-up logs it and records no node or action entry
    // for it, yet still walks into its child.
    const uint32_t far = b.AddNode(3, "far", 300);
    b.SetEvents(far, {{1, 0, "x"}});
    const uint32_t child = b.AddNode(2, "child", 0, far);
    B::Geometry g;
    g.batches = {{0, {}}};
    b.AddMesh(child, g);
    ActorModel* model = Load(b.Build());
    ASSERT_NE(model, nullptr) << log;
    EXPECT_NE(log.find("node index 300 outside the node table"), std::string::npos) << log;
    EXPECT_EQ(qActorNodeByIndex(model, 300), nullptr);
    EXPECT_FALSE(qActorNodeHasActions(model, 300));
    for (uint8_t entry : model->actionNodes)
        EXPECT_EQ(entry, 0);
    // The child at index 0 is registered and its mesh is still fixed up.
    EXPECT_EQ(qActorNodeByIndex(model, 0), model->image.base + child); // the walk went on below it
    EXPECT_EQ(model->meshes.size(), 1u);
}

TEST_F(ActorFixupTest, FailedBufferLogsAndTheModelStaysLoaded)
{
    B b;
    const uint32_t node = b.AddNode(2, "mesh", 0);
    B::Geometry g;
    // Stock format 127 with a format hash that no package supplies makes the vertex buffer
    // creation fail.
    g.stockFormat = 127;
    g.formatHash = qkNameHash("unloaded_format");
    g.batches = {{0, {}}};
    g.groups[2] = 1;
    const uint32_t mesh = b.AddMesh(node, g);
    ActorModel* model = Load(b.Build());
    ASSERT_NE(model, nullptr) << log;
    EXPECT_NE(log.find("qFixupMesh: *** ERROR  Could not create vertex buffer ***\n"), std::string::npos)
        << log;
    const ActorGeometryRefs* refs = qActorGeometryRefs(model, model->image.base + mesh);
    ASSERT_NE(refs, nullptr);
    EXPECT_EQ(refs->vertices, nullptr);
    // Once the vertex buffer fails, the index buffer is not created either. The alpha group of 1
    // sets no QA_MF_ALPHA_PRIMS, and the model still loads.
    EXPECT_EQ(refs->indices, nullptr); // abandoned after the failure
    EXPECT_FALSE(qActorFlags(model) & QA_MF_ALPHA_PRIMS);
    EXPECT_EQ(qdIndexBufferListCount(), indexBuffers);
}

TEST_F(ActorFixupTest, DistanceFadeValues)
{
    const struct
    {
        float distance, factor;
        float nearValue, farValue, factorStored;
    } cases[] = {{400.0f, 0.5f, 0.0f, 0.0f, 0.5f}, {0.0f, 2.0f, (1.0f + 2.5f) * 0.01f, 2.5f * 0.01f, 1.0f}};
    for (const auto& c : cases)
    {
        B b = B::Standard();
        // SetFlags replaces the whole flag word, so QA_MF_DISTANCE_FADE is the only flag set.
        b.SetFlags(QA_MF_DISTANCE_FADE);
        b.PutF(QA_MODEL_FADE_DISTANCE, c.distance);
        b.PutF(QA_MODEL_FADE_FACTOR, c.factor);
        ActorModel* model = Load(b.Build());
        ASSERT_NE(model, nullptr) << log;
        EXPECT_EQ(qaF32(model->image.base, QA_MODEL_FADE_NEAR), c.nearValue);
        EXPECT_EQ(qaF32(model->image.base, QA_MODEL_FADE_FAR), c.farValue);
        EXPECT_EQ(qaF32(model->image.base, QA_MODEL_FADE_FACTOR), c.factorStored);
        // Each case loads under the same kActor hash, so the previous model is released first.
        Release();
    }
}

// ---- damaged images ----

namespace
{
// The standard model with the offsets a damage needs.
struct Parts
{
    // The standard tree: "bone" at index 0 with its word at +208 set to 1 and node flag 0x1,
    // "mesh" at index 1 under it with one textured batch and one event, and "motion" at index 2.
    // "walk" runs 0 to 20 with three position keys.
    B b{4};
    uint32_t bone, mesh, motion, meshRecord, walk, set, block, events;
    Parts()
    {
        bone = b.AddNode(1, "bone", 0);
        b.Put32(bone + 208, 1);
        b.SetNodeFlags(bone, 0x1);
        mesh = b.AddNode(2, "mesh", 1, bone);
        B::Geometry g;
        g.batches = {{0, {qkNameHash("t")}}};
        meshRecord = b.AddMesh(mesh, g);
        b.SetEvents(mesh, {{3, 0, "event"}});
        // Offsets kept so that a damage case can patch the event record, the key block or the
        // track set directly.
        events = b.Get32(mesh + QA_NODE_EVENTS);
        motion = b.AddNode(3, "motion", 2);
        walk = b.AddAnim("walk", 0, 20, 0, 3);
        set = b.SetTracks(walk, 0);
        block = b.SetKeys(set, B::Position, {0, 10, 20}, {0, 0, 0, 2, 4, 6, 4, 8, 12});
        b.Build(); // the lists are written: damages patch the finished image
    }
};
} // namespace

TEST_F(ActorFixupTest, InstanceTableGivesMatricesAndSlotMeshes)
{
    Parts p;
    // Three instances, each a 4x4 matrix with its translation in elements 12 to 14 plus one mesh
    // slot. The second slot holds offset 0.
    p.b.SetInstances({{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1}, {p.meshRecord}},
                      {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 7, 0, 1}, {0}},
                      {{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 9, 1}, {p.meshRecord}}},
                     1);
    ActorModel* model = Load(p.b.Build());
    ASSERT_NE(model, nullptr) << log;
    const ActorInstanceTable t = qActorInstances(model);
    ASSERT_EQ(t.count, 3u);
    // The stride is 16 floats times 4 bytes plus 4 bytes for the one slot: 64 + 4 = 68.
    EXPECT_EQ(t.stride, 68u);
    EXPECT_EQ(t.slots, 1u);
    EXPECT_EQ(qActorInstanceMatrix(t, 0)[12], 5.0f);
    EXPECT_EQ(qActorInstanceMatrix(t, 1)[13], 7.0f);
    EXPECT_EQ(qActorInstanceMatrix(t, 2)[0], 2.0f);
    // Index 3 is past the three instances and returns null. So does a slot holding offset 0, or
    // slot 1 when there is only one slot.
    EXPECT_EQ(qActorInstanceMatrix(t, 3), nullptr);
    EXPECT_EQ(qActorInstanceMesh(model, t, 0, 0), model->image.base + p.meshRecord);
    EXPECT_EQ(qActorInstanceMesh(model, t, 1, 0), nullptr);
    EXPECT_EQ(qActorInstanceMesh(model, t, 0, 1), nullptr);
    Release();
    Parts plain;
    model = Load(plain.b.Build());
    ASSERT_NE(model, nullptr);
    // A model without an instance table reports a count of 0.
    EXPECT_EQ(qActorInstances(model).count, 0u);
}

TEST_F(ActorFixupTest, DamagedImagesAreRefusedAndCreateNothing)
{
    // Each case damages one field of a finished Parts image. The refusal must log exactly one
    // "qFixupActor: actor" line and leave no vertex or index buffer behind.
    const struct
    {
        const char* what;
        void (*damage)(Parts&);
    } cases[] = {
        {"root beyond the image", [](Parts& p) { p.b.Put32(QA_MODEL_ROOT, 0x7FFFFFF0); }},
        {"misaligned child", [](Parts& p) { p.b.Put32(p.bone + QA_NODE_CHILD, p.mesh + 2); }},
        {"animation count too large", [](Parts& p) { p.b.Put32(QA_MODEL_ANIM_COUNT, 0x40000000); }},
        {"key count past its block", [](Parts& p) { p.b.Put16(p.set + QA_SET_POS_COUNT, 4000); }},
        {"descending frames", [](Parts& p) { p.b.Put16(p.block + 2, 25); }},
        {"repeated frame without the flag", [](Parts& p) { p.b.Put16(p.block + 2, 0); }},
        {"three equal frames",
         [](Parts& p)
         {
             // The flag allows repeated frames, but three keys at frame 20 are still refused. The
             // start is moved to 20 so the track does not fail for starting late instead.
             p.b.Put16(p.walk + QA_ANIM_FLAGS, QA_AF_REPEATED_FRAMES);
             p.b.Put16(p.block, 20), p.b.Put16(p.block + 2, 20);
             p.b.Put32(p.walk + QA_ANIM_START, 20 * 1024);
         }},
        {"track short of the start", [](Parts& p) { p.b.Put16(p.block, 1); }},
        {"track short of the end", [](Parts& p) { p.b.Put32(p.walk + QA_ANIM_END, 21 * 1024); }},
        {"node kind 0", [](Parts& p) { p.b.Put8(p.motion + QA_NODE_KIND, 0); }},
        {"node kind 7", [](Parts& p) { p.b.Put8(p.motion + QA_NODE_KIND, 7); }},
        {"bone slot past the skinning matrices", [](Parts& p) { p.b.Put32(p.bone + QA_NODE_BONE_SLOT, 4); }},
        {"sibling list back into the parent", [](Parts& p) { p.b.Put32(p.mesh + QA_NODE_NEXT, p.bone); }},
        {"open sibling list", [](Parts& p) { p.b.Put32(p.motion + QA_NODE_NEXT, 0); }},
        {"more nodes than the count", [](Parts& p) { p.b.Put8(QA_MODEL_NODE_COUNT, 2); }},
        {"event text outside", [](Parts& p) { p.b.Put32(p.events + QA_EVENT_TEXT, 0x10000000); }},
        {"keyed node outside the track sets", [](Parts& p) { p.b.Put32(p.walk + QA_ANIM_SET_COUNT, 0); }},
        {"batches past the image", [](Parts& p) { p.b.Put32(p.meshRecord + QA_MESH_BATCH_COUNT, 100000); }},
        {"indices past the image",
         [](Parts& p) { p.b.Put32(p.meshRecord + QA_MESH_INDEX_COUNT, 0x10000000); }},
        {"vertices past the image",
         [](Parts& p) { p.b.Put32(p.meshRecord + QA_MESH_VERTEX_COUNT, 0x1000000); }},
        {"batch groups past the batches", [](Parts& p) { p.b.Put32(p.meshRecord + QA_MESH_GROUP_ALPHA, 2); }},
        {"float-track set outside",
         [](Parts& p)
         {
             p.b.SetFloatTracks(p.walk, 1, 0, {{{0, 1}}});
             p.b.Put32(p.bone + QA_NODE_FLOAT_SET, 1);
         }},
        {"instance table beyond the image", [](Parts& p) { p.b.Put32(QA_MODEL_INSTANCES, 0x7FFFFFF0); }},
        {"instance records beyond the image",
         [](Parts& p)
         {
             p.b.SetInstances({{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {p.meshRecord}}}, 1);
             // The instance count is raised to 0x100000, so the records run past the image end.
             p.b.Put32(p.b.Get32(QA_MODEL_INSTANCES) + QA_INSTANCE_COUNT, 0x100000);
         }},
        {"instance stride not its slots'",
         [](Parts& p)
         {
             p.b.SetInstances({{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {p.meshRecord}}}, 1);
             // 64 is short of the 68 that one slot needs.
             p.b.Put32(p.b.Get32(QA_MODEL_INSTANCES) + QA_INSTANCE_STRIDE, 64);
         }},
        {"instance mesh offset outside",
         [](Parts& p) { p.b.SetInstances({{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0x7FFFFF00}}}, 1); }},
        {"cut short", [](Parts& p) { p.b.bytes.resize(100); }},
    };
    {
        // An undamaged Parts image must load first, so each refusal below is caused by its damage
        // alone.
        Parts sound;
        ASSERT_NE(Load(sound.b.Build()), nullptr) << log;
        Release();
    }
    for (const auto& c : cases)
    {
        Parts p;
        c.damage(p);
        EXPECT_EQ(Load(p.b.Build()), nullptr) << c.what;
        EXPECT_NE(log.find("qFixupActor: actor"), std::string::npos) << c.what << ": " << log;
        // Exactly one line: the refusal is reported once, with no further messages from later
        // stages.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.what << ": " << log;
        EXPECT_EQ(qdVertexBufferListCount(), vertexBuffers) << c.what;
        EXPECT_EQ(qdIndexBufferListCount(), indexBuffers) << c.what;
        // The refused load still leaves package slots behind, which are released before the next
        // case.
        Release();
    }
}

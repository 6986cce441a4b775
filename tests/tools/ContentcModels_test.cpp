// contentc's models read back through the actor and material fix-ups on the null device: each form's nodes,
// mesh, clips and materials bound to the packaged shader pairs; refused sources named by file and line; and
// a text world's prop node showing a built model as a shared model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ModelCompiler.h"
#include "ModelShaders.h"
#include "ModelSource.h"
#include "OutputFile.h"
#include "PackageBundle.h"
#include "WorldCompiler.h"
#include "WorldSource.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "actor/qActorPose.h"
#include "actor/qAnimTracks.h"
#include "behaviours/CFBehaviourProp.h"
#include "display/qdMaterial.h"
#include "display/qdRenderState.h"
#include "display/qdShader.h"
#include "display/qdTestDisplay.h"
#include "game/KorvoInProcess.h"
#include "game/KorvoProcess.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/DisplaySkip.h"
#include "support/GlTestDisplay.h"
#include "support/LoadedPackage.h"
#include "support/ScopedEnv.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

namespace
{
// One material on each pair.
const char* const kMaterials = "# one material on each pair\n"
                               "material mat_card shader=textured texture=card\n"
                               "material mat_plain shader=colour\n"
                               "material mat_divezedavorez shader=tinted texture=symbols colour=1,0,0,1\n";

// Compiles model sources with contentc's model compiler, loads the packages through the kernel's
// package processing on the null display, and reads the actor models and materials back. The
// fixture installs actor handlers after the display is up and removes them before it goes down.
// Load keeps every package it makes, so TearDown can release actors first, then the other records,
// each only once. The standalone tests cover shader compilation on the GL device, source errors
// with file and line, and prop-node parsing in world sources. Two in-process runs build a model
// and a world into a temp folder and watch a prop node through the game's world callback.
class ContentcModelsTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        qkClearResources();
        qkSetLanguage(1);
        qkSetResourceHeadless(false);
        NullDisplayTest::SetUp();
        qActorInstallHandlers();
    }
    void TearDown() override
    {
        // Actors first: they hold their materials. A record a later package found held sits in its slots too,
        // so each is released once and never read after.
        std::set<QkResourceRecord*> released;
        // Pass 0 releases only actor records and pass 1 everything else. The released set guards
        // against a record that sits in the slots of more than one package.
        for (int pass = 0; pass < 2; ++pass)
            for (auto& l : packages)
                for (uint32_t i = 0; l->package && l->package->slots && i < l->package->entryCount; ++i)
                {
                    QkResourceRecord* r = l->package->slots[i];
                    // A slot that is empty or already released is only cleared, so a record shared
                    // by two packages is released once.
                    if (!r || released.count(r))
                    {
                        l->package->slots[i] = nullptr;
                        continue;
                    }
                    // Skips non-actors in pass 0 and actors in pass 1.
                    if ((r->type == QA_RES_ACTOR) != (pass == 0))
                        continue;
                    // The slot is cleared before the release, so no slot still points at a
                    // released record when packages.clear() destroys the packages.
                    l->package->slots[i] = nullptr;
                    released.insert(r);
                    qkReleaseResource(r);
                    qkReleaseResourceImage(r);
                }
        packages.clear();
        qActorRemoveHandlers();
        NullDisplayTest::TearDown();
        qkClearResources();
    }

    // Reads, compiles and loads the source; answers the actor named `name`.
    ActorModel* Load(const std::string& source, const std::string& name)
    {
        ModelSource model;
        SourceError error;
        EXPECT_TRUE(ReadModelSource("m.model", source, &model, &error)) << error.Text();
        packages.push_back(LoadPackageFromBytes(CompileModel(model, name).bytes, (name + ".pc").c_str()));
        EXPECT_EQ(packages.back()->status, QK_PAK_OK);
        qkProcessPackage(packages.back()->package, "PAKLOADED");
        return qActorModelOfRecord(qkFindResource(qkNameHash(name.c_str()), QA_RES_ACTOR, 0));
    }

    // Holds every package the test loaded until TearDown has emptied their slots.
    std::vector<std::unique_ptr<LoadedPackage>> packages;
};

std::vector<uint32_t> NodeNames(const ActorModel* model)
{
    // Name hashes in node-table order with empty slots skipped. Callers sort before comparing.
    std::vector<uint32_t> names;
    for (const uint8_t* node : model->nodeTable)
        if (node)
            names.push_back(qaU32(node, QA_NODE_NAME_HASH));
    return names;
}

const uint8_t* NodeNamed(const ActorModel* model, const char* name)
{
    for (uint8_t* node : model->nodeTable)
        if (node && qaU32(node, QA_NODE_NAME_HASH) == qkNameHash(name))
            return node;
    return nullptr;
}

const uint8_t* AnimNamed(const ActorModel* model, const char* name)
{
    for (uint32_t i = 0; i < qActorAnimCount(model); ++i)
        if (const uint8_t* anim = qActorAnim(model, i); qaU32(anim, QA_ANIM_NAME_HASH) == qkNameHash(name))
            return anim;
    return nullptr;
}
} // namespace

TEST_F(ContentcModelsTest, EachFormLoadsWithItsNodesMeshClipsAndMaterialOnItsShaderPair)
{
    struct Case
    {
        const char* name;
        const char* model;
        std::vector<const char*> nodes;
        const char* material;
        ModelShader pair;
        // 0 marks a form with no mesh, which also skips the buffer, box and material checks.
        uint32_t vertices;
        float low[3], high[3]; // the mesh's extent
        std::vector<const char*> clips;
    };
    // Each extent is the size halved about the origin and shifted by any centre. The hung stick's
    // 3-unit height spans -1.5 to 1.5, and centre 0,-1,0 moves that to -2.5 to 0.5. Flat forms
    // have 4 vertices and boxed forms 24, four for each of six faces.
    const Case cases[] = {
        {"m_quad",
         "model quad size=2,1 material=mat_card\n",
         {"Mesh"},
         "mat_card",
         ModelShader::Textured,
         4,
         {-1, -0.5f, 0},
         {1, 0.5f, 0},
         {}},
        {"m_box",
         "model box size=1,2,4 material=mat_plain colour=FF2F6FB3\n",
         {"Mesh"},
         "mat_plain",
         ModelShader::Colour,
         24,
         {-0.5f, -1, -2},
         {0.5f, 1, 2},
         {}},
        {"m_card",
         "model card size=6,4 material=mat_card\n"
         "clip Idle frames=0,0\n"
         "clip Active frames=0,10\n"
         "  key Node_03 frame=0 position=0,0,0\n"
         "  key Node_03 frame=10 position=0,1.5,0\n",
         {"Mesh", "Node_01", "Node_02", "Node_03", "Node_04", "Node_05"},
         "mat_card",
         ModelShader::Textured,
         4,
         {-3, -2, 0},
         {3, 2, 0},
         {"Idle", "Active"}},
        {"m_stick",
         "model stick size=0.25,3,0.25 material=mat_plain\n",
         {"Mesh", "PROP00", "PROP01"},
         "mat_plain",
         ModelShader::Colour,
         24,
         {-0.125f, -1.5f, -0.125f},
         {0.125f, 1.5f, 0.125f},
         {}},
        // A stick hung from near its top: the form's middle below the origin, its nodes with it.
        {"m_stick_hung",
         "model stick size=0.25,3,0.25 centre=0,-1,0 material=mat_plain\n",
         {"Mesh", "PROP00", "PROP01"},
         "mat_plain",
         ModelShader::Colour,
         24,
         {-0.125f, -2.5f, -0.125f},
         {0.125f, 0.5f, 0.125f},
         {}},
        {"m_corner",
         "model corner size=8,3,1 material=mat_card\n"
         "clip Idle frames=0,0\n"
         "clip Active frames=0,6\n"
         "  key TL frame=6 position=-4.5,2,-0.5\n"
         "clip Pressed frames=0,4\n"
         "  key Mesh frame=4 position=0,0,0.25\n",
         {"Mesh", "TL", "BR"},
         "mat_card",
         ModelShader::Textured,
         24,
         {-4, -1.5f, -0.5f},
         {4, 1.5f, 0.5f},
         {"Idle", "Active", "Pressed"}},
        {"m_glyph",
         "model glyph size=12 material=mat_divezedavorez\n",
         {"Mesh"},
         "mat_divezedavorez",
         ModelShader::Tinted,
         4,
         {0, -9, 0},
         {12, 9, 0},
         {}},
        // A root to hang other props on: no mesh, no material.
        {"m_empty", "model empty\n", {"Mesh"}, nullptr, ModelShader::Textured, 0, {}, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ActorModel* model = Load(std::string(kMaterials) + c.model, c.name);
        ASSERT_NE(model, nullptr);

        // Node names are compared as sorted sets, so table order does not matter. The header's
        // node count must still equal the listed count.
        std::vector<uint32_t> names = NodeNames(model), want;
        for (const char* n : c.nodes)
            want.push_back(qkNameHash(n));
        std::sort(names.begin(), names.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want);
        EXPECT_EQ(qaU8(qActorHeader(model), QA_MODEL_NODE_COUNT), c.nodes.size());

        // The clip count is asserted, so each named lookup below must find a distinct clip.
        ASSERT_EQ(qActorAnimCount(model), c.clips.size());
        for (const char* clip : c.clips)
            EXPECT_NE(AnimNamed(model, clip), nullptr) << clip;
        // A form with no mesh must have neither meshes nor batches. Its nodes and clips were
        // already checked, so the loop moves on.
        if (c.vertices == 0)
        {
            EXPECT_TRUE(model->meshes.empty());
            EXPECT_TRUE(model->batches.empty());
            continue;
        }

        // One mesh with its buffers, drawn with the material on its pair.
        ASSERT_EQ(model->meshes.size(), 1u);
        const ActorGeometryRefs& mesh = model->meshes[0];
        EXPECT_NE(mesh.vertices, nullptr);
        EXPECT_NE(mesh.indices, nullptr);
        const uint8_t* record = model->image.At(mesh.offset);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(qaU32(record, QA_MESH_VERTEX_COUNT), c.vertices);
        // Six indices for every four vertices, two triangles per quad: 4 vertices give 6 indices
        // and 24 give 36.
        EXPECT_EQ(qaU32(record, QA_MESH_INDEX_COUNT), c.vertices / 4 * 6);
        const uint8_t* vertices = model->image.Link(record, QA_MESH_VERTICES);
        ASSERT_NE(vertices, nullptr);
        // The bounds start beyond any expected extent, so the first vertex sets both of them.
        float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
        for (uint32_t v = 0; v < c.vertices; ++v)
            for (int i = 0; i < 3; ++i)
            {
                // Vertices are 24 bytes apart with the position in the first three floats, so
                // component i of vertex v is at v*24 + i*4.
                low[i] = std::min(low[i], qaF32(vertices, v * 24 + i * 4));
                high[i] = std::max(high[i], qaF32(vertices, v * 24 + i * 4));
            }
        // The model's box, which culling and the screen-size queries read, is the one its vertices span.
        const uint8_t* header = qActorHeader(model);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_FLOAT_EQ(low[i], c.low[i]) << i;
            EXPECT_FLOAT_EQ(high[i], c.high[i]) << i;
            // The box interleaves each axis's low and high, 8 bytes an axis: x low at
            // QA_MODEL_BOX, x high at +4, y low at +8, and so on.
            EXPECT_FLOAT_EQ(qaF32(header, QA_MODEL_BOX + 8 * i), c.low[i]) << "the box's low " << i;
            EXPECT_FLOAT_EQ(qaF32(header, QA_MODEL_BOX + 8 * i + 4), c.high[i]) << "the box's high " << i;
        }

        ASSERT_EQ(model->batches.size(), 1u);
        // The batch must point at the very record found under the material's name, not at a copy.
        QkResourceRecord* material = qkFindResource(qkNameHash(c.material), QD_RES_MATERIAL, 0);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(model->batches[0].material, material);
        // The material record is read as a Mesh holding sets of materials, and the compiler writes
        // one set with one material.
        const Mesh* materials = static_cast<const Mesh*>(material);
        ASSERT_EQ(materials->sets.size(), 1u);
        ASSERT_EQ(materials->sets[0].materials.size(), 1u);
        // Both shaders must be the records packaged under the names of the pair chosen for this
        // form.
        const ModelShaderPair& pair = ModelShaderPairOf(c.pair);
        const Material& m = materials->sets[0].materials[0];
        EXPECT_NE(m.vertexShader, nullptr);
        EXPECT_EQ(static_cast<QkResourceRecord*>(m.vertexShader),
                  qkFindResource(qkNameHash(pair.vertexName.c_str()), QD_RES_VERTEX_SHADER, 0));
        EXPECT_NE(m.pixelShader, nullptr);
        EXPECT_EQ(static_cast<QkResourceRecord*>(m.pixelShader),
                  qkFindResource(qkNameHash(pair.pixelName.c_str()), QD_RES_PIXEL_SHADER, 0));
    }
}

TEST_F(ContentcModelsTest, ClipsMoveTheirNodesAndLeaveTheOthersInPlace)
{
    // TL is keyed from -4,1.5,-0.5 at frame 0 to -5,2.5,-0.5 at frame 10, and BR is keyed by no
    // clip.
    ActorModel* model = Load(std::string(kMaterials) + "model corner size=8,3,1 material=mat_card\n"
                                                       "clip Idle frames=0,0\n"
                                                       "clip Active frames=0,10\n"
                                                       "  key TL frame=0 position=-4,1.5,-0.5\n"
                                                       "  key TL frame=10 position=-5,2.5,-0.5\n",
                             "m_moves");
    ASSERT_NE(model, nullptr);
    const uint8_t* tl = NodeNamed(model, "TL");
    const uint8_t* br = NodeNamed(model, "BR");
    ASSERT_NE(tl, nullptr);
    ASSERT_NE(br, nullptr);
    const uint8_t* active = AnimNamed(model, "Active");
    const uint8_t* idle = AnimNamed(model, "Idle");
    ASSERT_NE(active, nullptr);
    ASSERT_NE(idle, nullptr);
    float p[3];
    // Times are given in 1024ths of a frame, so frame 10 is 10240. The sample must return 1 before
    // the position is read.
    ASSERT_EQ(qAnimSamplePosition(p, model->image, active, tl, 10 * 1024), 1);
    EXPECT_NEAR(p[0], -5.0f, 1e-3f);
    EXPECT_NEAR(p[1], 2.5f, 1e-3f);
    // At frame 5, halfway, x is -4 + (-5 - -4) × 5/10 = -4.5.
    ASSERT_EQ(qAnimSamplePosition(p, model->image, active, tl, 5 * 1024), 1);
    EXPECT_NEAR(p[0], -4.5f, 1e-3f);
    // A clip that does not key a moving node holds it at its place; a still node keeps its place.
    ASSERT_EQ(qAnimSamplePosition(p, model->image, idle, tl, 0), 1);
    EXPECT_NEAR(p[0], -4.0f, 1e-3f);
    EXPECT_NEAR(p[1], 1.5f, 1e-3f);
    // BR keeps the corner place it has for size 8,3: half-width 4 and half-height -1.5.
    ASSERT_EQ(qAnimSamplePosition(p, model->image, active, br, 3 * 1024), 1);
    EXPECT_FLOAT_EQ(p[0], 4.0f);
    EXPECT_FLOAT_EQ(p[1], -1.5f);
}

// An instance of a model whose clips key its mesh: at rest with no clip and with one that leaves it be, on
// the clip's keys when one moves it.
TEST_F(ContentcModelsTest, AKeyedMeshRestsUntilAClipMovesIt)
{
    ActorModel* model = Load(std::string(kMaterials) + "model corner size=36,6,2 material=mat_card\n"
                                                       "clip Idle frames=0,0\n"
                                                       "clip Active frames=0,10\n"
                                                       "  key Mesh frame=0 position=0,0,0\n"
                                                       "  key Mesh frame=10 position=0,7,0\n"
                                                       "clip Pressed frames=20,26\n"
                                                       "  key Mesh frame=23 position=0,0,1\n",
                             "m_keyed_mesh");
    ASSERT_NE(model, nullptr);
    // The instance's first node must be the Mesh node, since the cases read nodes[0].
    ActorInstance* pose = qActorCreate(nullptr, model, 1, 0, 0, 0);
    ASSERT_NE(pose, nullptr);
    ASSERT_GE(pose->nodeCount, 1u);
    ASSERT_EQ(pose->nodes[0].nameHash, qkNameHash("Mesh"));
    // The sample call gets only a time, so each case picks its clip by frame. Active's 0 to 10
    // gives y 3.5 at frame 5. Pressed's 20 to 26 lies apart from it, with its only key at 23
    // giving z 1.
    const struct
    {
        const char* name;
        int32_t frame; // -1: no clip
        float y, z;
    } cases[] = {{"no clip", -1, 0, 0},           {"Idle", 0, 0, 0},           {"Active at 5", 5, 3.5f, 0},
                 {"Active at its end", 10, 7, 0}, {"Pressed at 23", 23, 0, 1}, {"Idle again", 0, 0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A negative frame skips sampling, so the first case reads the pose as it was created.
        if (c.frame >= 0)
            qActorSampleAnim(pose, model, c.frame * 1024);
        qActorUpdateNodeMatrices(pose);
        const Matrix44& world = pose->nodes[0].world;
        // Row 3 is the translation. The diagonal of 1 shows the keys only moved the mesh, with no
        // scaling.
        EXPECT_NEAR(world.m[3][0], 0.0f, 1e-3f);
        EXPECT_NEAR(world.m[3][1], c.y, 1e-3f);
        EXPECT_NEAR(world.m[3][2], c.z, 1e-3f);
        EXPECT_FLOAT_EQ(world.m[0][0], 1.0f);
        EXPECT_FLOAT_EQ(world.m[1][1], 1.0f);
        EXPECT_FLOAT_EQ(world.m[2][2], 1.0f);
    }
    qActorDestroy(pose);
}

TEST_F(ContentcModelsTest, TheTintedMaterialBindsItsColour)
{
    ActorModel* model =
        Load(std::string(kMaterials) + "model glyph size=10 material=mat_divezedavorez\n", "m_sym");
    ASSERT_NE(model, nullptr);
    const Mesh* tinted =
        static_cast<const Mesh*>(qkFindResource(qkNameHash("mat_divezedavorez"), QD_RES_MATERIAL, 0));
    ASSERT_NE(tinted, nullptr);
    // Looks up Colour on set 0, material 0. It must be marked for the pixel stage and hold the
    // colour=1,0,0,1 of the source; blue is not checked.
    const ParameterBinding* colour = qdMeshFindMaterialParameter(tinted, 0, 0, qkNameHash("Colour"));
    ASSERT_NE(colour, nullptr);
    EXPECT_TRUE(colour->pixel);
    float value[4] = {};
    qdMaterialGetValue(tinted, 0, colour, value);
    EXPECT_EQ(value[0], 1.0f);
    EXPECT_EQ(value[1], 0.0f);
    EXPECT_EQ(value[3], 1.0f);
    // The plain textured pair has no colour to bind.
    const Mesh* card = static_cast<const Mesh*>(qkFindResource(qkNameHash("mat_card"), QD_RES_MATERIAL, 0));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(qdMeshFindMaterialParameter(card, 0, 0, qkNameHash("Colour")), nullptr);
}

TEST_F(ContentcModelsTest, ACutoutMaterialBlendsItsPictureAndLeavesTheClearTexelsOut)
{
    ActorModel* model = Load("material mat_shape shader=textured texture=shape cutout=1\n"
                             "material mat_tile shader=textured texture=tile\n"
                             "model quad size=4,2 material=mat_shape\n",
                             "m_shape");
    ASSERT_NE(model, nullptr);
    const Mesh* shape = static_cast<const Mesh*>(qkFindResource(qkNameHash("mat_shape"), QD_RES_MATERIAL, 0));
    ASSERT_NE(shape, nullptr);
    const Material& cut = shape->sets[0].materials[0];
    // Its states are put back after it, so the props drawn next stay opaque.
    EXPECT_TRUE(cut.flags & QD_MAT_PUSH_STATES);
    std::set<std::pair<uint32_t, uint32_t>> states;
    for (const RenderStateEntry& e : cut.states)
        states.insert({e.id, e.value});
    EXPECT_TRUE(states.count({QD_RS_BLEND, 1u}));
    EXPECT_TRUE(states.count({QD_RS_ALPHA_TEST, 5u}));
    // A plain picture stays a solid tile.
    const Mesh* tile = static_cast<const Mesh*>(qkFindResource(qkNameHash("mat_tile"), QD_RES_MATERIAL, 0));
    ASSERT_NE(tile, nullptr);
    // Without cutout=1 the material has no states and no push flag.
    EXPECT_TRUE(tile->sets[0].materials[0].states.empty());
    EXPECT_FALSE(tile->sets[0].materials[0].flags & QD_MAT_PUSH_STATES);
}

// Only a cutout whose alpha is its picture's alone may be drawn opaque where the picture has no clear texel:
// the tinted pair's colour has an alpha of its own.
TEST_F(ContentcModelsTest, OnlyATexturedCutoutTakesItsAlphaFromItsPicture)
{
    ActorModel* model = Load("material mat_cut shader=textured texture=shape cutout=1\n"
                             "material mat_tinted_cut shader=tinted texture=shape colour=1,1,1,0.5 cutout=1\n"
                             "material mat_solid shader=textured texture=tile\n"
                             "model quad size=4,2 material=mat_cut\n",
                             "m_alpha");
    ASSERT_NE(model, nullptr);
    const struct
    {
        const char* material;
        bool fromTexture;
    } cases[] = {{"mat_cut", true}, {"mat_tinted_cut", false}, {"mat_solid", false}};
    for (const auto& c : cases)
    {
        // Each material is checked on its own flag. Only the textured cutout may take its alpha
        // from the picture, and neither the tinted cutout nor the plain textured material may.
        const Mesh* mesh = static_cast<const Mesh*>(qkFindResource(qkNameHash(c.material), QD_RES_MATERIAL, 0));
        ASSERT_NE(mesh, nullptr) << c.material;
        EXPECT_EQ((mesh->sets[0].materials[0].flags & QD_MAT_ALPHA_FROM_TEXTURE) != 0, c.fromTexture)
            << c.material;
    }
}

TEST(ContentcModels, TheThreeShaderPairsCompileOnTheGlDevice)
{
    ScopedEnv videoDriver{"SDL_VIDEODRIVER", "offscreen", false};
    qkClearResources();
    qkSetLanguage(1);
    // Skips when no OpenGL 3.3 window can be opened offscreen.
    if (!OpenGlTestDisplay(64, 64))
        SKIP_WITHOUT_DISPLAY("no OpenGL 3.3 device here");
    ModelSource model;
    SourceError error;
    ASSERT_TRUE(ReadModelSource("m.model", std::string(kMaterials) + "model quad material=mat_card\n", &model,
                                &error))
        << error.Text();
    auto loaded = LoadPackageFromBytes(CompileModel(model, "m_gl").bytes, "m_gl.pc");
    ASSERT_EQ(loaded->status, QK_PAK_OK);
    // Stderr is captured around processing, so a device compile message can be searched for
    // "failed" and shown on any failure.
    testing::internal::CaptureStderr();
    qkProcessPackage(loaded->package, "PAKLOADED");
    const std::string log = testing::internal::GetCapturedStderr();
    // A program the device refuses leaves its material without a shader, and the material is refused.
    for (const char* name : {"mat_card", "mat_plain", "mat_divezedavorez"})
    {
        SCOPED_TRACE(name);
        const Mesh* mesh = static_cast<const Mesh*>(qkFindResource(qkNameHash(name), QD_RES_MATERIAL, 0));
        ASSERT_NE(mesh, nullptr) << log;
        const Material& m = mesh->sets[0].materials[0];
        ASSERT_NE(m.vertexShader, nullptr);
        ASSERT_NE(m.pixelShader, nullptr);
        // A non-zero device handle on both shaders shows the device accepted each program of the
        // three pairs.
        EXPECT_NE(m.vertexShader->device, 0u);
        EXPECT_NE(m.pixelShader->device, 0u);
    }
    EXPECT_EQ(log.find("failed"), std::string::npos) << log;
    // With no fixture here, the records are released by hand. Each slot is cleared first, and this
    // happens before the package is dropped and the display shut down.
    for (uint32_t i = 0; loaded->package->slots && i < loaded->package->entryCount; ++i)
        if (QkResourceRecord* r = loaded->package->slots[i])
        {
            loaded->package->slots[i] = nullptr;
            qkReleaseResource(r);
            qkReleaseResourceImage(r);
        }
    loaded.reset();
    qdShutdownDisplay();
    qdResetDisplayHooks();
    qkClearResources();
}

TEST(ContentcModels, BadSourcesAreRefusedWithTheirFileAndLine)
{
    struct Case
    {
        const char* source;
        const char* where;
        const char* reason;
    };
    const Case cases[] = {
        {"model cone\n", "m.model:1: ", "form"},
        {"# a tinted material needs its picture\nmaterial m shader=tinted\nmodel quad\n",
         "m.model:2: ", "texture="},
        {"material m shader=lit texture=t\nmodel quad\n", "m.model:1: ", "shader wants"},
        {"model quad material=nowhere\n", "m.model:1: ", "not defined"},
        {"model quad size=0,1\n", "m.model:1: ", "size"},
        {"model quad\nmodel box\n", "m.model:2: ", "second model"},
        {"model card\nclip Idle frames=0,4\n  key Node_09 frame=2 position=0,0,0\n",
         "m.model:3: ", "Node_09"},
        {"model quad\n  key Mesh frame=0 position=0,0,0\n", "m.model:2: ", "under a clip"},
        {"model quad\nclip A frames=5,2\n", "m.model:2: ", "frames"},
        {"model quad\nclip A frames=0,4\n  key Mesh frame=9 position=0,0,0\n",
         "m.model:3: ", "inside the clip"},
        {"model quad\nclip A frames=0,4\n  key Mesh frame=2 position=0,0,0\n  key Mesh frame=1 "
         "position=0,0,0\n",
         "m.model:4: ", "rising"},
        {"model quad colour=red\n", "m.model:1: ", "AARRGGBB"},
        {"model stick centre=0,1\n", "m.model:1: ", "centre"},
        {"material m shader=textured texture=t cutout=yes\nmodel quad material=m\n", "m.model:1: ", "cutout"},
        {"material m shader=colour\n", "m.model:0: ", "no model line"},
        {"material m shader=colour\n# nothing to draw\nmodel empty material=m\n", "m.model:3: ", "draws nothing"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        ModelSource model;
        SourceError error;
        ASSERT_FALSE(ReadModelSource("m.model", c.source, &model, &error));
        // rfind with position 0 equals 0 only when the error text starts with "m.model:N: ".
        EXPECT_EQ(error.Text().rfind(c.where, 0), 0u) << error.Text();
        EXPECT_NE(error.Text().find(c.reason), std::string::npos) << error.Text();
    }
}

TEST(ContentcModels, PropNodesReadTheirModelPlaceAndPriority)
{
    WorldSource world;
    SourceError error;
    ASSERT_TRUE(ReadWorldSource("w.world",
                                "sector World\n"
                                "  node prop Stick01 model=stick shared=1 scale=2 rotation=0,0,90 priority=3 "
                                "position=1,2,3\n",
                                &world, &error))
        << error.Text();
    const WorldSourceNode& node = *world.sectors[0].nodes[0];
    EXPECT_EQ(node.model, "stick");
    EXPECT_EQ(node.scale[0], 2.0f);
    EXPECT_EQ(node.scale[2], 2.0f);
    // rotation=0,0,90 is stored as a quaternion. Its z and w parts are both sqrt(0.5), about
    // 0.7071: the sine and cosine of 45 degrees, half of 90.
    EXPECT_NEAR(node.rotation[2], std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(node.rotation[3], std::sqrt(0.5f), 1e-6f);
    EXPECT_TRUE(node.hasPriority);
    EXPECT_EQ(node.priority, 3);
    EXPECT_EQ(node.position[2], 3.0f);
    EXPECT_TRUE(node.clips); // a model plays its clips unless the node says it has none

    WorldSource still;
    ASSERT_TRUE(ReadWorldSource("w.world", "sector World\n  node prop Glyph model=glyph shared=1 clips=0\n", &still,
                                &error))
        << error.Text();
    EXPECT_FALSE(still.sectors[0].nodes[0]->clips);

    const struct
    {
        const char* line;
        const char* reason;
    } bad[] = {
        {"  node prop P shared=1", "model="},
        {"  node prop P model=stick shared=0", "shared"},
        {"  node prop P \"model=a stick\"", "model wants"},
        {"  node prop P model=stick rotation=90", "rotation"},
        {"  node prop P model=stick priority=500", "priority"},
        {"  node prop P model=stick clips=2", "clips"},
    };
    for (const auto& b : bad)
    {
        SCOPED_TRACE(b.line);
        ASSERT_FALSE(
            ReadWorldSource("w.world", std::string("sector World\n") + b.line + "\n", &world, &error));
        EXPECT_EQ(error.Text().rfind("w.world:2: ", 0), 0u) << error.Text();
        EXPECT_NE(error.Text().find(b.reason), std::string::npos) << error.Text();
    }
}

namespace
{
struct PropSeen
{
    // Set by WatchProp on each call, so the values from its last call remain.
    bool shared = false, kind28 = false, loaded = false;
    int priority = -1; // the low byte of its draw record's render word
};

bool WatchProp(CFMode_World* world, void* user)
{
    auto* seen = static_cast<PropSeen*>(user);
    CFWorldNode* n = world->FindNodeByName("Stick01", 0);
    if (!n || !n->IsValid())
        return false;
    seen->shared = (n->FeatureFlags() & NODE_HAS_PROP) != 0;
    // The priority is the low byte of the render word: a word ending in 0x02 gives 2.
    if (const DrawRecord* draw = n->data->drawRecord[n->slot])
        seen->priority = int(draw->renderWord & 0xFF);
    CFBehaviour* b = BehaviourBlock::GetByKind(n, BK_PROP);
    // The behaviour is cast only after its class hash shows it is a CFBehaviourProp. Otherwise
    // prop stays null and loaded stays false.
    seen->kind28 = b && b->IsA(CFBehaviourProp::ClassNameHash());
    const CFBehaviourProp* prop = seen->kind28 ? static_cast<CFBehaviourProp*>(b) : nullptr;
    seen->loaded = prop && prop->actor && prop->actor->Loaded();
    return seen->loaded;
}
} // namespace

// Builds a model from its source and a world "props" from its source into dir, as contentc would.
static ::testing::AssertionResult BuildModelWorld(const std::string& dir, const char* modelFile, const char* modelSource,
                                                  const char* modelName, const char* worldSource)
{
    ModelSource model;
    SourceError error;
    if (!ReadModelSource(modelFile, modelSource, &model, &error))
        return ::testing::AssertionFailure() << error.Text();
    // The model package must be written before CompileWorld runs, since the bundle reader finds it
    // in dir.
    const CompiledFile built = CompileModel(model, modelName);
    if (!WriteOutputFile(dir + "/" + built.name, built.bytes))
        return ::testing::AssertionFailure() << "could not write " << built.name;
    WorldSource world;
    if (!ReadWorldSource("props.world", worldSource, &world, &error))
        return ::testing::AssertionFailure() << error.Text();
    std::vector<CompiledFile> files;
    // Resolves a bundle name to dir/name.pc, so the world's bundle=stickmodel reads the package
    // just written under the model name.
    const BundleReader bundles = [&dir](const std::string& name, std::vector<BundleEntry>* entries)
    { return ReadPackageEntries(dir + "/" + name + ".pc", entries); };
    if (!CompileWorld(world, "props", true, "props.world", bundles, &files, &error))
        return ::testing::AssertionFailure() << error.Text();
    for (const CompiledFile& file : files)
        if (!WriteOutputFile(dir + "/" + file.name, file.bytes))
            return ::testing::AssertionFailure() << "could not write " << file.name;
    return ::testing::AssertionSuccess();
}

TEST(ContentcModels, APropNodeOfATextWorldShowsItsBuiltModelAsASharedModel)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoTempFolder temp("contentc-models");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();

    ASSERT_TRUE(BuildModelWorld(dir, "stick.model",
                                "material mat_stick shader=colour\nmodel stick size=0.25,3,0.25 material=mat_stick\n",
                                "stickmodel",
                                "sector World bundle=stickmodel\n"
                                "  node prop Stick01 model=stickmodel shared=1 position=0,0,10 priority=2\n"));

    // The world name "props" matches the name the world was compiled under in BuildModelWorld.
    PropSeen seen;
    KorvoWorldWatch run;
    run.world = "props";
    run.watch = WatchProp;
    run.user = &seen;
    ASSERT_TRUE(WatchKorvoWorldInProcess(&run, dir)) << "no window";
    EXPECT_TRUE(run.running);
    EXPECT_TRUE(seen.shared);
    EXPECT_TRUE(seen.kind28);
    EXPECT_TRUE(seen.loaded);
    // The node's priority=2 shows up as the low byte of its draw record's render word.
    EXPECT_EQ(seen.priority, 2);
}

namespace
{
// A prop whose model's clips key its mesh, moved by the game once it shows, as the answer boxes slide in.
struct MovedProp
{
    // Counts calls to the watch after the move.
    int frames = -1; // frames since the move; -1 before it
    bool instanced = false;
    Vec4 place{}, root{}, mesh{};
};

// A state machine over repeated calls. Once the box's actor has loaded, the first call moves Box01
// to 0,40,300 and returns false. The reading is taken on the fifth call after that, and then the
// watch returns true.
bool MoveAndWatchBox(CFMode_World* world, void* user)
{
    auto* seen = static_cast<MovedProp*>(user);
    CFWorldNode* n = world->FindNodeByName("Box01", 0);
    auto* prop =
        n && n->IsValid() ? static_cast<CFBehaviourProp*>(BehaviourBlock::GetByKind(n, BK_PROP)) : nullptr;
    if (!prop || !prop->actor || !prop->actor->Loaded())
        return false;
    if (seen->frames < 0)
    {
        Transform* t = n->TransformToWrite();
        if (!t)
            return false;
        t->SetPosition(Vec4{0, 40, 300, 1});
        // The transform is written through TransformToWrite, then propagated, before the node's
        // committed transform is read.
        n->PropagateTransform(true);
        seen->frames = 0;
        return false;
    }
    if (++seen->frames < 5)
        return false;
    const ActorInstance* pose = prop->actor->Instance();
    seen->instanced = pose != nullptr;
    seen->place = n->CommittedTransform()->position;
    if (pose)
    {
        seen->root = {pose->root.m[3][0], pose->root.m[3][1], pose->root.m[3][2], 1};
        // nodes[0] is the Mesh node of this form, as the keyed-mesh test above checks for the same
        // model line.
        seen->mesh = {pose->nodes[0].world.m[3][0], pose->nodes[0].world.m[3][1],
                      pose->nodes[0].world.m[3][2], 1};
    }
    return true;
}
} // namespace

TEST(ContentcModels, APropWhoseClipsKeyItsMeshDrawsWhereItsNodeWasMoved)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoTempFolder temp("contentc-moved-box");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();

    // The world places Box01 at y -600 and the watch moves it to y 40, so a root at y 40 shows the
    // move reached the instance.
    ASSERT_TRUE(BuildModelWorld(dir, "box.model",
                                "material mat_box shader=colour\n"
                                "model corner size=36,6,2 material=mat_box\n"
                                "clip Idle frames=0,0\n"
                                "clip Active frames=0,10\n"
                                "  key Mesh frame=0 position=0,0,0\n"
                                "  key Mesh frame=10 position=0,7,0\n"
                                "clip Pressed frames=0,6\n"
                                "  key Mesh frame=3 position=0,0,1\n",
                                "boxmodel",
                                "sector World bundle=boxmodel\n"
                                "  node prop Box01 model=boxmodel shared=1 position=0,-600,300\n"));

    MovedProp seen;
    KorvoWorldWatch run;
    run.world = "props";
    run.watch = MoveAndWatchBox;
    run.user = &seen;
    ASSERT_TRUE(WatchKorvoWorldInProcess(&run, dir)) << "no window";
    // done must be set by the run, so the values read below come from the watch's final call.
    ASSERT_TRUE(run.done);
    // Its clips give it an instance of its own, whose root stands where the node was moved to.
    ASSERT_TRUE(seen.instanced);
    EXPECT_FLOAT_EQ(seen.place.y, 40.0f);
    EXPECT_FLOAT_EQ(seen.root.x, seen.place.x);
    EXPECT_FLOAT_EQ(seen.root.y, seen.place.y);
    EXPECT_FLOAT_EQ(seen.root.z, seen.place.z);
    // No clip moves the mesh: it stands at its rest place on the root.
    EXPECT_FLOAT_EQ(seen.mesh.x, 0.0f);
    EXPECT_FLOAT_EQ(seen.mesh.y, 0.0f);
    EXPECT_FLOAT_EQ(seen.mesh.z, 0.0f);
}

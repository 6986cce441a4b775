// The clip-plane add-on: which of a light's named nodes give planes, and the planes in view space.
#include <gtest/gtest.h>

#include <map>

#include "behaviours/CFBehaviourTrigger.h"
#include "behaviours/CFBehaviourTriggerPlane.h"
#include "kernel/qkNameHash.h"
#include "registry/ReflectedParam.h"
#include "render/lighting/LightClipPlanes.h"
#include "render/lighting/LightConstantBlocks.h"
#include "render/lighting/LightList.h"
#include "world/CFEntityClass.h"
#include "world/NodeReferences.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

namespace lit = tarsktech::lighting;

namespace
{
// Light data with a clip-plane count and four node references, found by hash.
class LcpLightData : public CFEntityClass
{
  public:
    // The class hash is fixed; only isLight decides whether IsA reports the light family, which is
    // how the last test case gets a class Collect must skip.
    explicit LcpLightData(bool light) : isLight(light) { classHash = qkNameHash("ec_stock_Point_Light"); }
    // Nonzero only when isLight is set and the asked hash is the one family hash.
    int IsA(uint32_t hash) override { return isLight && hash == qkNameHash("ec_stock_Light"); }
    // Answers a lookup by pointing out->value at this object's own storage: one hash maps to the
    // one-byte count, and each LIGHT_CLIP_PLANE_NODES hash maps to the refs entry of the same
    // index; any other hash returns 0 as not found.
    int FindParam(uint32_t hash, ReflectedParam* out) override
    {
        *out = ReflectedParam{};
        out->nameHash = hash;
        out->bitMask = 0xFFFFFFFFu;
        if (hash == 0x814a0b70u)
        {
            // The low 16 bits carry 1, the byte size of count, matching the uint8_t field behind
            // value.
            out->sizeAlign = 1 | 1u << 16;
            out->value = &count;
            return 1;
        }
        // The table index is the refs index, so the order of LIGHT_CLIP_PLANE_NODES is the order
        // Collect reads references in.
        for (uint32_t i = 0; i < lit::LIGHT_CLIP_PLANES; ++i)
            if (hash == lit::LIGHT_CLIP_PLANE_NODES[i])
            {
                out->kindHash = ParamKindHash::Node;
                out->count = 1;
                out->sizeAlign = uint32_t(sizeof(NodeReference)) | 4u << 16;
                out->value = &refs[i];
                return 1;
            }
        return 0;
    }

    bool isLight;
    // A uint8_t, so a case can set 9 to show that Collect reads at most four references.
    uint8_t count = 0;
    // Four slots; every case fills all four, leaving the unused ones with null nodes.
    NodeReference refs[4] = {};
};

// Places nodes in sector 1 with their own committed transforms and records every node and
// behaviour it makes, so TearDown can undo them before the world goes.
class LightClipPlanesTest : public SectorWorld
{
  protected:
    void TearDown() override
    {
        // Behaviours come off first, while their nodes still have transforms, and before
        // SectorWorld tears the world down.
        for (CFBehaviour* b : behaviours)
            b->node->RemoveBehaviour(b, false, true);
        for (CFWorldNode* n : placed)
            if (Transform*& t = n->CommittedTransform())
            {
                t->Release(0);
                t = nullptr;
            }
        SectorWorld::TearDown();
    }
    CFWorldNode* Placed(const char* name, Vec4 position)
    {
        // Enabled and visible, so the node can be found as a live member of the sector.
        CFWorldNode* n = MakeNode(name, 0, false, NODE_STATE_ENABLED | NODE_STATE_VISIBLE);
        auto* t = new Transform();
        t->SetPosition(position);
        n->CommittedTransform() = t;
        n->LinkAsSibling(SectorAt(1), nullptr);
        placed.push_back(n);
        return n;
    }
    // A trigger plane across the node's local y axis.
    CFWorldNode* PlaneNode(const char* name, Vec4 position)
    {
        CFWorldNode* n = Placed(name, position);
        auto* p = new CFBehaviourTriggerPlane(n);
        p->axis = 0;
        n->AddBehaviour(p);
        behaviours.push_back(p);
        return n;
    }
    std::vector<CFWorldNode*> placed;
    std::vector<CFBehaviour*> behaviours;
};
} // namespace

// Each case fills a fresh light data object and a fresh light, runs Collect, then checks how many
// planes were kept and their w values; a plane's w is the normal (0, 1, 0) dotted with the node's
// position, so floor gives 2 and ceiling 7.
TEST_F(LightClipPlanesTest, NamedTriggerPlanesAreCollectedAndTheRestStayNeutral)
{
    // Both plane nodes sit on the y axis, so their w values (2 and 7) tell which plane landed in
    // which slot.
    CFWorldNode* floor = PlaneNode("floor", {0, 2, 0, 1});
    CFWorldNode* ceiling = PlaneNode("ceiling", {0, 7, 0, 1});
    // A box trigger and a node with no behaviour are the two kinds of reference that must not
    // produce a plane.
    CFWorldNode* box = Placed("box", {0, 0, 0, 1});
    auto* boxTrigger = new CFBehaviourTriggerBox(box);
    box->AddBehaviour(boxTrigger);
    behaviours.push_back(boxTrigger);
    CFWorldNode* bare = Placed("bare", {0, 0, 0, 1});
    struct Case
    {
        const char* what;
        bool lightClass;
        bool option;
        uint8_t count;
        CFWorldNode* nodes[4];
        // How many planes Collect should keep; firstW and secondW are the expected w of slots 0
        // and 1.
        uint8_t collected;
        float firstW, secondW;
    };
    const Case cases[] = {
        {"two planes", true, true, 2, {floor, ceiling}, 2, 2.0f, 7.0f},
        {"a box trigger and a bare node add nothing",
         true,
         true,
         4,
         {box, floor, bare, ceiling},
         2,
         2.0f,
         7.0f},
        {"the count limits the references read", true, true, 1, {floor, ceiling}, 1, 2.0f, 0.0f},
        {"a count past four reads four", true, true, 9, {floor, ceiling, floor, ceiling}, 4, 2.0f, 7.0f},
        {"an unresolved reference adds nothing", true, true, 2, {nullptr, ceiling}, 1, 7.0f, 0.0f},
        {"no add-on, nothing collected", true, false, 2, {floor, ceiling}, 0, 0.0f, 0.0f},
        {"a class not of the light family", false, true, 2, {floor, ceiling}, 0, 0.0f, 0.0f},
    };
    // In the second case box and bare are skipped without leaving gaps, so floor lands in slot 0
    // and ceiling in slot 1; in the unresolved case ceiling moves up to slot 0, which is why
    // firstW is 7 there.
    for (const Case& c : cases)
    {
        LcpLightData data(c.lightClass);
        data.count = c.count;
        for (uint32_t i = 0; i < 4; ++i)
        {
            // For a null node the reference is then given a name hash matching no placed node, so
            // it fails to resolve instead of being an empty reference.
            NodeReferenceSet(&data.refs[i], c.nodes[i]);
            if (!c.nodes[i])
                data.refs[i].nameHash = qkNameHash("nowhere");
        }
        // A new light per case, so option bits and planes from the previous case never carry over.
        lit::LightRenderObject light(lit::LIGHT_KIND_POINT);
        if (c.option)
            light.SetOptionBits(lit::LIGHT_OPTION_CLIP_PLANES);
        // The floor node is passed as the third argument in every case.
        lit::LightClipPlanes::Collect(light, &data, placed[0]);
        EXPECT_EQ(light.clipPlaneCount, c.collected) << c.what;
        // With nothing collected the planes are not checked, since the count already shows the
        // add-on did nothing.
        if (!c.collected)
            continue;
        // (n, n . position) with the local y axis as n.
        EXPECT_FLOAT_EQ(light.clipPlanesWorld[0][1], 1.0f) << c.what;
        EXPECT_FLOAT_EQ(light.clipPlanesWorld[0][3], c.firstW) << c.what;
        if (c.collected > 1)
            EXPECT_FLOAT_EQ(light.clipPlanesWorld[1][3], c.secondW) << c.what;
        // Slots past the collected count must hold (0, 0, 0, 1), the neutral entry the test name
        // refers to.
        for (uint32_t i = c.collected; i < 4; ++i)
            EXPECT_EQ(std::vector<float>(light.clipPlanesWorld[i], light.clipPlanesWorld[i] + 4),
                      (std::vector<float>{0, 0, 0, 1}))
                << c.what << " entry " << i;
    }
}

// A single world plane (0, 1, 0, 2), meaning y = 2, goes through three views and two blocking
// options; ViewRows returns 4 rows even though only one plane is set, or 0 when nothing is
// uploaded.
TEST(LightClipPlanes, PlanesGoIntoViewSpaceWithTheirDistanceNegated)
{
    struct Case
    {
        const char* what;
        Matrix44 view;
        uint8_t options;
        uint32_t rows;
        float plane[4]; // of the first plane: n . p = w is y = 2 in the world
    };
    Matrix44 moved = qmIdentityMatrix;
    // A row-vector view: the translation row takes 5 off every y, so the plane y = 2 sits at y =
    // -3 in view space and is stored as (0, 1, 0, 3) once w is negated.
    moved.m[3][1] = -5.0f; // the camera at y = 5
    Matrix44 turned = qmIdentityMatrix;
    turned.m[1][1] = turned.m[2][2] = 0.0f;
    turned.m[1][2] = 1.0f; // world y is view z
    // World z goes to negative view y; the plane's normal (0, 1, 0) comes out as (0, 0, 1) while
    // its distance stays 2, giving (0, 0, 1, -2).
    turned.m[2][1] = -1.0f;
    const Case cases[] = {
        {"identity view", qmIdentityMatrix, 0, 4, {0, 1, 0, -2}},
        {"the camera above the plane", moved, 0, 4, {0, 1, 0, 3}},
        {"a turned camera", turned, 0, 4, {0, 0, 1, -2}},
        {"another stencil object uploads none", qmIdentityMatrix, lit::LIGHT_OPTION_STENCIL_OBJECT, 0, {}},
        {"a full-screen light uploads none", qmIdentityMatrix, lit::LIGHT_OPTION_FULL_SCREEN, 0, {}},
    };
    for (const Case& c : cases)
    {
        lit::LightRenderObject light(lit::LIGHT_KIND_POINT);
        light.SetOptionBits(uint8_t(lit::LIGHT_OPTION_CLIP_PLANES | c.options));
        light.clipPlaneCount = 1;
        const float world[4] = {0, 1, 0, 2};
        std::copy(world, world + 4, light.clipPlanesWorld[0]);
        lit::LightCamera camera = {};
        camera.view = c.view;
        // ASSERT, so a wrong row count stops the case before reading planes that may not have been
        // written.
        ASSERT_EQ(lit::LightClipPlanes::ViewRows(light, camera), c.rows) << c.what;
        if (!c.rows)
            continue;
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(light.clipPlanesView[0][k], c.plane[k], 1e-5f) << c.what << " value " << k;
    }
    // A light with neither the option nor any planes must also return 0.
    lit::LightRenderObject none(lit::LIGHT_KIND_POINT);
    EXPECT_EQ(lit::LightClipPlanes::ViewRows(none, lit::LightCamera{}), 0u) << "no planes, no upload";
}

// Node instances: the depth-first array and its links, the pose from the earliest animation, look-ups by
// name, local, world and skinning matrices against hand-computed ones, and the look-at limits.
#include "BuiltActor.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "support/ActorImageBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using B = ActorImageBuilder;

uint32_t OnlyStock13Known(uint8_t stock, uint32_t)
{
    return stock == 13 ? 16 : 0;
}

void ExpectMatrix(const Matrix44& a, const Matrix44& b, float tolerance = 1e-6f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << r << "," << c;
}

// The checked image with its node array built, under this file's vertex strides.
struct NodesActor : BuiltActor
{
    explicit NodesActor(B& b) : BuiltActor(b, OnlyStock13Known) {}
};

Matrix44 Translation(float x, float y, float z)
{
    Matrix44 m;
    qmMatTranslation(m, x, y, z);
    return m;
}
} // namespace

TEST(qActorNodes, SingleNodeIsItsOwnSibling)
{
    B b;
    b.AddNode(3, "only", 0);
    NodesActor built(b);
    const NodeInstance& n = built.nodes[0];
    EXPECT_EQ(n.subtreeSize, 1u);
    EXPECT_EQ(n.nextSibling, &n);
    EXPECT_EQ(n.previousSibling, &n);
    EXPECT_EQ(n.parent, nullptr);
    EXPECT_EQ(n.firstChild, nullptr);
    EXPECT_EQ(n.arraySuccessor, nullptr);
    EXPECT_EQ(n.position.w, 1.0f);
    EXPECT_EQ(n.scale.x, 1.0f);
    EXPECT_EQ(n.orientation.w, 1.0f);
    ExpectMatrix(n.world, qmIdentityMatrix, 0.0f);
}

TEST(qActorNodes, DepthFirstArrayWithPoseFromTheEarliestAnimation)
{
    B b;
    const uint32_t bone = b.AddNode(1, "bone", 0);
    b.SetNodeFlags(bone, 0x1);
    b.SetRange(bone, B::Position, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    b.AddNode(2, "mesh", 1, bone);
    b.AddNode(3, "extra", 3, bone);
    b.AddNode(3, "motion", 2);
    const uint32_t late = b.AddAnim("late", 5, 20, 0, 4);
    const uint32_t early = b.AddAnim("early", 2, 20, 0, 4);
    b.SetKeys(b.SetTracks(late, 0), B::Position, {0, 20}, {8, 8, 8, 8, 8, 8});
    b.SetKeys(b.SetTracks(early, 0), B::Position, {2, 20}, {2, 4, 6, 2, 4, 6});
    NodesActor built(b);

    const char* order[] = {"bone", "mesh", "extra", "motion"};
    const uint16_t parents[] = {0, 0, 0, 0};
    const uint32_t sizes[] = {3, 1, 1, 1};
    for (uint16_t i = 0; i < 4; ++i)
    {
        const NodeInstance& n = built.nodes[i];
        EXPECT_EQ(n.nameHash, qkNameHash(order[i])) << i;
        EXPECT_EQ(n.ownIndex, i);
        EXPECT_EQ(n.parentIndex, parents[i]);
        EXPECT_EQ(n.subtreeSize, sizes[i]) << i;
        EXPECT_EQ(n.arraySuccessor, i < 3 ? &built.nodes[i + 1] : nullptr) << i;
    }
    NodeInstance* nodes = built.nodes.data();
    EXPECT_EQ(nodes[0].firstChild, &nodes[1]);
    EXPECT_EQ(nodes[1].nextSibling, &nodes[2]);
    EXPECT_EQ(nodes[2].nextSibling, &nodes[1]);
    EXPECT_EQ(nodes[0].nextSibling, &nodes[3]);
    EXPECT_EQ(nodes[3].nextSibling, &nodes[0]);
    EXPECT_EQ(nodes[1].parent, &nodes[0]);
    EXPECT_EQ(nodes[0].flags, 0x1u);
    // Position at the start of "early" (frame 2): its first key, (1, 2, 3).
    EXPECT_EQ(nodes[0].position.x, 1.0f);
    EXPECT_EQ(nodes[0].position.y, 2.0f);
    EXPECT_EQ(nodes[0].position.z, 3.0f);
    EXPECT_EQ(nodes[0].position.w, 1.0f);
}

TEST(qActorNodes, FindByNameTriesTheCaseKeptHashFirst)
{
    B b;
    const uint32_t hips = b.AddNode(3, "Hips", 0);
    const uint32_t exact = b.AddNode(3, "other", 1, hips);
    b.Put32(exact + QA_NODE_NAME_HASH, qkStrCrc32("MixedCase"));
    NodesActor built(b);
    EXPECT_EQ(qActorFindNodeByName(built.nodes.data(), "HIPS"), &built.nodes[0]);
    EXPECT_EQ(qActorFindNodeByName(built.nodes.data(), "MixedCase"), &built.nodes[1]);
    EXPECT_EQ(qActorFindNodeByName(built.nodes.data(), "absent"), nullptr);
}

TEST(qActorNodes, WorldAndSkinningMatricesAgainstHandComputedOnes)
{
    B b(2);
    const uint32_t bone = b.AddNode(1, "bone", 0);
    b.Put32(bone + QA_NODE_BONE_SLOT, 1);
    const float inverseBind[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        b.PutF(bone + QA_NODE_INVERSE_BIND + i * 4, inverseBind[i]);
    b.AddNode(3, "child", 1, bone);
    const uint32_t motion = b.AddNode(3, "motion", 2);
    b.AddNode(3, "rider", 3, motion);
    NodesActor built(b);
    // Depth first: bone, child, motion, rider.
    NodeInstance *boneNode = &built.nodes[0], *child = &built.nodes[1], *rider = &built.nodes[3];
    built.instance.motionNode = &built.nodes[2];

    // The bone: a quarter turn about Y at (3, 0, 0), scaled by 2; its child sits at (1, 0, 0).
    boneNode->orientation = {0.0f, QM_SQRT_HALF, 0.0f, QM_SQRT_HALF};
    boneNode->position = {3, 0, 0, 1};
    boneNode->scale = {2, 2, 2, 1};
    child->position = {1, 0, 0, 1};
    rider->position = {0, 5, 0, 1};
    rider->orientation = {0.0f, QM_SQRT_HALF, 0.0f, QM_SQRT_HALF};
    qActorUpdateNodeMatrices(&built.instance);

    const Matrix44 quarter{{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}};
    Matrix44 boneWorld = quarter;
    boneWorld.m[3][0] = 3;
    ExpectMatrix(boneNode->world, boneWorld);
    // The child's translation takes the parent's scale: (2, 0, 0) turned to (0, 0, -2), then moved to (3, 0,
    // -2).
    Matrix44 childWorld = quarter;
    childWorld.m[3][0] = 3, childWorld.m[3][2] = -2;
    ExpectMatrix(child->world, childWorld);
    // A child of the motion node: its local matrix is its world; the motion node's world is the identity.
    Matrix44 riderLocal = quarter;
    riderLocal.m[3][1] = 5;
    ExpectMatrix(rider->world, riderLocal);
    ExpectMatrix(built.instance.motionNode->world, qmIdentityMatrix, 0.0f);

    // Skinning: inverse bind, then the world with its rows scaled by 2; stored transposed 3 x 4.
    // Translation: (-1, 0, 0) through twice the quarter turn, plus (3, 0, 0), is (3, 0, 2); so the bind
    // point (1, 0, 0) lands on the bone's origin (3, 0, 0).
    const Mat34& s = built.skinning[1];
    const float expected[3][4] = {{0, 0, 2, 3}, {0, 2, 0, 0}, {-2, 0, 0, 2}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(s.m[r][c], expected[r][c], 1e-6f) << r << "," << c;
}

TEST(qActorNodes, FastPathMatchesTheFullPassWithoutScale)
{
    B b;
    const uint32_t a = b.AddNode(3, "a", 0);
    b.AddNode(3, "b", 1, a);
    NodesActor full(b);
    B b2;
    const uint32_t a2 = b2.AddNode(3, "a", 0);
    b2.AddNode(3, "b", 1, a2);
    NodesActor fast(b2);
    for (NodesActor* built : {&full, &fast})
    {
        built->nodes[0].orientation = {0.0f, 0.0f, QM_SQRT_HALF, QM_SQRT_HALF};
        built->nodes[0].position = {1, 2, 3, 1};
        built->nodes[1].position = {0, 4, 0, 1};
    }
    fast.instance.flags = QA_IF_NO_SCALE | QA_IF_NODE_REF_IDENTITY;
    qActorUpdateNodeMatrices(&full.instance);
    qActorUpdateNodeMatrices(&fast.instance);
    ExpectMatrix(fast.nodes[1].world, full.nodes[1].world);
    EXPECT_TRUE(fast.instance.flags & QA_IF_ROOT_INVERSE);
}

TEST(qActorNodes, LookAtBeyondThePitchLimitsEndsAtTheNearerOne)
{
    B b;
    b.AddNode(3, "head", 0);
    NodesActor built(b);
    NodeInstance* head = &built.nodes[0];
    const struct
    {
        float pitchOffset, expectedPitch;
    } cases[] = {{0.0f, 0.5f}, {-2.5f, -0.5f}};
    for (const auto& c : cases)
    {
        head->orientation = {0, 0, 0, 1};
        // Straight behind: the pitch angle is a quarter turn plus the offset, outside (-0.5, 0.5).
        qActorNodeLookAt(&built.instance, qmIdentityMatrix, head, Vec4{0, 0, -5, 1}, -QM_PI, QM_PI, 0.0f,
                         -0.5f, 0.5f, c.pitchOffset, 1.0f, 1);
        Quaternion yaw, pitch, expected;
        qmQuatFromAxisAngle(yaw, Vec4{1, 0, 0, 0}, -QM_HALF_PI);
        qmQuatFromAxisAngle(pitch, Vec4{0, 1, 0, 0}, c.expectedPitch);
        qmQuatMultiply(expected, yaw, pitch);
        EXPECT_NEAR(std::fabs(qmQuatDot(head->orientation, expected)), 1.0f, 1e-5f) << c.pitchOffset;
        EXPECT_TRUE(head->flags & QA_NI_ORIENT_DIRTY);
    }
}

TEST(qActorNodes, RootMatrixScalesItsRowsUnlessNoScale)
{
    ActorInstance instance;
    instance.position = {1, 2, 3, 1};
    instance.scale = {2, 3, 4, 1};
    instance.flags = QA_IF_ROOT_INVERSE;
    qActorComputeRootMatrix(&instance);
    const Matrix44 expected{{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1}}};
    ExpectMatrix(instance.root, expected, 0.0f);
    EXPECT_FALSE(instance.flags & QA_IF_ROOT_INVERSE);
    instance.flags = QA_IF_NO_SCALE;
    qActorComputeRootMatrix(&instance);
    ExpectMatrix(instance.root, Translation(1, 2, 3), 0.0f);
}

namespace
{
int g_boxCalls = 0;
int HiddenBox(const Matrix44&, const Vec4& boxMin, const Vec4& boxMax)
{
    ++g_boxCalls;
    return boxMin.x > boxMax.x; // an inverted box is "visible", anything else hidden
}
} // namespace

TEST(qActorNodes, TransformsPathsAndVisibility)
{
    B b;
    const uint32_t a = b.AddNode(3, "a", 0);
    const uint32_t c = b.AddNode(3, "c", 1, a);
    b.AddNode(3, "d", 2, c);
    b.PutF(QA_MODEL_BOX, -1), b.PutF(QA_MODEL_BOX + 4, 1);
    NodesActor built(b);
    qActorAttachModel(&built.model, &built.instance);
    EXPECT_EQ(built.instance.boxMin.x, -1.0f);
    EXPECT_EQ(built.instance.boxMax.x, 1.0f);
    EXPECT_EQ(built.nodes[0].flags & 0x5C0u, 0x5C0u); // bound nodes start dirty

    // Local only: the pose changes and, recursing, the subtree follows.
    NodeInstance *na = &built.nodes[0], *nc = &built.nodes[1], *nd = &built.nodes[2];
    nc->position = {0, 1, 0, 1};
    nd->position = {0, 0, 1, 1};
    const Vec4 moved{5, 0, 0, 1};
    qActorSetNodeTransform(&built.instance, na, &moved, nullptr, true, true);
    EXPECT_EQ(na->position.x, 5.0f);
    ExpectMatrix(nd->world, Translation(5, 1, 1), 0.0f);

    // A path recompute from the root reaches the leaf through its parents.
    na->position = {0, 0, 0, 1};
    qActorUpdateNodePath(&built.instance, nd, nullptr);
    ExpectMatrix(nd->world, Translation(0, 1, 1), 0.0f);

    // World-only transform: the node's matrix moves, its local pose stays.
    const Vec4 there{2, 2, 2, 1};
    qActorSetNodeTransform(&built.instance, nc, &there, nullptr, true, false);
    ExpectMatrix(nc->world, Translation(2, 2, 2), 0.0f);
    ExpectMatrix(nd->world, Translation(2, 2, 3), 0.0f);
    EXPECT_EQ(nc->position.y, 1.0f);

    g_boxCalls = 0;
    qActorSetBoxInViewHook(HiddenBox);
    qActorUpdateTransform(&built.instance, 0);
    EXPECT_FALSE(built.instance.visible);
    EXPECT_EQ(g_boxCalls, 1);
    qActorSetBoxInViewHook(nullptr);
    qActorUpdateTransform(&built.instance, 1);
    EXPECT_TRUE(built.instance.visible);
    EXPECT_TRUE(built.instance.flags & QA_IF_ROOT_INVERSE); // the node pass ran
}

// The mesh overlay: camera distance, the off-screen skip, copies of an unshareable actor.
#include "OverlayFixture.h"

#include <cmath>

#include "behaviours/overlay/BehaviourMeshOverlay.h"
#include "display/qdDisplayState.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/TokenWriter.h"
#include "world/TokenStream.h"

#include <string>
#include <vector>

using namespace tarsktech::overlay;

namespace
{

class MeshOverlays : public OverlayFixture
{
  protected:
    BehaviourMeshOverlay* Mesh()
    {
        auto* m = new BehaviourMeshOverlay(Node(nullptr));
        made.push_back(m);
        m->node->AddBehaviour(m);
        m->ResetValuesFromNode();
        m->width = 100.0f, m->height = 80.0f, m->pivotX = m->pivotY = 0.5f;
        return m;
    }
};

TEST_F(MeshOverlays, CameraDistance)
{
    BehaviourMeshOverlay* m = Mesh();
    EXPECT_EQ(m->fieldOfView, 70.0f);
    EXPECT_EQ(m->CameraDistance(), 100.0f); // no model
    m->SetCameraAngle(0.0f);
    EXPECT_FLOAT_EQ(m->cameraPosition.z, -100.0f);
    auto* actor = new CFActorResource(0, qkNameHash("model"), 0, 0, 0);
    actor->m_flags |= RESF_SHARED;
    m->SetMeshActor(actor);
    m->modelRadius = 7.0f;
    EXPECT_NEAR(m->CameraDistance(), 10.0f, 0.01f); // 7 / tan(35 degrees)
    m->cameraDistance = 40.0f;
    EXPECT_EQ(m->CameraDistance(), 40.0f);
    m->SetMeshActor(nullptr);
    actor->Release();
}

TEST_F(MeshOverlays, OffScreenKeepsTheViewport)
{
    BehaviourMeshOverlay* m = Mesh();
    m->matrix.m[3][0] = 2000.0f;
    const ScreenParams before = qdDisplay.screen;
    device->ClearCalls();
    m->DrawOverlay();
    EXPECT_TRUE(DeviceCalls(plGfxCallKind::SetViewport).empty());
    EXPECT_EQ(qdDisplay.screen.screenWidth, before.screenWidth);
    // On screen: the rectangle becomes the viewport and the full one comes back.
    m->matrix.m[3][0] = 0.0f;
    float l = 0, t = 0, w = 0, h = 0;
    ASSERT_TRUE(m->ScreenRect(&l, &t, &w, &h));
    EXPECT_FLOAT_EQ(l, 270.0f);
    EXPECT_FLOAT_EQ(t, 200.0f);
    m->DrawOverlay();
    EXPECT_FALSE(DeviceCalls(plGfxCallKind::SetViewport).empty());
    EXPECT_EQ(qdDisplay.screen.screenWidth, before.screenWidth);
}

TEST_F(MeshOverlays, CopyOfUnshareableActorGetsItsOwn)
{
    BehaviourMeshOverlay* m = Mesh();
    auto* actor = new CFActorResource(0, qkNameHash("model"), 0, 0, 0);
    m->SetMeshActor(actor); // not shareable: a clone is held
    ASSERT_NE(m->actor, nullptr);
    EXPECT_NE(m->actor, actor);
    BehaviourMeshOverlay* copy = Mesh();
    m->CopyTo(copy, nullptr, copy->node, nullptr);
    ASSERT_NE(copy->actor, nullptr);
    EXPECT_NE(copy->actor, m->actor);
    actor->Release();
}

} // namespace

namespace
{
class MeshOverlayLoad : public OverlayFixture
{
  protected:
    static void Base(TokenWriter& w)
    {
        w.Int(0).Int(0).Hex(0x7FF).Float(1.0f).String("<noentclass>");
        w.Float(100.0f).Float(80.0f).Float(0.5f).Float(0.5f).Int(0).Int(0).Int(0);
    }
};

// "<nomesh>" makes no actor; a real name makes one; camera, light rig and placement follow.
TEST_F(MeshOverlayLoad, MeshesCameraAndPlacement)
{
    struct Row
    {
        std::vector<std::string> names;
        bool actor;
    };
    const Row rows[] = {{{"<nomesh>"}, false}, {{"<nomesh>", "robot"}, true}};
    for (const Row& row : rows)
    {
        TokenWriter w;
        Base(w);
        w.Int(1).Int(0).Int(int32_t(row.names.size())).Int(2);
        for (const std::string& n : row.names)
            w.String(n.c_str()).Float(0.0f);
        w.Float(0.0f).Float(60.0f).Float(0.25f);    // distance, field of view, pitch
        w.Int(1).Int(3).Hex(0x12345);               // lights: rig index 3, id (low 16 bits)
        w.Int(1).Float(1.0f).Float(2.0f).Float(3.0f); // placement mode 1 at (1, 2, 3)
        TokenStream stream(nullptr, w.Bytes().data(), w.Bytes().size());
        auto* m = new BehaviourMeshOverlay(Node(nullptr));
        made.push_back(m);
        m->node->AddBehaviour(m);
        m->Load(&stream);
        EXPECT_FALSE(stream.Failed());
        EXPECT_EQ(m->actor != nullptr, row.actor);
        EXPECT_EQ(m->fieldOfView, 60.0f);
        EXPECT_EQ(m->cameraAngle, 0.25f);
        EXPECT_EQ(m->lightRigIndex, 3);
        EXPECT_EQ(m->lightRigId, 0x2345);
        EXPECT_EQ(m->lightRig, nullptr);
        EXPECT_EQ(m->placementMode, 1u);
        EXPECT_EQ(m->modelPosition.z, 3.0f);
        EXPECT_EQ(m->cameraChanged, 1u);
        EXPECT_TRUE(m->meshFlags & 0x1);
        EXPECT_EQ(m->CameraDistance(), 100.0f); // no bounds known yet
        if (m->actor)
            EXPECT_EQ(m->actor->m_lodHashes[0], qkNameHash("robot"));
    }
    EXPECT_EQ(MeshOverlayClassFieldOfView(0.0f), 45.0f);
    EXPECT_EQ(MeshOverlayClassFieldOfView(30.0f), 30.0f);
}
} // namespace

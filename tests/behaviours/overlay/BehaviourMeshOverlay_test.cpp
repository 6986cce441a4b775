// The mesh overlay: camera distance, the off-screen skip, copies of an unshareable actor.
#include "OverlayFixture.h"

#include <cmath>

#include "behaviours/overlay/BehaviourMeshOverlay.h"
#include "display/qdDisplayState.h"
#include "runtime/resourcesystem/CFActorResource.h"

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

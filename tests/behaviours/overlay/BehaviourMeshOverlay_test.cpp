// The mesh overlay: camera distance, the off-screen skip, copies of an unshareable actor.
#include "KeyedClassDouble.h"
#include "OverlayFixture.h"

#include <cmath>

#include "behaviours/overlay/BehaviourMeshOverlay.h"
#include "display/qdDisplayState.h"
#include "runtime/resourcesystem/CFActorAnimResource.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/CFMode_World.h"
#include "world/WorldRooms.h"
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

// The mesh kind picks the actor: plain for 0, else animated over shared anim data named after the mesh
// (graph-driven with the switch on); copies hold their own actor on the same anim data, and the anim
// data goes once every overlay lets go.
TEST_F(MeshOverlayLoad, MeshKindsMakeTheirActors)
{
    const struct
    {
        int32_t kind, variant;
        bool animated;
        int animKind; // the actor's animation kind
    } rows[] = {{0, 0, false, 3}, {1, 0, true, 0}, {2, 1, true, 2}};
    ASSERT_NE(ResourceManager::CreateWith(64, 8), nullptr);
    const uint32_t robot = qkNameHash("robot");
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.kind);
        TokenWriter w;
        Base(w);
        w.Int(1).Int(row.kind);
        if (row.kind)
            w.Int(row.variant).Hex(0xABC);
        w.Int(1).Int(0).String("robot").Float(0.0f);
        w.Float(0.0f).Float(70.0f).Float(0.0f).Int(0).Int(1).Float(0.0f).Float(0.0f).Float(0.0f);
        TokenStream stream(nullptr, w.Bytes().data(), w.Bytes().size());
        auto* m = new BehaviourMeshOverlay(Node(nullptr));
        made.push_back(m);
        m->node->AddBehaviour(m);
        m->Load(&stream);
        ASSERT_FALSE(stream.Failed());
        ASSERT_NE(m->actor, nullptr);
        EXPECT_EQ((m->actor->m_flags2 & ACTOR2_ANIMATED) != 0, row.animated);
        EXPECT_EQ(m->actor->m_animKind, row.animKind);
        EXPECT_EQ(m->animationHash, row.kind ? 0xABCu : 0u);
        if (!row.animated)
        {
            EXPECT_EQ(m->animation, nullptr);
            continue;
        }
        ASSERT_NE(m->animation, nullptr);
        EXPECT_EQ(m->animation->m_nameHash, robot);
        EXPECT_EQ(m->animation->m_type, int(RES_TYPE_ANIM_DATA));
        EXPECT_EQ(m->actor->AnimSource(), m->animation);
        m->Activate(nullptr, nullptr, nullptr); // nothing loaded: no animation to start, the link stays
        EXPECT_EQ(m->actor->AnimSource(), m->animation);

        auto* copy = new BehaviourMeshOverlay(Node(nullptr));
        made.push_back(copy);
        copy->node->AddBehaviour(copy);
        m->CopyTo(copy, nullptr, copy->node, nullptr);
        ASSERT_NE(copy->actor, nullptr);
        EXPECT_NE(copy->actor, m->actor);
        EXPECT_EQ(copy->actor->m_animKind, row.animKind);
        EXPECT_EQ(copy->animation, m->animation); // shared anim data
        EXPECT_EQ(copy->actor->AnimSource(), m->animation);
        EXPECT_EQ(copy->animationHash, 0xABCu);

        m->Deactivate();
        EXPECT_EQ(m->actor, nullptr);
        EXPECT_EQ(m->animation, nullptr);
        EXPECT_NE(ResourceManager::Instance()->Find(robot, RES_TYPE_ANIM_DATA, 0, RES_FIND_SHARED_ONLY), nullptr);
        copy->Deactivate();
        EXPECT_EQ(ResourceManager::Instance()->Find(robot, RES_TYPE_ANIM_DATA, 0, RES_FIND_SHARED_ONLY), nullptr);
    }
    for (CFBehaviour* b : made)
        static_cast<BehaviourMeshOverlay*>(b)->Deactivate();
    ResourceManager::Destroy();
}

// A new mesh by name: refused without an actor; otherwise level of detail 0 and the actor's name take it
// and the camera is placed again at the next draw.
TEST_F(MeshOverlays, SetMeshRenamesTheActor)
{
    BehaviourMeshOverlay* m = Mesh();
    EXPECT_EQ(m->SetMesh(qkNameHash("other")), 0);
    EXPECT_EQ(m->cameraChanged, 0u);
    auto* actor = new CFActorResource(0, qkNameHash("model"), 0, 0, 0);
    m->SetMeshActor(actor);
    actor->Release();
    m->meshFlags &= ~0x1u;
    m->cameraChanged = 0;
    EXPECT_EQ(m->SetMesh(qkNameHash("other")), 1);
    EXPECT_EQ(m->actor->m_lodHashes[0], qkNameHash("other"));
    EXPECT_EQ(m->actor->m_nameHash, qkNameHash("other"));
    EXPECT_TRUE(m->meshFlags & 0x1);
    EXPECT_EQ(m->cameraChanged, 1u);
}

// The world's light rig: made on load for the rig index, kept while only the id changes, replaced for a
// new index, dropped for index 0; a copy asks for its own.
CFMode_World* sMeshWorld = nullptr;

TEST_F(MeshOverlayLoad, LightRigsFromTheWorld)
{
    CFMode_World world;
    sMeshWorld = &world;
    WorldNodeHooks hooks{};
    hooks.worldOf = [](CFWorldNode*) { return sMeshWorld; };
    InstallWorldNodeHooks(hooks);
    TokenWriter w;
    Base(w);
    w.Int(0);                                 // no model
    w.Float(0.0f).Float(60.0f).Float(0.0f);   // distance, field of view, pitch
    w.Int(1).Int(3).Hex(0x12345);             // rig index 3
    w.Int(1).Float(0.0f).Float(0.0f).Float(0.0f);
    TokenStream stream(&world, w.Bytes().data(), w.Bytes().size());
    auto* m = new BehaviourMeshOverlay(Node(nullptr));
    made.push_back(m);
    m->node->AddBehaviour(m);
    m->Load(&stream);
    ASSERT_NE(m->lightRig, nullptr);
    EXPECT_EQ(static_cast<LightList*>(m->lightRig)->capacity, 3);

    auto* copy = new BehaviourMeshOverlay(Node(nullptr));
    made.push_back(copy);
    copy->node->AddBehaviour(copy);
    m->CopyTo(copy, nullptr, copy->node, nullptr);
    ASSERT_NE(copy->lightRig, nullptr);
    EXPECT_NE(copy->lightRig, m->lightRig);
    EXPECT_EQ(copy->lightRigIndex, 3);
    EXPECT_EQ(copy->lightRigId, 0x2345);

    const struct
    {
        uint8_t index;
        uint16_t id;
        bool kept;     // the same rig as before
        int capacity;  // 0: no rig
    } steps[] = {{3, 0x2345, true, 3}, {3, 0x10, true, 3}, {5, 0x10, false, 5}, {0, 0x10, false, 0}};
    for (const auto& step : steps)
    {
        void* before = m->lightRig;
        m->SetLightRig(step.index, step.id);
        EXPECT_EQ(m->lightRigId, step.id) << int(step.index);
        if (step.kept)
            EXPECT_EQ(m->lightRig, before) << int(step.index);
        if (step.capacity)
        {
            ASSERT_NE(m->lightRig, nullptr) << int(step.index);
            EXPECT_EQ(static_cast<LightList*>(m->lightRig)->capacity, step.capacity);
        }
        else
            EXPECT_EQ(m->lightRig, nullptr);
    }
    m->SetLightRig(2, 0x10);
    EXPECT_NE(m->lightRig, nullptr); // freed with the overlay
    sMeshWorld = nullptr;
}

// Settings from the mesh overlay's class by key: field of view (0: 45), distance, mesh kind, lights, rig
// index and id (0: 0xFFFF), package mode. A class of the old layout leaves the overlay's own.
TEST_F(MeshOverlays, SettingsFromTheClass)
{
    using V = KeyedClassDouble::Value;
    const struct
    {
        const char* name;
        uint32_t layout; // 0: the engine's
        std::vector<V> values;
        float fov, distance;
        uint8_t kind;
        uint32_t lights;
        uint16_t id;
        uint8_t index;
        uint32_t package;
    } cases[] = {
        {"all seven",
         0,
         {{"m_fieldOfView", PK_FLOAT, 0, ""},
          {"m_cameraDistance", PK_FLOAT, 12, ""},
          {"m_meshKind", PK_UINT8, 1, ""},
          {"m_lightsEnabled", PK_UINT8, 1, ""},
          {"m_lightRigId", PK_UINT32, 0, ""},
          {"m_lightRigIndex", PK_UINT8, 2, ""},
          {"m_packageMode", PK_UINT32, 9, ""}},
         45,
         12,
         1,
         1,
         0xFFFF,
         2,
         9},
        {"an id given",
         0,
         {{"m_packageMode", PK_UINT32, 0, ""},
          {"m_lightRigId", PK_UINT32, 0x44, ""},
          {"m_fieldOfView", PK_FLOAT, 30, ""},
          {"m_cameraDistance", PK_FLOAT, 5, ""}},
         30,
         5,
         0,
         0,
         0x44,
         0,
         0},
        {"the old layout",
         0x8ebb44b4u,
         {{"m_fieldOfView", PK_FLOAT, 20, ""}, {"m_cameraDistance", PK_FLOAT, 7, ""}},
         -1,
         -1,
         0,
         0,
         0xFFFF,
         0,
         0},
    };
    for (const auto& c : cases)
    {
        BehaviourMeshOverlay* m = Mesh();
        m->fieldOfView = m->cameraDistance = -1.0f;
        KeyedClassDouble data("WorldNodeMeshOverlay", c.values, c.layout);
        m->entityClass = &data;
        m->ApplyParameters(&data, nullptr);
        m->entityClass = nullptr;
        EXPECT_EQ(m->fieldOfView, c.fov) << c.name;
        EXPECT_EQ(m->cameraDistance, c.distance) << c.name;
        EXPECT_EQ(m->meshKind, c.kind) << c.name;
        EXPECT_EQ(m->lightsEnabled, c.lights) << c.name;
        EXPECT_EQ(m->lightRigId, c.id) << c.name;
        EXPECT_EQ(m->lightRigIndex, c.index) << c.name;
        EXPECT_EQ(m->packageKey, c.package) << c.name;
        EXPECT_EQ(m->cameraChanged, 1u) << c.name;
    }
}

// Placement mode 0 centres the model's box on the origin and makes up the fraction of a pixel the
// viewport lost; whole-pixel rectangles need no correction.
TEST(MeshOverlayFit, CentresTheBoxAndCorrectsTheLostFraction)
{
    const struct
    {
        const char* name;
        Vec4 lo, hi;
        float left, top, w, h, cameraZ, fovH, fovV;
        float x, y, z;
    } cases[] = {
        {"whole pixels", {-1, -2, -3, 1}, {3, 4, 5, 1}, 10, 20, 100, 50, -100, 90, 60, -1, -1, -1},
        // c = -100 x 0.70710677; x: 0.5 c / (cos 45 x 100) = -0.5; y: 0.25 c / (cos 33.75 x 50), the
        // vertical field of view 3/4 of 90.
        {"half and quarter pixels", {-1, -1, -1, 1}, {1, 1, 1, 1}, 10.5f, 20.25f, 100, 50, -100, 90, 0, -0.5f,
         -0.42521f, 0},
    };
    for (const auto& c : cases)
    {
        const Vec4 p = MeshOverlayFitPosition(c.lo, c.hi, c.left, c.top, c.w, c.h, c.cameraZ, c.fovH, c.fovV);
        EXPECT_NEAR(p.x, c.x, 1e-4f) << c.name;
        EXPECT_NEAR(p.y, c.y, 1e-4f) << c.name;
        EXPECT_NEAR(p.z, c.z, 1e-4f) << c.name;
        EXPECT_EQ(p.w, 1.0f) << c.name;
    }
}
} // namespace

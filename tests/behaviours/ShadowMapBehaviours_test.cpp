// Shadow-map behaviours: when a projector may render, the projector camera's shape from its light, and
// the receiver's copy without its projector node.
#include <gtest/gtest.h>

#include "app/contexts/CFCamera.h"
#include "behaviours/CFBehaviourLight.h"
#include "behaviours/ShadowMapBehaviours.h"
#include "world/SectorTestWorld.h"

namespace
{
class ShadowMaps : public SectorWorld
{
  protected:
    void TearDown() override
    {
        CurrentCamera = savedCamera;
        SectorWorld::TearDown();
    }
    CFCamera* savedCamera = CurrentCamera;
};

TEST_F(ShadowMaps, ADisabledOrSwitchedOffProjectorMayNotRender)
{
    CFWorldNode* n = MakeNode("projector");
    CFBehaviourShadowMapProjector projector(n);
    CFCamera current;
    CurrentCamera = &current;
    EXPECT_TRUE(projector.MayRender());
    projector.projectorFlags &= ~PROJECTOR_ON;
    EXPECT_FALSE(projector.MayRender());
    projector.projectorFlags |= PROJECTOR_ON;
    n->StateFlags() &= ~NODE_STATE_ENABLED;
    EXPECT_FALSE(projector.MayRender());
    n->StateFlags() |= NODE_STATE_ENABLED;
    CurrentCamera = nullptr;
    EXPECT_FALSE(projector.MayRender());
}

TEST_F(ShadowMaps, TheCameraTakesTheLightsShape)
{
    struct Case
    {
        const char* what;
        uint32_t type;
        bool fixedBounds;
        bool ortho;
        float fovH, fovV;
    };
    const Case cases[] = {
        {"directional, bounds not fixed", 1, false, true, 1000.0f, 1000.0f},
        {"directional, fixed bounds", 1, true, true, 8.0f, 6.0f},
        {"spot", 3, false, false, 57.29578f, 57.29578f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFWorldNode* n = MakeNode("light", 0, true);
        if (c.fixedBounds)
            n->StateFlags() |= LIGHT_NODE_FIXED_BOUNDS;
        n->data->box[n->slot] = {{-4, -1, -1, 1}, {2, 3, 1, 1}};
        CFBehaviourLight light(n);
        light.lightType = c.type;
        light.extent[1] = 1.0f;
        ASSERT_TRUE(n->Behaviours().AddBehaviour(&light));
        CFBehaviourShadowMapProjector projector(n);
        projector.InitialiseStage(world, 2);
        EXPECT_EQ((projector.camera.flags & CAMERA_ORTHOGRAPHIC) != 0, c.ortho);
        EXPECT_FLOAT_EQ(projector.camera.fovH, c.fovH);
        EXPECT_FLOAT_EQ(projector.camera.fovV, c.fovV);
        n->Behaviours().RemoveBehaviour(&light);
    }
}

TEST_F(ShadowMaps, ACopiedReceiverHasNoProjectorNode)
{
    CFWorldNode* projectorNode = MakeNode("sun");
    CFBehaviourShadowMapReceiver receiver(MakeNode("crate"));
    ShadowReceiverTakeProjector(&receiver, H("sun"));
    EXPECT_EQ(receiver.projectorHash, H("sun"));
    receiver.projectorNode = projectorNode;
    receiver.enabledFlags = 0;
    CFBehaviourShadowMapReceiver copy(MakeNode("crate copy"));
    receiver.CopyTo(&copy, nullptr, copy.node, nullptr);
    EXPECT_EQ(copy.projectorNode, nullptr);
    EXPECT_EQ(copy.enabledFlags & 1u, 0u);
}

} // namespace

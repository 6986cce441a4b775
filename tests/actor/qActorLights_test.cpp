// Actor-runtime lights on the null device: device indices, enable limits, uploads, pending colours,
// destroying caller-supplied lights, the ambient colour; and the module start installing the handlers.
#include "ActorDisplayTest.h"
#include "actor/qActorCamera.h"
#include "actor/qActorLights.h"
#include "actor/qActorModule.h"
#include "actor/qActorNodes.h"
#include "display/qdDisplay.h"
#include "display/qdLight.h"
#include "kernel/qkKernel.h"
#include "kernel/services/qkResourceTable.h"
#include "platform/gfx/plGfxNullDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class ActorLights : public ActorDisplayTest
{
  protected:
    // Reads back the light in a device slot and expects the read to report success (1).
    qdDeviceLight DeviceLight(uint32_t index)
    {
        qdDeviceLight l;
        EXPECT_EQ(qdGetDeviceLight(index, &l), 1);
        return l;
    }
};
} // namespace

TEST_F(ActorLights, IndicesAreTheSmallestFreeAndAFullTableRefuses)
{
    // A light created with a null record is allocated by the runtime and carries the
    // QA_LF_ALLOCATED flag. It starts with type QA_LIGHT_NONE, a value of 0.5 and red 127.
    ActorLight* a = qActorCreateLight(nullptr, 0);
    ActorLight* b = qActorCreateLight(nullptr, 0);
    ActorLight* c = qActorCreateLight(nullptr, 0);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->deviceIndex, 0u);
    EXPECT_EQ(c->deviceIndex, 2u);
    EXPECT_EQ(a->type, QA_LIGHT_NONE);
    EXPECT_EQ(a->value, 0.5f);
    EXPECT_EQ(a->red, 127u);
    EXPECT_EQ(a->flags & QA_LF_ALLOCATED, QA_LF_ALLOCATED);
    qActorDestroyLight(b);
    // Destroying b freed index 1, and the smallest free index is taken first, ahead of 3.
    ActorLight* d = qActorCreateLight(nullptr, 0);
    EXPECT_EQ(d->deviceIndex, 1u); // the freed index again

    std::vector<ActorLight> many(QD_LIGHT_SLOTS);
    // made starts at 3 to count a, c and d. The loop then fills every remaining slot from
    // caller-supplied lights, leaving the last three elements of many uncreated.
    uint32_t made = 3;
    for (ActorLight& l : many)
        if (made < QD_LIGHT_SLOTS && qActorCreateLight(&l, 0))
            ++made;
    testing::internal::CaptureStderr();
    ActorLight extra;
    // With the table full, both a caller-supplied light and an allocated one are refused, and each
    // refusal logs an error.
    EXPECT_EQ(qActorCreateLight(&extra, 0), nullptr);
    EXPECT_EQ(qActorCreateLight(nullptr, 0), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("qActorCreateLight: ERROR"), std::string::npos) << log;
    // many[QD_LIGHT_SLOTS - 4] is the last light made, so it took the highest slot. That slot is
    // 999.
    EXPECT_EQ(many[QD_LIGHT_SLOTS - 4].deviceIndex, 999u);
    for (ActorLight& l : many)
        qActorDestroyLight(&l); // caller-supplied: unlinked, never freed
    qActorDestroyLight(a);
    qActorDestroyLight(c);
    qActorDestroyLight(d);
}

TEST_F(ActorLights, ANinthEnableOnAnEightLightDeviceIsIgnored)
{
    ASSERT_EQ(qdMaxActiveLights(), 8u);
    ActorLight lights[9];
    for (ActorLight& l : lights)
    {
        ASSERT_EQ(qActorCreateLight(&l, 0), &l);
        qActorSetDirectionalLight(&l, {0, -1, 0, 0});
        // A directional light is set before enabling, so each light has a type when it is enabled.
        qActorEnableLight(&l, 1);
    }
    EXPECT_EQ(qActorEnabledLightCount(), 8u);
    // The ninth enable is ignored entirely: no flag is set and the device slot stays off.
    EXPECT_EQ(lights[8].flags & QA_LF_ENABLED, 0u);
    EXPECT_EQ(qdIsDeviceLightEnabled(lights[8].deviceIndex), 0);
    EXPECT_EQ(qdIsDeviceLightEnabled(lights[7].deviceIndex), 1);
    qActorEnableLight(&lights[0], 1); // already on: nothing
    EXPECT_EQ(qActorEnabledLightCount(), 8u);
    qActorEnableLight(&lights[0], 0);
    EXPECT_EQ(qdIsDeviceLightEnabled(lights[0].deviceIndex), 0);
    // Turning lights[0] off left room, so lights[8] is accepted and the count stays at 8.
    qActorEnableLight(&lights[8], 1);
    EXPECT_EQ(qActorEnabledLightCount(), 8u);
    EXPECT_EQ(qActorFirstEnabledLight(), &lights[1]);
    // With no shadow light chosen, the shadow light is the same as the first enabled light,
    // lights[1].
    EXPECT_EQ(qActorShadowLight(), &lights[1]);
    qActorSetShadowLight(&lights[5]);
    EXPECT_EQ(qActorShadowLight(), &lights[5]);
    // A device that reports no maximum allows 32.
    qdDisplay.maxActiveLights = 0;
    EXPECT_EQ(qdMaxActiveLights(), 32u);
    qdDisplay.maxActiveLights = 8;
    for (ActorLight& l : lights)
        qActorDestroyLight(&l);
    EXPECT_EQ(qActorEnabledLightCount(), 0u);
    // Destroying the lights also drops the shadow light that was set to lights[5].
    EXPECT_EQ(qActorShadowLight(), nullptr);
}

TEST_F(ActorLights, UploadsByTypeWithPendingColours)
{
    ActorLight* light = qActorCreateLight(nullptr, 0);
    device->ClearCalls();
    // A colour set before the light has a type only marks it as pending. Nothing is sent to the
    // device until a type is set.
    qActorSetLightColour(light, 254, 127, 0); // no type yet: waits
    EXPECT_EQ(device->CountCalls(plGfxCallKind::SetLight), 0u);
    EXPECT_EQ(light->flags & QA_LF_COLOUR_PENDING, QA_LF_COLOUR_PENDING);

    qActorSetDirectionalLight(light, {0, 0, 2, 0});
    EXPECT_EQ(light->flags & QA_LF_COLOUR_PENDING, 0u);
    qdDeviceLight d = DeviceLight(light->deviceIndex);
    EXPECT_EQ(d.type, QD_LIGHT_DIRECTIONAL);
    // The direction (0, 0, 2) is normalised to (0, 0, 1) and negated, giving -1 in z.
    EXPECT_EQ(d.direction[2], -1.0f); // negated, normalised
    // In the secondary table 127 maps to 1.0, so red 254 becomes 2.0 and blue 0 becomes 0.
    // Specular stays zero until QA_LF_SPECULAR is set.
    EXPECT_EQ(d.diffuse[0], 2.0f);    // secondary table: 127 is 1
    EXPECT_EQ(d.diffuse[1], 1.0f);
    EXPECT_EQ(d.diffuse[3], 1.0f);
    EXPECT_EQ(d.specular[0], 0.0f);

    qActorSetLightFlags(light, QA_LF_SPECULAR, QA_LF_SPECULAR);
    d = DeviceLight(light->deviceIndex);
    EXPECT_EQ(d.specular[1], 1.0f);
    EXPECT_EQ(d.specular[3], 1.0f);
    qActorSetLightFlags(light, QA_LF_PRIMARY_TABLE, QA_LF_PRIMARY_TABLE);
    d = DeviceLight(light->deviceIndex);
    // The primary table divides by 255 instead, so 254 becomes 254/255.
    EXPECT_EQ(d.diffuse[0], 254.0f / 255.0f);
    EXPECT_EQ(d.specular[1], 0.0f); // the primary table has no specular

    qActorSetPointLight(light, {1, 2, 3, 1}, 0.25f);
    d = DeviceLight(light->deviceIndex);
    EXPECT_EQ(d.type, QD_LIGHT_POINT);
    EXPECT_EQ(d.position[2], 3.0f);
    EXPECT_EQ(d.range, 1000000.0f);
    EXPECT_EQ(d.falloff, 1.0f);
    EXPECT_EQ(d.attenuation[1], 0.25f);
    EXPECT_EQ(light->second.y, 4.0f);

    qActorSetSpotLight(light, {1, 0, 0, 1}, {1, 0, 5, 1}, 0.5f, 0.75f, 0.25f);
    d = DeviceLight(light->deviceIndex);
    EXPECT_EQ(d.type, QD_LIGHT_SPOT);
    // The device direction is the raw difference target − position, (0, 0, 5). spotDirection keeps
    // the normalised (0, 0, 1).
    EXPECT_EQ(d.direction[2], 5.0f); // target minus position
    EXPECT_EQ(d.phi, 0.75f);
    EXPECT_EQ(light->spotDirection.z, 1.0f);

    // Uploading all re-applies the enables.
    qActorEnableLight(light, 1);
    device->ClearCalls();
    // With the single light enabled, a full upload sends exactly one SetLight call and one
    // LightEnable call.
    qActorUploadLights();
    EXPECT_EQ(device->CountCalls(plGfxCallKind::SetLight), 1u);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::LightEnable), 1u);
    qActorDestroyLight(light);
}

TEST_F(ActorLights, AmbientColourDoublesAndSaturates)
{
    // Each byte is doubled and capped at 255: 64 → 128, 127 → 254, and 200 → 400 → 255. Alpha is
    // FF in the top byte.
    qSetAmbientColour(64, 127, 200);
    EXPECT_EQ(qdGetAmbientLight(), 0xFF80FEFFu); // 128, 254, 255
}

TEST(ActorModule, StartInstallsTheHandlersAndTheKernelLayer)
{
    // Clearing these types first means every handler seen afterwards must come from
    // qActorModuleInit. Type 3 is left alone and used as the value to compare against.
    for (int type : {1, 21, 22, 24, 26})
        qkSetResourceLoadHandler(type, nullptr);
    qActorModuleInit();
    for (int type : {1, 21, 22, 24, 26})
        EXPECT_NE(qkGetResourceLoadHandler(type), qkGetResourceLoadHandler(3)) << type;
    qActorActionNodeTable()[5] = 1;
    qActorModuleShutdown();
    EXPECT_FALSE(qActorModuleStarted());
    qActorInstallKernelLayer();
    qActorModuleInit();
    // Starting the module again resets the action node table, so the 1 written before shutdown is
    // gone.
    EXPECT_EQ(qActorActionNodeTable()[5], 0);
    qActorModuleShutdown();
    // This clears the hooks installed by qActorInstallKernelLayer so they do not carry into later
    // tests.
    qkClearKernelHooks();
}

TEST_F(ActorLights, CameraRecordsPlaceTheDisplayCamera)
{
    // qActorApplyCamera returns 0 when no camera is current.
    EXPECT_EQ(qActorApplyCamera(), 0); // none current
    CameraRecord own;
    ASSERT_EQ(qActorCreateCamera(&own), &own);
    CameraRecord* made = qActorCreateCamera(nullptr);
    ASSERT_NE(made, nullptr);
    own.eye.vector = {1, 2, 3, 1};
    own.target.vector = {1, 2, 13, 1};
    own.fovH = 1.0f, own.fovV = 0.75f;
    own.nearDistance = 2.0f, own.farDistance = 500.0f;
    // qActorSetCamera returns the camera that was current before the call: nullptr the first time,
    // &own the second.
    EXPECT_EQ(qActorSetCamera(&own), nullptr);
    EXPECT_EQ(qActorApplyCamera(), 1);
    const TransformState& t = qdDisplay.transforms;
    EXPECT_EQ(t.cameraPosition.x, 1.0f);
    EXPECT_EQ(t.cameraPosition.z, 3.0f);
    EXPECT_EQ(t.fovH, 1.0f);
    EXPECT_EQ(t.farDistance, 500.0f);

    // A node source: the node-space point scaled by the node's scale, then through the matrix.
    NodeInstance node{};
    node.scale = {2, 2, 2, 1};
    Matrix44 m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}}};
    made->eye.type = QA_CAM_NODE;
    made->eye.node = &node;
    made->eye.matrix = &m;
    // The node-space eye (1, 1, 0) is scaled by 2 to (2, 2, 0), then the matrix adds 10 in x,
    // giving (12, 2, 0).
    made->eye.vector = {1, 1, 0, 1};
    made->target.vector = {0, 0, 0, 1};
    EXPECT_EQ(qActorSetCamera(made), &own);
    qActorApplyCamera();
    EXPECT_EQ(t.cameraPosition.x, 12.0f);
    EXPECT_EQ(t.cameraPosition.y, 2.0f);

    qActorDestroyCamera(&own); // unlinked, not freed
    qActorDestroyCamera(nullptr);
    // Destroying the current camera leaves no camera current, so the apply returns 0 again.
    EXPECT_EQ(qActorApplyCamera(), 0);
    uint32_t colour = 0;
    // The fourth byte goes into the top of the word, followed by the first three in order.
    qColourFromBytes(&colour, 1, 2, 3, 4);
    EXPECT_EQ(colour, 0x04010203u);
}

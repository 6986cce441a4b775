// Controllers copied onto another: settings, channels and bindings moved onto the target's device.
#include "app/contexts/CFController.h"

#include "input/qiInput.h"

#include <gtest/gtest.h>

TEST(ControllerCopy, ChannelsAndBindingsFollowTheTargetDevice)
{
    // Jump has range 0 and Steer has range 1000. Each binding row names a channel index and up to
    // two codes, and the list ends with a -1 row.
    const ControllerChannelDesc channels[2] = {{"Jump", "", 0, 0, 0, 0, 4}, {"Steer", "", 4, 1000, 0, 0, 4}};
    const ControllerBinding bindings[] = {{0, 0x20, 0, 0}, {1, 0x30, 0x31, 0}, {-1, 0, 0, 0}};
    struct Case
    {
        int32_t sourcePort, targetPort;
    };
    // Each row gives the source's port and the target's starting port, which CopyTo overwrites.
    const Case cases[] = {
        {0, -1},
        {1, 3},  // a pad below 16 shifted into bits 16-19
        {-1, 2}, // any device: 0xF0000
    };
    for (const Case& c : cases)
    {
        CFController source;
        source.CreateInputMap(c.sourcePort, 2, channels, bindings);
        source.stick[0].deadZone = 0.25f;
        source.enabled = 0;
        ASSERT_EQ(source.channelCount, 2);

        CFController target;
        target.port = c.targetPort;
        source.CopyTo(&target);
        // The device index is the source's: the copy plays on the same device.
        EXPECT_EQ(target.port, c.sourcePort);
        EXPECT_EQ(target.enabled, 0);
        EXPECT_FLOAT_EQ(target.stick[0].deadZone, 0.25f);
        ASSERT_EQ(target.channelCount, 2) << c.sourcePort;
        ASSERT_NE(target.map, source.map);
        const InputChannel* jump = target.ChannelAt(0);
        const InputChannel* steer = target.ChannelAt(1);
        ASSERT_TRUE(jump && steer);
        EXPECT_STREQ(steer->name, "Steer");
        EXPECT_EQ(steer->kind, source.ChannelAt(1)->kind);
        EXPECT_EQ(steer->range, 1000);
        // A zero range in the descriptor is stored as 32760.
        EXPECT_EQ(jump->range, 32760);
        ASSERT_EQ(jump->bindingCount, 1);
        ASSERT_EQ(steer->bindingCount, 1);
        // Binding codes carry the device in bits 16-19: port 1 gives 0x10000, and any device (-1)
        // gives 0xF0000. The copy rewrites the device part of each code and keeps the low code,
        // e.g. 0x31 on Steer's second entry.
        const uint32_t expectDevice = c.sourcePort == -1 ? 0xF0000u : uint32_t(c.sourcePort) << 16;
        EXPECT_EQ(jump->bindings[0].entries[0].code & QI_CODE_DEVICE_MASK, expectDevice);
        EXPECT_EQ(steer->bindings[0].count, 2);
        EXPECT_EQ(steer->bindings[0].entries[1].code & QI_CODE_MASK, 0x31u);
        EXPECT_EQ(steer->bindings[0].entries[1].code & QI_CODE_DEVICE_MASK, expectDevice);
    }
}

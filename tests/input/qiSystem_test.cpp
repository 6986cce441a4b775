// Input layer start-up and shut-down: system events in order, maps and storage released.
#include "qiTestSupport.h"

#include "input/qiInputCodes.h"
#include "input/qiStorage.h"

using qitest::InputTest;

namespace
{
class SystemTest : public InputTest
{
};
} // namespace

TEST_F(SystemTest, StartRegistersEventsAndShutdownReleasesEverything)
{
    // The fixture's SetUp has already run qiInit with the recording hooks, so g_events holds just
    // the eight registrations in the order start-up makes them.
    const std::vector<std::string> registered = {
        "+_Reset",           "+_PadChange", "+_MemCardChange", "+_MicrophoneChange",
        "+_HeadphoneChange", "+_Shutdown",  "+_HomeButton",    "+_MotionControl"};
    EXPECT_EQ(qitest::g_events, registered);
    EXPECT_EQ(qiIsStarted(), 1);
    EXPECT_NE(qiGetFirstMap(), nullptr) << "the mouse touch source's map";

    // An extra map makes shut-down release more than the start-up map; the first-map check after
    // shut-down covers both.
    qiCreateMap(2);
    // Cleared so that only shut-down's unregistrations are compared below.
    qitest::g_events.clear();
    qiShutdown();
    // The first five events are unregistered in reverse of their registration order, and the last
    // three in registration order.
    const std::vector<std::string> unregistered = {
        "-_HeadphoneChange", "-_MicrophoneChange", "-_MemCardChange", "-_PadChange",
        "-_Reset",           "-_Shutdown",         "-_HomeButton",    "-_MotionControl"};
    EXPECT_EQ(qitest::g_events, unregistered);
    EXPECT_TRUE(qitest::g_registered.empty());
    EXPECT_EQ(qiGetFirstMap(), nullptr);
    EXPECT_EQ(qiIsStarted(), 0);
    // The request is zero-initialised apart from its base name, so a load start returning 0 points
    // to released storage rather than a bad request.
    QiStorageRequest q{};
    q.baseName = "Save";
    EXPECT_EQ(qiStorageStart(QI_STORAGE_LOAD, &q, 0), 0) << "storage freed";
    EXPECT_EQ(qiUpdate(1.0f / 60), 0) << "an update after shut-down is harmless";

    // TearDown calls qiShutdown again, so this restart leaves the fixture's usual clean-up valid.
    ASSERT_EQ(qiInit(0), 1) << "the layer starts again";
    EXPECT_EQ(qitest::g_registered.size(), 8u);
}

TEST_F(SystemTest, VideoFramesKeepChannelsUpdating)
{
    InputMap* map = qiCreateMap(1);
    InputChannel* c = qiCreateChannel(map, "A", QI_CHANNEL_BUTTON, 0, 0, 0, 0, 1);
    qiBindInput(c, QI_KEY_SPACE, 0);
    // The key stays down for all 30 calls of 1/60 s, so activeState counts 30 updates and heldTime
    // sums to 30 × 1/60 = 0.5 s; qiUpdate is called directly, so the fake clock does not move and
    // only the passed delta counts.
    plInputInjectKey(PL_VK_SPACE, true);
    for (int frame = 0; frame < 30; ++frame)
        EXPECT_EQ(qiUpdate(1.0f / 60), 0);
    EXPECT_EQ(c->activeState, 30);
    EXPECT_NEAR(c->heldTime, 0.5f, 1e-4f);
}

TEST_F(SystemTest, StartWithoutPadsThenOneArrives)
{
    // A restart on the null backend with nothing attached, so each of the four slots reports
    // device type 0 until a pad is injected.
    qiShutdown();
    ASSERT_EQ(qiInit(0), 1);
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ(qiGetDeviceType(slot), 0);
    ASSERT_EQ(plInputInjectPadAttach(0x028E045E), 0);
    // One frame is enough for the layer to notice the attach and fill slot 0.
    Frame();
    EXPECT_EQ(qiGetDeviceType(0), 18);
}

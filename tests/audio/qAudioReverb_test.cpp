// The global reverb: environments to presets, the room level and its scaling, refusals.
#include "audio/qAudioTestSupport.h"

using namespace qatest;

namespace
{
class AudioReverbTest : public AudioTest
{
  protected:
    // Sets the global reverb from an environment and a level through a ReverbSetting, leaving its
    // other fields at their defaults.
    static void Enable(int environment, int level)
    {
        ReverbSetting r;
        r.environment = environment;
        r.level = level;
        qsEnableGlobalReverb(&r);
    }
};
} // namespace

TEST_F(AudioReverbTest, EnvironmentsUseTheirPresets)
{
    // Each pair maps an environment to the preset id it must yield. Several environments share an
    // id; for example, 0, 1, 2, 8, 9 and 10 all give 0.
    const struct
    {
        int environment;
        uint32_t id;
    } cases[] = {{0, 0},   {1, 0},   {2, 0},   {8, 0},   {9, 0},   {10, 0},  {3, 2},  {35, 2},
                 {7, 7},   {37, 7},  {11, 21}, {31, 21}, {12, 1},  {13, 3},  {16, 6}, {18, 8},
                 {20, 10}, {21, 12}, {22, 11}, {23, 13}, {30, 20}, {32, 22}, {38, 25}};
    for (const auto& c : cases)
    {
        plAudioReverb p;
        ASSERT_TRUE(qsGetReverbPreset(c.environment, &p)) << c.environment;
        EXPECT_EQ(p.environment, c.id) << c.environment;
    }
    // Environment 39 has no preset. The preset for environment 0 is then checked field by field.
    plAudioReverb p;
    EXPECT_FALSE(qsGetReverbPreset(39, &p));
    ASSERT_TRUE(qsGetReverbPreset(0, &p));
    EXPECT_EQ(p.room, -1000);
    EXPECT_EQ(p.roomHF, -100);
    EXPECT_FLOAT_EQ(p.decayTime, 1.49f);
    EXPECT_FLOAT_EQ(p.decayHFRatio, 0.83f);
    EXPECT_EQ(p.reflections, -2602);
    EXPECT_EQ(p.reverb, 200);
    EXPECT_FLOAT_EQ(p.environmentSize, 7.5f);
    EXPECT_EQ(p.flags, 0x3Fu);
}

// Environment 3 uses preset 2. Level 0 drops the room to -10000, and environment 0 forces the
// level to 0 even when 200 is asked for.
TEST_F(AudioReverbTest, LevelScalesTheRoom)
{
    Start(Q_INIT_EFFECTS);
    Enable(3, 255);
    EXPECT_EQ(Device()->Reverb().environment, 2u);
    EXPECT_EQ(Device()->Reverb().room, -1006); // index 80 of -1000 at full level
    EXPECT_EQ(Device()->Reverb().roomHF, -454);
    Enable(3, 0);
    EXPECT_EQ(Device()->Reverb().room, -10000);
    Enable(0, 200);
    EXPECT_EQ(qsGetGlobalReverb().level, 0); // environment 0 forces level 0
    EXPECT_EQ(Device()->Reverb().room, -10000);
    Enable(38, 255);
    EXPECT_EQ(Device()->Reverb().environment, 25u);
    EXPECT_FLOAT_EQ(Device()->Reverb().decayTime, 7.56f);
    // The commit count is taken before the level change. Changing only the level recomputes the
    // room from the scaled volume index and commits exactly once.
    uint32_t commits = Device()->Commits();
    qsSetGlobalReverbLevel(128);
    EXPECT_EQ(Device()->Reverb().room, qVolumeTableEntry(qMillibelsToVolume(-1006) * 128 / 255));
    EXPECT_EQ(Device()->Commits(), commits + 1);
}

// For environment 39 the setting's own parameters reach the device unchanged, except the room. At
// level 255 the room is rounded through the volume table, for example -2000 to
// qVolumeTableEntry(qMillibelsToVolume(-2000)).
TEST_F(AudioReverbTest, EnvironmentThirtyNineKeepsItsParameters)
{
    Start(Q_INIT_EFFECTS);
    ReverbSetting r;
    r.environment = 39;
    r.level = 255;
    r.parameters.room = -2000;
    r.parameters.decayTime = 3.5f;
    r.parameters.flags = 0x20;
    r.parameters.environment = 9;
    qsEnableGlobalReverb(&r);
    EXPECT_FLOAT_EQ(Device()->Reverb().decayTime, 3.5f);
    EXPECT_EQ(Device()->Reverb().flags, 0x20u);
    EXPECT_EQ(Device()->Reverb().environment, 9u);
    EXPECT_EQ(Device()->Reverb().room, qVolumeTableEntry(qMillibelsToVolume(-2000)));
}

// Environment 40 is refused with a log line, and the device reverb keeps its previous environment
// and room. After a restart without effects, neither an enable nor a level change adds any device
// call.
TEST_F(AudioReverbTest, RefusedOrIgnored)
{
    Start(Q_INIT_EFFECTS);
    Enable(5, 255);
    plAudioReverb before = Device()->Reverb();
    {
        LogCapture log;
        Enable(40, 255);
        EXPECT_NE(log.Text().find("qsEnableGlobalReverb: environment 40 refused\n"), std::string::npos);
    }
    EXPECT_EQ(Device()->Reverb().environment, before.environment);
    EXPECT_EQ(Device()->Reverb().room, before.room);
    qShutdownAudio();
    // Without effects nothing is touched.
    Start();
    // Size of the device's call log, compared after the two reverb calls.
    size_t calls = Device()->calls.size();
    Enable(5, 255);
    qsSetGlobalReverbLevel(10);
    EXPECT_EQ(Device()->calls.size(), calls);
}

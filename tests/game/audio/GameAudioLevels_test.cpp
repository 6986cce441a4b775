// korvo's audio levels on the sound: master, effects, music, speech, as the levels manager stores them,
// through the game audio.
#include <gtest/gtest.h>

#include <string>

#include "audio/qAudio.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/GlobalManagers.h"
#include "framework/utils/FrameworkSettings.h"
#include "game/audio/GameAudio.h"
#include "game/audio/GameAudioHolder.h"
#include "game/audio/GameAudioLevels.h"

namespace
{
// SetUp resets the settings, makes the channels and registers a GameAudio. TearDown removes them
// in the reverse order and puts the sample master back to 255, so later tests start at full
// volume.
class GameAudioLevelsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetFrameworkSettings();
        CreateFrameworkEventChannels();
        RegisterGameAudio(new GameAudio());
    }
    void TearDown() override
    {
        DestroyGameAudio();
        DestroyFrameworkEventChannels();
        ResetFrameworkSettings();
        qSetSampleMasterVolume(255);
    }
    // The values are copied into a writable local array for the event. The tests read the volume
    // straight after Post, so they rely on the change being handled during the call.
    static void Post(const float (&values)[4])
    {
        float copy[4] = {values[0], values[1], values[2], values[3]};
        OptionValuesChanged changed;
        changed.values = copy;
        CoreChannel->Post(&changed, 0);
    }
};

// Constructing the manager applies its defaults at once: 0.8 * 0.8 * 255 = 163.2, which truncates
// to 163. After that, each posted change is stored and applied.
TEST_F(GameAudioLevelsTest, TheDefaultsApplyAtOnceAndEveryChangeAfterTheManagerStoredIt)
{
    GameAudioLevels levels(nullptr);
    // Master 0.8, effects 0.8: the samples play at 0.64 of full.
    EXPECT_EQ(qGetSampleMasterVolume(), int(0.8f * 0.8f * 255.0f));
    struct Case
    {
        float posted[4]; // master, effects, music, speech
        int samples;
    };
    // The sample volume is effects * master * 255, truncated. For example, 0.6 * 0.5 * 255 = 76.5
    // gives 76, and 1.5 is stored as 1, so the result is 255.
    const Case cases[] = {
        {{1.0f, 1.0f, 0.0f, 0.0f}, 255},
        {{0.5f, 0.6f, 1.0f, 1.0f}, int(0.6f * 0.5f * 255.0f)},
        {{1.0f, 0.0f, 1.0f, 1.0f}, 0},   // effects off, music untouched
        {{0.0f, 1.0f, 1.0f, 1.0f}, 0},   // master off silences the effects too
        {{1.5f, 1.5f, 0.2f, 0.2f}, 255}, // stored clamped to 1
        {{-0.2f, 1.0f, 0.2f, 0.2f}, 0},  // stored clamped to 0
        {{0.6f, 0.898f, 0.6f, 0.8f}, int(0.898f * 0.6f * 255.0f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.posted[0]) + ", " + std::to_string(c.posted[1]));
        Post(c.posted);
        EXPECT_EQ(qGetSampleMasterVolume(), c.samples);
    }
}

// A request names one level by index. With effects at 0.5 and the default master of 0.8 the result
// is 102; then master at 0.25 gives 0.5 * 0.25 * 255 = 31.875, which is 31.
TEST_F(GameAudioLevelsTest, ARequestForOneLevelChangesOnlyThatOne)
{
    GameAudioLevels levels(nullptr);
    OptionValueRequest request;
    request.index = 1; // effects
    request.value = 0.5f;
    CoreChannel->Post(&request, 0);
    // Index 1 of levels is effects, the same order as the posted arrays.
    EXPECT_FLOAT_EQ(levels.levels[1], 0.5f);
    EXPECT_EQ(qGetSampleMasterVolume(), int(0.5f * 0.8f * 255.0f));
    request.index = 0; // master
    request.value = 0.25f;
    CoreChannel->Post(&request, 0);
    EXPECT_EQ(qGetSampleMasterVolume(), int(0.5f * 0.25f * 255.0f));
}

// Saves the framework's creator, installs korvo's, makes one manager, and restores the framework's
// creator before any assertion, so a failure cannot leave the table changed.
TEST_F(GameAudioLevelsTest, KorvoInstallsItAsTheGlobalModesAudioLevelsManager)
{
    const GlobalManagerCreateFn framework = GetGlobalManagerRow(kManagerAudioLevels).create;
    InstallGameAudioLevels();
    FrameworkManager* made = GetGlobalManagerRow(kManagerAudioLevels).create(nullptr);
    SetGlobalManagerCreator(kManagerAudioLevels, framework);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<GameAudioLevels*>(made), nullptr);
    // Deleting the manager takes its listener away, so the 17 set below survives the posted
    // change.
    DeleteFrameworkObject(made);
    // Gone with its listener: a change reaches nothing.
    qSetSampleMasterVolume(17);
    Post({1.0f, 1.0f, 1.0f, 1.0f});
    EXPECT_EQ(qGetSampleMasterVolume(), 17);
}
} // namespace

// Audio units: the volume and pan tables, the reverse look-up, pitch shifts and frequency clamping.
#include "audio/qAudioTestSupport.h"

using namespace qatest;

// Index 0 is -10000 millibels, and indices 254 and 255 are both 0. The loop checks that entries
// never decrease from index 0 up to index 253.
TEST(AudioUnits, VolumeTableEntries)
{
    const struct
    {
        int index;
        int32_t millibels;
    } cases[] = {{0, -10000}, {1, -4813}, {80, -1006}, {128, -598}, {253, -6}, {254, 0}, {255, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(qVolumeTableEntry(c.index), c.millibels) << c.index;
    for (int i = 1; i < 254; ++i)
        EXPECT_LE(qVolumeTableEntry(i - 1), qVolumeTableEntry(i)) << i;
}

TEST(AudioUnits, VolumeScalingAndPan)
{
    EXPECT_EQ(qVolumeToMillibels((255 * 255) >> 8), 0); // both full: index 254
    EXPECT_EQ(qVolumeToMillibels(0), -10000);
    // Pan -255 and 255 map to -10000 and 10000. A pan of -127 gives the index-128 entry (-598),
    // and 127 gives the same value negated.
    EXPECT_EQ(qPanToMillibels(-255), -10000);
    EXPECT_EQ(qPanToMillibels(255), 10000);
    EXPECT_EQ(qPanToMillibels(0), 0);
    EXPECT_EQ(qPanToMillibels(-127), qVolumeTableEntry(128));
    EXPECT_EQ(qPanToMillibels(127), -qVolumeTableEntry(128));
}

TEST(AudioUnits, MillibelsToVolumeIsTheFirstEntryAtOrBelow)
{
    // The look-up answers 0 below the table and 255 at 0 millibels. -1000 gives 80, whose entry is
    // -1006, the first entry at or below -1000.
    EXPECT_EQ(qMillibelsToVolume(-20000), 0);
    EXPECT_EQ(qMillibelsToVolume(0), 255);
    EXPECT_EQ(qMillibelsToVolume(-1000), 80);
    EXPECT_EQ(qMillibelsToVolume(-598), 128);
    // Only where an entry differs from the next one does its look-up land on that index; runs of
    // equal entries are skipped.
    for (int i = 1; i < 253; ++i)
    {
        if (qVolumeTableEntry(i) != qVolumeTableEntry(i + 1))
        {
            EXPECT_EQ(qMillibelsToVolume(qVolumeTableEntry(i)), i) << i;
        }
    }
}

// +12 semitones doubles the rate and -12 halves it. The 30 and -40 cases give only 4 times and a
// quarter of 22050 Hz, the same as +24 and -24.
TEST(AudioUnits, PitchShift)
{
    const struct
    {
        float hz, semitones, expected;
    } cases[] = {
        {22050.0f, 12.0f, 44100.0f}, {22050.0f, 30.0f, 88200.0f}, {22050.0f, -12.0f, 11025.0f},
        {22050.0f, -40.0f, 5512.5f}, {22050.0f, 0.0f, 22050.0f},  {1000.0f, 24.0f, 4000.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(qPitchShiftFrequency(c.hz, c.semitones), c.expected) << c.semitones;
    // Fractions interpolate toward the next entry away from zero.
    float half = qPitchShiftFrequency(1000.0f, 0.5f);
    EXPECT_FLOAT_EQ(half, 1000.0f * (qPitchTableEntry(1) * 0.5f + qPitchTableEntry(0) * 0.5f));
    // For -1.25, the 0.25 fraction weights entry -2 and the remaining 0.75 weights entry -1.
    float down = qPitchShiftFrequency(1000.0f, -1.25f);
    EXPECT_FLOAT_EQ(down, 1000.0f * (qPitchTableEntry(-2) * 0.25f + qPitchTableEntry(-1) * 0.75f));
}

class AudioClampTest : public AudioTest
{
};

// Before any start the clamp caps 50000 at 48000. After a start on the null device the range is
// 100 to 100000.
TEST_F(AudioClampTest, FrequencyRangeBeforeAndAfterStart)
{
    EXPECT_EQ(qClampFrequency(50000), 48000u);
    Start();
    EXPECT_EQ(qClampFrequency(50), 100u);
    EXPECT_EQ(qClampFrequency(150000), 100000u);
    EXPECT_EQ(qClampFrequency(22050), 22050u);
}

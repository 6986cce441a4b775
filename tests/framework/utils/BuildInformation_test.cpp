// Build texts and the state-reporter lines: the number of a 20 July build, the date line, the held
// lines, the running time, and nothing without a reporter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/GameIdentity.h"
#include "framework/utils/BuildInformation.h"
#include "framework/utils/FrameworkUtilities.h"
#include "kernel/qkTimer.h"

namespace
{
// Records each added line's state and text. AddLine returns the new line's index, which
// SetLineText later uses to rewrite that line; at() throws on an index that was never added.
struct FakeReporter : StateReporterLines
{
    int32_t AddLine(int32_t state, const char* text) override
    {
        states.push_back(state);
        texts.emplace_back(text);
        return int32_t(texts.size()) - 1;
    }
    void SetLineText(int32_t line, const char* text) override { texts.at(size_t(line)) = text; }
    std::vector<int32_t> states;
    std::vector<std::string> texts;
};

// Fake tick counter read through BiTicks; the test advances it to fake the passing of time.
uint64_t g_biTicks = 0;
uint64_t BiTicks()
{
    return g_biTicks;
}

class BuildInfo : public ::testing::Test
{
  protected:
    // Clears the build information after each test, so a kind or text set in one test does not
    // reach the next.
    void TearDown() override { ClearBuildInformation(); }
};
} // namespace

TEST_F(BuildInfo, NumberAndDateTexts)
{
    // A return of 1 marks success. Kind 0 gives month and day, then a two-digit field, then a
    // four-digit field. Passing 3 instead of 1 as the first number later turns the last field into
    // 0003.
    EXPECT_EQ(SetBuildInformation(nullptr, 1, 1, "Jul 20 2012", "16:30:27", nullptr, 0, nullptr), 1);
    char out[64] = {};
    EXPECT_STREQ(GetBuildNumberText(out, sizeof out), "0720.01.0001");
    EXPECT_STREQ(GetBuildDateText(out, sizeof out), "Jul 20 2012 at 16:30:27");

    SetBuildInformation(nullptr, 3, 1, "Jul 20 2012", "16:30:27", nullptr, 1, nullptr);
    // Kind 1 gives a two-digit year, month and day, then the four-digit field.
    EXPECT_STREQ(GetBuildNumberText(out, sizeof out), "12.07.20.0003");

    // Another kind without a formatter leaves the output as it was.
    SetBuildInformation(nullptr, 1, 1, "Jul 20 2012", "16:30:27", nullptr, 5, nullptr);
    // The buffer is filled in advance, so the check shows that kind 5 writes nothing.
    snprintf(out, sizeof out, "%s", "kept");
    EXPECT_STREQ(GetBuildNumberText(out, sizeof out), "kept");

    SetBuildInformation(nullptr, 1, 1, "A date longer than fifteen", "and a time longer too", nullptr, 0,
                        nullptr);
    // The date and the time are each cut to 15 characters: "A date longer t" and "and a time
    // long".
    EXPECT_STREQ(GetBuildDateText(out, sizeof out), "A date longer t at and a time long");
}

TEST_F(BuildInfo, LinesAndRunningTime)
{
    GameIdentityRecord identity = {};
    snprintf(identity.title, sizeof identity.title, "%s", "Korvo");
    snprintf(identity.titleId, sizeof identity.titleId, "%s", "700001");
    SetBuildInformation(nullptr, 1, 1, "Jul 20 2012", "16:30:27", nullptr, 0, nullptr);
    FakeReporter reporter;
    BuildLines lines;
    WriteBuildInformation(&reporter, &identity, &lines);
    EXPECT_EQ(reporter.texts,
              (std::vector<std::string>{"Korvo Build 0720.01.0001", "Last built on Jul 20 2012 at 16:30:27",
                                        "Title ID 700001", "TarskTech v165.4.0", "Master",
                                        "Running Time 0:00.00"}));
    // The first two lines, the number and the date, get state 1; the rest get state 2.
    EXPECT_EQ(reporter.states, (std::vector<int32_t>{1, 1, 2, 2, 2, 2}));
    // The indices of the configuration and running-time lines are kept so that later updates can
    // rewrite those lines in place.
    EXPECT_EQ(lines.configurationLine, 4);
    EXPECT_EQ(lines.runningTimeLine, 5);

    Stopwatch clock;
    clock.getTicks = BiTicks;
    clock.Start(true);
    // Converting a million ticks keeps the milliseconds-per-tick ratio precise. 3723 s is 1 h 2
    // min 3 s, and adding 0.5 rounds the tick count.
    const double msPerTick = double(qkTicksToMilliseconds(1000000)) / 1000000.0;
    g_biTicks += uint64_t((3600.0 + 120.0 + 3.0) * 1000.0 / msPerTick + 0.5);
    UpdateRunningTime(&reporter, lines, clock);
    // Running time is written as hours:minutes.seconds, here 1:02.03.
    EXPECT_EQ(reporter.texts[5], "Running Time 1:02.03");
}

TEST_F(BuildInfo, NoReporterNoLines)
{
    BuildLines lines;
    WriteBuildInformation(nullptr, nullptr, &lines);
    // Without a reporter no line is added, so runningTimeLine stays at -1.
    EXPECT_EQ(lines.runningTimeLine, -1);
    Stopwatch clock;
    UpdateRunningTime(nullptr, lines, clock); // nothing to write into
}

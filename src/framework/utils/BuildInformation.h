// The build-information record the game fills at start-up, its texts, and the lines it writes into the
// state reporter together with the running time.
#pragma once

#include <cstddef>
#include <cstdint>

struct GameIdentityRecord;
class Stopwatch;

using BuildNumberFormatter = char* (*)(char* out, size_t size, const void* ids, int32_t a, int32_t b,
                                       const char* date, const char* time);

struct BuildInformation
{
    uint32_t ids[3] = {};
    int32_t numberA = 0;
    int32_t numberB = 0;
    const char* dateText = nullptr;
    const char* timeText = nullptr;
    const char* windowTitle = nullptr;
    int32_t formatKind = 0;
    BuildNumberFormatter formatter = nullptr;
};

// ids: three words copied when not null. Format kinds 0 and 1 install the number or the version
// formatter; any other kind keeps the caller's. Answers the window title's result (1 without a title).
int32_t SetBuildInformation(const uint32_t* ids, int32_t a, int32_t b, const char* date, const char* time,
                            const char* windowTitle, int32_t formatKind, BuildNumberFormatter formatter);
const BuildInformation& GetBuildInformation();
// The game's identity record the build lines name (title and title id); the game's set-up hook gives it.
// The start-up sequencer writes the project settings' byte into it.
void SetBuildIdentity(GameIdentityRecord* identity);
const GameIdentityRecord* GetBuildIdentity();
GameIdentityRecord* GetBuildIdentityForUpdate();
void ClearBuildInformation();
// The stored formatter's text; without one the output is left as it was.
char* GetBuildNumberText(char* out, size_t size);
// "<date> at <time>", each cut to 15 characters.
char* GetBuildDateText(char* out, size_t size);

// What the build lines need of the state reporter: add a line (state 1 shown, 2 held) and replace a
// line's text. The overlay layer's state reporter implements it.
class StateReporterLines
{
  public:
    virtual ~StateReporterLines() = default;
    virtual int32_t AddLine(int32_t state, const char* text) = 0;
    virtual void SetLineText(int32_t line, const char* text) = 0;
};

constexpr const char* kEngineVersionText = "165.4.0";
constexpr const char* kBuildConfigurationName = "Master";

struct BuildLines
{
    char configuration[32] = {};
    int32_t configurationLine = -1;
    int32_t runningTimeLine = -1;
};

// The build, date, title id, engine, configuration and running-time lines; nothing without a reporter.
void WriteBuildInformation(StateReporterLines* reporter, const GameIdentityRecord* identity,
                           BuildLines* lines);
// "Running Time %d:%.2d.%.2d" from the stopwatch into the running-time line; nothing without a reporter.
void UpdateRunningTime(StateReporterLines* reporter, const BuildLines& lines, const Stopwatch& clock);

// Build information and the running-time line.
#include "framework/utils/BuildInformation.h"

#include <cstdio>
#include <cstring>

#include "app/GameIdentity.h"
#include "framework/utils/FrameworkUtilities.h"
#include "kernel/qkWindow.h"

namespace
{
// Holds the values the last SetBuildInformation call stored. The text fields point at the caller's
// strings and are not copies of them, so those strings must outlive their use here.
BuildInformation g_biBuild;
GameIdentityRecord* g_biIdentity = nullptr;

// These adapters fit the number and version formatters to the BuildNumberFormatter signature by
// dropping the time argument, which neither format uses.
char* BiNumber(char* out, size_t size, const void* ids, int32_t a, int32_t b, const char* date, const char*)
{
    return FormatBuildNumber(out, size, ids, a, b, date);
}
char* BiVersion(char* out, size_t size, const void* ids, int32_t a, int32_t b, const char* date, const char*)
{
    return FormatBuildVersion(out, size, ids, a, b, date);
}
} // namespace

int32_t SetBuildInformation(const uint32_t* ids, int32_t a, int32_t b, const char* date, const char* time,
                            const char* windowTitle, int32_t formatKind, BuildNumberFormatter formatter)
{
    // A null ids pointer keeps the three words from an earlier call.
    if (ids)
        memcpy(g_biBuild.ids, ids, sizeof g_biBuild.ids);
    g_biBuild.numberA = a;
    g_biBuild.numberB = b;
    g_biBuild.dateText = date;
    g_biBuild.timeText = time;
    g_biBuild.windowTitle = windowTitle;
    g_biBuild.formatKind = formatKind;
    // Example: kind 0 installs BiNumber whatever formatter is passed. Kind 5 installs the caller's
    // formatter, and if that is null, GetBuildNumberText writes nothing.
    g_biBuild.formatter = formatKind == 0 ? BiNumber : formatKind == 1 ? BiVersion : formatter;
    return windowTitle ? qkSetWindowTitle(windowTitle, 0) : 1;
}

const BuildInformation& GetBuildInformation()
{
    return g_biBuild;
}

void ClearBuildInformation()
{
    g_biBuild = BuildInformation{};
}

char* GetBuildNumberText(char* out, size_t size)
{
    // A null date or time is passed on as an empty string, so the formatters never receive null.
    if (g_biBuild.formatter && out && size)
        g_biBuild.formatter(out, size, g_biBuild.ids, g_biBuild.numberA, g_biBuild.numberB,
                            g_biBuild.dateText ? g_biBuild.dateText : "",
                            g_biBuild.timeText ? g_biBuild.timeText : "");
    return out;
}

char* GetBuildDateText(char* out, size_t size)
{
    if (out && size)
        snprintf(out, size, "%.15s at %.15s", g_biBuild.dateText ? g_biBuild.dateText : "",
                 g_biBuild.timeText ? g_biBuild.timeText : "");
    return out;
}

void SetBuildIdentity(GameIdentityRecord* identity)
{
    g_biIdentity = identity;
}

const GameIdentityRecord* GetBuildIdentity()
{
    return g_biIdentity;
}

GameIdentityRecord* GetBuildIdentityForUpdate()
{
    return g_biIdentity;
}

void WriteBuildInformation(StateReporterLines* reporter, const GameIdentityRecord* identity,
                           BuildLines* lines)
{
    if (!reporter || !lines)
        return;
    // The buffer is zero-filled so the build line shows an empty number when no formatter is
    // stored.
    char number[64] = {};
    char date[48] = {};
    char line[128];
    snprintf(line, sizeof line, "%.32s Build %s", identity ? identity->title : "",
             GetBuildNumberText(number, sizeof number));
    // The build and date lines are added with state 1; the title id, engine, configuration and
    // running-time lines are added with state 2.
    reporter->AddLine(1, line);
    snprintf(line, sizeof line, "Last built on %s", GetBuildDateText(date, sizeof date));
    reporter->AddLine(1, line);
    snprintf(line, sizeof line, "Title ID %.32s", identity ? identity->titleId : "");
    reporter->AddLine(2, line);
    snprintf(line, sizeof line, "TarskTech v%s", kEngineVersionText);
    reporter->AddLine(2, line);
    snprintf(lines->configuration, sizeof lines->configuration, "%s", kBuildConfigurationName);
    // The returned line numbers are kept so UpdateRunningTime can later rewrite the running-time
    // text in place.
    lines->configurationLine = reporter->AddLine(2, lines->configuration);
    lines->runningTimeLine = reporter->AddLine(2, "Running Time 0:00.00");
}

void UpdateRunningTime(StateReporterLines* reporter, const BuildLines& lines, const Stopwatch& clock)
{
    // A running-time line of -1, BuildLines' default, means WriteBuildInformation has not added
    // one yet.
    if (!reporter || lines.runningTimeLine < 0)
        return;
    int32_t h = 0, m = 0, s = 0;
    clock.ElapsedHoursMinutesSeconds(&h, &m, &s);
    char text[48];
    // Example: 3725 elapsed seconds split into 1, 2 and 5, which print as Running Time 1:02.05.
    snprintf(text, sizeof text, "Running Time %d:%.2d.%.2d", int(h), int(m), int(s));
    reporter->SetLineText(lines.runningTimeLine, text);
}

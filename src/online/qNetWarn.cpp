// Warnings about bad datagrams, at most one line per sender per second, with a count of the ones not logged.
#include "online/qNet_local.h"

#include <cstdarg>
#include <cstdio>

namespace
{
constexpr int kWarnSenders = 32;
constexpr double kWarnIntervalMs = 1000.0;

struct WarnSender
{
    uint32_t address;
    uint16_t port;
    bool used;
    uint64_t lastLine;
    int32_t unlogged;
};

// Main thread only, like every receive path.
WarnSender g_warnSenders[kWarnSenders];
PlSockAddr g_warnSource;

// The sender's record; a new sender takes a free record or the one that logged longest ago.
WarnSender* FindSender(const PlSockAddr& from)
{
    WarnSender* oldest = &g_warnSenders[0];
    for (WarnSender& w : g_warnSenders)
    {
        if (w.used && w.address == from.address && w.port == from.port)
            return &w;
        if (!oldest->used)
            continue;
        if (!w.used || w.lastLine < oldest->lastLine)
            oldest = &w;
    }
    *oldest = {from.address, from.port, true, 0, 0};
    return oldest;
}
} // namespace

void qNetWarnSource(const PlSockAddr* from)
{
    if (from)
        g_warnSource = *from;
    else
        std::memset(&g_warnSource, 0, sizeof(g_warnSource));
}

void qNetWarn(const char* format, ...)
{
    WarnSender* w = FindSender(g_warnSource);
    uint64_t now = qNetNow();
    if (w->lastLine != 0 && qkKernelTicksToMilliseconds(now - w->lastLine) < kWarnIntervalMs)
    {
        ++w->unlogged;
        return;
    }
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n')
        text[length - 1] = 0;
    if (w->unlogged > 0)
    {
        char where[32];
        plNetAddressText(g_warnSource.address, where, sizeof(where));
        qNetLog("%s (%d more from %s:%u not logged)\n", text, w->unlogged, where,
                unsigned(plNetPortOf(g_warnSource)));
    }
    else
    {
        qNetLog("%s\n", text);
    }
    w->lastLine = now == 0 ? 1 : now;
    w->unlogged = 0;
}

void qNetResetWarnings()
{
    std::memset(g_warnSenders, 0, sizeof(g_warnSenders));
    std::memset(&g_warnSource, 0, sizeof(g_warnSource));
}

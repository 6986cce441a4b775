// Catches what the log's main output writes, through its console echo, while it lives.
#pragma once

#include <string>

#include "kernel/services/qkLog.h"

class LogCapture
{
  public:
    LogCapture()
    {
        qkSetLogStartFlags(0x100 | 0x200); // no files; the debug output echoes
        qkSetVerboseLevel(5, 0xFFFFFFFF, 0);
        qkInitLog();
        qkOpenLogFiles();
        Text().clear();
        qkSetLogConsoleEcho([](const char* text) { Text() += text; });
    }
    ~LogCapture()
    {
        qkSetLogConsoleEcho(nullptr);
        qkShutdownLog();
        qkSetLogStartFlags(0);
        qkSetVerboseLevel(5, 0xFFFFFFFF, 1);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // What was caught since the capture began (or was last cleared).
    static std::string& Text()
    {
        static std::string text;
        return text;
    }
};

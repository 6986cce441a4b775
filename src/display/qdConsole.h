// The VSync thread (a thread that wakes every 16 ms until told to stop) and the on-screen console of 50
// lines drawn over the frame at scene end. The console runs on the main thread.
#pragma once

#include <atomic>
#include <cstdint>

struct Font;
struct ThreadContext;

constexpr int QD_CONSOLE_LINES = 50;
constexpr int QD_CONSOLE_COLUMNS = 128;

struct ConsoleWindow
{
    Font* font;
    char16_t* lines[QD_CONSOLE_LINES];
    int32_t currentLine, currentColumn;
    int32_t colour[4];
    int32_t x, y, width, height;
    uint32_t enabled;
    float scale;
    uint32_t busy;
    char16_t* text; // the block the lines point into
};

struct VSyncThreadState
{
    std::atomic<uint32_t> stop{0};
    std::atomic<uint32_t> running{0};
};
extern VSyncThreadState qdVSync;

int32_t qdVSyncThreadMain(ThreadContext* context, void* user);
// Starts the thread (when the device opens); 1 when it was created.
int qdStartVSyncThread();
void qdStopVSyncThread();

// The console, or null.
extern ConsoleWindow* qdConsoleWindow;
void qdSetConsoleWindow(int enable);
ConsoleWindow* qdEnableConsoleWindow(ConsoleWindow* console);
void qdConsolePrint(const char* format, ...);
void qdDrawConsoleWindow(ConsoleWindow* console);
// Lines a console shows: trunc(height / scale) / trunc(font line height); 0 without a font.
int32_t qdConsoleVisibleLines(const ConsoleWindow* console);
// What scene end calls: draws the console when it exists and is enabled.
void qdDrawConsoleAtSceneEnd();

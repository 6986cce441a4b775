// VSync thread and console window.
#include "display/qdConsole.h"

#include "display/qdDisplayState.h"
#include "display/qdFont.h"
#include "display/qdMatrix_local.h"
#include "display/qdRenderState.h"
#include "display/qdTransform.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkSemaphore.h"
#include "kernel/services/qkThread.h"

#include <cstdarg>
#include <cstdio>
#include <new>

// The VSync thread writes only `running`, and the start and stop calls write only `stop`, so each
// flag has one writer side.
VSyncThreadState qdVSync;
ConsoleWindow* qdConsoleWindow = nullptr;

namespace
{
// Formatting scratch shared by every qdConsolePrint call, so formatted output past 2047 characters
// is cut off by vsnprintf.
char g_printBuffer[2048];

// Terminates the line at the cursor and moves to the next ring slot, wrapping 49 to 0; the new
// slot keeps its old text until the caller writes a terminator at column 0.
void EndLine(ConsoleWindow* c)
{
    c->lines[c->currentLine][c->currentColumn] = 0;
    c->currentLine = (c->currentLine + 1) % QD_CONSOLE_LINES;
    c->currentColumn = 0;
}

void EchoToConsole(const char* text)
{
    // The log text goes in as an argument, not as the format, so any % in it is printed and not
    // read as a conversion.
    qdConsolePrint("%s", text);
}
} // namespace

int32_t qdVSyncThreadMain(ThreadContext*, void*)
{
    qdVSync.running = 1;
    // The stop flag is polled once per 16 ms sleep, so a stop request takes effect within one
    // sleep.
    while (!qdVSync.stop)
        qkSleep(16);
    qdVSync.running = 0;
    return 2;
}

int qdStartVSyncThread()
{
    qdVSync.stop = 0;
    // Returns 1 when a thread handle came back, else 0; stop is cleared first so a thread stopped
    // earlier can run again.
    return qkCreateThread(qdVSyncThreadMain, nullptr, 0, 0, "VSyncThread", 0xF19E22DC, 0, -1, nullptr) != nullptr;
}

void qdStopVSyncThread()
{
    // running is read before stop is set: a thread that has not started yet is not waited for, but
    // it will see stop on its first check and exit.
    const uint32_t wasRunning = qdVSync.running;
    qdVSync.stop = 1;
    if (wasRunning)
        while (qdVSync.running)
            qkSleep(50);
}

ConsoleWindow* qdEnableConsoleWindow(ConsoleWindow* c)
{
    if (!c)
        return c;
    c->busy = 0;
    // One block of 50 × 128 UTF-16 cells; on failure text stays null, and print and draw then do
    // nothing because both check it.
    c->text = new (std::nothrow) char16_t[QD_CONSOLE_LINES * QD_CONSOLE_COLUMNS];
    if (!c->text)
    {
        qkLog("qdEnableConsoleWindow: OUT OF MEMORY, console window not enabled\n");
        return c;
    }
    for (int i = 0; i < QD_CONSOLE_LINES; ++i)
    {
        c->lines[i] = c->text + i * QD_CONSOLE_COLUMNS;
        c->lines[i][0] = 0;
    }
    c->currentLine = c->currentColumn = 0;
    g_printBuffer[0] = 0;
    for (int32_t& v : c->colour)
        v = 127;
    c->scale = 1.0f;
    c->width = c->height = 200;
    // Without a font, qdConsoleVisibleLines gives 0 and qdDrawConsoleWindow returns early, so
    // nothing shows until a font is set.
    c->font = nullptr;
    c->x = -100;
    c->y = 100;
    c->enabled = 1;
    return c;
}

void qdSetConsoleWindow(int enable)
{
    // Does nothing when the request matches the current state; any non-zero enable counts as on.
    if ((enable != 0) == (qdConsoleWindow != nullptr))
        return;
    if (enable)
    {
        // Value-initialised, so every field starts at zero, including enabled when the text block
        // cannot be allocated.
        auto* c = new (std::nothrow) ConsoleWindow();
        if (!c)
            return;
        qdConsoleWindow = qdEnableConsoleWindow(c);
        qkSetLogConsoleEcho(EchoToConsole);
        return;
    }
    // The echo is unhooked before the window is freed, so later log lines cannot reach it.
    qkSetLogConsoleEcho(nullptr);
    delete[] qdConsoleWindow->text;
    delete qdConsoleWindow;
    qdConsoleWindow = nullptr;
}

void qdConsolePrint(const char* format, ...)
{
    ConsoleWindow* c = qdConsoleWindow;
    // busy stops re-entry, for example a log call made while printing that echoes back here.
    if (!c || c->busy || !c->text || !format)
        return;
    c->busy = 1;
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_printBuffer, sizeof(g_printBuffer), format, args);
    va_end(args);
    for (const char* p = g_printBuffer; *p; ++p)
    {
        const char ch = *p;
        // A CR directly before an LF is dropped; a lone CR is stored like any other character.
        if (ch == '\r' && p[1] == '\n')
            continue; // the line feed ends the line
        // A backslash followed by a letter n ends the line like a line feed; any other backslash
        // is dropped.
        if (ch == '\\')
        {
            if (p[1] == 'n')
            {
                ++p;
                EndLine(c);
            }
            continue;
        }
        if (ch == '\n')
        {
            EndLine(c);
            continue;
        }
        // Columns stop at 127 so the terminator always fits; further characters on the line are
        // lost.
        if (c->currentColumn < QD_CONSOLE_COLUMNS - 1)
            c->lines[c->currentLine][c->currentColumn++] = static_cast<char16_t>(static_cast<unsigned char>(ch));
    }
    // This also clears stale text left in a reused slot after EndLine.
    c->lines[c->currentLine][c->currentColumn] = 0;
    c->busy = 0;
}

void qdDrawConsoleWindow(ConsoleWindow* c)
{
    if (!c || !c->font || !c->text || c->font->height <= 0.0f)
        return;
    qdPushProjectionMode(QD_PROJ_SCREEN_2D, 0);
    qdPushRenderState(QD_RS_BLEND, 1, 0);
    qdPushRenderState(QD_RS_WORLD_IN_SCREEN, 1, 0);
    qdSetRenderState(QD_RS_DEPTH_TEST, 2, 0);
    qdSetRenderState(QD_RS_BLEND_MODE, 0, 0);
    const float s = c->scale != 0.0f ? c->scale : 1.0f;
    qdSetWorldMatrix(qdm::Scaling(s, s, 1.0f));
    // The world matrix scales by s, so dividing the position by s keeps the window corner at (x,
    // y) in screen units.
    const float x = static_cast<float>(c->x) / s;
    float y = static_cast<float>(c->y) / s;
    const int32_t lineHeight = static_cast<int32_t>(c->font->height);
    const int32_t n = qdConsoleVisibleLines(c);
    int32_t line = c->currentLine - n;
    if (line < 0)
        line = 49 - ((-line - 1) % QD_CONSOLE_LINES);
    for (int32_t i = 0; i < n; ++i)
    {
        const char16_t* text = c->lines[line];
        uint32_t length = 0;
        while (length < QD_CONSOLE_COLUMNS && text[length])
            ++length;
        if (length)
            qdDrawTextLine(c->font, x, y, text, length, c->colour[0], c->colour[1], c->colour[2], c->colour[3]);
        y -= static_cast<float>(lineHeight);
        line = (line + 1) % QD_CONSOLE_LINES;
    }
    qdPopRenderState(QD_RS_WORLD_IN_SCREEN);
    qdPopRenderState(QD_RS_BLEND);
    qdPopProjectionMode();
}

void qdDrawConsoleAtSceneEnd()
{
    if (qdConsoleWindow && qdConsoleWindow->enabled)
        qdDrawConsoleWindow(qdConsoleWindow);
}


int32_t qdConsoleVisibleLines(const ConsoleWindow* c)
{
    if (!c || !c->font)
        return 0;
    const float s = c->scale != 0.0f ? c->scale : 1.0f;
    const auto lineHeight = static_cast<int32_t>(c->font->height);
    // Example: height 200, scale 1 and font height 16.5 give 200 / 16 = 12 lines.
    return lineHeight > 0 ? static_cast<int32_t>(static_cast<float>(c->height) / s) / lineHeight : 0;
}

// The frame on the display device: begin and end of scene, present with the device-loss cycle, and clear.
#pragma once

#include <cstdint>

// qdPresentFrame flags.
constexpr uint32_t QD_PRESENT_KERNEL_UPDATE = 0x1;
constexpr uint32_t QD_PRESENT_NO_CLEAR = 0x2;
constexpr uint32_t QD_PRESENT_SKIP_DEFERRED = 0x4;

// qdClear flags: bits 0-3 the colour channels (red, green, blue, alpha), then depth and stencil.
constexpr uint32_t QD_CLEAR_ALL_CHANNELS = 0xF;
constexpr uint32_t QD_CLEAR_DEPTH = 0x10;
constexpr uint32_t QD_CLEAR_STENCIL = 0x20;

int qdBeginFrame();
int qdBeginScene();
void qdFrameStart();
int qdEndScene();
// Colours: red, green and blue 0..255 for the clear after the present, alpha in the engine scale 0..127.
void qdPresentFrame(int32_t red, int32_t green, int32_t blue, int32_t alpha, uint32_t flags);
void qdPresentDevice(int32_t red, int32_t green, int32_t blue, int32_t alpha, uint32_t flags);
int qdClear(int32_t red, int32_t green, int32_t blue, int32_t alpha, float depth, uint32_t stencil,
            uint32_t flags);
// With stamps on, each present writes "Frame stamp: frame N at T cpu C" to the debug log file only (T the
// monotonic clock, C the process's CPU time, both in seconds): bench/program/korvo-timing reads them.
void qdSetFrameStamps(int on);
int qdFrameStamps();
// The stamp line for a frame, CRLF-ended as the log files end theirs; returns its length.
int qdFormatFrameStamp(char* out, int size, uint32_t frame, double monotonicSeconds, double cpuSeconds);
// Asks a waiting device-loss cycle and later presents to return at once (the window's quit).
void qdSetDisplayQuit(uint32_t quit);

// Kernel log: kinds, channels and verbose levels over the five log outputs.
#pragma once

#include <cstdint>

// Log kinds (index into the minimum-level table).
enum : int
{
    QK_LOG_ERROR = 0,
    QK_LOG_ASSERT = 1,
    QK_LOG_ASSERT_PRE = 2,
    QK_LOG_ASSERT_POST = 3,
    QK_LOG_IMPORTANT = 4,
    QK_LOG_WARNING = 5,
    QK_LOG_MESSAGE = 6,
    QK_LOG_PLAIN = 7,
    QK_LOG_VERBOSE = 8,
};

// The channel every engine line uses.
constexpr uint32_t QK_LOG_CHANNEL_ENGINE = 0x80000;

void qkLogPrint(int kind, uint32_t lineFlags, uint32_t channel, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int qkLogPrintPrefixed(int kind, uint32_t lineFlags, uint32_t channel, const char* prefix, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// The engine's own plain line (kind 7, channel 0x80000, no line flags).
#define qkLog(...) qkLogPrint(QK_LOG_PLAIN, 0, QK_LOG_CHANNEL_ENGINE, __VA_ARGS__)

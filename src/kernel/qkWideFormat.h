// The kernel's own formatter: always writes 16-bit text, needs no locale and allocates nothing.
#pragma once

#include <cstdarg>
#include <cstddef>

// size counts output units including the terminator. Returns the length when the text and its
// terminator leave at least one unit free; otherwise dst[size - 1] = 0 and -1 (also for size 0,
// which writes nothing). "%s" takes a narrow string, "%S"/"%ls" a wide one; floats are formatted
// from single precision with truncated decimals.
int qkWVsnprintfW(char16_t* dst, size_t size, const char16_t* format, va_list arguments);
int qkWVsnprintf(char16_t* dst, size_t size, const char* format, va_list arguments);
int qkWSnprintfW(char16_t* dst, size_t size, const char16_t* format, ...);
int qkWSnprintf(char16_t* dst, size_t size, const char* format, ...);
// Unbounded forms (size 0x7FFFFFFF): the caller's buffer must hold the text.
int qkWSprintfW(char16_t* dst, const char16_t* format, ...);
int qkWSprintf(char16_t* dst, const char* format, ...);

// Crash report: fatal signals append a report with a stack to the debug log, then the default action runs.
#pragma once

#include <cstdint>
#include <signal.h>

// Exception codes the report names (the values its readers know).
enum : uint32_t
{
    QK_EXC_ACCESS_VIOLATION = 0xC0000005,
    QK_EXC_DATATYPE_MISALIGNMENT = 0x80000002,
    QK_EXC_BREAKPOINT = 0x80000003,
    QK_EXC_SINGLE_STEP = 0x80000004,
    QK_EXC_ARRAY_BOUNDS_EXCEEDED = 0xC000008C,
    QK_EXC_FLT_DENORMAL_OPERAND = 0xC000008D,
    QK_EXC_FLT_DIVIDE_BY_ZERO = 0xC000008E,
    QK_EXC_FLT_INEXACT_RESULT = 0xC000008F,
    QK_EXC_FLT_INVALID_OPERATION = 0xC0000090,
    QK_EXC_FLT_OVERFLOW = 0xC0000091,
    QK_EXC_FLT_STACK_CHECK = 0xC0000092,
    QK_EXC_FLT_UNDERFLOW = 0xC0000093,
    QK_EXC_ILLEGAL_INSTRUCTION = 0xC000001D,
    QK_EXC_IN_PAGE_ERROR = 0xC0000006,
    QK_EXC_INT_DIVIDE_BY_ZERO = 0xC0000094,
    QK_EXC_INT_OVERFLOW = 0xC0000095,
    QK_EXC_INVALID_DISPOSITION = 0xC0000026,
    QK_EXC_NONCONTINUABLE_EXCEPTION = 0xC0000025,
    QK_EXC_PRIV_INSTRUCTION = 0xC0000096,
    QK_EXC_STACK_OVERFLOW = 0xC00000FD,
    QK_EXC_ABORT = 0x40000015, // an abort has no standard name
};

// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT write the report; the previous handlers come
// back with qkRemoveCrashHandlers. Also records the executable's facts for the report.
void qkInstallCrashHandlers();
void qkRemoveCrashHandlers();
// The file the report is appended to (the debug log); null: standard error.
void qkSetCrashReportFile(const char* path);

const char* qkExceptionName(uint32_t code);
uint32_t qkExceptionCodeFromSignal(int signal, int signalCode);
// Writes the report for a signal; a report already in progress answers 0 at once.
int qkWriteCrashReport(int signal, const siginfo_t* info, const void* userContext);
// The system's text for errno, cut to size; answers the error number.
int qkFormatLastError(char* buffer, uint32_t size);
// Appends one formatted line (at most 1024 characters) to the report file, opened and closed per line.
void qkCrashLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

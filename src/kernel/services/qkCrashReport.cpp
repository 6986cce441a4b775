// Crash report over POSIX signals: every line goes straight to disk, the stack comes from backtrace().
#include "kernel/services/qkCrashReport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace
{
// qkExceptionCodeFromSignal also maps SIGTRAP, but no handler for it is installed here.
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int SIGNAL_COUNT = sizeof(FATAL_SIGNALS) / sizeof(FATAL_SIGNALS[0]);
constexpr int PATH_SIZE = 4096;
// Indexed by tm_mon from LocalParts, which is always 0 to 11.
const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// All handler state lives in one static object, so the handler reads it without allocating.
// qkInstallCrashHandlers and qkSetCrashReportFile fill it before any signal arrives.
struct CrashState
{
    // Entry i holds the action in force before install for FATAL_SIGNALS[i]. qkRemoveCrashHandlers
    // restores from it.
    struct sigaction previous[SIGNAL_COUNT];
    bool installed = false;
    stack_t previousStack = {};
    char reportPath[PATH_SIZE] = {};
    // 0 when idle, 1 while a report is being written. A second fault, or another thread, finding 1
    // writes nothing.
    std::atomic<int> inProgress{0};
    char executable[PATH_SIZE] = {};
    struct stat executableInfo = {};
    bool executableKnown = false;
    long utcOffset = 0; // seconds east of UTC, read at install: the time zone is not read in a handler
    // The 64 KiB stack registered with sigaltstack, so the handler has room when the faulting
    // stack is exhausted.
    alignas(16) char alternateStack[1 << 16];
};

CrashState g_crash;

struct CodeName
{
    uint32_t code;
    const char* name;
};

// Searched linearly by qkExceptionName; a code with no entry gets the unknown name.
const CodeName CODE_NAMES[] = {
    {QK_EXC_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION"},
    {QK_EXC_DATATYPE_MISALIGNMENT, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {QK_EXC_BREAKPOINT, "EXCEPTION_BREAKPOINT"},
    {QK_EXC_SINGLE_STEP, "EXCEPTION_SINGLE_STEP"},
    {QK_EXC_ARRAY_BOUNDS_EXCEEDED, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {QK_EXC_FLT_DENORMAL_OPERAND, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {QK_EXC_FLT_DIVIDE_BY_ZERO, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {QK_EXC_FLT_INEXACT_RESULT, "EXCEPTION_FLT_INEXACT_RESULT"},
    {QK_EXC_FLT_INVALID_OPERATION, "EXCEPTION_FLT_INVALID_OPERATION"},
    {QK_EXC_FLT_OVERFLOW, "EXCEPTION_FLT_OVERFLOW"},
    {QK_EXC_FLT_STACK_CHECK, "EXCEPTION_FLT_STACK_CHECK"},
    {QK_EXC_FLT_UNDERFLOW, "EXCEPTION_FLT_UNDERFLOW"},
    {QK_EXC_ILLEGAL_INSTRUCTION, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {QK_EXC_IN_PAGE_ERROR, "EXCEPTION_IN_PAGE_ERROR"},
    {QK_EXC_INT_DIVIDE_BY_ZERO, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {QK_EXC_INT_OVERFLOW, "EXCEPTION_INT_OVERFLOW"},
    {QK_EXC_INVALID_DISPOSITION, "EXCEPTION_INVALID_DISPOSITION"},
    {QK_EXC_NONCONTINUABLE_EXCEPTION, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {QK_EXC_PRIV_INSTRUCTION, "EXCEPTION_PRIV_INSTRUCTION"},
    {QK_EXC_STACK_OVERFLOW, "EXCEPTION_STACK_OVERFLOW"},
};

// The file is opened, appended to and closed for each line, with O_SYNC, so every line is on disk
// before the next even if the process dies mid-report. With no path set, lines go to descriptor 2,
// standard error. A failed or zero-length write stops the loop and drops the rest of the line.
void AppendToReport(const char* text, size_t length)
{
    int descriptor = 2;
    bool opened = false;
    if (g_crash.reportPath[0])
    {
        descriptor = open(g_crash.reportPath, O_WRONLY | O_CREAT | O_APPEND | O_SYNC | O_CLOEXEC, 0644);
        if (descriptor < 0)
            return; // nothing is written when the file cannot be opened
        opened = true;
    }
    while (length > 0)
    {
        ssize_t written = write(descriptor, text, length);
        if (written <= 0)
            break;
        text += written;
        length -= static_cast<size_t>(written);
    }
    if (opened)
        close(descriptor);
}

// Local calendar time without the C library's time-zone code (it allocates, which a signal
// handler must not do).
tm LocalParts(time_t when)
{
    int64_t seconds = static_cast<int64_t>(when) + g_crash.utcOffset;
    // Floor division keeps rest in [0, 86400) for times before the epoch. For example, seconds -1
    // gives days -1 and rest 86399, which reads as 23:59:59.
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t rest = seconds - days * 86400;
    // Days since 1970-01-01 to year, month, day (proleptic Gregorian).
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March, so mp 10 and 11 are January and February. The year line moves
    // those two into the following year.
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    tm parts = {};
    parts.tm_year = static_cast<int>(year - 1900);
    parts.tm_mon = static_cast<int>(month - 1);
    parts.tm_mday = static_cast<int>(day);
    parts.tm_hour = static_cast<int>(rest / 3600);
    parts.tm_min = static_cast<int>(rest / 60 % 60);
    parts.tm_sec = static_cast<int>(rest % 60);
    return parts;
}

void DateLine(const char* label, time_t when, bool withTime)
{
    // The year is printed as two digits, tm_year % 100.
    tm parts = LocalParts(when);
    if (withTime)
        qkCrashLine("%s%02d %s %02d, %02d:%02d:%02d\r\r\n", label, parts.tm_mday, MONTHS[parts.tm_mon],
                    parts.tm_year % 100, parts.tm_hour, parts.tm_min, parts.tm_sec);
    else
        qkCrashLine("%s%02d %s %02d\r\r\n", label, parts.tm_mday, MONTHS[parts.tm_mon], parts.tm_year % 100);
}

void StackTrace()
{
    void* frames[64];
    // At most 64 frames are taken; deeper stacks are cut off.
    int count = backtrace(frames, 64);
    qkCrashLine("Stack trace follows :\r\r\n");
    // Frame 0 is this function and frame 1 the report; the handler's frames stay in, so the
    // faulting frame is the one after the signal trampoline.
    for (int i = 2; i < count; ++i)
    {
        Dl_info info;
        uintptr_t address = reinterpret_cast<uintptr_t>(frames[i]);
        // With a symbol name, the offset is from the symbol's start; otherwise it is from the
        // module's load base. The (0) fills the place of a line number, which is not known.
        if (dladdr(frames[i], &info) && info.dli_fname)
        {
            const char* symbol = info.dli_sname ? info.dli_sname : "??";
            uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_sname ? info.dli_saddr : info.dli_fbase);
            qkCrashLine("%s(%d) : %s + %d bytes\r\r\n", info.dli_fname, 0, symbol,
                        static_cast<int>(address - base));
        }
        else
            qkCrashLine("?\?(0) : 0x%016llx + 0 bytes\r\r\n", static_cast<unsigned long long>(address));
    }
}

void Handler(int signal, siginfo_t* info, void* userContext)
{
    // Runs on the alternate stack because of SA_ONSTACK.
    qkWriteCrashReport(signal, info, userContext);
    // The handler was installed to reset itself: the signal raised again now meets the
    // default action as soon as this handler returns.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}
} // namespace

const char* qkExceptionName(uint32_t code)
{
    for (const CodeName& entry : CODE_NAMES)
    {
        if (entry.code == code)
            return entry.name;
    }
    return "<UNKNOWN EXCEPTION>";
}

// Maps a signal and its si_code onto the exception code set. An unlisted SIGFPE code, FPE_INTDIV
// among them, becomes integer divide by zero. Any unlisted signal becomes 0xE0000000 with the
// signal number in its low bits.
uint32_t qkExceptionCodeFromSignal(int signal, int signalCode)
{
    switch (signal)
    {
    case SIGSEGV:
        return QK_EXC_ACCESS_VIOLATION;
    case SIGBUS:
        return signalCode == BUS_ADRALN ? QK_EXC_DATATYPE_MISALIGNMENT : QK_EXC_IN_PAGE_ERROR;
    case SIGILL:
        return (signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG) ? QK_EXC_PRIV_INSTRUCTION
                                                                      : QK_EXC_ILLEGAL_INSTRUCTION;
    case SIGFPE:
        switch (signalCode)
        {
        case FPE_INTOVF:
            return QK_EXC_INT_OVERFLOW;
        case FPE_FLTDIV:
            return QK_EXC_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF:
            return QK_EXC_FLT_OVERFLOW;
        case FPE_FLTUND:
            return QK_EXC_FLT_UNDERFLOW;
        case FPE_FLTRES:
            return QK_EXC_FLT_INEXACT_RESULT;
        case FPE_FLTINV:
            return QK_EXC_FLT_INVALID_OPERATION;
        case FPE_FLTSUB:
            return QK_EXC_ARRAY_BOUNDS_EXCEEDED;
        default:
            return QK_EXC_INT_DIVIDE_BY_ZERO;
        }
    case SIGTRAP:
        return QK_EXC_BREAKPOINT;
    case SIGABRT:
        return QK_EXC_ABORT;
    default:
        return 0xE0000000u | static_cast<uint32_t>(signal);
    }
}

int qkFormatLastError(char* buffer, uint32_t size)
{
    // errno is read before any call can change it, and it is returned even when buffer is null or
    // size is 0.
    int error = errno;
    if (buffer && size > 0)
    {
        char text[256];
        // The GNU form answers a pointer that may or may not be the buffer given.
        const char* message = strerror_r(error, text, sizeof(text));
        snprintf(buffer, size, "%s", message ? message : "");
    }
    return error;
}

// A null path sends later report lines to standard error. Longer paths are truncated to 4095
// bytes.
void qkSetCrashReportFile(const char* path)
{
    if (!path)
    {
        g_crash.reportPath[0] = 0;
        return;
    }
    snprintf(g_crash.reportPath, sizeof(g_crash.reportPath), "%s", path);
}

void qkCrashLine(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the untruncated length, so the min below keeps a line longer than 1023
    // characters within the buffer.
    int length = vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (length < 0)
        return;
    AppendToReport(buffer, std::min<size_t>(static_cast<size_t>(length), sizeof(buffer) - 1));
}

int qkWriteCrashReport(int signal, const siginfo_t* info, const void* userContext)
{
    int expected = 0;
    // The compare-exchange admits one report at a time. A call made while a report is running
    // returns 0 at once without writing, and every call returns 0.
    if (!g_crash.inProgress.compare_exchange_strong(expected, 1))
        return 0;
    uint32_t code = qkExceptionCodeFromSignal(signal, info ? info->si_code : 0);
    unsigned long long at = 0;
    bool write = false;
#if defined(__x86_64__)
    // On x86-64 the reported address is RIP, and bit 1 of the page-fault error code marks a write.
    // On other targets both stay 0, so the access reads as a read.
    if (userContext)
    {
        const ucontext_t* context = static_cast<const ucontext_t*>(userContext);
        at = static_cast<unsigned long long>(context->uc_mcontext.gregs[REG_RIP]);
        write = (context->uc_mcontext.gregs[REG_ERR] & 2) != 0; // page-fault error code: write access
    }
#endif
    qkCrashLine("\r\r\n*** Exception Report Starts ***\r\r\n");
    qkCrashLine("Exception code 0x%08x : %s at 0x%08llx\r\r\n", code, qkExceptionName(code), at);
    // Only a fault raised by the processor has an accessed address.
    if (code == QK_EXC_ACCESS_VIOLATION && info && info->si_code > 0)
        qkCrashLine("Program tried to %s address 0x%08llx\r\r\n", write ? "write to" : "read from",
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(info->si_addr)));
    StackTrace();

    timespec now;
    // The time is converted by LocalParts with the offset cached at install, not the C library's
    // time-zone code.
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts = LocalParts(now.tv_sec);
    qkCrashLine("Report Generated on %02d %s %02d, %02d:%02d:%02d.%03d\r\r\n", parts.tm_mday,
                MONTHS[parts.tm_mon], parts.tm_year % 100, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(now.tv_nsec / 1000000));
    // The path and stat data come from install time and are not read again here.
    if (g_crash.executableKnown)
    {
        qkCrashLine("Executable '%s' info\r\r\n", g_crash.executable);
        DateLine("    Creation time : ", g_crash.executableInfo.st_ctime, true);
        DateLine("    Last write time : ", g_crash.executableInfo.st_mtime, true);
        DateLine("    Last accessed : ", g_crash.executableInfo.st_atime, false);
        qkCrashLine("    Size %d bytes\r\r\n", static_cast<int>(g_crash.executableInfo.st_size));
    }
    else
        qkCrashLine("Executable info unavailable\r\r\n");
    qkCrashLine("*** Exception Report Ends ***\r\r\n");
    g_crash.inProgress.store(0);
    return 0;
}

// Work a handler must not do is done here: resolving the executable and its stat, caching the UTC
// offset, and loading the unwinder. Only then are the handlers installed. A second call returns at
// once.
void qkInstallCrashHandlers()
{
    if (g_crash.installed)
        return;
    ssize_t length = readlink("/proc/self/exe", g_crash.executable, sizeof(g_crash.executable) - 1);
    // readlink does not terminate the string; a failure (-1) leaves an empty path.
    g_crash.executable[length > 0 ? length : 0] = 0;
    g_crash.executableKnown = length > 0 && stat(g_crash.executable, &g_crash.executableInfo) == 0;
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    // The offset is fixed at install, so a later change of local offset is not reflected in
    // reports.
    g_crash.utcOffset = local.tm_gmtoff;
    // The first backtrace() loads its unwinder; do that now, not inside a signal handler.
    void* warm[2];
    backtrace(warm, 2);
    // Room for the handler when the fault is a stack overflow.
    stack_t alternate = {};
    alternate.ss_sp = g_crash.alternateStack;
    alternate.ss_size = sizeof(g_crash.alternateStack);
    sigaltstack(&alternate, &g_crash.previousStack);
    for (int i = 0; i < SIGNAL_COUNT; ++i)
    {
        struct sigaction action = {};
        action.sa_sigaction = Handler;
        // SA_RESETHAND restores the default action on entry, so a fault inside the report ends the
        // process instead of re-entering Handler.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(FATAL_SIGNALS[i], &action, &g_crash.previous[i]);
    }
    g_crash.installed = true;
}

// Each signal's earlier action is restored. Then the earlier alternate stack is reinstated if one
// was active; otherwise the alternate stack is disabled.
void qkRemoveCrashHandlers()
{
    if (!g_crash.installed)
        return;
    for (int i = 0; i < SIGNAL_COUNT; ++i)
        sigaction(FATAL_SIGNALS[i], &g_crash.previous[i], nullptr);
    if (!(g_crash.previousStack.ss_flags & SS_DISABLE) && g_crash.previousStack.ss_sp)
        sigaltstack(&g_crash.previousStack, nullptr);
    else
    {
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
    g_crash.installed = false;
}

// Crash report: a child process that faults writes the framed report to its log and then dies of the signal.
#include "kernel/services/qkCrashReport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Known codes map to their names. Codes outside the table, including the abort code, fall back to
// the unknown name.
TEST(CrashReportTest, NamesCodesAndUnknownOnes)
{
    struct Case
    {
        uint32_t code;
        const char* name;
    };
    for (Case c :
         {Case{0xC0000005, "EXCEPTION_ACCESS_VIOLATION"}, Case{0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
          Case{0xC00000FD, "EXCEPTION_STACK_OVERFLOW"}, Case{0x12345678, "<UNKNOWN EXCEPTION>"},
          Case{QK_EXC_ABORT, "<UNKNOWN EXCEPTION>"}})
        EXPECT_STREQ(qkExceptionName(c.code), c.name) << std::hex << c.code;
    struct SignalCase
    {
        int signal;
        int code;
        uint32_t expected;
    };
    // The signal and its si_code together pick the code: SIGFPE splits into integer and float
    // divide, and SIGILL into illegal and privileged opcode.
    for (SignalCase c : {SignalCase{SIGSEGV, SEGV_MAPERR, QK_EXC_ACCESS_VIOLATION},
                         SignalCase{SIGFPE, FPE_INTDIV, QK_EXC_INT_DIVIDE_BY_ZERO},
                         SignalCase{SIGFPE, FPE_FLTDIV, QK_EXC_FLT_DIVIDE_BY_ZERO},
                         SignalCase{SIGBUS, BUS_ADRALN, QK_EXC_DATATYPE_MISALIGNMENT},
                         SignalCase{SIGILL, ILL_ILLOPC, QK_EXC_ILLEGAL_INSTRUCTION},
                         SignalCase{SIGILL, ILL_PRVOPC, QK_EXC_PRIV_INSTRUCTION}})
        EXPECT_EQ(qkExceptionCodeFromSignal(c.signal, c.code), c.expected) << c.signal << " " << c.code;
}

// Runs body in a child with the handlers installed; answers the report and the child's signal.
template <typename Body> std::string CrashChild(Body body, int* signal)
{
    std::string path = (std::filesystem::temp_directory_path() / "crash_report_XXXXXX").string();
    // mkstemp replaces the XXXXXX in place, so it needs the string's writable buffer. The file is
    // closed at once and written later by the child's report.
    int descriptor = mkstemp(path.data());
    close(descriptor);
    // The fault happens in a forked child, so only the child dies and the test process carries on.
    pid_t child = fork();
    if (child == 0)
    {
        qkSetCrashReportFile(path.c_str());
        qkInstallCrashHandlers();
        body();
        // _exit skips atexit handlers and stdio flushing in the child; it is reached only when the
        // body returns without a fatal signal.
        _exit(0);
    }
    int status = 0;
    // The parent waits and then records the terminating signal, or 0 when the child exited
    // normally.
    waitpid(child, &status, 0);
    *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    // The temporary file is removed once its text is read.
    unlink(path.c_str());
    return text.str();
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(CrashReportTest, SegfaultInChildWritesFramedReportThenDies)
{
    int signal = 0;
    std::string report = CrashChild(
        []
        {
            // volatile keeps the compiler from folding away or reordering the faulting write.
            volatile uintptr_t address = 16; // unmapped page, not null
            *reinterpret_cast<volatile int*>(address) = 1;
        },
        &signal);
    EXPECT_EQ(signal, SIGSEGV);
    // rfind from position 0 checks that the report starts with the framed header.
    EXPECT_EQ(report.rfind("\r\r\n*** Exception Report Starts ***\r\r\n", 0), 0u) << report;
    EXPECT_TRUE(Has(report, "Exception code 0xc0000005 : EXCEPTION_ACCESS_VIOLATION at 0x")) << report;
    // The address 16 is 0x10, printed as eight hex digits.
    EXPECT_TRUE(Has(report, "Program tried to write to address 0x00000010\r\r\n")) << report;
    EXPECT_TRUE(Has(report, "Stack trace follows :\r\r\n")) << report;
    EXPECT_TRUE(Has(report, " bytes\r\r\n")) << "at least one frame";
    EXPECT_TRUE(Has(report, "Report Generated on ")) << report;
    EXPECT_TRUE(Has(report, "Executable '")) << report;
    EXPECT_TRUE(Has(report, "    Size ")) << report;
    const std::string end = "*** Exception Report Ends ***\r\r\n";
    ASSERT_GE(report.size(), end.size());
    // The report must end with the trailer and nothing after it.
    EXPECT_EQ(report.substr(report.size() - end.size()), end);
}

TEST(CrashReportTest, AbortIsReportedUnderTheUnknownName)
{
    int signal = 0;
    // An abort is reported under its own code with the unknown name, and no access line is
    // written.
    std::string report = CrashChild([] { raise(SIGABRT); }, &signal);
    EXPECT_EQ(signal, SIGABRT);
    EXPECT_TRUE(Has(report, "Exception code 0x40000015 : <UNKNOWN EXCEPTION> at 0x")) << report;
    EXPECT_FALSE(Has(report, "Program tried to")) << report;
    EXPECT_TRUE(Has(report, "*** Exception Report Ends ***")) << report;
}

TEST(CrashReportTest, LastErrorTextIsCutToTheBuffer)
{
    errno = ENOENT;
    char text[8];
    // Answers the errno value. The text is cut to 7 characters plus a terminator, giving "No
    // such".
    EXPECT_EQ(qkFormatLastError(text, sizeof(text)), ENOENT);
    EXPECT_EQ(std::string(text), "No such");
}

TEST(CrashReportTest, UnopenableFileWritesNothingAndNeverThrows)
{
    qkSetCrashReportFile("/nonexistent-folder/for/sure/log.txt");
    // When the file cannot be opened the writer answers 0. The path is reset to null afterwards so
    // later tests do not inherit it.
    EXPECT_EQ(qkWriteCrashReport(SIGSEGV, nullptr, nullptr), 0);
    qkSetCrashReportFile(nullptr);
}
} // namespace

// Runs the korvo binary as a child process, headless, for the end-to-end tests.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/WaitUntil.h"

// A folder of one test under the temporary folder ($TMPDIR), removed with its contents at scope end.
class KorvoTempFolder
{
  public:
    explicit KorvoTempFolder(const std::string& prefix = "korvo")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~KorvoTempFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    KorvoTempFolder(const KorvoTempFolder&) = delete;
    KorvoTempFolder& operator=(const KorvoTempFolder&) = delete;

    bool Made() const { return !path.empty(); }
    const std::string& Path() const { return path; }

  private:
    std::string path;
};

// The folder that holds the children's own folders when a test names none (and no output file):
// one per test process, removed when the process ends.
inline const std::string& KorvoProcessFolder()
{
    static KorvoTempFolder folder("korvo-run");
    return folder.Path();
}

// Makes <folder>/child-N/{data,runtime,tmp} for one korvo child; answers the child folder or "".
inline std::string MakeKorvoChildFolders(const std::string& folder)
{
    static std::atomic<int> s_children{0};
    const std::string child =
        folder + "/child-" + std::to_string(getpid()) + "-" + std::to_string(++s_children);
    std::error_code error;
    for (const char* name : {"data", "runtime", "tmp"})
    {
        std::filesystem::create_directories(child + "/" + name, error);
        if (error)
            return std::string();
    }
    // The runtime folder is private to its user, as the session's own is.
    std::filesystem::permissions(child + "/runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    return child;
}

// Starts korvo with the arguments in a child folder made by MakeKorvoChildFolders (its user data, runtime
// and temporary folders); its output goes to outputPath when one is given. It runs on SDL's video driver
// `videoDriver` and, when one is named, in `workingFolder`. Answers the child's id, or -1.
inline pid_t StartKorvoInChild(const std::string& child, const std::vector<std::string>& args,
                               const std::string& outputPath = "", const char* videoDriver = "offscreen",
                               const std::string& workingFolder = "")
{
    const std::string data = child + "/data", runtime = child + "/runtime", temp = child + "/tmp";
    std::string binary = KORVO_BINARY;
    std::vector<std::string> copies = args;
    std::vector<char*> argv{binary.data()};
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
    {
        // Only the child's environment changes; the test process keeps its own.
        setenv("SDL_VIDEODRIVER", videoDriver, 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("TMPDIR", temp.c_str(), 1);
        if (!outputPath.empty())
        {
            int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0)
                _exit(126);
            dup2(fd, 1);
            dup2(fd, 2);
        }
        if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0)
            _exit(126);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// StartKorvo with the child folder under `folder`; with none named, under the output file's folder, else
// under one folder of the test process.
inline pid_t StartKorvo(const std::vector<std::string>& args, const std::string& outputPath = "",
                        const std::string& folder = "", const char* videoDriver = "offscreen",
                        const std::string& workingFolder = "")
{
    std::string base = folder;
    if (base.empty() && !outputPath.empty())
        base = std::filesystem::path(outputPath).parent_path().string();
    if (base.empty())
        base = KorvoProcessFolder();
    if (base.empty())
        return -1;
    const std::string child = MakeKorvoChildFolders(base);
    if (child.empty())
        return -1;
    return StartKorvoInChild(child, args, outputPath, videoDriver, workingFolder);
}

// Waits for korvo to end; the bound only keeps a broken run from hanging the suite (it is then killed).
inline bool WaitForKorvoExit(pid_t pid, int* status)
{
    for (int i = 0; i < 12000; ++i)
    {
        if (waitpid(pid, status, WNOHANG) == pid)
            return true;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    return false;
}

inline std::string ReadKorvoOutput(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs korvo with the arguments, its output into a file; answers the exit status (-1 when it did not exit
// by itself) and the output.
inline int RunKorvo(const std::vector<std::string>& args, const std::string& outputPath, std::string* output)
{
    pid_t pid = StartKorvo(args, outputPath);
    int status = 0;
    if (pid <= 0 || !WaitForKorvoExit(pid, &status))
        return -1;
    *output = ReadKorvoOutput(outputPath);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the process has its own handler for the signal yet (korvo installs its quit handlers once the
// window exists, just before the frames start).
inline bool KorvoCatchesSignal(pid_t pid, int signal)
{
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* file = fopen(path.c_str(), "r");
    if (!file)
        return false;
    char line[256];
    unsigned long long mask = 0;
    while (fgets(line, sizeof(line), file))
    {
        if (strncmp(line, "SigCgt:", 7) == 0)
            mask = strtoull(line + 7, nullptr, 16);
    }
    fclose(file);
    return (mask >> (signal - 1)) & 1u;
}

// Runs korvo (with no time-out of its own) until its output holds `line`, then asks it to quit with
// SIGINT, in `workingFolder` when one is named. Answers the exit status, or -1 when the line never came (korvo is then killed) or the run did
// not end by itself; the output either way. The wait is bounded only to keep a broken run from hanging.
inline int RunKorvoUntil(const std::vector<std::string>& args, const std::string& outputPath,
                         const std::string& line, std::string* output, const std::string& workingFolder = "")
{
    pid_t pid = StartKorvo(args, outputPath, "", "offscreen", workingFolder);
    if (pid <= 0)
        return -1;
    int status = 0;
    bool ended = false;
    const bool seen = WaitUntil(
        [&]
        {
            if (waitpid(pid, &status, WNOHANG) == pid)
                ended = true;
            return ended || (ReadKorvoOutput(outputPath).find(line) != std::string::npos &&
                             KorvoCatchesSignal(pid, SIGINT));
        },
        120);
    bool exited = ended;
    if (!ended && seen)
    {
        kill(pid, SIGINT);
        exited = WaitForKorvoExit(pid, &status); // kills the child when it does not end
    }
    else if (!ended)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    *output = ReadKorvoOutput(outputPath);
    if (!exited)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

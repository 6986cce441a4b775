// Runs the korvo binary as a child process, headless, for the end-to-end tests.
#pragma once

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Starts korvo with the arguments; its output goes to outputPath when one is given.
inline pid_t StartKorvo(const std::vector<std::string>& args, const std::string& outputPath = "")
{
    pid_t pid = fork();
    if (pid == 0)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        if (!outputPath.empty())
        {
            int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
        }
        std::string binary = KORVO_BINARY;
        std::vector<std::string> copies = args;
        std::vector<char*> argv{binary.data()};
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return pid;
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

// Runs korvo with the arguments, its output into a file; answers the exit status (-1 when it did not exit
// by itself) and the output.
inline int RunKorvo(const std::vector<std::string>& args, const std::string& outputPath, std::string* output)
{
    pid_t pid = StartKorvo(args, outputPath);
    int status = 0;
    if (pid <= 0 || !WaitForKorvoExit(pid, &status))
        return -1;
    std::ifstream in(outputPath);
    std::stringstream text;
    text << in.rdbuf();
    *output = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

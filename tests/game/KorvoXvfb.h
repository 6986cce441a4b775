// A private X server (Xvfb) for the tests that need a real X display: one without a window manager, as a
// bare server or a remote session gives. Stopped at scope end.
#pragma once

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class KorvoXvfb
{
  public:
    // Starts "Xvfb -screen 0 <screen>" on a free display number; Display() is empty when it did not start
    // (no Xvfb installed, or it failed).
    explicit KorvoXvfb(const char* screen = "1920x1080x24")
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0)
        {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // Its own process group, so a test's stop reaches it and nothing else.
            setpgid(0, 0);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0)
        {
            close(fds[0]);
            return;
        }
        // The server writes its display number and a line end once it takes connections.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
            display = ":" + number;
    }
    ~KorvoXvfb()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    KorvoXvfb(const KorvoXvfb&) = delete;
    KorvoXvfb& operator=(const KorvoXvfb&) = delete;

    const std::string& Display() const { return display; }

  private:
    pid_t pid = -1;
    std::string display;
};

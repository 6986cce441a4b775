// A private X server (Xvfb) for the tests that need a real X display: one without a window manager, as a
// bare server or a remote session gives. Stopped at scope end. With a frame-buffer folder the server keeps
// its screen in a file there, which the test reads back as what the screen shows.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

class KorvoXvfb
{
  public:
    // Starts "Xvfb -screen 0 <screen>" on a free display number, its screen kept in <fbFolder>/Xvfb_screen0
    // when a folder is given; Display() is empty when it did not start (no Xvfb installed, or it failed).
    explicit KorvoXvfb(const char* screen = "1920x1080x24", const std::string& fbFolder = "")
        : screenFile(fbFolder.empty() ? std::string() : fbFolder + "/Xvfb_screen0")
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
            if (fbFolder.empty())
                execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                       "-noreset", static_cast<char*>(nullptr));
            else
                execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                       "-noreset", "-fbdir", fbFolder.c_str(), static_cast<char*>(nullptr));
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

    // The colour (0xRRGGBB) the screen shows at (x, y), from the frame-buffer file (an XWD image: a
    // big-endian header, the colour map, then the rows); false without the file or outside the screen.
    bool ReadPixel(int x, int y, uint32_t* rgb) const
    {
        std::ifstream in(screenFile, std::ios::binary);
        uint8_t bytes[100];
        if (!in.read(reinterpret_cast<char*>(bytes), sizeof(bytes)))
            return false;
        auto field = [&](int index)
        {
            const uint8_t* p = bytes + index * 4;
            return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        };
        const uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
        const uint32_t bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
        if (bitsPerPixel != 32 || x < 0 || y < 0 || uint32_t(x) >= width || uint32_t(y) >= height)
            return false;
        in.seekg(std::streamoff(headerSize) + std::streamoff(colours) * 12 +
                 std::streamoff(y) * bytesPerLine + std::streamoff(x) * 4);
        uint8_t p[4];
        if (!in.read(reinterpret_cast<char*>(p), 4))
            return false;
        const uint32_t pixel = byteOrder == 0
                                   ? uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]
                                   : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        *rgb = pixel & 0xFFFFFF;
        return true;
    }

  private:
    pid_t pid = -1;
    std::string display;
    std::string screenFile;
};

// Host services over POSIX: message box on stderr, the single-instance lock file, no embedding.
#include "platform/plHost.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

void plMessageBox(const char* text, const char* caption)
{
    const char* t = text ? text : "";
    const char* c = caption ? caption : "";
    fprintf(stderr, "%s: %s\n", c, t);
    fflush(stderr);
    // A box only where someone can see it; headless drivers have no one to click it.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)
        return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, c, t, nullptr);
}

const char* plInstanceLockFolder(char* out, int size)
{
    if (!out || size <= 0)
        return "";
    const char* folder = getenv("XDG_RUNTIME_DIR");
    // Only an absolute folder counts; anything else falls back to the temporary folder.
    if (!folder || folder[0] != '/')
        folder = getenv("TMPDIR");
    if (!folder || folder[0] != '/')
        folder = "/tmp";
    snprintf(out, (size_t)size, "%s", folder);
    return out;
}

int plInstanceLockAcquire(const char* name)
{
    if (!name || !name[0] || strchr(name, '/') || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return -1;
    char folder[512];
    plInstanceLockFolder(folder, sizeof(folder));
    char path[1024];
    int length = snprintf(path, sizeof(path), "%s/%s", folder, name);
    if (length <= 0 || length >= (int)sizeof(path))
        return -1;
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

void plInstanceLockRelease(int handle)
{
    if (handle < 0)
        return;
    flock(handle, LOCK_UN);
    close(handle);
}

bool plHostCanEmbed()
{
    return false;
}

bool plSendHostData(uint64_t targetWindow, uint64_t senderWindow, uint32_t tag, const void* data,
                    uint32_t size)
{
    return false;
}

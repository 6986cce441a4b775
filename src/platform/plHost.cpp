// Host services over POSIX: message box on stderr, the single-instance lock file, no embedding.
#include "platform/plHost.h"

#include <SDL.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

namespace
{
// The line goes to stderr: the lock is taken before the log exists.
void LockLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LockLog(const char* format, ...)
{
    char line[768];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    fprintf(stderr, "Start-up lock: %s\n", line);
    fflush(stderr);
}

bool IsFolder(const char* path)
{
    struct stat info;
    return path && path[0] == '/' && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder the lock files go in. $XDG_RUNTIME_DIR when it is a folder; else a folder of this user's own
// under $TMPDIR or /tmp, shared with no one ("korvo-<uid>"). why: empty, or why the runtime folder was
// not taken. False (why set) when there is no usable folder.
bool ChooseLockFolder(char* out, size_t size, char* why, size_t whySize)
{
    why[0] = 0;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (IsFolder(runtime))
    {
        snprintf(out, size, "%s", runtime);
        return true;
    }
    if (!runtime || !runtime[0])
        snprintf(why, whySize, "XDG_RUNTIME_DIR is not set");
    else
        snprintf(why, whySize, "XDG_RUNTIME_DIR \"%s\" is no folder", runtime);
    const char* temp = getenv("TMPDIR");
    if (!IsFolder(temp))
        temp = "/tmp";
    snprintf(out, size, "%s/korvo-%u", temp, unsigned(getuid()));
    if (mkdir(out, 0700) != 0 && errno != EEXIST)
    {
        snprintf(why + strlen(why), whySize - strlen(why), "; \"%s\" cannot be made (%s)", out, strerror(errno));
        return false;
    }
    // Made by someone else, or open to others: a lock there could be held against us.
    struct stat info;
    if (lstat(out, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    {
        snprintf(why + strlen(why), whySize - strlen(why), "; \"%s\" is not a private folder of this user", out);
        return false;
    }
    return true;
}
} // namespace

const char* plInstanceLockFolder(char* out, int size)
{
    if (!out || size <= 0)
        return "";
    char why[640];
    if (!ChooseLockFolder(out, (size_t)size, why, sizeof(why)))
        out[0] = 0;
    return out;
}

int plInstanceLockAcquire(const char* name)
{
    if (!name || !name[0] || strchr(name, '/') || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
    {
        LockLog("the name \"%s\" is refused; starting without the lock", name ? name : "");
        return -2;
    }
    char folder[512];
    char why[640];
    if (!ChooseLockFolder(folder, sizeof(folder), why, sizeof(why)))
    {
        LockLog("%s; starting without the lock", why);
        return -2;
    }
    if (why[0])
    {
        // Said once: the process entry and the application both take the lock.
        static char said[sizeof(why) + sizeof(folder) + 32];
        char line[sizeof(said)];
        snprintf(line, sizeof(line), "%s; the lock goes in \"%s\"", why, folder);
        if (strcmp(line, said) != 0)
            LockLog("%s", line);
        snprintf(said, sizeof(said), "%s", line);
    }
    char path[1024];
    int length = snprintf(path, sizeof(path), "%s/%s", folder, name);
    if (length <= 0 || length >= (int)sizeof(path))
    {
        LockLog("the path in \"%s\" is too long; starting without the lock", folder);
        return -2;
    }
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
    {
        LockLog("\"%s\" cannot be opened (%s); starting without the lock", path, strerror(errno));
        return -2;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK)
            return -1; // another process holds it
        LockLog("\"%s\" cannot be locked (%s); starting without the lock", path, strerror(error));
        return -2;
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

// Save folder under the XDG data home and the flock-based single-instance check.
#include "kernel/qkUserFolders.h"

#include "kernel/services/qkLog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// One path component: no separators, no "." or "..", never empty.
std::string SafeComponent(const char* name)
{
    std::string out = name ? name : "";
    for (char& c : out)
    {
        // Slashes, backslashes and control bytes become underscores, so "a/b" gives "a_b".
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    }
    // Prefixing keeps reserved names distinct: "" becomes "_" and ".." becomes "_..".
    if (out.empty() || out == "." || out == "..")
        out = "_" + out;
    return out;
}

std::string DataHome()
{
    const char* xdg = getenv("XDG_DATA_HOME");
    // Only absolute values count; a relative XDG_DATA_HOME or HOME is passed over, and an empty
    // result makes qkMakeSaveFolder fail.
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = getenv("HOME");
    if (!home || home[0] != '/')
    {
        const passwd* entry = getpwuid(getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (!home || home[0] != '/')
        return std::string();
    return std::string(home) + "/.local/share";
}

// Like mkdir -p; existing folders are fine.
void MakeFolders(const std::string& path)
{
    // Starting at 1 skips the root; each prefix ending before a '/', then the whole path, goes to
    // mkdir, whose errors such as EEXIST are ignored.
    for (size_t at = 1; at <= path.size(); ++at)
    {
        if (at == path.size() || path[at] == '/')
            mkdir(path.substr(0, at).c_str(), 0700);
    }
}
} // namespace

int qkMakeSaveFolder(const char* studio, const char* title, char* out, size_t size)
{
    if (!out || size == 0)
        return 0;
    out[0] = 0;
    std::string base = DataHome();
    if (base.empty())
        return 0;
    std::string path = base + "/" + SafeComponent(studio) + "/" + SafeComponent(title) + "/";
    // Path plus terminator must fit: "/h/.local/share/s/t/" has 20 characters, so size must be at
    // least 21.
    if (path.size() + 1 > size)
        return 0;
    // Without the trailing slash the last folder reaches mkdir once, not twice.
    MakeFolders(path.substr(0, path.size() - 1));
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 1;
}

int qkLockSingleInstance(const char* title, const char* subtitle)
{
    std::string name =
        SafeComponent((std::string(title ? title : "") + " " + (subtitle ? subtitle : "")).c_str());
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    struct stat info;
    std::string path;
    // Outside a usable runtime folder, /tmp is shared, so the user id goes into the name.
    if (runtime && runtime[0] == '/' && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode))
        path = std::string(runtime) + "/" + name + ".lock";
    else
    {
        path = "/tmp/" + name + "-" + std::to_string(getuid()) + ".lock";
        qkLog("Single-instance lock: XDG_RUNTIME_DIR names no folder; the lock is %s\n", path.c_str());
    }
    // O_NOFOLLOW fails the open when the last component is a symbolic link.
    int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
    {
        qkLog("Single-instance lock: %s cannot be opened (%s)\n", path.c_str(), strerror(errno));
        return -1;
    }
    // The lock lasts while the descriptor stays open, hence it is returned; LOCK_NB turns a held
    // lock into EWOULDBLOCK, answered -2 without logging.
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        int error = errno;
        close(descriptor);
        if (error != EWOULDBLOCK)
            qkLog("Single-instance lock: %s cannot be locked (%s)\n", path.c_str(), strerror(error));
        return error == EWOULDBLOCK ? -2 : -1;
    }
    return descriptor;
}

void qkUnlockSingleInstance(int descriptor)
{
    if (descriptor >= 0)
    {
        flock(descriptor, LOCK_UN);
        close(descriptor);
    }
}

// Relative file and folder options from the command line, made absolute once as they are read.
#include "app/CommandLinePaths.h"

#include "kernel/services/qkLog.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace
{
const char* const kPathOptions[] = {"addsearchpath", "debuglogpath", "dlpth", "envvarsfile", "evf"};

// A path typed in a shell is absolute when it starts at the root (a backslash stands for a slash).
bool StartsAtRoot(const char* path)
{
    return path[0] == '/' || path[0] == '\\';
}
} // namespace

bool CommandLineOptionNamesPath(const char* key)
{
    if (!key)
        return false;
    for (const char* name : kPathOptions)
        if (strcasecmp(key, name) == 0)
            return true;
    return false;
}

bool ResolveCommandLinePath(const char* key, const char* value, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return false;
    out[0] = 0;
    const char* text = value ? value : "";
    int written = 0;
    if (!CommandLineOptionNamesPath(key) || !text[0] || StartsAtRoot(text))
    {
        written = snprintf(out, outSize, "%s", text);
    }
    else
    {
        char folder[4096];
        if (!getcwd(folder, sizeof(folder)))
        {
            qkLog("%s=%s refused: the working directory cannot be read\n", key, text);
            return false;
        }
        const char* slash = folder[strlen(folder) - 1] == '/' ? "" : "/";
        written = snprintf(out, outSize, "%s%s%s", folder, slash, text);
    }
    if (written < 0 || (size_t)written >= outSize)
    {
        out[0] = 0;
        qkLog("%s=%s refused: the path is too long\n", key, text);
        return false;
    }
    return true;
}

// A throw-away folder under the temporary folder ($TMPDIR) with the file system running on it: base path
// at <root>/base, no search paths, the worker threads started here unless something already runs them.
// Close undoes it in the order the kernel needs. Header-only: needs only the kernel library.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkThread.h"

class ScratchFileSystem
{
  public:
    // Makes the folder and points the base path at it; false when no folder could be made.
    bool Create(const char* prefix)
    {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
        if (!mkdtemp(tmpl.data()))
            return false;
        root = tmpl;
        std::filesystem::create_directories(root + "/base");
        qkSetBasePathTo((root + "/base").c_str());
        qkClearSearchPaths();
        return true;
    }

    // Starts the threads (when none run) and the file system; false when either fails.
    bool Open()
    {
        if (!qkThreadsInitialised())
        {
            if (qkInitThreads() != 1)
                return false;
            startedThreads = true;
        }
        return qkInitFileSystem() == 1;
    }

    bool Start(const char* prefix) { return Create(prefix) && Open(); }

    // Stops the file system, forgets paths and resources, removes the folder; the threads stop only
    // when they were started here.
    void Close()
    {
        qkShutdownFileSystem();
        qkClearSearchPaths();
        qkClearResources();
        if (!root.empty())
            std::filesystem::remove_all(root);
        root.clear();
        if (startedThreads)
            qkShutdownThreads();
        startedThreads = false;
    }

    std::string root;
    bool startedThreads = false;
};

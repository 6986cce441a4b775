// Feeds arbitrary argv items (zero bytes separate them) to the command line, the start-up options
// and the configuration store.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ConfigStore.h"
#include "app/StartupOptions.h"
#include "kernel/qkCommandLine.h"
#include "kernel/qkWindow.h"

// The window is not part of this target.
qkWindowState* qkGetWindowState()
{
    static qkWindowState state;
    return &state;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> items(1, "korvo");
    items.emplace_back();
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
            items.emplace_back();
        else
            items.back().push_back(char(data[i]));
    }
    std::vector<const char*> argv;
    for (const std::string& item : items)
        argv.push_back(item.c_str());
    ResetKernelStartupSettings();
    qkSetCommandLineArgs(int(argv.size()), argv.data());
    qkParseCommandLine();
    ParseStartupOptions();
    ConfigStore::Create();
    ConfigStore::ReadCommandLine();
    for (const StartupOption& option : g_StartupOptions)
        StartupOptionInt(option.longName);
    StartupOptionFloat("nearclip");
    StartupOptionString("windowtitle");
    int32_t position = 0;
    while (ConfigStore::GetNext("addsearchpath", &position))
    {
    }
    ConfigStore::Destroy();
    qkFreeCommandLine();
    // The one-string form through the tokenizer as well.
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char& c : text)
        c = c ? c : ' ';
    qkSetCommandLineText(text.c_str());
    qkParseCommandLine();
    ParseStartupOptions();
    qkFreeCommandLine();
    qkSetCommandLineText(nullptr);
    return 0;
}

// Loading and closing worlds by name, and viewport areas of the current world.
#include "world/WorldActions.h"

#include <cstring>
#include <strings.h>

#include "app/CFMode.h"
#include "app/ModeStack.h"
#include "app/contexts/CFDisplayContext.h"
#include "world/CFMode_World.h"

// Splits at the last backslash, for example "maps\\town" into folder "maps" and name "town"; a
// path without one leaves the folder empty. Both outputs are truncated to fit.
void SplitWorldPath(const char* path, char* folder, size_t folderSize, char* name, size_t nameSize)
{
    if (folderSize)
        folder[0] = '\0';
    if (nameSize)
        name[0] = '\0';
    if (!path || !nameSize)
        return;
    const char* slash = std::strrchr(path, '\\');
    const char* base = slash ? slash + 1 : path;
    std::strncpy(name, base, nameSize - 1);
    name[nameSize - 1] = '\0';
    if (slash && folderSize)
    {
        size_t n = size_t(slash - path);
        if (n >= folderSize)
            n = folderSize - 1;
        std::memcpy(folder, path, n);
        folder[n] = '\0';
    }
}

// Rejects empty, rooted and drive (colon) paths, and any part that is exactly "..". For example
// "a/../b" fails, while "a/..b" passes because its part is three characters long.
bool IsDataRootPath(const char* path)
{
    if (!path || !path[0] || path[0] == '\\' || path[0] == '/')
        return false;
    if (std::strchr(path, ':'))
        return false;
    // No ".." part between separators.
    const char* part = path;
    for (const char* c = path;; ++c)
    {
        if (*c == '\\' || *c == '/' || *c == '\0')
        {
            if (c - part == 2 && part[0] == '.' && part[1] == '.')
                return false;
            if (*c == '\0')
                break;
            part = c + 1;
        }
    }
    return true;
}

CFMode_World* LoadWorldFromPath(ModeStack* stack, const char* path)
{
    if (!stack || !IsDataRootPath(path))
        return nullptr;
    char folder[256];
    char name[256];
    SplitWorldPath(path, folder, sizeof folder, name, sizeof name);
    if (!name[0])
        return nullptr;
    // An empty folder is passed as null.
    return StartWorldMode(stack, nullptr, 0, name, folder[0] ? folder : nullptr, 4);
}

CFMode_World* FindWorldToClose(ModeStack* stack, CFMode_World* current, const char* name)
{
    // An empty or missing name selects the current world without searching the stack.
    if (!name || !name[0])
        return current;
    if (!stack)
        return nullptr;
    for (int32_t i = 0; i < stack->Count(); ++i)
    {
        CFMode* mode = stack->ModeAt(i);
        if (!mode || !(mode->flags & MODE_FLAG_WORLD))
            continue;
        // The cast skips a mode that carries the world flag but is not a CFMode_World; the name
        // match ignores case.
        auto* world = dynamic_cast<CFMode_World*>(mode);
        if (world && strcasecmp(world->worldName, name) == 0)
            return world;
    }
    return nullptr;
}

void CloseWorldByName(ModeStack* stack, CFMode_World* current, const char* name)
{
    CFMode_World* world = FindWorldToClose(stack, current, name);
    if (!world)
        return;
    // Removal is queued on the stack that owns the world, falling back to the given stack.
    if (ModeStack* owner = world->owner ? world->owner : stack)
        owner->QueueRemove(world, 0);
}

// Maps a 640x480 area centred on the origin to pixels, truncating. For example, area {-320, -240,
// 640, 480} at 1280x720 gives {0, 0, 1280, 720}.
void ViewportAreaPixels(const float area[4], int32_t width, int32_t height, int32_t out[4])
{
    out[0] = int32_t(float(width) * (area[0] + 320.0f) / 640.0f);
    out[1] = int32_t(float(height) * (area[1] + 240.0f) / 480.0f);
    out[2] = int32_t(float(width) * area[2] / 640.0f);
    out[3] = int32_t(float(height) * area[3] / 480.0f);
}

void SetWorldViewportArea(CFMode_World* world, int32_t index, const float area[4], int32_t width,
                          int32_t height)
{
    if (!world || index < 0 || index > 3)
        return;
    // The viewport is activated even when it has no display context to resize.
    world->SetViewportActive(index);
    CFDisplayContext* context = world->viewports[index].displayContext;
    if (!context)
        return;
    int32_t pixels[4];
    ViewportAreaPixels(area, width, height, pixels);
    context->SetViewport(pixels[0], pixels[1], pixels[2], pixels[3], 5, 60.0f);
    context->flags |= 0x8;
}

void EnableWorldViewport(CFMode_World* world, int32_t index, bool enable)
{
    if (!world || index < 0 || index > 3)
        return;
    if (enable)
        world->SetViewportActive(index);
    else
        world->activeViewportMask &= ~(1u << index);
}

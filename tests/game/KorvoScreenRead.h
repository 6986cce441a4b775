// Pixel tests of korvo worlds: a world run in this process on the GL test display and, once it has run a few
// frames, the screen read back at chosen places. Also the prop record those worlds use.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "KorvoInProcess.h"
#include "app/Application.h"
#include "display/qdScreenshot.h"
#include "kernel/qkMemory.h"
#include "support/TokenWriter.h"
#include "support/WorldFileBuilder.h"

// A prop drawn in the solid pass (render flag 1) and lit by the world's ambient colour at its place (0x80).
inline void WriteLitPropRecord(TokenWriter& w, const char* mesh)
{
    w.Int(1).Int(0).Int(3).Int(0).Int(0); // render flag, lightmaps off, variant, static mesh, no distance
    w.Int(1).Int(1).Float(0.0f).Float(0.0f);
    w.String(mesh).Float(0.0f).String("");
    w.Int(0);                                         // attachments
    w.String("<nomesh>").Int(1).Hex(0).Int(0).Int(0); // animation data, default animation
    w.String("<nomesh>").Int(1).String("<noanimtree>").Int(1);
    w.Int(0).Int(3).Int(0).Int(1).Int(0).Int(0); // faces, rig index, rig, sampled ambient, transform, actor
    w.String("<nomesh>").Int(1).String("<nomesh>"); // collision meshes
    w.Int(0).Int(0);                                // named lists
}

// A lit prop node "quad" showing the actor "redquad" straight ahead of the origin at `depth`.
inline void AddRedPropNode(WorldFileBuilder& world, float depth)
{
    WorldNodeDataDesc prop;
    prop.drawable = 1;
    prop.position[0] = prop.position[1] = 0.0f;
    prop.position[2] = depth;
    prop.behaviourData = [](TokenWriter& w) { WriteLitPropRecord(w, "redquad"); };
    world.TypedNode("prop", "quad", prop, 0);
}

// What to read and what was read. The frame call runs inside the kernel's heaps, so everything it keeps
// lives in this record, made before the run.
struct KorvoScreenLook
{
    static constexpr int kMaxPlaces = 8;
    const char* world = "";
    float places[kMaxPlaces][2] = {}; // fractions of the screen's width and height, from the top left
    int placeCount = 0;
    int framesRunning = 0;
    bool read = false;
    uint16_t width = 0, height = 0;
    uint32_t colours[kMaxPlaces] = {}; // 0xRRGGBB

    // The index of a new place to read.
    int Place(float x, float y)
    {
        if (placeCount == kMaxPlaces)
        {
            ADD_FAILURE() << "more than " << kMaxPlaces << " places to read";
            return 0;
        }
        places[placeCount][0] = x;
        places[placeCount][1] = y;
        return placeCount++;
    }
};

// The pixel at (x, y) from the top left of a colour capture, as 0xRRGGBB.
inline uint32_t KorvoCapturedPixel(const uint8_t* image, uint16_t w, uint16_t h, int x, int y)
{
    const uint8_t* p = image + (size_t(h - 1 - y) * w + size_t(x)) * 3; // BGR rows, bottom row first
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The sum of the three channels at (x, y) from the top left of a colour capture.
inline int KorvoCapturedBrightness(const uint8_t* image, uint16_t w, uint16_t h, int x, int y)
{
    const uint32_t rgb = KorvoCapturedPixel(image, w, h, x, y);
    return int((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF));
}

// Reads the look's places from the screen as it is now (after a frame step).
inline void CaptureKorvoScreen(KorvoScreenLook* look)
{
    uint16_t w = 0, h = 0;
    uint8_t* image = qdCaptureScreenImage(&w, &h, QD_CAPTURE_COLOUR);
    if (!image)
        return;
    if (w > 8 && h > 8)
    {
        look->read = true;
        look->width = w;
        look->height = h;
        for (int i = 0; i < look->placeCount; ++i)
        {
            const int x = int(look->places[i][0] * float(w)), y = int(look->places[i][1] * float(h));
            look->colours[i] = KorvoCapturedPixel(image, w, h, x < w ? x : w - 1, y < h ? y : h - 1);
        }
    }
    qkFree(image);
}

// Steps one frame, then copies the whole screen (RGB rows) into `into`, whose room is taken before the run:
// the frame call runs in the kernel's heaps. False when there is no read-back or it does not fit.
inline bool KorvoCaptureFrame(DisplayManager* display, std::vector<uint8_t>* into, uint16_t* w, uint16_t* h)
{
    ApplicationFrameStep(display);
    uint8_t* image = qdCaptureScreenImage(w, h, QD_CAPTURE_COLOUR);
    if (!image)
        return false;
    const size_t size = size_t(*w) * *h * 3;
    const bool fits = size <= into->capacity();
    if (fits)
    {
        into->resize(size);
        std::memcpy(into->data(), image, size);
    }
    qkFree(image);
    return fits;
}

namespace korvoscreenread
{
inline bool Watch(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* look = static_cast<KorvoScreenLook*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, look->world) : nullptr;
    if (!world || world->loadState != 4)
        return frame > 2000;
    if (++look->framesRunning < 10) // the actors' packages load and bind meanwhile
        return false;
    ApplicationFrameStep(display);
    CaptureKorvoScreen(look);
    return true;
}
} // namespace korvoscreenread

// Runs korvo on look->world with `dir` searched first and reads the places once the world has run ten
// frames. False when no window could be opened; `failure` gets what the run noted.
inline bool ReadKorvoScreen(KorvoScreenLook* look, const std::string& dir, std::string* failure)
{
    KorvoInProcessRun run;
    run.frame = korvoscreenread::Watch;
    run.user = look;
    const bool ran = RunKorvoInProcess(&run, {std::string("world=") + look->world}, {dir});
    *failure = run.failure;
    return ran;
}

// ReadKorvoScreen with its outcome checked: a window opened, the run noted no failure and the screen was read.
inline ::testing::AssertionResult ReadKorvoScreenChecked(KorvoScreenLook* look, const std::string& dir)
{
    std::string failure;
    if (!ReadKorvoScreen(look, dir, &failure))
        return ::testing::AssertionFailure() << "no window";
    if (!failure.empty())
        return ::testing::AssertionFailure() << failure;
    if (!look->read)
        return ::testing::AssertionFailure() << "no read-back after " << look->framesRunning << " running frames";
    return ::testing::AssertionSuccess();
}

// A colour that reads as the pure red of the test props, allowing for filtering at a texture's edges.
inline bool KorvoIsRed(uint32_t rgb)
{
    return (rgb >> 16 & 0xFF) >= 0xE0 && (rgb >> 8 & 0xFF) <= 0x20 && (rgb & 0xFF) <= 0x20;
}

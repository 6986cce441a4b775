// korvo run as its own process on an X server draws the particles of a world that has no active camera:
// the screen, read back from the server's frame buffer, shows them just above the emitter, which stands
// straight ahead of the default view, while a corner keeps the clear colour.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "KorvoWorldRun.h"
#include "KorvoXvfb.h"
#include "support/ScopedEnv.h"
#include "support/WaitUntil.h"
#include "support/WorldFileBuilder.h"

namespace
{
struct EpCase
{
    const char* type;
    const char* behaviour;
    uint32_t layout;
};

// One running sector with the effect node 600 units ahead of the origin, where the default view looks.
std::vector<uint8_t> EpEffectWorld(const EpCase& c)
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs: its nodes update
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(1).Int(1);
    WorldNodeDataDesc node;
    node.drawable = 1;
    node.transformKind = 1;
    node.position[0] = node.position[1] = 0.0f;
    node.position[2] = 600.0f;
    node.entityClass = [&c](TokenWriter& w) { w.EntityClassRecord(c.type, 1, c.behaviour, c.layout, 0); };
    world.TypedNode("effect", "fx", node, 0);
    world.End();
    return world.Binary();
}

// Brighter than the grey clear colour in every channel: the classes' white particles over it.
bool EpLit(uint32_t rgb)
{
    return (rgb >> 16 & 0xFF) > 0x90 && (rgb >> 8 & 0xFF) > 0x90 && (rgb & 0xFF) > 0x90;
}
} // namespace

TEST(KorvoWorldEffectPixels, ParticlesShowAboveTheEmitterInAKorvoProcess)
{
    static const EpCase cases[] = {
        {"DefaultParticleSystem", "CFBehaviourParticleSystem", 0x16175228u},
        {"DefaultTrailParticleSystem", "CFBehaviourTrailParticleSystem", 0xc5383193u},
    };
    for (const EpCase& c : cases)
    {
        SCOPED_TRACE(c.type);
        KorvoWorldRun run("korvo-fxpixels");
        ASSERT_TRUE(run.Made());
        ASSERT_TRUE(run.Write("fxpixels", EpEffectWorld(c)));
        KorvoXvfb server("1280x720x24", run.Dir());
        if (server.Display().empty())
            GTEST_SKIP() << "no Xvfb here";
        ScopedEnv display("DISPLAY", server.Display().c_str());
        // SDL's X11 driver joins the session bus when there is one, and the bus library keeps a block past
        // shut-down; the private server has no session of its own anyway.
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        // A window as large as the screen, at its top left: the screen shows the whole picture.
        const std::string out = run.Dir() + "/out.txt";
        // The search path as a user types it: relative to the folder korvo starts in (this one).
        const std::string search = std::filesystem::relative(run.Dir(), std::filesystem::current_path()).string();
        const pid_t pid =
            StartKorvo({"addsearchpath=" + search, "world=fxpixels", "xres=1280", "yres=720"}, out, "", "x11");
        ASSERT_GT(pid, 0);
        int status = 0;
        bool ended = false;
        uint32_t above = 0, corner = 0;
        // Up to 16 pixels above the emitter's place at the centre; the particles come and go, so each look
        // reads the column.
        const bool shown = WaitUntil(
            [&]
            {
                if (waitpid(pid, &status, WNOHANG) == pid)
                    return ended = true;
                if (ReadKorvoOutput(out).find(KorvoWorldRun::Running("fxpixels")) == std::string::npos)
                    return false;
                for (int dy = 2; dy <= 16; dy += 2)
                    if (server.ReadPixel(640, 360 - dy, &above) && EpLit(above))
                        return true;
                return false;
            },
            60);
        server.ReadPixel(4, 4, &corner);
        if (!ended)
        {
            WaitUntil([&] { return KorvoCatchesSignal(pid, SIGINT); });
            kill(pid, SIGINT);
            ended = WaitForKorvoExit(pid, &status);
        }
        const std::string output = ReadKorvoOutput(out);
        char colours[64];
        std::snprintf(colours, sizeof(colours), "above %06X, corner %06X", above, corner);
        EXPECT_TRUE(shown) << "no particle above the emitter; " << colours << "\n" << output;
        EXPECT_EQ(corner, 0x7F7F7Fu) << colours;
        ASSERT_TRUE(ended);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
    }
}

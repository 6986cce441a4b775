// korvo runs a world whose node's start list opens a Theora clip into a texture of the world's package; the
// clip's file name is relative, as data names it, so the run works from the world's own folder.
#include <gtest/gtest.h>

#ifdef KORVO_TEST_CLIPS

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KorvoInProcess.h"
#include "KorvoWorldRun.h"
#include "display/qdVideo.h"
#include "display/qdVideoClip.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "support/DisplaySkip.h"
#include "support/WorldFileBuilder.h"
#include "writers/TextureImage.h"

namespace
{

std::vector<uint8_t> VsStarterWorld(const char* file)
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs its nodes
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(1).Int(1);
    WorldNodeDataDesc starter;
    starter.actions = 1;
    starter.extraFlags = 0x100000; // runs its action list
    starter.actionList = [file](TokenWriter& w)
    {
        w.Int(0).ActionRecord(qkNameHash("faStartVideoStream"), kStockActionGroup, -1, 0, 0, 0, 0, 1, 0, 8,
                              0xB849A644);
        w.String("cliptexture", 64).String("", 32).String(file, 256); // stream name, group, file
        w.Byte(1).Int(0).Int(255).Float(1.0f); // looping, option, video volume, audio volume
    };
    world.TypedNode("user", "starter", starter, 0);
    world.End();
    return world.Binary();
}

struct VsLook
{
    int framesRunning = 0;
    bool opened = false;
};

bool VsWatch(CFMode_World*, void* user)
{
    auto* look = static_cast<VsLook*>(user);
    if (qdVideoFindStreamByName(qkNameHash("cliptexture")))
        look->opened = true;
    return look->opened || ++look->framesRunning > 200;
}

// The working folder for the run, given back after it.
struct VsWorkingFolder
{
    explicit VsWorkingFolder(const std::string& dir)
    {
        if (getcwd(previous, sizeof(previous)) && chdir(dir.c_str()) == 0)
            changed = true;
    }
    ~VsWorkingFolder()
    {
        if (changed && chdir(previous) != 0)
            ADD_FAILURE() << "the working folder was not given back";
    }
    char previous[4096]{};
    bool changed = false;
};

} // namespace

TEST(KorvoWorldVideo, TheStartListOpensATheoraClipIntoTheWorldsTexture)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun files("korvo-video");
    ASSERT_TRUE(files.Made());
    const std::vector<uint8_t> clip = EncodeClip({{81, 90, 240}, {145, 54, 34}, {41, 240, 110}});
    ASSERT_TRUE(PackageBuilder::WriteFile(files.Dir() + "/clip.ogv", clip));
    ASSERT_TRUE(files.AddToSector(qkNameHash("cliptexture"), "TEXR", TextureImage({.format = 1, .width = 64, .height = 64}))
                    .Write("videostart", VsStarterWorld("clip.ogv")));

    VsWorkingFolder folder(files.Dir());
    ASSERT_TRUE(folder.changed);
    VsLook look;
    KorvoWorldWatch watch;
    watch.world = "videostart";
    watch.watch = VsWatch;
    watch.user = &look;
    ASSERT_TRUE(WatchKorvoWorldInProcess(&watch, files.Dir())) << "no window";
    EXPECT_TRUE(watch.running);
    EXPECT_TRUE(look.opened) << "no stream on the texture after " << look.framesRunning << " running frames";
}

#endif

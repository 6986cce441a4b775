// The world's render passes: each viewport once, or once per eye while the display renders
// stereoscopically, with the viewport's room current while it is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/managers/DisplayManager.h"
#include "world/SectorTestWorld.h"

namespace
{
// Logs each pass of the render as "<step> v<viewport> e<eye> r<room>".
class PassLogWorld : public CFMode_World
{
  public:
    // Each override only logs its step, so one run of Render leaves the order of its steps in the
    // log, with the viewport, eye and room each step saw.
    void RenderWorld() override { Note("world"); }
    void CollectVisibleActors() override { Note("actors"); }
    void RenderPasses() override { Note("passes"); }
    // Records the room and answers 1 with nothing else done; the room test reads currentRoom back
    // after Render to see that the room set before it has returned.
    int32_t SetCurrentRoom(CFBehaviour* room) override
    {
        currentRoom = room;
        return 1;
    }
    int32_t SetEnvironmentSector(Sector* sector) override
    {
        environmentSector = sector;
        return 1;
    }
    // Eye -1 marks a call made with no display manager. The room shows as "-" for none, "A" for
    // roomA and "?" for any other room.
    void Note(const char* step)
    {
        DisplayManager* d = GetDisplayManager();
        const int32_t eye = d ? d->stereoscopy.currentEye : -1;
        const char* room = !currentRoom ? "-" : currentRoom == roomA ? "A" : "?";
        log.push_back(std::string(step) + " v" + std::to_string(currentViewport) + " e" + std::to_string(eye) +
                      " r" + room);
    }
    std::vector<std::string> log;
    CFBehaviour* roomA = nullptr;
};

class WorldRender : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        // The display manager is destroyed in TearDown only after the world is deleted; Note reads
        // the eye from it during every step.
        display = CreateDisplayManager();
        drawn = new PassLogWorld();
        drawn->CreateCodeSectors(2);
        // Load state 4 is where RunLoadStates ends once a whole file has loaded, so every render
        // case starts from a loaded world.
        drawn->loadState = 4;
    }
    void TearDown() override
    {
        delete drawn;
        DestroyDisplayManager();
        SectorWorld::TearDown();
    }
    DisplayManager* display = nullptr;
    PassLogWorld* drawn = nullptr;
};
} // namespace

TEST_F(WorldRender, EachViewportIsDrawnOncePerEyeAndTheSecondEyeSkipsTheActors)
{
    using Log = std::vector<std::string>;
    // A single pass: each step runs once on viewport 0 with eye 5, the eye value the display shows
    // when no per-eye pass runs.
    const Log flat = {"world v0 e5 r-", "actors v0 e5 r-", "passes v0 e5 r-"};
    // Per-eye passes on viewport 0: eye 2 first with all three steps, then eye 3 without the actor
    // step.
    const Log eyes0 = {"world v0 e2 r-", "actors v0 e2 r-", "passes v0 e2 r-",
                       "world v0 e3 r-", "passes v0 e3 r-"};
    struct Case
    {
        const char* what;
        int32_t preset;
        uint32_t modeFlags;
        uint32_t viewports;
        int32_t frameEye;
        bool perEye;
        Log passes;
    };
    // Masks are read bit by bit, with viewports drawn in ascending order: 0x5 gives viewports 0
    // and 2, and 0xA gives 1 and 3. With STEREO_EYE_RIGHT as the frame's first eye, eyes 2 and 3
    // swap places.
    const Case cases[] = {
        {"no stereoscopy, no viewport", 0, 0, 0, STEREO_EYE_NONE, false, flat},
        {"a per-eye preset: an empty mask is viewport 0", 5, 0, 0, STEREO_EYE_LEFT, true, eyes0},
        {"a composited preset draws once", 2, 0, 0, STEREO_EYE_NONE, false, flat},
        {"a composited preset with the mode's per-eye flag", 2, MODE_FLAG_STEREO_A, 0, STEREO_EYE_NONE, true, eyes0},
        {"the frame's first eye goes first", 5, 0, 0, STEREO_EYE_RIGHT, true,
         {"world v0 e3 r-", "actors v0 e3 r-", "passes v0 e3 r-", "world v0 e2 r-", "passes v0 e2 r-"}},
        {"two viewports, both eyes each", 7, 0, 0x5, STEREO_EYE_LEFT, true,
         {"world v0 e2 r-", "actors v0 e2 r-", "passes v0 e2 r-", "world v0 e3 r-", "passes v0 e3 r-",
          "world v2 e2 r-", "actors v2 e2 r-", "passes v2 e2 r-", "world v2 e3 r-", "passes v2 e3 r-"}},
        {"viewports without stereoscopy", 0, 0, 0xA, STEREO_EYE_NONE, false,
         {"world v1 e5 r-", "actors v1 e5 r-", "passes v1 e5 r-", "world v3 e5 r-", "actors v3 e5 r-",
          "passes v3 e5 r-"}},
    };
    // Each case's mode flags go over the world's own flags, so no case keeps the per-eye flag of
    // the case before it.
    const uint32_t baseFlags = drawn->flags;
    for (const Case& c : cases)
    {
        Stereoscopy& stereo = display->stereoscopy;
        // Resetting before SetPreset starts every case from the same stereoscopy state.
        stereo.Reset();
        stereo.SetPreset(c.preset);
        stereo.eyeOrder = c.frameEye;
        drawn->flags = baseFlags | c.modeFlags;
        drawn->activeViewportMask = c.viewports;
        drawn->log.clear();
        // In every case the two answers are opposite: visibility can start ahead only when the
        // world draws a single pass.
        EXPECT_EQ(drawn->RendersPerEye(), c.perEye) << c.what;
        EXPECT_EQ(drawn->CanStartVisibility(), !c.perEye) << c.what;
        drawn->Render();
        EXPECT_EQ(drawn->log, c.passes) << c.what;
        // Render puts the phase back to none when it returns, whatever the mode.
        EXPECT_EQ(drawn->currentPhase, kWorldPhaseNone) << c.what;
    }
    display->stereoscopy.Reset();
}

TEST_F(WorldRender, AViewportsRoomIsCurrentForItsPassesOnlyAndTheSavedOneComesBack)
{
    CFWorldNode* roomNode = MakeNode("room");
    roomNode->LinkAsSibling(drawn->mainSector, nullptr);
    ProbeBehaviour* room = Attach(roomNode, "room", 32);
    drawn->roomA = room;
    // A second probe behaviour, not roomA, is made current before the render; it must be current
    // again afterwards.
    behaviours.push_back(std::make_unique<ProbeBehaviour>(&log, "saved", uint8_t(32), uint16_t(0)));
    CFBehaviour* saved = behaviours.back().get();
    Sector* savedSector = SectorAt(0);
    drawn->currentRoom = saved;
    drawn->environmentSector = savedSector;
    // Only viewport 0 gets a room. Mask 0x3 draws viewports 0 and 1, and viewport 1's passes see a
    // room other than A rather than none.
    drawn->viewports[0].room = room;
    drawn->activeViewportMask = 0x3;
    // Preset 4 draws per eye, so each viewport gets an eye-2 pass with actors and an eye-3 pass
    // without them.
    display->stereoscopy.SetPreset(4);
    drawn->Render();
    const std::vector<std::string> passes = {
        "world v0 e2 rA", "actors v0 e2 rA", "passes v0 e2 rA", "world v0 e3 rA", "passes v0 e3 rA",
        "world v1 e2 r?", "actors v1 e2 r?", "passes v1 e2 r?", "world v1 e3 r?", "passes v1 e3 r?"};
    EXPECT_EQ(drawn->log, passes);
    // Both the room and the environment sector set before Render are back once it returns.
    EXPECT_EQ(drawn->currentRoom, saved);
    EXPECT_EQ(drawn->environmentSector, savedSector);
    display->stereoscopy.Reset();
    // Clears the world's pointers to the test's room behaviours before TearDown deletes the world.
    drawn->viewports[0].room = nullptr;
    drawn->currentRoom = nullptr;
}

// A world loaded from its file, 2,000 props in 8 rooms, run by korvo in this process: a frame's world draw
// through the lit mode's forward pass (with its gathering from the room trees), against the same world with
// lighting off (the plain world draw). Each frame ends with a one-pixel read-back, so what the device
// queued is done within the frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "KorvoInProcess.h"
#include "KorvoScreenRead.h"
#include "KorvoWorldRun.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdScreenshot.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "platform/gfx/plGfxDevice.h"
#include "registry/EntityClassRegistry.h"
#include "render/lighting/CullBuckets.h"
#include "render/lighting/LitWorldMode.h"
#include "support/ColourQuadActor.h"
#include "support/LightingSettingsRecord.h"
#include "support/WorldFileBuilder.h"

namespace lit = tarsktech::lighting;

namespace
{
// Eight rooms of 250 give 2,000 props, the item count reported each iteration.
constexpr int kLwbRooms = 8;
constexpr int kLwbPropsPerRoom = 250;

// Writes a room node's behaviour record. Every token is zero apart from one Int(2), in a fixed
// count and order.
void LwbWriteRoomRecord(TokenWriter& w)
{
    for (int i = 0; i < 8; ++i)
        w.Int(0);
    w.Float(0).Float(0).Float(0).Int(0).Int(0);
    for (int i = 0; i < 4; ++i)
        w.Int(0);
    w.Int(2).Int(0).Hex(0).Int(0).Int(0);
    w.Int(0).Int(0);
    w.Hex(0).Int(0);
}

// Room r holds a column strip of the grid; every prop stands in the default view, 600 ahead.
bool LwbWriteWorld(KorvoWorldRun& files, const std::string& name, uint8_t lightingOn)
{
    lit::WorldLightingSettings s;
    // Only lightingOn differs between the two written worlds; the forward-pass and clear settings
    // are the same in both.
    s.lightingOn = lightingOn, s.forwardMain = 1, s.mainClearGiven = 1;
    WorldSectorDesc sector;
    sector.items22to29[0] = 1;
    for (int32_t& c : sector.settings)
        c = 127;
    WorldFileBuilder world;
    world.Header(221, 2, 64, -1, 800.0f, 600.0f, lighting_record::Record(s)).Settings({}).SectorHead(sector);
    // The first count is every node, rooms and props together: 8 × (250 + 1) = 2008. The second is
    // the room count.
    world.Int(kLwbRooms * (kLwbPropsPerRoom + 1)).Int(kLwbRooms);
    char node[32];
    for (int r = 0; r < kLwbRooms; ++r)
    {
        WorldNodeDataDesc room;
        room.drawable = 1;
        room.behaviourData = LwbWriteRoomRecord;
        snprintf(node, sizeof node, "room%d", r);
        world.TypedNode("room", node, room, 1);
        world.Int(kLwbPropsPerRoom);
        for (int i = 0; i < kLwbPropsPerRoom; ++i)
        {
            WorldNodeDataDesc prop;
            prop.drawable = 1;
            // Room r's strip starts at -280 + 70r and spans ten columns 7 apart. For example, r =
            // 7 and i = 9 give x = -280 + 490 + 63 = 273.
            prop.position[0] = -280.0f + 70.0f * float(r) + 7.0f * float(i % 10);
            // Twenty-five rows 16 apart put y between -200 and 184.
            prop.position[1] = -200.0f + 16.0f * float(i / 10);
            prop.position[2] = 600.0f;
            // Each prop names the "redquad" actor, which is added to the sector below as a red
            // quad. That is why the screen check counts red pixels.
            prop.behaviourData = [](TokenWriter& w) { WriteLitPropRecord(w, "redquad"); };
            snprintf(node, sizeof node, "prop%d_%d", r, i);
            world.TypedNode("prop", node, prop, 0);
        }
    }
    world.End();
    // Succeeds only if every added image and the world binary were written.
    return files
        .AddToSector(qkNameHash("redquad"), "ACTR", ColourQuadActorImage(0xFFFF0000u, 3.0f, 0.0f, true, 0))
        .AddReference(RefDataHash(lit::kLightingSettingsClass, lit::kLightingSettingsLayout), "REFD",
                      RefDataImage(lit::kLightingSettingsClass, lighting_record::RefDataParams()))
        .Write(name, world.Binary());
}

// Shared between LwbRunWorld and the frame callback through run->user. Each field is set on one
// side and read on the other.
struct LwbRun
{
    benchmark::State* state = nullptr;
    const char* world = "";
    // Counts frames since the world reached load state 4.
    int framesRunning = 0;
    bool lit = false;
    // Set only after the timed loop finishes and the item count is recorded.
    bool measured = false;
    // Holds the first failure; LwbRunWorld reports it as the skip reason.
    const char* error = nullptr;
};

// Called once per frame. Returning true ends the run, and all timing happens inside a single call.
bool LwbFrame(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* b = static_cast<LwbRun*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, b->world) : nullptr;
    // Until the named world reaches state 4, the callback keeps the run going. It gives up after
    // 2000 frames with an error.
    if (!world || world->loadState != 4)
    {
        if (frame > 2000)
            b->error = "the world did not reach its running state";
        return frame > 2000;
    }
    // Waits ten running frames before checking or timing anything.
    if (++b->framesRunning < 10)
        return false;
    if (((world->worldFlags & lit::WORLD_LIT) != 0) != b->lit)
    {
        b->error = "the world's lighting is not as written";
        return true;
    }
    // The props must show before their draw is timed.
    ApplicationFrameStep(display);
    int red = 0;
    uint16_t w = 0, h = 0;
    // Samples every second pixel in both directions, a quarter of the screen. The image is freed
    // before any return.
    if (uint8_t* image = qdCaptureScreenImage(&w, &h, QD_CAPTURE_COLOUR))
    {
        for (int y = 0; y < h; y += 2)
            for (int x = 0; x < w; x += 2)
                red += KorvoIsRed(KorvoCapturedPixel(image, w, h, x, y)) ? 1 : 0;
        qkFree(image);
    }
    if (red == 0)
    {
        b->error = "no prop shows on the screen";
        return true;
    }
    plGfxDevice* device = qdGetDevice();
    // The whole benchmark loop runs in this one frame, so the fixed 300 iterations are all timed
    // here.
    for (auto _ : *b->state)
    {
        qdBeginFrame();
        // The lit mode gathers what it draws from the room trees in its update: counted with the frame.
        if (b->lit)
            static_cast<lit::LitWorldMode*>(world)->SetUpCamera();
        world->Render();
        // Closes the scene if the draw left it open, so the next iteration's qdBeginFrame starts
        // clean.
        if (qdDisplay.inScene)
            qdEndScene();
        uint32_t pixel = 0;
        device->ReadBackBuffer(0, 0, 1, 1, &pixel);
        benchmark::DoNotOptimize(pixel);
    }
    if (b->lit)
    {
        // Every prop was gathered for the passes.
        const tarsktech::lighting::CullBuckets* lists = static_cast<lit::LitWorldMode*>(world)->renderLists;
        uint32_t gathered = 0;
        // Sums the sizes of all buckets. A null renderLists gives zero, so the check below reports
        // it.
        for (uint32_t k = 0; lists && k < tarsktech::lighting::CullBuckets::kBuckets; ++k)
        {
            uint32_t n = 0;
            lists->Bucket(k, &n);
            gathered += n;
        }
        // The test is "fewer than" rather than "not equal", so a prop counted in more than one
        // bucket still passes.
        if (gathered < kLwbRooms * kLwbPropsPerRoom)
            b->error = "the lit mode did not gather every prop";
    }
    b->state->SetItemsProcessed(b->state->iterations() * kLwbRooms * kLwbPropsPerRoom);
    b->measured = true;
    return true;
}

void LwbRunWorld(benchmark::State& state, uint8_t lightingOn)
{
    // The final 0 keeps any value already set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    const std::string name = lightingOn ? "benchlit" : "benchplain";
    // Each world gets its own directory, named after the world.
    KorvoWorldRun files("korvo-" + name);
    if (!files.Made() || !LwbWriteWorld(files, name, lightingOn))
    {
        state.SkipWithError("the world files could not be written");
        return;
    }
    LwbRun b;
    b.state = &state;
    // Points into name, which outlives RunKorvoInProcess below.
    b.world = name.c_str();
    b.lit = lightingOn != 0;
    KorvoInProcessRun run;
    run.frame = LwbFrame;
    run.user = &b;
    // Caps the in-process run. A world that never reaches its running state ends through the frame
    // count first.
    run.seconds = 600;
    const bool ran = RunKorvoInProcess(
        &run, {"world=" + name, "worldclass=tarsktech::lighting::LitWorldMode"}, {files.Dir()});
    // The checks are ordered by cause: no window first, then the callback's own error, then the
    // run's reported failure if nothing was measured.
    if (!ran)
        state.SkipWithError("no window could be opened");
    else if (b.error)
        state.SkipWithError(b.error);
    else if (!b.measured)
        state.SkipWithError(("the run ended unmeasured: " + run.failure).c_str());
}

void BM_LitWorldFileForward(benchmark::State& state)
{
    LwbRunWorld(state, 1);
}

void BM_LitWorldFilePlain(benchmark::State& state)
{
    LwbRunWorld(state, 0);
}
} // namespace

// A fixed count is needed because the callback times every iteration within one frame.
BENCHMARK(BM_LitWorldFileForward)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_LitWorldFilePlain)->Unit(benchmark::kMillisecond)->Iterations(300);

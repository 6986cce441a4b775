// Render targets on the null device: limits, formats, depth sharing, setting, device loss and resources.
#include "display/qdFrame.h"
#include "display/qdRenderTarget.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "qdTestDisplay.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"

#include <cstring>

namespace
{
// Adds Reopen, which closes the display and opens it again with a new size and flags, for tests
// that need a display other than the fixture's.
class RenderTargetTest : public NullDisplayTest
{
  protected:
    void Reopen(uint16_t w, uint16_t h, uint32_t flags = QD_DISPLAY_WINDOWED)
    {
        qdCloseDisplay(1);
        ASSERT_EQ(qdOpenDisplay(w, h, 32, 24, flags), 1);
        // Reopening makes a new device, so the fixture's pointer is fetched again before its call
        // log is cleared.
        device = static_cast<plGfxNullDevice*>(qdGetDevice());
        device->ClearCalls();
    }
};

TEST_F(RenderTargetTest, LimitsAndFormats)
{
    // With four simultaneous targets allowed, five surfaces, zero surfaces, both alpha flags at
    // once and 24 colour bits are each refused with null.
    device->simultaneousTargets = 4;
    EXPECT_EQ(qdCreateRenderTarget(64, 64, 32, 0, 0, 5, nullptr), nullptr);
    EXPECT_EQ(qdCreateRenderTarget(64, 64, 32, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(qdCreateRenderTarget(64, 64, 32, 0, QD_RT_NO_ALPHA | QD_RT_ALPHA, 1, nullptr), nullptr);
    EXPECT_EQ(qdCreateRenderTarget(64, 64, 24, 0, 0, 1, nullptr), nullptr); // no format of 24 bits

    Reopen(800, 600);
    // Without QD_RT_OWN_DEPTH the target shares the device's depth record and is cut to the 800 x
    // 600 display. With its own depth the full 4096 is kept, and a D24S8 buffer with eight stencil
    // bits is made for it.
    RenderTarget* big = qdCreateRenderTarget(4096, 4096, 32, 24, 0, 1, nullptr);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->width, 800);
    EXPECT_EQ(big->height, 600);
    EXPECT_EQ(big->depth, qdDisplay.depthRecord); // shares the device's buffer
    RenderTarget* own = qdCreateRenderTarget(4096, 4096, 32, 24, QD_RT_OWN_DEPTH, 1, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->width, 4096);
    ASSERT_NE(own->depth, nullptr);
    EXPECT_EQ(own->depth->format, plGfxFormat::D24S8);
    EXPECT_EQ(own->depth->stencilBits, 8u);
    EXPECT_EQ(qdRenderTargetHasStencil(own), 1);

    struct Case
    {
        uint8_t bits;
        uint32_t flags;
        plGfxFormat format;
        uint8_t reported;
    };
    // Colour bits and flags choose the format of surface 1, and that surface's device texture has
    // the same format. colourBits reports the requested bits back unchanged in every case.
    const Case cases[] = {
        {32, 0, plGfxFormat::A8R8G8B8, 32},           {32, QD_RT_NO_ALPHA, plGfxFormat::X8R8G8B8, 32},
        {16, 0, plGfxFormat::A1R5G5B5, 16},           {32, QD_RT_FLOAT1, plGfxFormat::R32F, 32},
        {32, QD_RT_FLOAT2, plGfxFormat::G16R16F, 32}, {64, 0, plGfxFormat::A16B16G16R16F, 64},
        {128, 0, plGfxFormat::A32B32G32R32F, 128},
    };
    for (const Case& c : cases)
    {
        RenderTarget* t = qdCreateRenderTarget(16, 16, c.bits, 0, c.flags, 2, nullptr);
        ASSERT_NE(t, nullptr) << int(c.bits) << " " << c.flags;
        EXPECT_EQ(t->surfaceFormats[1], c.format);
        EXPECT_EQ(t->colourBits, c.reported);
        EXPECT_EQ(device->TextureDesc(t->colourTextures[1]->frames[0])->format, c.format);
        // Each successful destroy here returns 0.
        EXPECT_EQ(qdDestroyRenderTarget(t), 0);
    }
    // The counts are taken after the loop, so only big and own remain. Each has one colour
    // texture, hence exactly two fewer textures, while the surface count only has to drop.
    const size_t textures = device->LiveTextureCount(), surfaces = device->LiveSurfaceCount();
    qdDestroyRenderTarget(big);
    qdDestroyRenderTarget(own);
    EXPECT_EQ(device->LiveTextureCount(), textures - 2);
    EXPECT_LT(device->LiveSurfaceCount(), surfaces);
    EXPECT_EQ(qdRenderTargetCount(), 0u);
}

// Flags are given per surface. Surfaces 0 and 1 are both 32 bits per pixel, so they may be mixed,
// and each keeps its own format and flags. One surface asking for both alpha flags makes the whole
// target fail.
TEST_F(RenderTargetTest, MixedSurfacesShareTheirPixelSize)
{
    const uint32_t sameSize[2] = {0, QD_RT_FLOAT1};
    RenderTarget* t = qdCreateRenderTargetMixed(32, 32, 32, 0, 0, sameSize, 2, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->surfaceFormats[0], plGfxFormat::A8R8G8B8);
    EXPECT_EQ(t->surfaceFormats[1], plGfxFormat::R32F);
    EXPECT_EQ(t->surfaceFlags[1], QD_RT_FLOAT1);
    EXPECT_EQ(t->colourTextures[1]->format, 80);
    qdDestroyRenderTarget(t);
    const uint32_t clash[2] = {0, QD_RT_NO_ALPHA | QD_RT_ALPHA};
    EXPECT_EQ(qdCreateRenderTargetMixed(32, 32, 32, 0, 0, clash, 2, nullptr), nullptr);
}

// Each target without its own depth takes a reference on the display's shared record, and
// destroying it gives the reference back. Two creates add two, and two destroys return the count
// to where it started.
TEST_F(RenderTargetTest, SharedDepthIsCounted)
{
    DepthRecord* shared = qdDisplay.depthRecord;
    const uint32_t before = shared->referenceCount;
    RenderTarget* a = qdCreateRenderTarget(64, 64, 32, 24, 0, 1, nullptr);
    RenderTarget* b = qdCreateRenderTarget(64, 64, 32, 24, 0, 1, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(shared->referenceCount, before + 2);
    qdDestroyRenderTarget(a);
    qdDestroyRenderTarget(b);
    EXPECT_EQ(shared->referenceCount, before);

    // A lockable 16-bit buffer the device refuses becomes a plain 16-bit one.
    device->refuseLockableDepth = true;
    // When the device refuses a lockable depth buffer, the target still gets a 16-bit D16 buffer,
    // with a texture named "Render Target Z" wrapped around it.
    RenderTarget* c =
        qdCreateRenderTarget(32, 32, 32, 16, QD_RT_OWN_DEPTH | QD_RT_LOCKABLE_DEPTH, 1, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->depth->format, plGfxFormat::D16);
    EXPECT_EQ(c->depthBits, 16);
    ASSERT_NE(c->depth->texture, nullptr);
    EXPECT_STREQ(c->depth->texture->displayName, "Render Target Z");
    EXPECT_EQ(c->depth->texture->format, 77);
    // A smaller buffer is refused.
    RenderTarget* d = qdCreateRenderTarget(64, 64, 32, 16, QD_RT_OWN_DEPTH, 1, nullptr);
    ASSERT_NE(d, nullptr);
    // Target d is 64 x 64 while c's buffer is 32 x 32, so attaching it returns 0.
    EXPECT_EQ(qdRenderTargetSetDepthBuffer(d, c->depth), 0);
    qdDestroyRenderTarget(c);
    qdDestroyRenderTarget(d);
}

// Setting a target binds each colour surface to its device slot and binds the depth surface. It
// sets the viewport to the target's width and clears once for the colour and depth flags given.
// Setting the current target again returns 0 and makes no call unless QD_RTCLEAR_FORCE is passed.
TEST_F(RenderTargetTest, SettingTargetsAndFaces)
{
    RenderTarget* t = qdCreateRenderTarget(64, 32, 32, 24, QD_RT_OWN_DEPTH, 2, nullptr);
    ASSERT_NE(t, nullptr);
    device->ClearCalls();
    ASSERT_EQ(qdSetRenderTarget(t, 10, 20, 30, 127, 1.0f, 0, QD_RTCLEAR_COLOUR | QD_RTCLEAR_DEPTH), 1);
    EXPECT_EQ(qdDisplay.currentTarget, t);
    EXPECT_EQ(device->RenderTargetAt(0), t->textureSurfaces[0][0]);
    EXPECT_EQ(device->RenderTargetAt(1), t->textureSurfaces[1][0]);
    EXPECT_EQ(device->DepthSurface(), t->depth->surface);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::Clear), 1u);
    EXPECT_EQ(device->GetViewport().width, 64u);
    // Again without the force flag: nothing happens.
    device->ClearCalls();
    EXPECT_EQ(qdSetRenderTarget(t, 0, 0, 0, 0, 1.0f, 0, QD_RTCLEAR_COLOUR), 0);
    EXPECT_TRUE(device->calls.empty());
    EXPECT_EQ(qdSetRenderTarget(t, 0, 0, 0, 0, 1.0f, 0, QD_RTCLEAR_FORCE), 1);

    // Its texture on a stage, and destroying the current target returns to the frame target.
    EXPECT_EQ(qdSetRenderTargetTexture(t, 1, 0), 1);
    // The stage holds the device handle of the target's first colour texture. Destroying the
    // target empties both slots, makes the frame target current again and puts the white texture
    // on the stage.
    EXPECT_EQ(device->GetTexture(1), t->colourTextures[0]->currentDevice);
    qdDestroyRenderTarget(t);
    EXPECT_EQ(qdDisplay.currentTarget, qdDisplay.frameTarget);
    EXPECT_EQ(device->RenderTargetAt(0), 0u);
    EXPECT_EQ(device->RenderTargetAt(1), 0u);
    EXPECT_EQ(device->GetTexture(1), qdGetWhiteTexture()->currentDevice);

    // The plain set refuses a cube target with 0. Each face goes through qdSetRenderTargetFace,
    // which refuses face 6 and binds face 4's surface to slot 0. Asking for two-sample
    // multisampling on a cube makes creation fail.
    RenderTargetDesc cubeDesc = {32, 32, 4, 32, 0, QD_RT_OWN_DEPTH, 1, nullptr};
    RenderTarget* cube = qdCreateCubeRenderTargetFromDesc(cubeDesc);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(qdSetRenderTarget(cube, 0, 0, 0, 0, 1.0f, 0, 0), 0);
    EXPECT_EQ(qdSetRenderTargetFace(cube, 0, 0, 0, 0, 1.0f, 0, 0, 6), 0);
    EXPECT_EQ(qdSetRenderTargetFace(cube, 0, 0, 0, 0, 1.0f, 0, 0, 4), 1);
    EXPECT_EQ(device->RenderTargetAt(0), cube->textureSurfaces[0][4]);
    EXPECT_EQ(cube->colourTextures[0]->textureFlags, 0x0003);
    cubeDesc.flags |= QD_RT_MSAA_2;
    EXPECT_EQ(qdCreateCubeRenderTargetFromDesc(cubeDesc), nullptr);
    qdDestroyRenderTarget(cube);
}

// After a forced loss, the next present resumes the device, logging the single event "_Resume".
// The colour texture, its surface, the depth surface and the two-sample multisampled surface must
// then all hold new handles.
TEST_F(RenderTargetTest, LossRecreatesTexturesDepthAndMultisampledSurfaces)
{
    Reopen(640, 480, QD_DISPLAY_WINDOWED | QD_DISPLAY_MSAA_2);
    RenderTarget* t = qdCreateRenderTarget(128, 64, 32, 24, QD_RT_OWN_DEPTH | QD_RT_MSAA_2, 1, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->multisampled[0], 0u);
    qdForceDeviceLost(1);
    qdPresentFrame(0, 0, 0, 127, 0);
    ASSERT_EQ(qdTestLog::Events(), std::vector<std::string>{"_Resume"});
    EXPECT_NE(t->colourTextures[0]->frames[0], 0u);
    EXPECT_NE(t->textureSurfaces[0][0], 0u);
    EXPECT_NE(t->depth->surface, 0u);
    EXPECT_NE(t->multisampled[0], 0u); // else the target would draw nothing
    plGfxNullDevice::SurfaceInfo info;
    ASSERT_TRUE(device->Surface(t->multisampled[0], &info));
    EXPECT_EQ(info.samples, 2u);
    qdDestroyRenderTarget(t);
}

// Builds an 84-byte packaged render-target image. The flags go at byte 52, the image flags at 56,
// the clear value at 60, width and height at 64 and 66, and the colour bits at 68. Bytes 70, 73
// and 75 and the float 1.0 at 76 are the same in every image.
std::vector<uint8_t> TargetImage(uint16_t w, uint16_t h, uint8_t colourBits, uint32_t imageFlags,
                                 uint32_t flags, uint32_t clear = 0)
{
    std::vector<uint8_t> image(84, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    put32(52, flags);
    put32(56, imageFlags);
    put32(60, clear);
    std::memcpy(&image[64], &w, 2);
    std::memcpy(&image[66], &h, 2);
    image[68] = colourBits;
    image[70] = 255, image[73] = 200;
    image[75] = 1;
    const float depth = 1.0f;
    std::memcpy(&image[76], &depth, 4);
    return image;
}

// The fixture's display is 1280 x 720. Image flag 0x01 halves it to 640 x 360, and adding 0x08
// doubles it to 2560 x 1440. The doubled target without its own depth is cut back to the display
// size, as shared-depth targets are in LimitsAndFormats. The "fixed" case keeps its stored 100 x
// 50.
TEST_F(RenderTargetTest, ResourcesSizeRelativeToTheDisplay)
{
    qkClearResources();
    const uint32_t tag = qkResourceTypeTag(QD_RES_RENDER_TARGET);
    // The tag's four bytes, low byte first, become the text tag that PackageBuilder takes.
    char tagText[5] = {char(tag & 0xFF), char(tag >> 8), char(tag >> 16), char(tag >> 24), 0};
    struct Case
    {
        const char* name;
        std::vector<uint8_t> image;
        uint16_t width, height;
    };
    const Case cases[] = {
        {"half", TargetImage(2, 2, 32, 0x01, 0), 640, 360},
        {"double", TargetImage(2, 2, 32, 0x01 | 0x08, QD_RT_OWN_DEPTH), 2560, 1440},
        {"double cut", TargetImage(2, 2, 32, 0x01 | 0x08, 0), 1280, 720},
        {"fixed", TargetImage(100, 50, 32, 0, 0, 0x80000000), 100, 50},
    };
    for (const Case& c : cases)
    {
        const uint32_t hash = qkNameHash(c.name);
        auto l = LoadPackageFromBytes(PackageBuilder(16).Add(hash, tagText, c.image).Build(), "targets.pc");
        ASSERT_EQ(l->status, QK_PAK_OK) << c.name;
        EXPECT_EQ(qkProcessPackage(l->package, "PAKLOADED"), 1) << c.name;
        QkResourceRecord* r = qkFindResource(hash, QD_RES_RENDER_TARGET, 0);
        RenderTarget* t = qdRenderTargetOfRecord(r);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->width, c.width) << c.name;
        EXPECT_EQ(t->height, c.height) << c.name;
        EXPECT_EQ(t->flags & QD_RT_FROM_RESOURCE, QD_RT_FROM_RESOURCE);
        // Only the "fixed" case has a non-zero clear value, so only it is checked as head of the
        // frame-start clear list. It expects 255 and 100 from the 255 and 200 that TargetImage
        // writes.
        if (std::strcmp(c.name, "fixed") == 0)
        {
            EXPECT_EQ(qdFrameStartClearHead(), t);
            EXPECT_EQ(t->clearColour[0], 255);
            EXPECT_EQ(t->clearColour[3], 100); // alpha halved
        }
        // The record is released before its image, and releasing the image must report 1. Once all
        // four cases have run, no target may be left.
        qkReleaseResource(r);
        EXPECT_EQ(qkReleaseResourceImage(r), 1);
    }
    EXPECT_EQ(qdRenderTargetCount(), 0u);

    // A zero width is refused with a log line holding "refused", and no record is made under its
    // name.
    testing::internal::CaptureStderr();
    auto bad = LoadPackageFromBytes(
        PackageBuilder(16).Add(qkNameHash("zero"), tagText, TargetImage(0, 2, 32, 0x01, 0)).Build(),
        "bad.pc");
    qkProcessPackage(bad->package, "PAKLOADED");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
    EXPECT_EQ(qkFindResource(qkNameHash("zero"), QD_RES_RENDER_TARGET, 0), nullptr);
    qkClearResources();
}

// Queued targets form the frame-start clear list in queue order. Releasing or destroying the head
// hands it to the next queued target: a, then c, then d. Releasing the unqueued b leaves the head
// alone. After d goes the list is empty and no targets remain.
TEST_F(RenderTargetTest, ReleaseHandsTheFrameClearToTheNextMarkedTarget)
{
    RenderTarget* a = qdCreateRenderTarget(64, 64, 32, 0, 0, 1, nullptr);
    RenderTarget* b = qdCreateRenderTarget(64, 64, 32, 0, 0, 1, nullptr);
    RenderTarget* c = qdCreateRenderTarget(64, 64, 32, 0, 0, 1, nullptr);
    ASSERT_TRUE(a && b && c);
    qdRenderTargetQueueClear(a);
    qdRenderTargetQueueClear(c);
    EXPECT_EQ(qdFrameStartClearHead(), a);
    EXPECT_EQ(qdReleaseRenderTarget(a), 1);
    EXPECT_EQ(qdFrameStartClearHead(), c);
    // An unmarked target leaves the head alone.
    EXPECT_EQ(qdReleaseRenderTarget(b), 1);
    EXPECT_EQ(qdFrameStartClearHead(), c);
    // Destroying the head outright keeps the other marked targets' clear too.
    RenderTarget* d = qdCreateRenderTarget(64, 64, 32, 0, 0, 1, nullptr);
    ASSERT_NE(d, nullptr);
    qdRenderTargetQueueClear(d);
    EXPECT_EQ(qdFrameStartClearHead(), c);
    qdDestroyRenderTarget(c);
    EXPECT_EQ(qdFrameStartClearHead(), d);
    EXPECT_EQ(qdReleaseRenderTarget(d), 1);
    EXPECT_EQ(qdFrameStartClearHead(), nullptr);
    EXPECT_EQ(qdRenderTargetCount(), 0u);
}

// The first entry holds a and b. Selecting the chain makes b both the chain's current target and
// the display's. The entry flagged QD_CHAIN_DRAWS_TO_FRAME is given the frame target in its first
// slot and marked QD_CHAIN_FROM_FRAME.
TEST_F(RenderTargetTest, ChainsOfAPipeline)
{
    RenderTarget* a = qdCreateRenderTarget(64, 64, 32, 0, 0, 1, nullptr);
    RenderTarget* b = qdCreateRenderTarget(64, 64, 32, 0, 0, 1, nullptr);
    RenderTarget* kept = qdCreateRenderTarget(64, 64, 32, 0, 0, 1, nullptr);
    ASSERT_TRUE(a && b && kept);
    RenderTargetChainEntry entries[3] = {{0, 1, {a, b, nullptr, nullptr}},
                                         {QD_CHAIN_DRAWS_TO_FRAME, 0, {}},
                                         {QD_CHAIN_RESOURCES, 0, {kept, nullptr, nullptr, nullptr}}};
    RenderTargetChain chain = {entries, 3, nullptr, nullptr};
    EXPECT_EQ(qdSelectRenderTargetChain(&chain, 1, 0), 1);
    EXPECT_EQ(qdChainCurrentTarget(), b);
    EXPECT_EQ(qdDisplay.currentTarget, b);
    EXPECT_EQ(entries[1].slots[0], qdDisplay.frameTarget);
    EXPECT_EQ(entries[1].flags & QD_CHAIN_FROM_FRAME, QD_CHAIN_FROM_FRAME);
    // A null target means the chain's current one.
    qdSetRenderTarget(a, 0, 0, 0, 0, 1.0f, 0, 0);
    // After a was set directly, a null target returns to b, the chain's current one, and reports
    // 1.
    EXPECT_EQ(qdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0), 1);
    EXPECT_EQ(qdDisplay.currentTarget, b);
    // The end empties the entries not filled from the frame and destroys their own targets only.
    EXPECT_EQ(qdSelectRenderTargetChain(&chain, 0, 1), 1);
    EXPECT_EQ(qdChainCurrentTarget(), nullptr);
    EXPECT_EQ(entries[0].slots[0], nullptr);
    EXPECT_EQ(entries[2].slots[0], nullptr);
    EXPECT_EQ(qdRenderTargetCount(), 1u); // only the resource's target is left
    EXPECT_EQ(qdDisplay.currentTarget, qdDisplay.frameTarget);
    qdDestroyRenderTarget(kept);
}

// A 640 x 360 region around the origin covers this half-size target. The result is 641 x 361 at 0,
// 0 with uv from 0 to 1 and nothing grown.
TEST_F(RenderTargetTest, ScreenRegionsIntoTargets)
{
    RenderTarget* t = qdCreateRenderTarget(640, 360, 32, 0, 0, 1, nullptr); // half the 1280 x 720 display
    ASSERT_NE(t, nullptr);
    const float centre[2] = {0, 0}, whole[2] = {640, 360};
    RenderTargetSubRect r = {};
    ASSERT_EQ(qdSetRenderTargetSubRect(t, centre, whole, 0x01, &r), 1);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 641);
    EXPECT_EQ(r.height, 361);
    EXPECT_EQ(r.grown, 0u);
    EXPECT_EQ(std::vector<float>(r.uv, r.uv + 4), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_NE(qdDisplay.currentTarget, t); // flag 0x01 leaves the current target alone
    // A small region grows to the target's size under flags 0x06.
    const float small[2] = {10, 10};
    // Under flag 0x02 the 10 x 10 region is reported as grown, halfX keeps the requested 10, and
    // the target becomes current.
    ASSERT_EQ(qdSetRenderTargetSubRect(t, centre, small, 0x02, &r), 1);
    EXPECT_EQ(r.grown, 1u);
    EXPECT_EQ(r.halfX, 10.0f);
    EXPECT_EQ(qdDisplay.currentTarget, t);
    // A region off the screen misses the target.
    const float far[2] = {5000, 0};
    // A centre at x 5000 lies off the screen, so the call returns 0.
    EXPECT_EQ(qdSetRenderTargetSubRect(t, far, small, 0x01, &r), 0);
    qdDestroyRenderTarget(t);
}

// A display opened with QD_DISPLAY_SOFTEN_TARGETS owns two softening targets at half its size, 320
// x 240 for 640 x 480. It also owns a frame-target ring of one entry, the back-buffer target.
// Closing with 0 destroys them all, and the display is then opened again without the flag for the
// fixture's teardown.
TEST_F(RenderTargetTest, DisplaysOwnTargets)
{
    Reopen(640, 480, QD_DISPLAY_WINDOWED | QD_DISPLAY_SOFTEN_TARGETS);
    ASSERT_NE(qdGetSofteningTarget(0), nullptr);
    ASSERT_NE(qdGetSofteningTarget(1), nullptr);
    EXPECT_EQ(qdGetSofteningTarget(0)->width, 320);
    EXPECT_EQ(qdGetSofteningTarget(1)->height, 240);
    FrameTargetRing* ring = qdGetFrameTargetRing();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->count, 1);
    EXPECT_EQ(ring->entries[0], qdDisplay.backBufferTarget);
    qdCloseDisplay(0);
    EXPECT_EQ(qdGetSofteningTarget(0), nullptr);
    EXPECT_EQ(qdRenderTargetCount(), 0u);
    ASSERT_EQ(qdOpenDisplay(640, 480, 32, 24, QD_DISPLAY_WINDOWED), 1);
}
} // namespace

// Loads the same two packaged targets in two rounds under one allocation category. Each round
// checks that releasing both leaves no heap block of that category, so the second round starts
// from the same empty state as the first.
TEST_F(RenderTargetTest, ReleasingTheLastPackagedTargetLeavesNoHeapBlock)
{
    qkClearResources();
    const uint32_t tag = qkResourceTypeTag(QD_RES_RENDER_TARGET);
    char tagText[5] = {char(tag & 0xFF), char(tag >> 8), char(tag >> 16), char(tag >> 24), 0};
    const char* kCategory = "PackagedTargetTest";
    // Global new takes heap blocks of the current category once the kernel's heaps exist.
    const bool ownHeaps = qkGetDefaultHeap() == nullptr;
    if (ownHeaps)
        ASSERT_EQ(qkInitMemory(nullptr, 4u << 20, 0, 0), 1);
    for (int round = 0; round < 2; ++round)
    {
        const uint32_t a = qkNameHash("first"), b = qkNameHash("second");
        auto l = LoadPackageFromBytes(PackageBuilder(16)
                                          .Add(a, tagText, TargetImage(64, 32, 32, 0, 0))
                                          .Add(b, tagText, TargetImage(32, 16, 32, 0, 0))
                                          .Build(),
                                      "targets.pc");
        ASSERT_EQ(l->status, QK_PAK_OK);
        // The category is pushed only around processing, so the stats count just the blocks
        // allocated while the images become targets.
        qkPushAllocCategory(kCategory);
        EXPECT_EQ(qkProcessPackage(l->package, "PAKLOADED"), 2);
        qkPopAllocCategory();
        HeapCategoryStats loaded = {};
        qkGetCategoryStats(kCategory, &loaded, qkGetDefaultHeap());
        EXPECT_GT(loaded.blocks, 0u) << "round " << round;
        for (uint32_t hash : {a, b})
        {
            QkResourceRecord* r = qkFindResource(hash, QD_RES_RENDER_TARGET, 0);
            ASSERT_NE(qdRenderTargetOfRecord(r), nullptr);
            qkReleaseResource(r);
            EXPECT_EQ(qkReleaseResourceImage(r), 1);
        }
        HeapCategoryStats after = {};
        qkGetCategoryStats(kCategory, &after, qkGetDefaultHeap());
        // Zero blocks here means releasing the records and images freed everything that processing
        // allocated.
        EXPECT_EQ(after.blocks, 0u) << "round " << round;
    }
    qkClearResources();
    if (ownHeaps)
        qkShutdownMemory();
}

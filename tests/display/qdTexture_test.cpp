// Textures on the null device: formats and level geometry, frames, creation and locks, the white texture,
// package images (good, damaged, half-size, cube, volume), release, device loss and the upload slots.
#include "display/qdFrame.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "kernel/qkModule.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "qdTestDisplay.h"
#include "qdTextureImage.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
// The fixture starts from an empty resource table, language 1 and resources not headless, then
// opens the display. TearDown releases every texture kept through Keep before the display closes,
// then clears the table again.
class TextureTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        qkClearResources();
        qkSetLanguage(1);
        qkSetResourceHeadless(false);
        NullDisplayTest::SetUp();
    }
    void TearDown() override
    {
        for (TextureHandle* t : made)
            qdReleaseTexture(t);
        NullDisplayTest::TearDown();
        qkClearResources();
    }

    // Records a non-null texture for release in TearDown and passes the pointer on either way, so
    // a null result still reaches the test's own assertion.
    TextureHandle* Keep(TextureHandle* t)
    {
        if (t)
            made.push_back(t);
        return t;
    }

    // Reads the bytes the null device holds for one frame, face and level. On a miss the
    // expectation fails and a static empty vector is returned, because a reference to a local
    // could not be returned.
    const std::vector<uint8_t>& Level(TextureHandle* t, uint32_t frame, uint32_t level, uint32_t face = 0)
    {
        const std::vector<uint8_t>* data = device->TextureData(t->frames[frame], face, level);
        EXPECT_NE(data, nullptr);
        static const std::vector<uint8_t> none;
        return data ? *data : none;
    }

    std::vector<TextureHandle*> made;
};

TEST(TextureFormats, InfoAndDeviceMappings)
{
    // For each format id: whether the info call succeeds, the bits per texel, the bytes of the
    // smallest level, and the device format.
    struct Case
    {
        uint32_t id;
        int ok;
        uint8_t bits;
        uint32_t smallest;
        plGfxFormat device;
    };
    // Id 10 reports 4 bits yet maps to A8R8G8B8 on the device. Id 78 maps to L8 but fails here
    // because it has no smallest level to report. Ids 2 and 133 are unknown on both sides.
    const Case cases[] = {
        {1, 1, 32, 1, plGfxFormat::A8R8G8B8},
        {4, 1, 16, 1, plGfxFormat::A1R5G5B5},
        {10, 1, 4, 1, plGfxFormat::A8R8G8B8},
        {18, 1, 4, 8, plGfxFormat::DXT1},
        {21, 1, 8, 16, plGfxFormat::DXT4},
        {78, 0, 0, 0, plGfxFormat::L8}, // smallest level: none
        {79, 0, 0, 0, plGfxFormat::R16F},
        {84, 1, 64, 1, plGfxFormat::A16B16G16R16F},
        {85, 1, 128, 1, plGfxFormat::A32B32G32R32F},
        {2, 0, 0, 0, plGfxFormat::Unknown},
        {133, 0, 0, 0, plGfxFormat::Unknown},
    };
    for (const Case& c : cases)
    {
        uint8_t bits = 0;
        uint32_t smallest = 0;
        EXPECT_EQ(qdGetFormatInfo(c.id, &bits, &smallest), c.ok) << c.id;
        EXPECT_EQ(bits, c.bits) << c.id;
        EXPECT_EQ(smallest, c.smallest) << c.id;
        EXPECT_EQ(qdEngineFormatToDevice(c.id), c.device) << c.id;
    }
    uint8_t bits = 0;
    EXPECT_EQ(qdGetFormatInfo(78, &bits, nullptr), 1); // only the asked value counts
    EXPECT_EQ(bits, 8);

    // Device format back to engine id, where 0 means none. L8 gives 0 even though id 78 maps to
    // L8, so the two mappings are not inverses.
    const std::pair<plGfxFormat, uint32_t> back[] = {
        {plGfxFormat::X8R8G8B8, 1}, // a 32-bit format counts as 32 bits
        {plGfxFormat::A8R8G8B8, 1},       {plGfxFormat::X1R5G5B5, 4},
        {plGfxFormat::A4R4G4B4, 14},      {plGfxFormat::DXT3, 20},
        {plGfxFormat::A16B16G16R16F, 83}, {plGfxFormat::R32F, 80},
        {plGfxFormat::D24S8, 0},          {plGfxFormat::L8, 0},
    };
    for (const auto& [format, id] : back)
        EXPECT_EQ(qdDeviceFormatToEngine(format), id) << static_cast<int>(format);
}

TEST(TextureFormats, LevelGeometry)
{
    // Level byte sizes in order. Each level's offset must equal the sum of the sizes before it.
    struct Case
    {
        uint32_t format, width, height, depth;
        std::vector<uint32_t> sizes;
    };
    // Format 1 at 4 x 2 is 4 * 2 * 4 = 32 bytes, then 2 x 1 gives 8 and 1 x 1 gives 4. Format 18
    // stays at 8 bytes, its smallest size in the format table. Format 4 at 3 x 5 is 3 * 5 * 2 =
    // 30, then 4 and 2. The 4 x 4 x 4 volume is 256, then 2 * 2 * 2 * 4 = 32, then 4.
    const Case cases[] = {
        {18, 4, 4, 1, {8, 8, 8}}, {1, 4, 2, 1, {32, 8, 4}},   {20, 8, 8, 1, {64, 16, 16, 16}},
        {4, 3, 5, 1, {30, 4, 2}}, {1, 4, 4, 4, {256, 32, 4}},
    };
    for (const Case& c : cases)
    {
        uint32_t at = 0;
        for (uint32_t level = 0; level < c.sizes.size(); ++level)
        {
            // Starting at 99 shows the offset is written even for level 0, where it is 0.
            uint32_t offset = 99;
            EXPECT_EQ(qdTextureGetLevelSize(c.format, c.width, c.height, c.depth, level, &offset, nullptr),
                      c.sizes[level])
                << c.format << " level " << level;
            EXPECT_EQ(offset, at);
            at += c.sizes[level];
        }
    }
    uint32_t row = 0;
    // Row pitch of level 1 of a 6-wide format-1 texture: 3 texels * 4 bytes = 12.
    qdTextureGetLevelSize(1, 6, 4, 1, 1, nullptr, &row);
    EXPECT_EQ(row, 12u);
}

TEST_F(TextureTest, FramesByIndexAndTime)
{
    const std::vector<uint8_t> image = TextureImage({.frames = 3, .durations = {100, 200, 100}});
    TextureHandle* t = Keep(qdFixupTexture(image.data(), static_cast<uint32_t>(image.size())));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->totalDuration, 400u);
    // Times wrap on the 400 total, so 400 is frame 0. Negative times count back from the end: -50
    // is 350, which falls in frame 2 (300 to 399), and -400 is 0.
    const std::pair<int32_t, int> times[] = {{0, 0},   {99, 0},  {100, 1}, {299, 1},
                                             {300, 2}, {400, 0}, {-50, 2}, {-400, 0}};
    for (const auto& [time, frame] : times)
        EXPECT_EQ(qdTextureFrameAtTime(t, time), frame) << time;
    // 150 lies in frame 1 (100 to 299). The call returns the frame it chose and moves
    // currentDevice to that frame's handle.
    EXPECT_EQ(qdTextureSetTime(t, 150), 1);
    EXPECT_EQ(t->currentFrame, 1);
    EXPECT_EQ(t->currentDevice, t->frames[1]);

    TextureHandle* four = Keep(qdCreateTexture("four", 4, 4, 1, 4, 0, 1, nullptr));
    ASSERT_NE(four, nullptr);
    // Indices wrap on the four frames: -1 is 3, -4 is 0 and 9 is 1.
    const std::pair<int32_t, int> indices[] = {{-1, 3}, {-4, 0}, {9, 1}, {2, 2}};
    for (const auto& [index, frame] : indices)
    {
        EXPECT_EQ(qdTextureSetFrame(four, index, 0), frame) << index;
        EXPECT_EQ(four->currentFrame, frame);
        EXPECT_EQ(four->currentDevice, four->frames[frame]);
    }
    EXPECT_EQ(four->totalDuration, 0u);
    EXPECT_EQ(qdTextureSetTime(four, 12345), 0); // not animated by time: frame 0
    EXPECT_EQ(four->currentFrame, 0);
}

TEST_F(TextureTest, CreationChecksFormatsNamesAndClears)
{
    // Creation refuses each of these formats, including 10 and 85, which do have format info.
    for (uint8_t format : {2, 7, 10, 79, 80, 83, 85})
        EXPECT_EQ(qdCreateTexture(nullptr, 4, 4, 1, 1, 0, format, nullptr), nullptr) << int(format);
    const size_t before = device->LiveTextureCount();
    // Arguments run name, width, height, levels, frames, flags, format. a has two frames and b
    // one, so the device gains three textures, one per frame.
    TextureHandle* a = Keep(qdCreateTexture("sky", 8, 4, 2, 2, QD_TEXCREATE_CLEAR | 0x10, 1, nullptr));
    TextureHandle* b = Keep(qdCreateTexture("sky", 8, 4, 1, 1, 0, 14, nullptr));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(device->LiveTextureCount(), before + 3);
    EXPECT_NE(a->nameHash, b->nameHash); // the sequence number seeds each hash
    EXPECT_EQ(qkFindResource(a->nameHash, QK_RES_TEXTURE, 0xFFFFFFFFu), a);
    // The create flags become QD_TEX_POINT_CLAMP | QD_TEX_CREATED_WITH_FLAGS. b was made with no
    // flags and has none.
    EXPECT_EQ(a->textureFlags, QD_TEX_POINT_CLAMP | QD_TEX_CREATED_WITH_FLAGS);
    EXPECT_EQ(b->textureFlags, 0);
    // The clear zeroes each level. Level 1 of the 8 x 4 frame is 4 x 2 texels of 4 bytes, which is
    // 32 zero bytes.
    EXPECT_EQ(Level(a, 1, 1), std::vector<uint8_t>(4 * 2 * 4, 0));
    EXPECT_EQ(a->dirty, 1);

    // The default variant turns QD_TEXCREATE_POINT_CLAMP into filter 1 and address 7 on the
    // record.
    TextureHandle* c =
        Keep(qdCreateTextureDefault(nullptr, 4, 4, 1, 1, QD_TEXCREATE_POINT_CLAMP, 1, nullptr));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->defaultFilter, 1);
    EXPECT_EQ(c->defaultAddress, 7);
    EXPECT_NE(c->nameHash, 0u); // named after its type in the warehouse

    // A depth texture lives in the default pool: its levels cannot be cleared through a lock.
    testing::internal::CaptureStderr();
    EXPECT_EQ(qdCreateTexture(nullptr, 4, 4, 1, 1, QD_TEXCREATE_CLEAR, 77, nullptr), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("qdCreateTexture: Could not lock texture surface"),
              std::string::npos);
    // The failed depth texture leaves no device texture: before + 4 counts only a's two frames, b
    // and c.
    EXPECT_EQ(device->LiveTextureCount(), before + 4);

    // With a device creation made to fail, the three-frame texture is refused and none of its
    // frames stays on the device.
    device->failTextureCreates = 1;
    EXPECT_EQ(qdCreateTexture(nullptr, 4, 4, 1, 3, 0, 1, nullptr), nullptr);
    EXPECT_EQ(device->LiveTextureCount(), before + 4);
}

TEST_F(TextureTest, LocksAndUnlocks)
{
    TextureHandle* t = Keep(qdCreateTexture(nullptr, 8, 4, 2, 2, 0, 1, nullptr));
    ASSERT_NE(t, nullptr);
    uint16_t w = 0, h = 0;
    uint32_t row = 0;
    uint8_t format = 0;
    // The arguments are level 1 and, last, frame 1. Level 1 of 8 x 4 is 4 x 2, so a row is 4 * 4 =
    // 16 bytes.
    auto* p = static_cast<uint8_t*>(qdTextureLock(t, 1, &w, &h, &row, &format, 1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(row, 16u);
    EXPECT_EQ(format, 1);
    p[0] = 0xAB;
    t->dirty = 0;
    // Unlock takes level, then a mode, then frame. Mode 2, used below, marks the texture dirty.
    qdTextureUnlock(t, 1, 0, 1);
    EXPECT_EQ(t->dirty, 0); // read-only unlock
    ASSERT_NE(qdTextureLock(t, 1, nullptr, nullptr, nullptr, nullptr, 1), nullptr);
    qdTextureUnlock(t, 1, 2, 1);
    EXPECT_EQ(t->dirty, 1);
    // The byte written under the first lock is in the device's frame 1, level 1 afterwards.
    EXPECT_EQ(Level(t, 1, 1)[0], 0xAB);

    // Level 2 of a two-level texture, frame 2 of a two-frame texture, and a null texture are all
    // refused.
    EXPECT_EQ(qdTextureLock(t, 2, nullptr, nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(qdTextureLock(t, 0, nullptr, nullptr, nullptr, nullptr, 2), nullptr);
    EXPECT_EQ(qdTextureLock(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0), nullptr);

    const std::vector<uint8_t> image = TextureImage({.frames = 6, .flags = QD_TEX_CUBE});
    TextureHandle* cube = Keep(qdFixupTexture(image.data(), static_cast<uint32_t>(image.size())));
    ASSERT_NE(cube, nullptr);
    // The plain lock cannot reach a cube's faces. qdTextureLockLevel takes face 3 here and reports
    // a depth of 1.
    EXPECT_EQ(qdTextureLock(cube, 0, nullptr, nullptr, nullptr, nullptr, 0), nullptr);
    uint16_t depth = 0;
    void* face = qdTextureLockLevel(cube, 0, 3, nullptr, nullptr, &depth, nullptr, nullptr, 0);
    ASSERT_NE(face, nullptr); // the level lock takes faces
    EXPECT_EQ(depth, 1);
    // The face lock is undone on the device directly, for face 3 at level 0.
    device->UnlockTexture(cube->frames[0], 3, 0);
}

TEST_F(TextureTest, WhiteTextureOnEmptyStages)
{
    TextureHandle* white = qdGetWhiteTexture();
    ASSERT_NE(white, nullptr);
    EXPECT_STREQ(white->displayName, "_whitetexture");
    // White is 16 x 16 with 5 levels (16, 8, 4, 2, 1), filter 5 and address 0.
    EXPECT_EQ(white->width, 16);
    EXPECT_EQ(white->mipLevels, 5);
    EXPECT_EQ(white->defaultFilter, 5);
    EXPECT_EQ(white->defaultAddress, 0);
    EXPECT_EQ(*qdGetWhiteDeviceTexture(), white->currentDevice);
    for (uint32_t level = 0; level < 5; ++level)
        EXPECT_EQ(Level(white, 0, level), std::vector<uint8_t>(Level(white, 0, level).size(), 0xFF)) << level;
    // Opening the display puts white on stages 0 to 15, while stage 16 holds nothing.
    for (uint32_t stage = 0; stage < 16; ++stage)
        EXPECT_EQ(device->GetTexture(stage), white->currentDevice) << stage;
    EXPECT_EQ(device->GetTexture(16), 0u);

    // A stage that showed a released texture shows white again.
    TextureHandle* t = qdCreateTexture(nullptr, 4, 4, 1, 1, 0, 1, nullptr);
    ASSERT_EQ(qdSetTexture(3, t), 1);
    EXPECT_EQ(device->GetTexture(3), t->currentDevice);
    // Releasing a texture that a stage shows empties that stage's cache and gives the device white
    // for it.
    EXPECT_EQ(qdReleaseTexture(t), 1);
    EXPECT_EQ(qdGetStageTexture(3), nullptr);
    EXPECT_EQ(device->GetTexture(3), white->currentDevice);
}

TEST_F(TextureTest, ReleaseCountsReferences)
{
    TextureHandle* t = qdCreateTexture(nullptr, 4, 4, 1, 1, 0, 1, nullptr);
    ASSERT_NE(t, nullptr);
    const uint32_t textures = qdTextureCount();
    // A reference count above 1 only drops by one: release returns 1 and the texture stays
    // counted.
    t->referenceCount = 3;
    EXPECT_EQ(qdReleaseTexture(t), 1);
    EXPECT_EQ(t->referenceCount, 2);
    EXPECT_EQ(qdTextureCount(), textures);
    t->referenceCount = 1;
    const plGfxHandle frame = t->frames[0];
    // At count 1 the release frees the texture. There is one texture fewer, and the device no
    // longer has a descriptor for its frame.
    EXPECT_EQ(qdReleaseTexture(t), 1);
    EXPECT_EQ(qdTextureCount(), textures - 1);
    EXPECT_EQ(device->TextureDesc(frame), nullptr);
}

std::unique_ptr<LoadedPackage>
LoadTextures(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& entries)
{
    // Puts each image under the TEXR tag and loads the package from memory as textures.pc.
    PackageBuilder b(16);
    for (const auto& [hash, image] : entries)
        b.Add(hash, "TEXR", image);
    return LoadPackageFromBytes(b.Build(), "textures.pc");
}

TEST_F(TextureTest, PackagedImagesBecomeTextures)
{
    const uint32_t kPlain = qkNameHash("plain"), kDxt = qkNameHash("dxt"), kAnim = qkNameHash("anim");
    TextureImageDesc plain{.format = 1, .width = 4, .height = 2, .levels = 3, .filter = 5, .address = 7};
    TextureImageDesc dxt{.format = 22, .width = 8, .height = 8, .levels = 2};
    TextureImageDesc anim{.format = 4, .width = 2, .height = 2, .frames = 2, .durations = {10, 30}};
    auto l =
        LoadTextures({{kPlain, TextureImage(plain)}, {kDxt, TextureImage(dxt)}, {kAnim, TextureImage(anim)}});
    ASSERT_EQ(l->status, QK_PAK_OK);
    // All three entries are processed.
    EXPECT_EQ(qkProcessPackage(l->package, "PAKLOADED"), 3);

    auto* p = static_cast<TextureHandle*>(qkFindResource(kPlain, QK_RES_TEXTURE, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->data, nullptr); // the device keeps the pixels
    EXPECT_EQ(p->defaultFilter, 5);
    EXPECT_EQ(p->defaultAddress, 7);
    const std::vector<uint8_t> image = TextureImage(plain);
    // Pixels start at 132, after the 124-byte record and one 8-byte frame table. Level 0 of 4 x 2
    // is 32 bytes and level 1 is 8, so level 2 starts at 40 and is 4 bytes.
    const uint8_t* pixels = image.data() + 132;
    EXPECT_EQ(Level(p, 0, 0), std::vector<uint8_t>(pixels, pixels + 32));
    EXPECT_EQ(Level(p, 0, 2), std::vector<uint8_t>(pixels + 40, pixels + 44));

    auto* d = static_cast<TextureHandle*>(qkFindResource(kDxt, QK_RES_TEXTURE, 0));
    ASSERT_NE(d, nullptr);
    // Engine format 22 becomes DXT5. Level 0 of 8 x 8 is 64 bytes from 132. Level 1 is 16 bytes
    // and starts at 196.
    EXPECT_EQ(device->TextureDesc(d->frames[0])->format, plGfxFormat::DXT5);
    const std::vector<uint8_t> dxtImage = TextureImage(dxt);
    EXPECT_EQ(Level(d, 0, 0), std::vector<uint8_t>(dxtImage.begin() + 132, dxtImage.begin() + 132 + 64));
    EXPECT_EQ(Level(d, 0, 1), std::vector<uint8_t>(dxtImage.begin() + 196, dxtImage.begin() + 212));

    auto* a = static_cast<TextureHandle*>(qkFindResource(kAnim, QK_RES_TEXTURE, 0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->frameCount, 2);
    // Durations 10 and 30 add up to 40, and time 15 falls in frame 1 (10 to 39).
    EXPECT_EQ(a->totalDuration, 40u);
    EXPECT_EQ(Level(a, 1, 0)[0], uint8_t(1 + 64)); // frame 1's own pixels
    EXPECT_EQ(qdTextureFrameAtTime(a, 15), 1);

    for (uint32_t hash : {kPlain, kDxt, kAnim})
    {
        QkResourceRecord* r = qkFindResource(hash, QK_RES_TEXTURE, 0);
        // Each texture is released as a resource before its image, and releasing the image returns
        // 1.
        qkReleaseResource(r);
        EXPECT_EQ(qkReleaseResourceImage(r), 1);
    }
}

TEST_F(TextureTest, DamagedImagesAreRefusedWithALogLine)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> image;
    };
    // Each case breaks one field of a default image at these record offsets: 60 holds the format,
    // 62 the width, 77 the level count and 78 the frame count.
    std::vector<Case> cases;
    cases.push_back({"cut inside the record", TextureImage({})});
    // 100 bytes are fewer than the 124-byte record.
    cases.back().image.resize(100);
    cases.push_back({"pixels cut short", TextureImage({.levels = 3})});
    cases.back().image.resize(cases.back().image.size() - 1);
    cases.push_back({"no device format", TextureImage({})});
    cases.back().image[60] = 2;
    cases.push_back({"render-target format", TextureImage({})});
    cases.back().image[60] = 80;
    cases.push_back({"zero width", TextureImage({})});
    cases.back().image[62] = 0;
    cases.push_back({"too many levels", TextureImage({.width = 4, .height = 4, .levels = 3})});
    // A 4 x 4 texture has at most three levels (4, 2 and 1), so 4 is refused.
    cases.back().image[77] = 4;
    cases.push_back({"no frames", TextureImage({})});
    cases.back().image[78] = 0;
    cases.push_back({"frame tables past the end", TextureImage({})});
    // Forty frame tables need 124 + 40 * 8 = 444 bytes, more than the image holds.
    cases.back().image[78] = 40;
    cases.push_back({"cube of two faces", TextureImage({.frames = 2, .flags = QD_TEX_CUBE})});
    cases.push_back({"compressed volume", TextureImage({.format = 18, .depth = 4})});
    // Each refused entry makes no resource and no device texture, and leaves exactly one log line,
    // which contains "refused".
    for (const Case& c : cases)
    {
        const uint32_t hash = qkNameHash(c.what);
        auto l = LoadTextures({{hash, c.image}});
        ASSERT_EQ(l->status, QK_PAK_OK) << c.what;
        const size_t textures = device->LiveTextureCount();
        testing::internal::CaptureStderr();
        qkProcessPackage(l->package, "PAKLOADED");
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(qkFindResource(hash, QK_RES_TEXTURE, 0), nullptr) << c.what;
        EXPECT_EQ(device->LiveTextureCount(), textures) << c.what;
        EXPECT_NE(log.find("refused"), std::string::npos) << c.what << ": " << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.what << ": " << log;
    }
}

// A texture whose declared levels the entry does not hold, or that passes the cap of device objects,
// costs one log line and nothing else: no device texture, and the package's other entries still load.
TEST_F(TextureTest, OversizedTexturesAreRefusedAndThePackageGoesOn)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> image;
    };
    // Builds only the record and the frame tables, then writes format, width, height, levels and
    // depth at 60, 62, 64, 77 and 90. No pixels follow.
    auto bare = [](TextureImageDesc d)
    {
        // The record and frame tables only: what a few hundred bytes of package can declare.
        std::vector<uint8_t> image = TextureImage({.format = 1, .width = 1, .height = 1, .frames = d.frames});
        image.resize(124 + 8u * d.frames);
        image[60] = d.format;
        std::memcpy(&image[62], &d.width, 2);
        std::memcpy(&image[64], &d.height, 2);
        image[77] = d.levels;
        std::memcpy(&image[90], &d.depth, 2);
        return image;
    };
    std::vector<Case> cases;
    // Format 84 is 64 bits a texel, so each 8192 x 8192 frame would take 8192 * 8192 * 8 bytes,
    // which is 512 MiB, for each of the 255 frames.
    cases.push_back({"half floats, 255 frames of 8192 x 8192",
                     bare({.format = 84, .width = 8192, .height = 8192, .frames = 255})});
    cases.push_back({"depth-stencil volume 2048 deep",
                     bare({.format = 77, .width = 8192, .height = 8192, .depth = 2048})});
    cases.push_back({"depth-stencil volume, all its levels",
                     bare({.format = 77, .width = 8192, .height = 8192, .levels = 14, .depth = 2048})});
    cases.push_back({"luminance, 8192 x 8192", bare({.format = 78, .width = 8192, .height = 8192})});
    // A full image of format 84 that lacks one byte of its levels.
    cases.push_back({"half floats one byte short", TextureImage({.format = 84, .width = 64, .height = 64})});
    cases.back().image.pop_back();
    // 4 stored bits a pixel, 32 on the device: 48 MiB of data that would take 384 MiB.
    cases.push_back({"small stored pixels, large device pixels",
                     TextureImage({.format = 10, .width = 8192, .height = 4096, .frames = 3})});
    // A good entry after each bad one shows the package goes on. It must load, add the only new
    // device texture, and keep its last level, the 4 bytes at the end of the image.
    const uint32_t kGood = qkNameHash("good neighbour");
    const std::vector<uint8_t> good = TextureImage({.width = 4, .height = 4, .levels = 3});
    for (const Case& c : cases)
    {
        const uint32_t hash = qkNameHash(c.what);
        PackageBuilder b(16);
        b.Add(hash, "TEXR", c.image, true).Add(kGood, "TEXR", good);
        auto l = LoadPackageFromBytes(b.Build(), "oversized.pc");
        ASSERT_EQ(l->status, QK_PAK_OK) << c.what;
        const size_t textures = device->LiveTextureCount();
        testing::internal::CaptureStderr();
        qkProcessPackage(l->package, "PAKLOADED");
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(qkFindResource(hash, QK_RES_TEXTURE, 0), nullptr) << c.what;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.what << ": " << log;
        char name[16];
        // The log line names the refused entry by its hash in 0x%08X form.
        std::snprintf(name, sizeof(name), "0x%08X", hash);
        EXPECT_NE(log.find(name), std::string::npos) << c.what << ": " << log;
        auto* neighbour = static_cast<TextureHandle*>(qkFindResource(kGood, QK_RES_TEXTURE, 0));
        ASSERT_NE(neighbour, nullptr) << c.what;
        EXPECT_EQ(device->LiveTextureCount(), textures + 1) << c.what;
        EXPECT_EQ(Level(neighbour, 0, 2), std::vector<uint8_t>(good.end() - 4, good.end())) << c.what;
        // The neighbour is released before the next case loads it again under the same hash.
        qkReleaseResource(neighbour);
        qkReleaseResourceImage(neighbour);
    }
}

TEST_F(TextureTest, RunTimeTexturesPastTheCapAreRefused)
{
    const size_t textures = device->LiveTextureCount();
    testing::internal::CaptureStderr();
    // 255 half-float frames, and then two frames of 14 levels at 8192 x 8192 and 4 bytes a texel,
    // are each refused with one log line and no device texture.
    EXPECT_EQ(qdCreateTexture("huge", 8192, 8192, 1, 255, 0, 84, nullptr), nullptr);
    EXPECT_EQ(qdCreateTexture("huge", 8192, 8192, 14, 2, 0, 1, nullptr), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    EXPECT_EQ(device->LiveTextureCount(), textures);
    // At the cap exactly (the largest video frame): made.
    TextureHandle* t = Keep(qdCreateTexture("video-sized", 8192, 8192, 1, 1, 0, 1, nullptr));
    EXPECT_NE(t, nullptr);
}

// A quit that arrives during a long load stops the fix-up pass at the next entry, so the main loop gets
// back to its messages; what was made stays made.
TEST_F(TextureTest, APendingQuitStopsTheFixupBetweenEntries)
{
    // Static so that the capture-less lambda below can count its calls.
    static int s_asked;
    s_asked = 0;
    const uint32_t kFirst = qkNameHash("first"), kSecond = qkNameHash("second"), kThird = qkNameHash("third");
    auto l =
        LoadTextures({{kFirst, TextureImage({})}, {kSecond, TextureImage({})}, {kThird, TextureImage({})}});
    ASSERT_EQ(l->status, QK_PAK_OK);
    // The interrupt answers false on its first call and true afterwards, so one entry is made
    // before the pass stops.
    qkSetFixupInterrupt([] { return ++s_asked > 1; });
    qkProcessPackage(l->package, "PAKLOADED");
    // Cleared so that later loads run to the end.
    qkSetFixupInterrupt(nullptr);
    int made = 0;
    for (uint32_t hash : {kFirst, kSecond, kThird})
        if (QkResourceRecord* r = qkFindResource(hash, QK_RES_TEXTURE, 0))
        {
            ++made;
            qkReleaseResource(r);
            qkReleaseResourceImage(r);
        }
    EXPECT_EQ(made, 1);
}

TEST_F(TextureTest, HalfSizeTexturesShrinkButVolumesStay)
{
    // From here on, the display-wide flag halves textures made from images.
    qdDisplay.flags |= QD_DISPLAY_HALF_TEXTURES;
    const std::vector<uint8_t> big = TextureImage({.width = 256, .height = 128, .levels = 3});
    TextureHandle* t = Keep(qdFixupTexture(big.data(), static_cast<uint32_t>(big.size())));
    ASSERT_NE(t, nullptr);
    const plGfxTextureDesc* desc = device->TextureDesc(t->frames[0]);
    // 256 x 128 with 3 levels becomes 128 x 64 on the device and keeps all 3 levels.
    EXPECT_EQ(desc->width, 128u);
    EXPECT_EQ(desc->height, 64u);
    EXPECT_EQ(desc->levels, 3u);
    EXPECT_EQ(t->width, 256); // the record keeps the stored size
    // Level 0 comes from the stored level 1; the last is every other pixel of the stored last level.
    uint32_t at1 = 0, at2 = 0;
    // Offsets of stored levels 1 and 2, taken from the level geometry.
    qdTextureGetLevelSize(1, 256, 128, 1, 1, &at1, nullptr);
    qdTextureGetLevelSize(1, 256, 128, 1, 2, &at2, nullptr);
    const uint8_t* pixels = big.data() + 132;
    EXPECT_EQ(std::memcmp(Level(t, 0, 0).data(), pixels + at1, 64), 0);
    EXPECT_EQ(std::memcmp(Level(t, 0, 2).data(), pixels + at2, 4), 0);
    // Device texel 1 of the last level is stored texel 2, the bytes at offset 8 of stored level 2.
    EXPECT_EQ(std::memcmp(Level(t, 0, 2).data() + 4, pixels + at2 + 8, 4), 0);

    // Format 18 stores 4 bits a texel, so level 0 of 8 x 8 is 32 bytes, and stored level 1 starts
    // at 132 + 32 as one 8-byte block.
    const std::vector<uint8_t> dxt = TextureImage({.format = 18, .width = 8, .height = 8, .levels = 2});
    TextureHandle* d = Keep(qdFixupTexture(dxt.data(), static_cast<uint32_t>(dxt.size())));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::memcmp(Level(d, 0, 0).data(), dxt.data() + 132 + 32, 8), 0); // stored level 1
    EXPECT_EQ(std::memcmp(Level(d, 0, 1).data(), dxt.data() + 132 + 32, 8), 0); // its top-left block

    const std::vector<uint8_t> volume = TextureImage({.width = 8, .height = 8, .levels = 2, .depth = 4});
    // A volume is not halved: it stays 8 x 8 x 4, and level 1 is 4 x 4 x 2 texels of 4 bytes,
    // which is 128 bytes. The plain lock refuses it.
    TextureHandle* v = Keep(qdFixupTexture(volume.data(), static_cast<uint32_t>(volume.size())));
    ASSERT_NE(v, nullptr);
    desc = device->TextureDesc(v->frames[0]);
    EXPECT_EQ(desc->kind, plGfxTextureKind::Volume);
    EXPECT_EQ(desc->width, 8u);
    EXPECT_EQ(desc->depth, 4u);
    EXPECT_EQ(v->textureFlags & QD_TEX_VOLUME, QD_TEX_VOLUME);
    EXPECT_EQ(Level(v, 0, 1).size(), 4u * 4 * 2 * 4);
    EXPECT_EQ(qdTextureLock(v, 0, nullptr, nullptr, nullptr, nullptr, 0), nullptr);
}

TEST_F(TextureTest, CubeMapsTakeSixFaces)
{
    // Six frames with the cube flag make one texture of six faces.
    const std::vector<uint8_t> image =
        TextureImage({.format = 1, .width = 4, .height = 4, .levels = 2, .frames = 6, .flags = QD_TEX_CUBE});
    TextureHandle* c = Keep(qdFixupTexture(image.data(), static_cast<uint32_t>(image.size())));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->frameCount, 1);
    EXPECT_EQ(device->TextureDesc(c->frames[0])->kind, plGfxTextureKind::Cube);
    // Pixels begin after the record and six 8-byte frame tables. Each face holds level 0 (4 * 4 *
    // 4 = 64 bytes) and then level 1 (16 bytes), so face 5's level 1 starts at 5 * 80 + 64.
    const uint8_t* pixels = image.data() + 124 + 48;
    EXPECT_EQ(Level(c, 0, 0, 0), std::vector<uint8_t>(pixels, pixels + 64));
    EXPECT_EQ(Level(c, 0, 1, 5)[0], pixels[5 * 80 + 64]); // face 5, level 1
}

TEST_F(TextureTest, ContentsSurviveLossAndClose)
{
    TextureHandle* t = Keep(qdCreateTexture(nullptr, 4, 4, 2, 2, QD_TEXCREATE_CLEAR, 1, nullptr));
    ASSERT_NE(t, nullptr);
    // Byte 3 of frame 1, level 1 is written, then frame 1 is made current and bound to stage 2, so
    // the resume has both contents and a binding to restore.
    auto* p = static_cast<uint8_t*>(qdTextureLock(t, 1, nullptr, nullptr, nullptr, nullptr, 1));
    ASSERT_NE(p, nullptr);
    p[3] = 0x5A;
    qdTextureUnlock(t, 1, 1, 1);
    qdTextureSetFrame(t, 1, 0);
    ASSERT_EQ(qdSetTexture(2, t), 1);

    qdForceDeviceLost(1);
    qdPresentFrame(0, 0, 0, 127, 0);
    ASSERT_EQ(qdTestLog::Events(), std::vector<std::string>{"_Resume"});
    EXPECT_EQ(t->currentDevice, t->frames[1]);
    EXPECT_EQ(device->GetTexture(2), t->frames[1]); // the resume gave the stage its frame again
    EXPECT_EQ(Level(t, 1, 1)[3], 0x5A);
    ASSERT_NE(qdGetWhiteTexture(), nullptr);

    // Closing the device keeps the levels; the next device gets them back.
    qdCloseDisplay(0);
    // Closing the display zeroes the frame handles and removes the white texture, while the record
    // itself stays.
    EXPECT_EQ(t->frames[0], 0u);
    EXPECT_EQ(qdGetWhiteTexture(), nullptr);
    ASSERT_EQ(qdOpenDisplay(width, height, 32, 24, QD_DISPLAY_WINDOWED), 1);
    // The fixture's device pointer is fetched again because a new device has been opened.
    device = static_cast<plGfxNullDevice*>(qdGetDevice());
    ASSERT_NE(t->frames[1], 0u);
    EXPECT_EQ(t->currentDevice, t->frames[1]);
    EXPECT_EQ(Level(t, 1, 1)[3], 0x5A);
    ASSERT_NE(qdGetWhiteTexture(), nullptr);
    EXPECT_EQ(*qdGetWhiteDeviceTexture(), qdGetWhiteTexture()->currentDevice);
}

TEST_F(TextureTest, UploadSlotsRunIdle)
{
    device->ClearCalls();
    // Three module updates and one round of post-update callbacks, with no uploads queued, leave
    // no slot active and make no device call.
    for (int i = 0; i < 3; ++i)
        qdPngModuleUpdate();
    qkCallModuleCallbacks(0x800, QK_MODULE_POST_UPDATE); // the display module runs it each frame
    EXPECT_EQ(qdPngModuleActiveCount(), 0u);
    EXPECT_TRUE(device->calls.empty());
}
} // namespace

// A texture is opaque when every stored texel of every level and frame has alpha 1; only four-byte texels
// are read, and a lock (which may write any alpha) makes it see-through.
TEST_F(TextureTest, OpaqueWhenEveryStoredAlphaIsOne)
{
    // Four-byte texels: the image's bytes count up from 1, so alpha is set by hand.
    auto image = [](TextureImageDesc d, int clearAt)
    {
        // TextureImage bytes count up from 1, so each fourth byte from offset 3 of the pixels is
        // set to 0xFF by hand. clearAt then lowers one texel's alpha, counted from the first pixel
        // byte, to 0xFE.
        std::vector<uint8_t> bytes = TextureImage(d);
        // Pixels start after the 124-byte record and one 8-byte table per frame.
        const size_t pixels = 124 + 8u * d.frames;
        for (size_t i = pixels + 3; i < bytes.size(); i += 4)
            bytes[i] = 0xFF;
        if (clearAt >= 0)
            bytes[pixels + 3 + 4u * static_cast<size_t>(clearAt)] = 0xFE;
        return bytes;
    };
    // Texel 5 lies in level 0's 16 texels. With three levels, 16 + 4 is the single 1 x 1 texel
    // after level 1's four. With two one-level frames, 16 + 15 is the last texel of frame 1. The
    // compressed image is never read, so it is not opaque.
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool opaque;
    } cases[] = {
        {"every alpha 1", image({.width = 4, .height = 4, .levels = 3, .frames = 2}, -1), true},
        {"a texel of the first level", image({.width = 4, .height = 4}, 5), false},
        {"a texel of the smallest level", image({.width = 4, .height = 4, .levels = 3}, 16 + 4), false},
        {"a texel of the second frame", image({.width = 4, .height = 4, .frames = 2}, 16 + 15), false},
        {"a compressed format", TextureImage({.format = 18, .width = 8, .height = 8}), false},
    };
    for (const auto& c : cases)
    {
        TextureHandle* t = Keep(qdFixupTexture(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())));
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(qdTextureIsOpaque(t), c.opaque) << c.name;
    }
    // The first kept texture is the "every alpha 1" case.
    TextureHandle* locked = made.front();
    ASSERT_TRUE(qdTextureIsOpaque(locked));
    ASSERT_NE(qdTextureLock(locked, 0, nullptr, nullptr, nullptr, nullptr, 0), nullptr);
    // Locking level 0 of frame 0 and unlocking with mode 2 clears the opaque result without any
    // write.
    qdTextureUnlock(locked, 0, 2, 0);
    EXPECT_FALSE(qdTextureIsOpaque(locked));
    // A null texture reports not opaque.
    EXPECT_FALSE(qdTextureIsOpaque(nullptr));
}

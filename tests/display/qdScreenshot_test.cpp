// Screenshots: BMP bytes, captures through a fake surface, and render-target dumps on the null device.
#include "display/qdRenderTarget.h"
#include "display/qdScreenshot.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkFileSystem.h"
#include "qdTestDisplay.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{

namespace fs = std::filesystem;

// Shared state read by FakeSource; UseSurface refills it, and the pixel pointer handed out stays
// valid only until the vector is reassigned.
std::vector<uint8_t> g_surfacePixels;
QdCaptureSurface g_surface;
int g_surfacesReleased = 0;

// Ignores depth, copies the surface description and points it at the test's pixel bytes; returning
// 1 reports a surface was found.
int FakeSource(int depth, QdCaptureSurface* out)
{
    *out = g_surface;
    out->pixels = g_surfacePixels.data();
    return 1;
}

// Counts releases so a test can check that each capture gives its surface back once.
void FakeRelease()
{
    ++g_surfacesReleased;
}

class ScreenshotTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        // mkdtemp replaces the XXXXXX in place, which is why the writable string buffer is passed.
        std::string tmpl = (fs::temp_directory_path() / "qdshot_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        // The base path is pointed at the temporary directory so relative file names land there,
        // and is restored in TearDown.
        oldBase = qkGetBasePath();
        qkSetBasePathTo(root.c_str());
        g_surfacesReleased = 0;
    }
    void TearDown() override
    {
        // The fake source is unhooked before the globals it reads go stale for the next test.
        qdSetCaptureSource(nullptr, nullptr);
        qkSetBasePathTo(oldBase.c_str());
        fs::remove_all(root);
        NullDisplayTest::TearDown();
    }
    std::vector<uint8_t> Read(const std::string& name)
    {
        std::ifstream in(root + "/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void UseSurface(uint32_t w, uint32_t h, uint32_t bits, std::vector<uint8_t> pixels, uint32_t isFloat = 0)
    {
        g_surfacePixels = std::move(pixels);
        // The pitch is width times bytes per pixel, so the fake rows carry no padding.
        g_surface = {nullptr, w, h, w * (bits / 8), bits, 0, isFloat};
        qdSetCaptureSource(FakeSource, FakeRelease);
    }
    std::string root, oldBase;
};

} // namespace

TEST_F(ScreenshotTest, TwentyFourBitFileByteForByte)
{
    const uint8_t pixels[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    ASSERT_EQ(qdScreenshot("shot.bmp", pixels, 3, 2, 24, 1, 0), 1);
    // File size 78 is the 54-byte header plus two rows of 12 bytes: 3 pixels * 3 bytes = 9, padded
    // to 12; then pixel data at offset 54, a 40-byte info header, width 3, height 2, 1 plane, 24
    // bits.
    std::vector<uint8_t> expected = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 3, 0, 0, 0,
                                     2,   0,   0,  0, 1, 0, 24, 0};
    expected.resize(54, 0);
    // With the last argument 0 the rows are written in the order given, each followed by three
    // zero bytes of padding.
    const uint8_t rows[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0};
    expected.insert(expected.end(), std::begin(rows), std::end(rows));
    EXPECT_EQ(Read("shot.bmp"), expected);

    // Bottom-up: the last row goes first.
    ASSERT_EQ(qdScreenshot("flip.bmp", pixels, 3, 2, 24, 1, 1), 1);
    std::vector<uint8_t> flipped = Read("flip.bmp");
    ASSERT_EQ(flipped.size(), 78u);
    // Byte 54 starts the first stored row, now the caller's second row (10), and byte 66 = 54 + 12
    // starts the second stored row (1).
    EXPECT_EQ(flipped[54], 10);
    EXPECT_EQ(flipped[66], 1);
}

TEST_F(ScreenshotTest, FormatSixtyThreeReversesEachPixelAndNullsWriteNothing)
{
    const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(qdScreenshot("rev.bmp", pixels, 2, 1, 32, 63, 0), 1);
    std::vector<uint8_t> file = Read("rev.bmp");
    // 62 = 54 + 8: two 32-bit pixels need no row padding.
    ASSERT_EQ(file.size(), 62u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.end()), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
    EXPECT_EQ(pixels[0], 1); // the caller's pixels stay

    EXPECT_EQ(qdScreenshot(nullptr, pixels, 2, 1, 32, 1, 0), 0);
    EXPECT_EQ(qdScreenshot("none.bmp", nullptr, 2, 1, 32, 1, 0), 0);
    EXPECT_FALSE(fs::exists(root + "/none.bmp"));
    // A path whose directory does not exist fails rather than creating it.
    EXPECT_EQ(qdScreenshot("missing/dir/x.bmp", pixels, 2, 1, 32, 1, 0), 0);
}

TEST_F(ScreenshotTest, ColourCapturesBottomRowFirst)
{
    // 16-bit 5-6-5: white gives 248, 252, 248; the rows turn round.
    UseSurface(1, 2, 16, {0xFF, 0xFF, 0x1F, 0x00});
    uint16_t w = 0, h = 0;
    uint8_t* image = qdCaptureScreenImage(&w, &h, QD_CAPTURE_COLOUR);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 2);
    EXPECT_EQ((std::vector<uint8_t>(image, image + 6)), (std::vector<uint8_t>{248, 0, 0, 248, 252, 248}));
    qkFree(image);
    // One capture, one release, even though the test frees the image after.
    EXPECT_EQ(g_surfacesReleased, 1);

    g_surface.is555 = 1; // 0x7FFF in 5-5-5 is white too
    g_surfacePixels = {0xFF, 0x7F, 0x00, 0x00};
    image = qScreenshotToBuffer(&w, &h, QD_CAPTURE_COLOUR);
    ASSERT_NE(image, nullptr);
    // Bytes 3 to 5 are the second output pixel, the top source row, since output starts at the
    // bottom.
    EXPECT_EQ((std::vector<uint8_t>(image + 3, image + 6)), (std::vector<uint8_t>{248, 248, 248}));
    qkFree(image);

    UseSurface(2, 1, 32, {1, 2, 3, 4, 5, 6, 7, 8});
    image = qScreenshotToBuffer(&w, &h, QD_CAPTURE_ALPHA);
    ASSERT_NE(image, nullptr);
    // Alpha capture repeats byte 3 of each 32-bit pixel in all three channels: 4 and 8.
    EXPECT_EQ((std::vector<uint8_t>(image, image + 6)), (std::vector<uint8_t>{4, 4, 4, 8, 8, 8}));
    qkFree(image);
    // Kind 5 is not a capture kind this call accepts, so it gives null.
    EXPECT_EQ(qScreenshotToBuffer(&w, &h, 5), nullptr);

    UseSurface(2, 1, 24, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(qScreenshotToBuffer(&w, &h, QD_CAPTURE_ALPHA), nullptr); // alpha needs 32 bits
}

TEST_F(ScreenshotTest, DepthNeedsTheLockableFlagAndGreysNearWhite)
{
    UseSurface(2, 1, 32, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0});
    uint16_t w = 0, h = 0;
    // Without the lockable-depth flag every depth capture gives null.
    EXPECT_EQ(qdCaptureScreenImage(&w, &h, QD_CAPTURE_DEPTH), nullptr);
    EXPECT_EQ(qdCaptureScreenImage(&w, &h, QD_CAPTURE_DEPTH_GREY), nullptr);

    qdDisplay.flags |= QD_DISPLAY_LOCKABLE_DEPTH;
    uint8_t* image = qdCaptureScreenImage(&w, &h, QD_CAPTURE_DEPTH_GREY);
    ASSERT_NE(image, nullptr);
    // Depth bytes 0 give grey 255 and 0xFFFFFF gives 0.
    EXPECT_EQ((std::vector<uint8_t>(image, image + 6)), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
    qkFree(image);

    float depths[2] = {0.5f, 1.0f};
    std::vector<uint8_t> bytes(8);
    memcpy(bytes.data(), depths, 8);
    UseSurface(2, 1, 32, bytes, 1);
    image = qScreenshotToBuffer(&w, &h, QD_CAPTURE_DEPTH);
    ASSERT_NE(image, nullptr);
    // 0.5 x 16777215 = 8388607 (0x7FFFFF); 1.0 gives 0xFFFFFF; low byte first.
    EXPECT_EQ((std::vector<uint8_t>(image, image + 6)), (std::vector<uint8_t>{0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}));
    qkFree(image);
    EXPECT_EQ(qScreenshotToBuffer(&w, &h, QD_CAPTURE_DEPTH_RAW_GREY), nullptr); // float depth: none

    UseSurface(1, 1, 16, {0x34, 0x12});
    image = qScreenshotToBuffer(&w, &h, QD_CAPTURE_DEPTH);
    ASSERT_NE(image, nullptr);
    // A 16-bit depth 0x1234 comes out as a zero byte followed by its two bytes low first.
    EXPECT_EQ((std::vector<uint8_t>(image, image + 3)), (std::vector<uint8_t>{0, 0x34, 0x12}));
    qkFree(image);

    UseSurface(2, 1, 32, {1, 2, 3, 4, 5, 6, 7, 8}); // integer depth: its third byte as grey
    image = qScreenshotToBuffer(&w, &h, QD_CAPTURE_DEPTH_RAW_GREY);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ((std::vector<uint8_t>(image, image + 6)), (std::vector<uint8_t>{3, 3, 3, 7, 7, 7}));
    qkFree(image);
    qdDisplay.flags &= ~QD_DISPLAY_LOCKABLE_DEPTH;
}

TEST_F(ScreenshotTest, SaveWritesTheCapture)
{
    UseSurface(1, 1, 32, {10, 20, 30, 40});
    ASSERT_EQ(qdScreenshotHook("save.bmp", QD_CAPTURE_COLOUR), 1);
    std::vector<uint8_t> file = Read("save.bmp");
    // 58 = 54 + 3 pixel bytes + 1 byte of padding; byte 28 is the bits-per-pixel field, and alpha
    // 40 is dropped.
    ASSERT_EQ(file.size(), 58u);
    EXPECT_EQ(file[28], 24);
    EXPECT_EQ((std::vector<uint8_t>(file.begin() + 54, file.end())), (std::vector<uint8_t>{10, 20, 30, 0}));
    // A null name still returns 1 here, where qdScreenshot returned 0 for it.
    EXPECT_EQ(qdSaveScreenshot(nullptr, QD_CAPTURE_COLOUR), 1);

    qdSetCaptureSource(nullptr, nullptr);
    uint16_t w, h;
    EXPECT_EQ(qScreenshotToBuffer(&w, &h, QD_CAPTURE_COLOUR), nullptr); // the null device reads nothing
}

TEST_F(ScreenshotTest, RenderTargetDumpsNameEachSurfaceAndFace)
{
    RenderTarget* target = qdCreateRenderTarget(4, 2, 32, 0, 0, 2, nullptr);
    ASSERT_NE(target, nullptr);
    qdDumpRenderTarget(target);
    for (const char* name : {"RenderTarget_0.bmp", "RenderTarget_1.bmp"}) {
        std::vector<uint8_t> file = Read(name);
        // Each of the two surfaces is 4 pixels * 4 bytes per row, two rows: 54 + 32 bytes.
        ASSERT_EQ(file.size(), 54u + 2 * 16) << name;
        EXPECT_EQ(file[28], 32);
    }
    EXPECT_FALSE(fs::exists(root + "/RenderTarget_2.bmp"));
    qdDestroyRenderTarget(target);

    RenderTargetDesc cubeDesc = {8, 8, 4, 32, 0, 0, 1, nullptr};
    RenderTarget* cube = qdCreateCubeRenderTargetFromDesc(cubeDesc);
    ASSERT_NE(cube, nullptr);
    // Clearing the log leaves only the dump's own device calls to search.
    device->ClearCalls();
    qdDumpRenderTarget(cube);
    std::vector<std::string> written;
    for (const char* face : {"XPos", "XNeg", "YPos", "YNeg", "ZPos", "ZNeg"}) {
        std::string name = std::string("Cube_0_") + face + ".bmp";
        // Each face is 8 x 8 at 32 bits: 8 rows of 32 bytes after the header.
        EXPECT_EQ(Read(name).size(), 54u + 8 * 32) << name;
    }
    // The first surface read is face 0.
    uint32_t firstRead = 0;
    for (const plGfxCall& c : device->calls)
        if (c.kind == plGfxCallKind::ReadSurface) {
            firstRead = c.a;
            break;
        }
    // Face 0's first surface handle must be the first read, tying the file name order to face
    // order.
    EXPECT_EQ(firstRead, uint32_t(cube->textureSurfaces[0][0]));
    qdDestroyRenderTarget(cube);
}

// Vertex and index buffers on the null device: copies, parity, writes, binding, draws and stored images.
#include "display/qdBuffers.h"
#include "display/qdParticles.h"
#include "display/qdVertexFormat.h"

#include "qdTestDisplay.h"

#include <cstring>
#include <vector>

using BufferTest = NullDisplayTest;

namespace
{
uint32_t ParityOf(const VertexBuffer* vb)
{
    return (vb->state & QD_BUF_DOUBLE) && (qdDisplay.frameCounter & 1) ? 1 : 0;
}
} // namespace

// A double-buffered vertex buffer keeps two device copies and picks one by the parity of the
// display's frame counter. Each lock and unlock has to land on that copy and set or clear that
// copy's lock bit.
TEST_F(BufferTest, DoubleBufferedLockFollowsFrameParity)
{
    VertexBuffer* vb = nullptr;
    // No create flags, 4 vertices, format 13: both device handles come back non-zero, so a buffer
    // made without flags is double-buffered.
    ASSERT_EQ(qdCreateVertexBuffer("parity", &vb, 4, 13, 0, nullptr, 0, 0), 1);
    ASSERT_NE(vb->device[0], 0u);
    ASSERT_NE(vb->device[1], 0u);
    // The whole state word after creation is pinned, so any change to the flags a plain buffer
    // starts with shows up here.
    EXPECT_EQ(vb->state, 0x3200000u);
    qdDisplay.frameCounter = 7;
    // Clearing first makes the last recorded call the one the lock itself made, and its field a
    // names the handle that was locked.
    device->ClearCalls();
    ASSERT_NE(qdVertexBufferLock(vb, 0), nullptr);
    EXPECT_EQ(device->calls.back().a, vb->device[1]);
    EXPECT_TRUE(vb->state & QD_BUF_LOCKED_1);
    qdVertexBufferUnlock(vb, 0, 0);
    EXPECT_FALSE(vb->state & QD_BUF_LOCKED_1);
    // Frame 8 is even, so the lock moves to copy 0. The discard request is passed on as the
    // device's own discard flag in field d.
    qdDisplay.frameCounter = 8;
    qdVertexBufferLock(vb, QD_VLOCK_DISCARD);
    EXPECT_EQ(device->calls.back().a, vb->device[0]);
    EXPECT_EQ(device->calls.back().d, PL_GFX_LOCK_DISCARD);
    qdVertexBufferUnlock(vb, 0, 0);
}

// Binding uses the same parity rule as locking: frames 10, 10, 11 and 12 bind copies 0, 0, 1 and
// 0. Frame 10 appears twice, so binding again in the same frame must not flip the copy.
TEST_F(BufferTest, BindingFollowsParityToo)
{
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(qdCreateVertexBuffer(nullptr, &vb, 4, 13, 0, nullptr, 0, 0), 1);
    ASSERT_EQ(qdCreateIndexBuffer(nullptr, &ib, 6, 0, nullptr), 1);
    for (uint32_t frame : {10u, 10u, 11u, 12u})
    {
        qdDisplay.frameCounter = frame;
        qdSetVertexBuffer(vb);
        qdSetIndexBuffer(ib);
        EXPECT_EQ(device->StreamBuffer(0), vb->device[frame & 1]) << frame;
        EXPECT_EQ(device->IndexBuffer(), ib->device[frame & 1]) << frame;
    }
    // Setting the vertex buffer also hands the device the declaration of the buffer's format.
    EXPECT_EQ(device->Declaration(), vb->format->declaration);
}

// Two vertices of format 13 take 32 bytes. A write of 33 bytes, of 0 bytes or from null returns 0.
// A 32-byte write returns 64 because it goes into both copies.
TEST_F(BufferTest, WritesCheckSizesAndFillBothCopies)
{
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(qdCreateVertexBuffer(nullptr, &vb, 2, 13, 0, nullptr, 0, 0), 1);
    uint8_t data[33] = {9, 8, 7};
    EXPECT_EQ(qdVertexBufferWrite(vb, data, 33), 0u);
    EXPECT_EQ(qdVertexBufferWrite(vb, data, 0), 0u);
    EXPECT_EQ(qdVertexBufferWrite(vb, nullptr, 8), 0u);
    EXPECT_EQ(qdVertexBufferWrite(vb, data, 32), 64u);
    // Byte 2 of copy 1 holds the 7 from the source, so the second copy really got the data.
    EXPECT_EQ((*device->BufferData(vb->device[1]))[2], 7);

    VertexBuffer* single = nullptr;
    // QD_VB_SINGLE leaves device[1] at zero, so the same write returns only 32.
    ASSERT_EQ(qdCreateVertexBuffer(nullptr, &single, 2, 13, QD_VB_SINGLE, nullptr, 0, 0), 1);
    EXPECT_EQ(single->device[1], 0u);
    EXPECT_EQ(qdVertexBufferWrite(single, data, 32), 32u);
    device->ClearCalls();
    // Asking for copy 1 of a single buffer gives null and makes no device call at all.
    EXPECT_EQ(qdVertexBufferLock(single, QD_VLOCK_COPY_1), nullptr);
    EXPECT_TRUE(device->calls.empty());
    EXPECT_EQ(qdVertexBufferCopyCount(single), 1u);
    EXPECT_EQ(qdVertexBufferCopyCount(vb), 2u);
}

// A shadowed buffer locks into CPU memory: at odd frame 1 the lock returns shadow[1]. The unlock
// copies it into device copy 1 and leaves copy 0 zero.
TEST_F(BufferTest, ShadowedBuffersCopyAtUnlock)
{
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(qdCreateVertexBuffer(nullptr, &vb, 2, 13, QD_VB_DYNAMIC_SHADOWED, nullptr, 0, 0), 1);
    ASSERT_NE(vb->shadow[1], nullptr);
    qdDisplay.frameCounter = 1;
    uint8_t* p = static_cast<uint8_t*>(qdVertexBufferLock(vb, 0));
    EXPECT_EQ(p, vb->shadow[1]);
    p[0] = 0x5A;
    qdVertexBufferUnlock(vb, 0, 1);
    EXPECT_EQ((*device->BufferData(vb->device[1]))[0], 0x5A);
    EXPECT_EQ((*device->BufferData(vb->device[0]))[0], 0);
}

// What an unlock hands the device: the locked range, cut to the vertices the caller says it wrote. A shared
// buffer that a frame fills in part must not be uploaded whole.
TEST_F(BufferTest, UnlockUploadsOnlyTheWrittenRange)
{
    // Each buffer holds 64 vertices of 16 bytes, 1024 bytes in all. The upload is the lock cut to
    // written × 16 bytes. "ten written" gives 160 bytes from 0. "more written than locked" wants
    // 1600 bytes but stays at the lock's 100.
    struct Case
    {
        const char* name;
        uint32_t createFlags, lockFlags;
        uint32_t lockOffset, lockBytes; // lockBytes 0: the whole-buffer lock
        uint32_t written;               // vertices (16 bytes each), 0: all of the lock
        // These are checked against fields b and c of the single UnlockBuffer call.
        uint32_t uploadOffset, uploadBytes;
    } cases[] = {
        {"whole lock, all written", QD_VB_SINGLE, 0, 0, 0, 0, 0, 1024},
        {"whole lock, ten written", QD_VB_SINGLE, 0, 0, 0, 10, 0, 160},
        {"bytes 100..200", QD_VB_SINGLE, 0, 100, 100, 0, 100, 100},
        {"bytes 100..200, more written than locked", QD_VB_SINGLE, 0, 100, 100, 100, 100, 100},
        {"discard lock, eight written", QD_VB_SINGLE, QD_VLOCK_DISCARD, 0, 0, 8, 0, 128},
        {"shared shadowed, discard, eight written", QD_VB_DYNAMIC_SHADOWED, QD_VLOCK_DISCARD, 0, 0, 8, 0,
         128},
        {"shared shadowed, bytes 512..576", QD_VB_DYNAMIC_SHADOWED, 0, 512, 64, 0, 512, 64},
    };
    for (const Case& c : cases)
    {
        VertexBuffer* vb = nullptr;
        ASSERT_EQ(qdCreateVertexBuffer(nullptr, &vb, 64, 13, c.createFlags, nullptr, 0, 0), 1) << c.name;
        uint8_t* p = static_cast<uint8_t*>(
            c.lockBytes ? qdVertexBufferLockRange(vb, c.lockFlags, c.lockOffset, c.lockBytes)
                        : qdVertexBufferLock(vb, c.lockFlags));
        ASSERT_NE(p, nullptr) << c.name;
        // This is the device copy for the current parity. It is read after the unlock to see what
        // the shadow pushed into it.
        const std::vector<uint8_t>& held = *device->BufferData(vb->device[ParityOf(vb)]);
        // The whole lock is filled, so only the unlock's cut decides which bytes reach the device.
        std::memset(p, 0x5A, c.lockBytes ? c.lockBytes : 1024); // the whole lock, written or not
        // After clearing, only the unlock's own calls are recorded.
        device->ClearCalls();
        qdVertexBufferUnlock(vb, c.written, 1);
        std::vector<plGfxCall> unlocks = DeviceCalls(plGfxCallKind::UnlockBuffer);
        ASSERT_EQ(unlocks.size(), 1u) << c.name;
        EXPECT_EQ(unlocks[0].b, c.uploadOffset) << c.name;
        EXPECT_EQ(unlocks[0].c, c.uploadBytes) << c.name;
        // For example, in "shared shadowed, bytes 512..576" only bytes 512 to 575 turn 0x5A. Every
        // other byte stays 0.
        if (vb->permanentShadow) // the shadow reaches the device copy over the written range only
            for (uint32_t i = 0; i < 1024; ++i)
            {
                const bool inside = i >= c.uploadOffset && i < c.uploadOffset + c.uploadBytes;
                ASSERT_EQ(held[i], inside ? 0x5A : 0) << c.name << " byte " << i;
            }
        // Each case destroys its buffer, so buffers do not pile up across cases.
        qdDestroyVertexBuffer(vb);
    }
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(qdCreateVertexBuffer(nullptr, &vb, 64, 13, QD_VB_SINGLE, nullptr, 0, 0), 1);
    // Offset 1024 is the end of the 1024-byte buffer, so nothing can be locked there.
    EXPECT_EQ(qdVertexBufferLockRange(vb, 0, 1024, 0), nullptr); // past the end
    // 1000 + 25 = 1025, one byte past the end, so the range is refused.
    EXPECT_EQ(qdVertexBufferLockRange(vb, 0, 1000, 25), nullptr);
}

TEST_F(BufferTest, NamesHashApartAndListsTrackBuffers)
{
    qdReleaseGpuParticleQuad(); // the display's own quad stays out of the counts
    VertexBuffer *a = nullptr, *b = nullptr;
    ASSERT_EQ(qdCreateVertexBuffer("same", &a, 1, 0, 0, nullptr, 0, 0), 1);
    ASSERT_EQ(qdCreateVertexBuffer("same", &b, 1, 0, 0, nullptr, 0, 0), 1);
    // Two buffers made with the same name still get different hashes, and both are counted in the
    // list.
    EXPECT_NE(a->nameHash, b->nameHash);
    EXPECT_EQ(qdVertexBufferListCount(), 2u);
    // Destroying the bound buffer unbinds it, both in qdDisplay.streamBuffer and in device stream
    // 0.
    qdSetVertexBuffer(a);
    qdDestroyVertexBuffer(a);
    EXPECT_EQ(qdDisplay.streamBuffer, nullptr);
    EXPECT_EQ(device->StreamBuffer(0), 0u);
    EXPECT_EQ(qdVertexBufferListCount(), 1u);
}

TEST_F(BufferTest, CreationRefusals)
{
    qdReleaseGpuParticleQuad();
    // The pointer is preset to a non-null value, so the test can see that a failed create writes
    // null back.
    VertexBuffer* vb = reinterpret_cast<VertexBuffer*>(1);
    // With a buffer creation failure injected, no device buffer is left alive afterwards, so
    // nothing made before the failure is kept.
    device->failBufferCreates = 1;
    EXPECT_EQ(qdCreateVertexBuffer(nullptr, &vb, 4, 13, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(vb, nullptr);
    EXPECT_EQ(device->LiveBufferCount(), 0u);
    // Format 15 has stride 0, and a zero stride is refused.
    EXPECT_EQ(qdCreateVertexBuffer(nullptr, &vb, 4, 15, 0, nullptr, 0, 0), 0); // stride 0
    EXPECT_EQ(qdCreateStreamVertexBuffer(nullptr, 8, 4, qdGetStockVertexFormat(0, 0), 0, nullptr, nullptr, 0),
              nullptr);
    VertexBuffer* c = nullptr;
    // A count of 0 is accepted and raised to 1 vertex.
    ASSERT_EQ(qdCreateVertexBuffer(nullptr, &c, 0, 13, 0, nullptr, 0, 0), 1);
    EXPECT_EQ(c->count, 1u);
    // Past 256 MiB: nothing is made (16-byte vertices, 2-byte and 4-byte indices).
    const uint32_t buffers = device->LiveBufferCount();
    // 16777217 vertices × 16 bytes is 256 MiB plus 16 bytes. The index cases go over by one index
    // too: 134217729 × 2 bytes and 67108865 × 4 bytes.
    EXPECT_EQ(qdCreateVertexBuffer(nullptr, &vb, (256u << 20) / 16 + 1, 13, 0, nullptr, 0, 0), 0);
    IndexBuffer* ib = nullptr;
    EXPECT_EQ(qdCreateIndexBuffer(nullptr, &ib, (256u << 20) / 2 + 1, 0, nullptr), 0);
    EXPECT_EQ(qdCreateIndexBuffer(nullptr, &ib, (256u << 20) / 4 + 1, QD_IB_32BIT, nullptr), 0);
    EXPECT_EQ(ib, nullptr);
    // The live buffer count is unchanged, which shows that none of the three refusals made a
    // device buffer.
    EXPECT_EQ(device->LiveBufferCount(), buffers);
}

// Suspend keeps the handle of a QD_VB_DEFAULT_POOL buffer and drops the handles of a plain buffer
// and of an index buffer. Resume makes the dropped handles again and refills the index buffer from
// its saved copy.
TEST_F(BufferTest, DefaultPoolBuffersKeepTheirCopiesAcrossSuspend)
{
    VertexBuffer *kept = nullptr, *managed = nullptr;
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(qdCreateVertexBuffer(nullptr, &kept, 2, 13, QD_VB_DEFAULT_POOL, nullptr, 0, 0), 1);
    ASSERT_EQ(qdCreateVertexBuffer(nullptr, &managed, 2, 13, 0, nullptr, 0, 0), 1);
    ASSERT_EQ(qdCreateIndexBuffer(nullptr, &ib, 3, QD_IB_32BIT, nullptr), 1);
    uint32_t idx[3] = {7, 8, 9};
    // 3 indices of 4 bytes are 12 bytes, written to both copies, so the result is 24.
    EXPECT_EQ(qdIndexBufferWrite(ib, idx, sizeof(idx)), 2 * sizeof(idx));
    plGfxHandle keptCopy = kept->device[0];
    DisplayResumeRecord record;
    qdSuspendDevice(&record);
    EXPECT_EQ(kept->device[0], keptCopy);
    EXPECT_EQ(managed->device[0], 0u);
    EXPECT_EQ(ib->device[1], 0u);
    // While the device is lost, a lock on copy 1 still returns the saved memory instead of null.
    EXPECT_NE(qdIndexBufferLock(ib, QD_ILOCK_COPY_1), nullptr); // the saved copy while lost
    qdIndexBufferUnlock(ib, 0, 0);
    qdResumeDevice(&record);
    EXPECT_EQ(kept->device[0], keptCopy);
    EXPECT_NE(managed->device[0], 0u);
    ASSERT_NE(ib->device[1], 0u);
    // The remade copy holds 7, 8, 9, and the saved memory is gone after the resume.
    EXPECT_EQ(std::memcmp(device->BufferData(ib->device[1])->data(), idx, sizeof(idx)), 0);
    EXPECT_EQ(ib->shadow[1], nullptr);
}

// Each copy has its own refill mark. Clearing at even frame 2 clears only copy 0, so odd frame 3
// still reports its copy as dirty.
TEST_F(BufferTest, RefillMarksFollowParity)
{
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(qdCreateVertexBuffer(nullptr, &vb, 2, 13, 0, nullptr, 0, 0), 1);
    qdDisplay.frameCounter = 2;
    EXPECT_EQ(qdVertexBufferIsDirty(vb, 0), 1);
    qdVertexBufferClearDirty(vb, 0);
    EXPECT_EQ(qdVertexBufferIsDirty(vb, 0), 0);
    qdDisplay.frameCounter = 3;
    EXPECT_EQ(qdVertexBufferIsDirty(vb, 0), 1);
    qdVertexBufferClearDirty(vb, 0);
    qdVertexBufferMarkDirty(vb, 1);
    EXPECT_EQ(qdVertexBufferIsDirty(vb, 1), 1);
}

// Cases read as kind, vertex count and expected primitives. Too few vertices give 0: kind 2 with 0
// vertices and kind 4 with 1 vertex. Kinds 7, 9 and 10 give 0 for the counts tried.
TEST(PrimitiveCount, Table)
{
    struct Case
    {
        uint32_t kind, n, primitives;
    } cases[] = {{0, 5, 5}, {1, 5, 2}, {2, 5, 4}, {3, 7, 2},  {4, 5, 3}, {5, 5, 3}, {6, 8, 2},
                 {7, 8, 0}, {8, 9, 2}, {9, 9, 0}, {10, 3, 0}, {2, 0, 0}, {4, 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(qdPrimitiveCount(c.kind, c.n), c.primitives) << c.kind << " " << c.n;
}

// Quad kinds are drawn one quad at a time: 8 vertices make 2 DrawPrimitiveUP calls, each a
// 2-triangle strip.
TEST_F(BufferTest, QuadKindsDrawTwoTrianglesPerQuad)
{
    float vertices[8][4] = {};
    qdDrawVerticesOfFormat(QD_PRIM_QUAD_STRIPS, vertices, 8, 13);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::DrawPrimitiveUP), 2u);
    EXPECT_EQ(device->calls.back().b, 2u);
    EXPECT_EQ(device->calls.back().a, static_cast<uint32_t>(plGfxPrimitive::TriangleStrip));

    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(qdCreateVertexBuffer(nullptr, &vb, 16, 13, 0, nullptr, 0, 0), 1);
    ASSERT_EQ(qdCreateIndexBuffer(nullptr, &ib, 16, 0, nullptr), 1);
    device->ClearCalls();
    qdDrawIndexed(QD_PRIM_QUAD_FANS, ib, 4, 8, vb); // the whole range from 4: starts 4 and 8
    std::vector<uint32_t> starts;
    for (const plGfxCall& c : device->calls)
        if (c.kind == plGfxCallKind::DrawIndexedPrimitive)
        {
            starts.push_back(c.e);
            EXPECT_EQ(c.f, 2u);
            EXPECT_EQ(c.a, static_cast<uint32_t>(plGfxPrimitive::TriangleFan));
        }
    EXPECT_EQ(starts, (std::vector<uint32_t>{4, 8}));
    device->ClearCalls();
    // A strip of 6 vertices starting at vertex 2 becomes one DrawPrimitive with start 2 in field b
    // and 6 − 2 = 4 triangles in field c.
    qdDrawVertexBuffer(QD_PRIM_TRIANGLE_STRIP, vb, 2, 6);
    EXPECT_EQ(device->calls.back().kind, plGfxCallKind::DrawPrimitive);
    EXPECT_EQ(device->calls.back().b, 2u);
    EXPECT_EQ(device->calls.back().c, 4u);
}

// A vertex image is a 112-byte header followed by data. The header holds count at 56, stride at
// 60, flags at 68, format at 72 and the data offset at 92.
TEST_F(BufferTest, StoredImagesLoadAndBadOnesAreRefused)
{
    std::vector<uint8_t> image(112 + 2 * 32, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    put(56, 2);  // count
    put(60, 16); // stride
    put(68, 0);  // flags: double-buffered
    put(72, 13); // format
    put(92, 112);
    for (int i = 0; i < 64; ++i)
        image[112 + i] = static_cast<uint8_t>(i);
    VertexBuffer* vb = qdLoadVertexBufferResource(image.data(), image.size());
    ASSERT_NE(vb, nullptr);
    // Each copy takes count × stride = 32 bytes from the data, one after the other. So copy 1
    // starts with data byte 32.
    EXPECT_EQ((*device->BufferData(vb->device[1]))[0], 32);
    // Three vertices need 48 bytes per copy, 96 bytes, but only 64 follow the header.
    put(56, 3); // data runs past the image
    EXPECT_EQ(qdLoadVertexBufferResource(image.data(), image.size()), nullptr);
    // 50 bytes cannot even hold the 112-byte header.
    EXPECT_EQ(qdLoadVertexBufferResource(image.data(), 50), nullptr);
    put(56, 2);
    put(60, 12); // narrower than format 13's 16 bytes
    EXPECT_EQ(qdLoadVertexBufferResource(image.data(), image.size()), nullptr);
    put(60, 16);
    // 2^30 vertices of 16 bytes come to 16 GiB, far beyond the image, and must be refused.
    put(56, 0x40000000);
    EXPECT_EQ(qdLoadVertexBufferResource(image.data(), image.size()), nullptr);

    // An index image has a 100-byte header: count at 48, flags at 56 and the data offset at 80.
    // Without QD_IB_32BIT the indices are 2 bytes each.
    std::vector<uint8_t> ibImage(100 + 8, 0);
    uint32_t v = 2;
    std::memcpy(&ibImage[48], &v, 4);
    v = QD_IB_SINGLE;
    std::memcpy(&ibImage[56], &v, 4);
    v = 100;
    std::memcpy(&ibImage[80], &v, 4);
    ibImage[100] = 5;
    IndexBuffer* ib = qdLoadIndexBufferResource(ibImage.data(), ibImage.size());
    ASSERT_NE(ib, nullptr);
    EXPECT_EQ(ib->indexSize, 2u);
    EXPECT_EQ((*device->BufferData(ib->device[0]))[0], 5);
    v = 1000;
    std::memcpy(&ibImage[80], &v, 4);
    // Data offset 1000 lies past the 108-byte image.
    EXPECT_EQ(qdLoadIndexBufferResource(ibImage.data(), ibImage.size()), nullptr);
}

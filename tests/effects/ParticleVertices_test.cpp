// Particle sorting and the three vertex writers, compared byte for byte with quads computed by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ParticleTestWorld.h"
#include "display/qdDisplay.h"
#include "display/qdRenderState.h"
#include "kernel/qkMemory.h"

namespace
{
// Opens the writers' helpers to the tests.
class OpenSystem : public CFBehaviourParticleSystem
{
  public:
    using CFBehaviourParticleSystem::CFBehaviourParticleSystem;
    using CFBehaviourParticleSystem::SubImageRect;
};

// Matches the 36-byte corner the writers emit: six floats, the colour word and two floats, with no
// padding.
struct PvCorner
{
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// A corner as the writers define it: p + sa ½hA A + sb ½hB B, normal ½n + sa ½A + sb ½B.
PvCorner CornerOf(const Vec4& p, float size, float aspect, const Vec4& a, const Vec4& b, const Vec3& n, float sa,
                float sb, uint32_t colour, float u, float v)
{
    // Size times the square root of 2. Each corner sits half of this along each axis, so size 1
    // gives an offset of 0.7071.
    const float h = size * 1.4142135f;
    // Only the A axis is scaled by the aspect. sa and sb pick the side as +1 or -1.
    const float oa = sa * (0.5f * (h * aspect)), ob = sb * (0.5f * h);
    return PvCorner{p.x + oa * a.x + ob * b.x,
                  p.y + oa * a.y + ob * b.y,
                  p.z + oa * a.z + ob * b.z,
                  0.5f * n.x + sa * 0.5f * a.x + sb * 0.5f * b.x,
                  0.5f * n.y + sa * 0.5f * a.y + sb * 0.5f * b.y,
                  0.5f * n.z + sa * 0.5f * a.z + sb * 0.5f * b.z,
                  colour,
                  u,
                  v};
}

void PutCorner(std::vector<uint8_t>& out, const PvCorner& c, uint32_t stride, const Vec4* tangent)
{
    // Appends one vertex of the given stride, filled with 0xCD. The 36-byte corner goes first,
    // then the tangent.
    const size_t at = out.size();
    out.resize(at + stride, 0xCD);
    memcpy(&out[at], &c, 36);
    if (tangent)
        memcpy(&out[at + 36], tangent, stride == 52 && tangent->w == 1.0f ? 16 : 12);
}

class ParticleWriters : public ParticleWorld
{
  protected:
    void SetUp() override
    {
        ParticleWorld::SetUp();
        // The scratch buffer is made only if none exists. madeScratch remembers this, so TearDown
        // frees only what this fixture allocated.
        if (!qkGetScratchBuffer())
            madeScratch = qkAllocScratchBuffer() != 0;
        qdFillColourTables();
        CurrentCamera = &camera; // identity rotation: right (1, 0, 0), up (0, 1, 0)
        camera.position = {0, 0, -100, 1};
        // Blending is on with mode 0. SortingRules later switches the mode to 2 and back.
        qdSetRenderState(QD_RS_BLEND, 1, 0);
        qdSetRenderState(QD_RS_BLEND_MODE, 0, 0);
    }
    void TearDown() override
    {
        CurrentCamera = nullptr;
        if (madeScratch)
            qkFreeScratchBuffer();
        ParticleWorld::TearDown();
    }
    // One particle at p, size 1, moving along +z, no fades, constant white.
    static ParticleRecord* One(CFBehaviourParticleSystem& s, Vec4 p)
    {
        // The emitted record's fields are overwritten, so the quads depend on these values alone
        // and not on the random draws.
        ParticleRecord* r = s.EmitParticle(true);
        r->position = p;
        r->velocity = {0, 0, 5, 1};
        r->size = 1.0f;
        r->rotation = 0.0f;
        r->life = 1.0f;
        r->lifeAtBirth = 2.0f;
        return r;
    }
    static void NoFades(CFBehaviourParticleSystem& s)
    {
        s.params.fadeInTime = s.params.fadeOutTime = 0.0f;
    }
    CFCamera camera;
    bool madeScratch = false;
};

// The right and up axes of the identity camera, which spans every expected quad.
const Vec4 kRight = {1, 0, 0, 0}, kUp = {0, 1, 0, 0};
const Vec3 kAlongZ = {0, 0, 1};
} // namespace

TEST_F(ParticleWriters, RenderWritesItsQuadIntoTheWorldPoolAndCommitsIt)
{
    CFWorldNode* n = Placed("fx", {0, 0, 0, 1});
    CFBehaviourParticleSystem s(n);
    NoFades(s);
    Start(s);
    One(s, {10, 20, 30, 1});
    // These are static because the draw function is a lambda without captures. They are cleared at
    // the start of each run.
    static std::vector<uint8_t> drawn;
    static uint32_t drawnPrimitive = 0;
    drawn.clear();
    VertexPool& pool = world->privatePools[1];
    // A null format with a 36-byte stride and room for 64 vertices.
    ASSERT_TRUE(pool.InitWithStride(nullptr, 36, 64));
    pool.SetDrawFunction([](const VertexFormat*, const uint8_t* data, uint32_t count, uint32_t primitive) {
        drawn.assign(data, data + count * 36);
        drawnPrimitive = primitive;
    });
    // Render2 goes through the node's world, so the node must belong to the fixture's world for
    // pool 1 to be used.
    ASSERT_EQ(n->World(), world);
    s.Render2(nullptr);
    std::vector<uint8_t> want;
    const Vec4 p = {10, 20, 30, 1};
    // Render2 writes its corners in the order (+,-), (+,+), (-,-), (-,+) of A and B, with uv
    // (1,1), (1,0), (0,1), (0,0). The half-range white is expanded to 0xFFFFFFFF.
    PutCorner(want, CornerOf(p, 1, 1, kRight, kUp, kAlongZ, 1, -1, 0xFFFFFFFFu, 1, 1), 36, nullptr);
    PutCorner(want, CornerOf(p, 1, 1, kRight, kUp, kAlongZ, 1, 1, 0xFFFFFFFFu, 1, 0), 36, nullptr);
    PutCorner(want, CornerOf(p, 1, 1, kRight, kUp, kAlongZ, -1, -1, 0xFFFFFFFFu, 0, 1), 36, nullptr);
    PutCorner(want, CornerOf(p, 1, 1, kRight, kUp, kAlongZ, -1, 1, 0xFFFFFFFFu, 0, 0), 36, nullptr);
    EXPECT_EQ(drawn, want);
    // Primitive 6 is the value the pool's draw function is given for this quad list.
    EXPECT_EQ(drawnPrimitive, 6u) << "a quad list";

    // Room short by one vertex: nothing at all.
    std::vector<uint8_t> block(36 * 3);
    // Room for 3 vertices is one short of a quad's 4, so the writer writes no partial quad and
    // returns 0.
    EXPECT_EQ(s.WriteRenderVertices(block.data(), 3), 0);
    pool.Reset();
    s.ShutdownStage(0);
}

TEST_F(ParticleWriters, OwnBufferVerticesCarryTheTangentAndLeaveTheLastWord)
{
    CFBehaviourParticleSystem s(nullptr);
    NoFades(s);
    Start(s);
    One(s, {1, 2, 3, 1});
    std::vector<uint8_t> got(4 * 52, 0xCD);
    // FillVertices returns vertices written, here 4. WriteVertices, below, counts particles
    // instead.
    EXPECT_EQ(s.FillVertices(got.data()), 4);
    const Vec4 p = {1, 2, 3, 1};
    // The tangent is -½ times the right axis. Its w is 0, so only 12 bytes are copied and the last
    // word stays 0xCD.
    const Vec4 tangent = {-0.5f * kRight.x, -0.5f * kRight.y, -0.5f * kRight.z, 0.0f};
    std::vector<uint8_t> want;
    // This writer's uv run (0,0), (0,1), (1,0), (1,1), unlike the render pool's order.
    PutCorner(want, CornerOf(p, 1, 1, kRight, kUp, kAlongZ, 1, -1, 0xFFFFFFFFu, 0, 0), 52, &tangent);
    PutCorner(want, CornerOf(p, 1, 1, kRight, kUp, kAlongZ, 1, 1, 0xFFFFFFFFu, 0, 1), 52, &tangent);
    PutCorner(want, CornerOf(p, 1, 1, kRight, kUp, kAlongZ, -1, -1, 0xFFFFFFFFu, 1, 0), 52, &tangent);
    PutCorner(want, CornerOf(p, 1, 1, kRight, kUp, kAlongZ, -1, 1, 0xFFFFFFFFu, 1, 1), 52, &tangent);
    EXPECT_EQ(got, want);
    s.ReleaseBuffers();
}

TEST_F(ParticleWriters, RendererVerticesAreHalfRangeWithTangentW)
{
    CFBehaviourParticleSystem s(nullptr);
    NoFades(s);
    Start(s);
    One(s, {1, 2, 3, 1});
    Matrix44 cam = qmIdentityMatrix;
    // The camera is placed at z -100, as in the fixture.
    cam.m[3][2] = -100.0f;
    std::vector<uint8_t> got(4 * 52, 0xCD);
    EXPECT_EQ(s.WriteVertices(&cam, nullptr, got.data(), 1), 1);
    const Vec4 p = {1, 2, 3, 1};
    // Here the tangent w is 1, so the whole 16-byte tangent is expected.
    const Vec4 tangent = {-0.5f * kRight.x, -0.5f * kRight.y, -0.5f * kRight.z, 1.0f};
    // The renderer's writer keeps colours in the half range: each byte stays 0x7F rather than
    // being expanded.
    const uint32_t half = 0x7F7F7F7Fu;
    std::vector<uint8_t> want;
    // This writer walks the corners (-,-), (-,+), (+,+), (+,-).
    PutCorner(want, CornerOf(p, 1, 1, kRight, kUp, kAlongZ, -1, -1, half, 0, 1), 52, &tangent);
    PutCorner(want, CornerOf(p, 1, 1, kRight, kUp, kAlongZ, -1, 1, half, 0, 0), 52, &tangent);
    PutCorner(want, CornerOf(p, 1, 1, kRight, kUp, kAlongZ, 1, 1, half, 1, 0), 52, &tangent);
    PutCorner(want, CornerOf(p, 1, 1, kRight, kUp, kAlongZ, 1, -1, half, 1, 1), 52, &tangent);
    EXPECT_EQ(got, want);
    // Nothing for n 0, a null block or no live particles.
    EXPECT_EQ(s.WriteVertices(&cam, nullptr, got.data(), 0), 0);
    EXPECT_EQ(s.WriteVertices(&cam, nullptr, nullptr, 1), 0);
    // Clearing the live flag alone is enough for the writer to return 0, even with a particle in
    // the buffer.
    s.particleFlags &= ~PARTICLES_LIVE;
    EXPECT_EQ(s.WriteVertices(&cam, nullptr, got.data(), 1), 0);
    s.ReleaseBuffers();
}

TEST_F(ParticleWriters, FadeOutScalesAlphaInBothRanges)
{
    CFBehaviourParticleSystem s(nullptr);
    s.params.fadeInTime = 0.0f;
    s.params.fadeOutTime = 0.5f;
    Start(s);
    ParticleRecord* r = One(s, {0, 0, 0, 1});
    // Life 0.25 is half of the 0.5 fade-out, so alpha is scaled by one half.
    r->life = 0.25f;
    std::vector<uint8_t> full(4 * 52), half(4 * 52);
    ASSERT_EQ(s.FillVertices(full.data()), 4);
    Matrix44 cam = qmIdentityMatrix;
    ASSERT_EQ(s.WriteVertices(&cam, nullptr, half.data(), 1), 1);
    uint32_t fullWord, halfWord;
    // Byte 24 of the first vertex is its colour word in both layouts.
    memcpy(&fullWord, &full[24], 4);
    memcpy(&halfWord, &half[24], 4);
    EXPECT_EQ(fullWord, 0x7EFFFFFFu) << "(128 x 127) >> 8 = 63, expanded to 126";
    EXPECT_EQ(halfWord, 0x3F7F7F7Fu) << "63 kept";
    s.ReleaseBuffers();
}

TEST_F(ParticleWriters, RendererColourWordsAcrossColourAndFadeCases)
{
    struct Case
    {
        const char* name;
        uint8_t start[4], end[4];
        float fadeIn, fadeOut, life, lifeAtBirth;
        uint32_t want;
    };
    // The word packs alpha in the top byte, then red, green and blue. {10, 20, 30} faded to alpha
    // 63 reads 0x3F0A141E.
    const Case cases[] = {
        {"constant, no fade", {127, 127, 127, 127}, {127, 127, 127, 127}, 0.0f, 0.0f, 1.0f, 2.0f, 0x7F7F7F7Fu},
        // (128 x 127) >> 8 = 63 on the alpha byte, the others as stored.
        {"constant, fading in", {127, 127, 127, 127}, {127, 127, 127, 127}, 0.5f, 0.0f, 1.75f, 2.0f, 0x3F7F7F7Fu},
        {"constant, fading out", {10, 20, 30, 127}, {10, 20, 30, 127}, 0.0f, 0.5f, 0.25f, 2.0f, 0x3F0A141Eu},
        // Halfway from start to end: 0.5 of 255 is 127 on red and green, alpha stays whole.
        {"changing, no fade", {255, 0, 0, 255}, {0, 255, 0, 255}, 0.0f, 0.0f, 1.0f, 2.0f, 0xFF7F7F00u},
        {"changing, fading out", {255, 0, 0, 255}, {0, 255, 0, 255}, 0.0f, 0.5f, 0.25f, 0.5f, 0x7F7F7F00u},
    };
    for (const Case& c : cases)
    {
        CFBehaviourParticleSystem s(nullptr);
        memcpy(s.params.startColour, c.start, 4);
        memcpy(s.params.endColour, c.end, 4);
        s.params.fadeInTime = c.fadeIn;
        s.params.fadeOutTime = c.fadeOut;
        Start(s);
        ParticleRecord* r = One(s, {0, 0, 0, 1});
        r->life = c.life;
        r->lifeAtBirth = c.lifeAtBirth;
        Matrix44 cam = qmIdentityMatrix;
        std::vector<uint8_t> out(4 * 52);
        ASSERT_EQ(s.WriteVertices(&cam, nullptr, out.data(), 1), 1) << c.name;
        // All four corners of a quad carry the same colour word.
        for (int corner = 0; corner < 4; ++corner)
        {
            uint32_t word;
            memcpy(&word, &out[52 * corner + 24], 4);
            EXPECT_EQ(word, c.want) << c.name << ", corner " << corner;
        }
        s.ReleaseBuffers();
    }
}

TEST_F(ParticleWriters, RendererFramesFollowTheLifeOnlyOnAnimatedSheets)
{
    struct Case
    {
        uint8_t columns, rows;
        FrameRect want; // the first corner takes (uMin, vMax), the second (uMin, vMin)
    };
    // A life of 1.5 out of 2 has used a quarter. A quarter of 8 frames is 2, and 3 + 2 = 5. Frame
    // 5 on a 4-column sheet is column 1, row 1.
    const Case cases[] = {
        {4, 2, {0.25f, 0.5f, 0.5f, 1.0f}}, // frame 3 + a quarter of 8 = frame 5: column 1, row 1
        {1, 1, {0.0f, 0.0f, 1.0f, 1.0f}},  // one frame: the whole texture
    };
    for (const Case& c : cases)
    {
        CFBehaviourParticleSystem s(nullptr);
        NoFades(s);
        s.params.sheetColumns = c.columns;
        s.params.sheetRows = c.rows;
        Start(s);
        for (int i = 0; i < 2; ++i)
        {
            // Two particles with the same start frame and life, so both quads must show the same
            // frame.
            ParticleRecord* r = One(s, {0, 0, float(i), 1});
            r->startFrame = 3;
            r->life = 1.5f;
            r->lifeAtBirth = 2.0f;
        }
        Matrix44 cam = qmIdentityMatrix;
        std::vector<uint8_t> out(2 * 4 * 52);
        ASSERT_EQ(s.WriteVertices(&cam, nullptr, out.data(), 2), 2);
        for (int quad = 0; quad < 2; ++quad)
        {
            float uv[4];
            // Byte 28 of a vertex holds u then v. The second corner begins 52 bytes on, and each
            // quad spans 208 bytes.
            memcpy(&uv[0], &out[quad * 208 + 28], 8);
            memcpy(&uv[2], &out[quad * 208 + 52 + 28], 8);
            EXPECT_FLOAT_EQ(uv[0], c.want.uMin) << int(c.columns) << " quad " << quad;
            EXPECT_FLOAT_EQ(uv[1], c.want.vMax) << int(c.columns) << " quad " << quad;
            EXPECT_FLOAT_EQ(uv[2], c.want.uMin) << int(c.columns) << " quad " << quad;
            EXPECT_FLOAT_EQ(uv[3], c.want.vMin) << int(c.columns) << " quad " << quad;
        }
        s.ReleaseBuffers();
    }
}

TEST_F(ParticleWriters, RendererSortModesWriteTheLargestKeyFirst)
{
    // Record 0 is older but nearer and lower on every axis; record 1 wins every key but the age.
    struct Case
    {
        uint32_t mode;
        float wantFirstX;
    };
    // Only mode 1 writes record 0, at x 1, first. Every other mode listed, 0 included, writes
    // record 1, at x 9, first.
    const Case cases[] = {{1, 1.0f}, {2, 9.0f}, {3, 9.0f}, {4, 9.0f}, {5, 9.0f}, {0, 9.0f}};
    for (const Case& c : cases)
    {
        CFBehaviourParticleSystem s(nullptr);
        NoFades(s);
        s.params.sortMode = c.mode;
        Start(s);
        ParticleRecord* older = One(s, {1, 1, 1, 1});
        older->life = 0.5f;
        One(s, {9, 9, 9, 1});
        Matrix44 cam = qmIdentityMatrix;
        std::vector<uint8_t> out(2 * 4 * 52);
        ASSERT_EQ(s.WriteVertices(&cam, nullptr, out.data(), 2), 2);
        const float h = 0.5f * 1.4142135f; // the first corner's offset on x, size 1
        float x;
        memcpy(&x, &out[0], 4);
        // Adding back the corner offset turns the first corner's x into its particle's x.
        EXPECT_FLOAT_EQ(x + h, c.wantFirstX) << "sort mode " << c.mode;
        s.ReleaseBuffers();
    }
}

TEST_F(ParticleWriters, RenderFrameSpansTheLifeFromTheStartFrame)
{
    CFBehaviourParticleSystem s(nullptr);
    NoFades(s);
    s.params.sheetColumns = 4;
    s.params.sheetRows = 2;
    Start(s);
    ParticleRecord* r = One(s, {0, 0, 0, 1});
    r->startFrame = 3;
    r->life = 1.5f;
    r->lifeAtBirth = 2.0f;
    std::vector<uint8_t> out(4 * 36);
    // The render pool writer also stores the frame it drew on the particle.
    ASSERT_EQ(s.WriteRenderVertices(out.data(), 4), 4);
    EXPECT_EQ(s.particles[0].frame, 5);
    float uv[2];
    memcpy(uv, &out[28], 8); // V0 (uMax, vMax) of frame 5: column 1, row 1
    EXPECT_FLOAT_EQ(uv[0], 0.5f);
    EXPECT_FLOAT_EQ(uv[1], 1.0f);
    s.ReleaseBuffers();
}

TEST_F(ParticleWriters, SubImageGrids)
{
    struct Case
    {
        int32_t count;
        uint32_t subImage;
        FrameRect want;
    };
    const Case cases[] = {
        {8, 5, {0.25f, 0.5f, 0.5f, 1.0f}}, // four by two: column 1, row 1
        {3, 0, {0.0f, 0.0f, 1.0f, 1.0f}},  // g = 1: the whole frame
        {2, 1, {0.5f, 0.0f, 1.0f, 1.0f}},  // two side by side
        {4, 3, {0.5f, 0.5f, 1.0f, 1.0f}},
        {1, 3, {0.0f, 0.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        OpenSystem s(nullptr);
        s.params.subImageCount = c.count;
        // SubImageRect splits the given frame into a grid from subImageCount. 8 gives 4 by 2, 2
        // gives 2 by 1 and 4 gives 2 by 2. 3 and 1 keep the whole frame.
        const FrameRect r = s.SubImageRect(FrameRect{0, 0, 1, 1}, c.subImage);
        EXPECT_FLOAT_EQ(r.uMin, c.want.uMin) << c.count;
        EXPECT_FLOAT_EQ(r.vMin, c.want.vMin) << c.count;
        EXPECT_FLOAT_EQ(r.uMax, c.want.uMax) << c.count;
        EXPECT_FLOAT_EQ(r.vMax, c.want.vMax) << c.count;
    }
    // One frame: sub-images are ignored by the display writers.
    CFBehaviourParticleSystem s(nullptr);
    NoFades(s);
    s.params.subImageCount = 8;
    Start(s);
    One(s, {0, 0, 0, 1})->subImage = 5;
    std::vector<uint8_t> out(4 * 36);
    ASSERT_EQ(s.WriteRenderVertices(out.data(), 4), 4);
    float uv[2];
    memcpy(uv, &out[28], 8);
    // (1, 1) is the corner of the whole texture, not of sub-image 5's cell.
    EXPECT_FLOAT_EQ(uv[0], 1.0f);
    EXPECT_FLOAT_EQ(uv[1], 1.0f);
    s.ReleaseBuffers();
}

TEST_F(ParticleWriters, SortingRules)
{
    CFBehaviourParticleSystem s(nullptr);
    // A maximum of 2049 lets the count grow past what the scratch buffer can sort, at the end of
    // the test.
    s.params.maxParticles = 2049;
    Start(s);
    One(s, {0, 0, 0, 1});
    EXPECT_EQ(s.SortParticles(), nullptr) << "one particle never sorts";
    One(s, {0, 0, 500, 1}); // farther from the camera at z -100
    const SortEntry* list = s.SortParticles();
    ASSERT_NE(list, nullptr);
    // value 1 is record 1, the particle at z 500 and farthest from the camera at z -100.
    EXPECT_EQ(list[1].value, 1u) << "ascending: the farthest last, so written first";
    qdSetRenderState(QD_RS_BLEND_MODE, 2, 0);
    EXPECT_EQ(s.SortParticles(), nullptr) << "blend mode 2 draws unsorted";
    // The renderer's writer sorts under BlendMode 2 and writes the largest key first.
    s.params.blendMode = 2;
    Matrix44 cam = qmIdentityMatrix;
    cam.m[3][2] = -100.0f;
    std::vector<uint8_t> out(2 * 4 * 52);
    ASSERT_EQ(s.WriteVertices(&cam, nullptr, out.data(), 2), 2);
    float z;
    // Byte 8 is the first vertex's z. The particle at z 500 sits in the plane of its quad.
    memcpy(&z, &out[8], 4);
    EXPECT_FLOAT_EQ(z, 500.0f) << "the far particle first";
    // The mode is set back to 0, so only the count decides the last check.
    qdSetRenderState(QD_RS_BLEND_MODE, 0, 0);
    // Adds particles one z apart until there are 2049.
    while (s.count < 2049)
        One(s, {0, 0, float(s.count), 1});
    EXPECT_EQ(s.SortParticles(), nullptr) << "beyond the scratch buffer: record order";
    s.ReleaseBuffers();
}

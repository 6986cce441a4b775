// Collision-mesh resources: packaged payloads fixed up once, shared when stored apart, refused when damaged.
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "physics/collision/qCollisionMeshResource.h"

#include "MeshPayloadBuilder.h"

#include <gtest/gtest.h>
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"

#include <pthread.h>

#include <cstdio>
#include <string>

namespace
{
// Type key passed to qkFindResource and to MeshResPayload for every collision-mesh record these
// tests look up.
constexpr int kMeshResType = 6;

// Each test starts and ends with both the resource table and the shared-resource table emptied, so
// a record or shared payload left by one test cannot be found by the next.
class CollisionMeshResourceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        qkClearResources();
        qkResetSharedResources();
        // The handlers are registered only after both tables are cleared, so every package a test
        // processes meets the same fresh state.
        qCollisionMeshRegisterHandlers();
    }
    void TearDown() override
    {
        qkClearResources();
        qkResetSharedResources();
    }

    // Drops the record and then its image; the image release must return 1, so every test that
    // ends through this helper also checks that count.
    static void Release(QkResourceRecord* record)
    {
        qkReleaseResource(record);
        EXPECT_EQ(qkReleaseResourceImage(record), 1);
    }
};

// A quad of two triangles in a one-cell grid.
MeshPbSoup MeshResQuad()
{
    // The two triangles share the diagonal p0 to p2 and together cover the 2 by 2 square on the
    // plane y = 0.
    MeshPbSoup s;
    const float p[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}};
    s.Add(p[0], p[1], p[2], 11);
    s.Add(p[0], p[2], p[3], 12);
    return s;
}

// Builds a grid payload of the quad in a single cell and overwrites bytes 8 to 11 with the hash,
// the same place the stored-apart header keeps its name hash.
std::vector<uint8_t> MeshResInlineImage(uint32_t hash)
{
    MeshPayloadBuilder b;
    b.Grid(MeshResQuad(), 1, 1, 1);
    std::memcpy(b.bytes.data() + 8, &hash, 4);
    return b.bytes;
}

// The header of a stored-apart payload: flag bit 0, the name hash, the read descriptor at 48.
std::vector<uint8_t> MeshResApartImage(uint32_t hash, uint64_t position, uint32_t size)
{
    // All other header bytes stay zero; only the flag, the hash, the position halves and the size
    // are set.
    std::vector<uint8_t> image(96, 0);
    image[7] = 0x1;
    std::memcpy(image.data() + 8, &hash, 4);
    // The 64-bit position is stored as two 32-bit halves, low half first. For example, a position
    // of 0x100000010 gives lo 0x10 at byte 48 and hi 1 at byte 52.
    const uint32_t lo = uint32_t(position), hi = uint32_t(position >> 32);
    std::memcpy(image.data() + 48, &lo, 4);
    std::memcpy(image.data() + 52, &hi, 4);
    // The payload size sits at byte 68, apart from the position.
    std::memcpy(image.data() + 68, &size, 4);
    return image;
}

// Returns null both when no record has this hash and when the record exists but its payload is not
// there yet, as the stored-apart test expects before the read.
ShapeMeshData* MeshResPayload(uint32_t entryHash)
{
    auto* r = static_cast<CollisionMeshResource*>(qkFindResource(entryHash, kMeshResType, 0));
    return r ? qCollisionMeshPayload(r) : nullptr;
}

// A box of plus or minus 100 on every axis with room for 8 answers and no index or box outputs. A
// mesh with more than 8 triangles therefore reports 8, the capacity.
int MeshResQueryAll(const ShapeMeshData* m)
{
    ShapeTriangleData out[8];
    const ShapeBoxData all{{-100, -100, -100, 1}, {100, 100, 100, 1}};
    return qCollisionTreeQueryBox(m, &all, out, 8, nullptr, nullptr, 0);
}

TEST_F(CollisionMeshResourceTest, InlinePayloadLoadsFixedUpAndUnloads)
{
    const uint32_t hash = 0xC0FFEE01;
    auto l =
        LoadPackageFromBytes(PackageBuilder(16).Add(hash, "CMES", MeshResInlineImage(hash)).Build(), "m.pc");
    ASSERT_EQ(l->status, QK_PAK_OK);
    qkProcessPackage(l->package, "PAKLOADED");
    auto* r = static_cast<CollisionMeshResource*>(qkFindResource(hash, kMeshResType, 0));
    ASSERT_NE(r, nullptr);
    ShapeMeshData* m = qCollisionMeshPayload(r);
    ASSERT_NE(m, nullptr);
    // The mesh record begins 48 bytes into the image, right after the header.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(m), r->image + 48);
    // Bit 0x8 of byte 7 is set once the payload is fixed up; the damage tests expect it clear
    // after a refusal.
    EXPECT_EQ(r->image[7] & 0x8, 0x8);
    // Offsets keep their stored values; the addresses count from the image.
    EXPECT_EQ(qMeshSlot(m, MeshSlotVertices), r->image + m->vertices);
    EXPECT_EQ(qMeshSlot(m, MeshSlotTriangles), r->image + m->triangles);
    EXPECT_EQ(qMeshSlot(m, MeshSlotAttributes), r->image + m->attributes);
    const auto* cell = static_cast<const MeshGridCell*>(qMeshSlot(m, MeshSlotStructure));
    ASSERT_EQ(reinterpret_cast<const uint8_t*>(cell), r->image + m->structure);
    // The one cell lists both triangles, and its second entry is triangle 1.
    EXPECT_EQ(cell->count, 2);
    EXPECT_EQ(qMeshCellList(cell)[1], 1);
    EXPECT_EQ(MeshResQueryAll(m), 2);
    Release(r);
}

// The whole image is snapshotted after the first fix-up, header included. Even the flag byte must
// come through a second call unchanged, and queries must still work on the same addresses.
TEST_F(CollisionMeshResourceTest, SecondFixupCallChangesNothing)
{
    MeshPbImage image(MeshResInlineImage(0x1234));
    ShapeMeshData* m = image.Fixup();
    ASSERT_NE(m, nullptr);
    std::vector<uint8_t> before(image.data.get(), image.data.get() + image.size);
    qCollisionMeshFixup(&image.resource);
    EXPECT_EQ(std::memcmp(before.data(), image.data.get(), image.size), 0);
    EXPECT_EQ(MeshResQueryAll(m), 2);
}

TEST_F(CollisionMeshResourceTest, StoredApartPayloadIsSharedByNameHash)
{
    MeshPayloadBuilder payload(0); // offsets count from the payload
    payload.Tree(MeshPbRandomSoup(40, 2, 5.0f, 0.5f));
    const uint32_t size = uint32_t(payload.bytes.size());
    const uint32_t shared = 0x5EED0003;
    PackageBuilder pb(16);
    // AddStreamed returns where the payload lies in the package's streamed part; all three headers
    // point at that same place.
    const uint64_t at = pb.AddStreamed(payload.bytes);
    pb.Add(0xA0000001, "CMES", MeshResApartImage(shared, at, size));
    pb.Add(0xA0000002, "CMES", MeshResApartImage(shared, at, size));
    // Same shared hash but a size 16 bytes larger: the load must be refused, with the hash printed
    // in lowercase hex on stderr.
    pb.Add(0xA0000003, "CMES", MeshResApartImage(shared, at, size + 16)); // same hash, other size
    auto l = LoadPackageFromBytes(pb.Build(), "apart.pc");
    ASSERT_EQ(l->status, QK_PAK_OK);
    testing::internal::CaptureStderr();
    qkProcessPackage(l->package, "PAKLOADED");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(qkFindResource(0xA0000003, kMeshResType, 0), nullptr);
    EXPECT_NE(log.find("5eed0003"), std::string::npos) << log;
    // One read queued, both loads counted.
    ASSERT_NE(l->package->deferred, nullptr);
    EXPECT_EQ(l->package->deferred->next, nullptr);
    // The deferred kind is the same number later passed to qkFindSharedResource for the shared
    // payload.
    EXPECT_EQ(l->package->deferred->kind, 3);
    EXPECT_EQ(l->package->deferredCount, 2u);
    EXPECT_EQ(MeshResPayload(0xA0000001), nullptr); // not read yet
    // The payload is read first and only then do deferred resources finish. Before this pair of
    // calls neither record has a payload.
    ASSERT_EQ(qkReadStreamedPart(l->package, nullptr), QK_PAK_OK);
    qkFinishDeferredResources(l->package);
    ShapeMeshData* first = MeshResPayload(0xA0000001);
    ASSERT_NE(first, nullptr);
    // Both records hand out the same payload address, so the bytes are shared rather than copied
    // per record.
    EXPECT_EQ(MeshResPayload(0xA0000002), first);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    EXPECT_EQ(qMeshSlot(first, MeshSlotVertices), reinterpret_cast<uint8_t*>(first) + first->vertices);
    // The soup has 40 triangles, so the answer stops at the capacity of 8.
    EXPECT_EQ(MeshResQueryAll(first), 8);
    // The completion pass again (or a second record's completion) fixes nothing twice.
    qkFinishDeferredResources(l->package);
    EXPECT_EQ(qMeshSlot(first, MeshSlotVertices), reinterpret_cast<uint8_t*>(first) + first->vertices);
    // After the first record is released the shared payload must survive, because the second
    // record still uses it.
    Release(qkFindResource(0xA0000001, kMeshResType, 0));
    EXPECT_NE(qkFindSharedResource(shared, 3, 0), nullptr);
    EXPECT_EQ(MeshResQueryAll(MeshResPayload(0xA0000002)), 8); // still held by the second record
    Release(qkFindResource(0xA0000002, kMeshResType, 0));
    EXPECT_EQ(qkFindSharedResource(shared, 3, 0), nullptr); // freed with the last user
}

TEST_F(CollisionMeshResourceTest, GroupFixesEveryChildButNotItsOwnArrays)
{
    // group -> ring {grid A, tree B}; A has its own ring {grid C}.
    MeshPayloadBuilder b;
    // The group record is reserved first, so it becomes the root the fix-up returns and checks of
    // m below are checks of the group.
    const uint32_t g = b.Reserve(sizeof(ShapeMeshData));
    const uint32_t a = b.Grid(MeshPbRandomSoup(20, 4, 3.0f, 0.4f), 2, 2, 2);
    const uint32_t t = b.Tree(MeshPbRandomSoup(20, 5, 3.0f, 0.4f));
    const uint32_t c = b.Grid(MeshPbRandomSoup(20, 6, 3.0f, 0.4f), 1, 1, 1);
    ShapeMeshData group{};
    group.kind = MeshGroup;
    group.vertices = a; // a group's own arrays are never fixed up
    // The group's structure offset names the first member of its ring, grid A.
    group.structure = a;
    b.SetRecord(g, group);
    ShapeMeshData ra = b.Record(a), rt = b.Record(t), rc = b.Record(c);
    // A and T form a ring of two, each naming the other as next sibling.
    ra.nextSibling = t;
    rt.nextSibling = a;
    ra.firstChild = c;
    // C is alone in its ring, so it is its own next sibling.
    rc.nextSibling = c;
    ra.link[0] = 0x40; // never read: stays an offset
    b.SetRecord(a, ra);
    b.SetRecord(t, rt);
    b.SetRecord(c, rc);
    MeshPbImage image(b.bytes);
    ShapeMeshData* m = image.Fixup();
    ASSERT_NE(m, nullptr);
    uint8_t* base = image.data.get();
    auto* ca = reinterpret_cast<ShapeMeshData*>(base + a);
    auto* ct = reinterpret_cast<ShapeMeshData*>(base + t);
    auto* cc = reinterpret_cast<ShapeMeshData*>(base + c);
    // The vertices offset was set to A, yet the group's vertex slot reads null, while its
    // structure slot resolves to A.
    EXPECT_EQ(qMeshSlot(m, MeshSlotVertices), nullptr);
    EXPECT_EQ(qMeshSlot(m, MeshSlotStructure), ca);
    EXPECT_EQ(qMeshSlot(ca, MeshSlotNextSibling), ct);
    EXPECT_EQ(qMeshSlot(ct, MeshSlotNextSibling), ca);
    EXPECT_EQ(qMeshSlot(ca, MeshSlotFirstChild), cc);
    EXPECT_EQ(qMeshSlot(cc, MeshSlotNextSibling), cc);
    // T's first-child offset was left at 0 and reads as null.
    EXPECT_EQ(qMeshSlot(ct, MeshSlotFirstChild), nullptr);
    EXPECT_EQ(ca->link[0], 0x40u);
    for (const ShapeMeshData* child : {ca, ct, cc})
    {
        EXPECT_EQ(qMeshSlot(child, MeshSlotVertices), base + child->vertices);
        EXPECT_EQ(MeshResQueryAll(child), 8); // capacity; every child answers
    }
    // A group answers no triangles of its own, and the query does not walk into its children.
    EXPECT_EQ(MeshResQueryAll(m), 0);
}

// One damage applied to a good payload: grid (0), tree (1) or group (2) form.
struct MeshResDamage
{
    const char* what;
    int form;
    void (*apply)(MeshPayloadBuilder& b, uint32_t at);
};

// Returns a copy, so every edit must be written back with SetRecord or Write to reach the bytes.
ShapeMeshData MeshResRec(MeshPayloadBuilder& b, uint32_t at)
{
    return b.Record(at);
}

TEST_F(CollisionMeshResourceTest, DamagedPayloadsAreRefusedWhole)
{
    const MeshResDamage cases[] = {
        {"vertex count past the payload", 0,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             ShapeMeshData m = MeshResRec(b, at);
             // 60000 vertices cannot fit in a payload built from 12 triangles.
             m.vertexCount = 60000;
             b.SetRecord(at, m);
         }},
        {"triangle names a missing vertex", 0,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             ShapeMeshData m = MeshResRec(b, at);
             // Writes the vertex count over the 16-bit value two bytes into the first triangle.
             // That makes an index one past the last vertex.
             const uint16_t v = m.vertexCount;
             b.Write(m.triangles + 2, &v, 2);
         }},
        {"normal index past the payload", 0,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             ShapeMeshData m = MeshResRec(b, at);
             const uint16_t n = 40000;
             // The 16-bit value six bytes into the first triangle becomes 40000.
             b.Write(m.triangles + 6, &n, 2);
         }},
        {"no grid cells", 0,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             ShapeMeshData m = MeshResRec(b, at);
             // With ny at 0 the product of the cell counts is 0, so the grid has no cells.
             m.ny = 0;
             b.SetRecord(at, m);
         }},
        {"cell counts overflow", 0,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             ShapeMeshData m = MeshResRec(b, at);
             // Each count is 2^31 - 1, and their product needs far more than 64 bits.
             m.nx = m.ny = m.nz = 0x7FFFFFFF;
             b.SetRecord(at, m);
         }},
        {"cell count product wraps to none", 0,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             ShapeMeshData m = MeshResRec(b, at);
             m.nx = 1 << 22; // 2^22 * 2^21 * 2^21 is 2^64
             m.ny = m.nz = 1 << 21;
             b.SetRecord(at, m);
         }},
        {"cell count product wraps to the eight cells there are", 0,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             ShapeMeshData m = MeshResRec(b, at);
             // The real payload has exactly 8 cells, so only a check that keeps the full product
             // can tell this from the true count.
             m.nx = 989540; // the product is 2 * 2^64 + 8
             m.ny = 769546;
             m.nz = 48448661;
             b.SetRecord(at, m);
         }},
        {"cell list past the payload", 0,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             ShapeMeshData m = MeshResRec(b, at);
             // Sets the 32-bit value four bytes into the first cell to 2^30, a list far longer
             // than the payload.
             const int32_t count = 1 << 30;
             b.Write(m.structure + 4, &count, 4);
         }},
        {"grid cells lie over its triangles", 0,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             ShapeMeshData m = MeshResRec(b, at);
             const uint32_t none = 0; // the first eight triangles read as empty cells
             for (uint32_t i = 0; i < 8; ++i)
                 b.Write(m.triangles + i * 16 + 4, &none, 4);
             // The cell array now starts where the triangle array does, so the two arrays overlap.
             m.structure = m.triangles;
             b.SetRecord(at, m);
         }},
        {"negative cell size", 0,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             ShapeMeshData m = MeshResRec(b, at);
             // Only the y cell size goes negative; x and z stay as built.
             m.cellSize[1] = -1.0f;
             b.SetRecord(at, m);
         }},
        {"tree node loops to the root", 1,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             // Nodes are 12 bytes each, so structure + 12 is node 1, the root. Clearing the flag
             // makes refA a node index, and index 1 points child A back at the root itself.
             ShapeMeshData m = MeshResRec(b, at);
             MeshTreeNode n;
             std::memcpy(&n, b.bytes.data() + m.structure + 12, 12);
             n.flags &= uint8_t(~MeshNodeRefATriangle);
             n.refA = 1;
             b.Write(m.structure + 12, &n, 12);
         }},
        {"tree leaf names a missing triangle", 1,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             ShapeMeshData m = MeshResRec(b, at);
             MeshTreeNode n;
             std::memcpy(&n, b.bytes.data() + m.structure + 12, 12);
             // Setting the flag makes refB a triangle index, and triangleCount is one past the
             // last triangle.
             n.flags |= MeshNodeRefBTriangle;
             n.refB = m.triangleCount;
             b.Write(m.structure + 12, &n, 12);
         }},
        {"tree nodes past the payload", 1,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             ShapeMeshData m = MeshResRec(b, at);
             // Only 8 bytes remain after the new structure offset, less than one 12-byte node.
             m.structure = uint32_t(b.bytes.size() - 8);
             b.SetRecord(at, m);
         }},
        {"ring never closes", 2,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             // The ring's second member is made its own next sibling, so walking from the first
             // member never comes back to it.
             ShapeMeshData g = MeshResRec(b, at);
             ShapeMeshData second = MeshResRec(b, MeshResRec(b, g.structure).nextSibling);
             second.nextSibling = MeshResRec(b, g.structure).nextSibling; // loops on itself, not to the first
             b.SetRecord(MeshResRec(b, g.structure).nextSibling, second);
         }},
        {"ring ends in 0", 2,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             ShapeMeshData g = MeshResRec(b, at);
             ShapeMeshData first = MeshResRec(b, g.structure);
             // The first member's next-sibling offset becomes 0, so the ring ends instead of
             // closing.
             first.nextSibling = 0;
             b.SetRecord(g.structure, first);
         }},
        {"group counts vertices it has none of", 2,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             ShapeMeshData g = MeshResRec(b, at);
             // The group itself has no vertex array, yet it now claims 5 vertices.
             g.vertexCount = 5;
             b.SetRecord(at, g);
         }},
        {"group in the ring counts vertices", 2,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             // The second ring member becomes a group with no ring while keeping the vertex count
             // it had as a grid.
             const uint32_t second = MeshResRec(b, MeshResRec(b, at).structure).nextSibling;
             ShapeMeshData inner = MeshResRec(b, second);
             inner.kind = MeshGroup; // keeps its grid's vertex count
             inner.structure = 0;
             b.SetRecord(second, inner);
         }},
        {"ring records overlap", 2,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             // Two group records 16 bytes apart: the second one's next sibling lies in the first one's
             // address slots.
             const uint32_t second = b.Reserve(sizeof(ShapeMeshData) + 16), first = second + 16;
             // Both records are groups, each written over the other's bytes.
             ShapeMeshData r{};
             r.kind = MeshGroup;
             b.SetRecord(second, r);
             r.nextSibling = second;
             b.SetRecord(first, r);
             b.Write(second + 368, &first, 4);
             ShapeMeshData g = MeshResRec(b, at);
             g.structure = first;
             b.SetRecord(at, g);
         }},
        {"child record misaligned", 2,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             ShapeMeshData g = MeshResRec(b, at);
             // Moving the child offset by 4 breaks the 16-byte placement the records are built
             // with.
             g.structure += 4;
             b.SetRecord(at, g);
         }},
        {"child record past the payload", 2,
         [](MeshPayloadBuilder& b, uint32_t at)
         {
             ShapeMeshData g = MeshResRec(b, at);
             // The last 16-aligned offset in the payload leaves too few bytes for a whole record.
             g.structure = uint32_t(b.bytes.size() & ~size_t(15));
             b.SetRecord(at, g);
         }},
        {"payload shorter than its record", 0,
         [](MeshPayloadBuilder& b, uint32_t) { b.bytes.resize(48 + 200); }},
    };
    // Every case gets a fresh builder, so damage from one case never carries into the next.
    for (const MeshResDamage& c : cases)
    {
        MeshPayloadBuilder b;
        uint32_t at;
        // The group's ring holds two single-cell grids, x and y, each naming the other as next
        // sibling.
        if (c.form == 2)
        {
            at = b.Reserve(sizeof(ShapeMeshData));
            const uint32_t x = b.Grid(MeshPbRandomSoup(6, 1, 2.0f, 0.3f), 1, 1, 1);
            const uint32_t y = b.Grid(MeshPbRandomSoup(6, 2, 2.0f, 0.3f), 1, 1, 1);
            ShapeMeshData g{};
            g.kind = MeshGroup;
            g.structure = x;
            b.SetRecord(at, g);
            ShapeMeshData rx = b.Record(x), ry = b.Record(y);
            rx.nextSibling = y;
            ry.nextSibling = x;
            b.SetRecord(x, rx);
            b.SetRecord(y, ry);
        }
        else
            at = c.form == 0 ? b.Grid(MeshPbRandomSoup(12, 3, 2.0f, 0.3f), 2, 2, 2)
                             : b.Tree(MeshPbRandomSoup(12, 3, 2.0f, 0.3f));
        {
            // The sound form is fixed up on its own copy first, so a refusal below can only come
            // from the damage.
            MeshPbImage sound(b.bytes);
            ASSERT_NE(sound.Fixup(), nullptr) << c.what << ": the undamaged form loads";
        }
        c.apply(b, at);
        MeshPbImage image(b.bytes);
        testing::internal::CaptureStderr();
        ShapeMeshData* m = image.Fixup();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(m, nullptr) << c.what;
        // Every refusal must write to stderr, and the text must contain this string.
        EXPECT_NE(log.find("12345678"), std::string::npos) << c.what << ": " << log;
        // The fixed-up bit stays clear, so a refused payload is not marked as done.
        EXPECT_EQ(image.data.get()[7] & 0x8, 0) << c.what;
    }
}

// Runs the fix-up on a thread whose stack holds a few thousand frames at most, so that a check or fix-up
// that recursed once per nested record would run off it.
void MeshResFixupOnSmallStack(MeshPbImage& image)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 256 KiB of stack for the fix-up thread.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    const int made = pthread_create(
        &thread, &attr,
        [](void* p) -> void*
        {
            static_cast<MeshPbImage*>(p)->Fixup();
            return nullptr;
        },
        &image);
    // The attribute is destroyed before the creation result is checked, so it is freed even when
    // creation fails.
    pthread_attr_destroy(&attr);
    ASSERT_EQ(made, 0);
    // Joining makes the test wait until the fix-up has finished with the image before reading it.
    pthread_join(thread, nullptr);
}

TEST_F(CollisionMeshResourceTest, LongChainsOfNestedRingsAreCheckedWithoutDeepRecursion)
{
    // A group whose ring holds one group record, whose child ring holds one more, and so on.
    constexpr int kDepth = 30000;
    const struct
    {
        const char* what;
        bool lastLeadsBack; // the deepest ring's child is the first ring again
    } cases[] = {{"a chain that ends", false}, {"a chain whose deepest child is its first ring", true}};
    for (const auto& c : cases)
    {
        MeshPayloadBuilder b;
        const uint32_t g = b.Reserve(sizeof(ShapeMeshData));
        std::vector<uint32_t> ring(kDepth);
        for (uint32_t& at : ring)
            at = b.Reserve(sizeof(ShapeMeshData));
        ShapeMeshData group{};
        group.kind = MeshGroup;
        // The root group's ring starts at ring[0], the top of the chain.
        group.structure = ring[0];
        b.SetRecord(g, group);
        for (int i = 0; i < kDepth; ++i)
        {
            ShapeMeshData r{};
            r.kind = MeshGroup;
            // Each ring holds one record, which is its own next sibling. Its child ring is the
            // next record in the chain, and the last one's child is 0 or leads back to ring[0].
            r.nextSibling = ring[i];
            r.firstChild = i + 1 < kDepth ? ring[i + 1] : c.lastLeadsBack ? ring[0] : 0;
            b.SetRecord(ring[i], r);
        }
        MeshPbImage image(b.bytes);
        testing::internal::CaptureStderr();
        MeshResFixupOnSmallStack(image);
        const std::string log = testing::internal::GetCapturedStderr();
        // The thread discards Fixup's result, so the outcome is read from the resource afterwards.
        ShapeMeshData* m = qCollisionMeshPayload(&image.resource);
        if (c.lastLeadsBack)
        {
            // When the deepest child leads back to the first ring the chain is a cycle, and the
            // whole payload is refused.
            EXPECT_EQ(m, nullptr) << c.what;
            EXPECT_NE(log.find("12345678"), std::string::npos) << c.what << ": " << log;
            continue;
        }
        ASSERT_NE(m, nullptr) << c.what << ": " << log;
        uint8_t* base = image.data.get();
        const auto* first = reinterpret_cast<ShapeMeshData*>(base + ring[0]);
        const auto* last = reinterpret_cast<ShapeMeshData*>(base + ring[kDepth - 1]);
        EXPECT_EQ(qMeshSlot(m, MeshSlotStructure), first);
        EXPECT_EQ(qMeshSlot(first, MeshSlotFirstChild), base + ring[1]);
        // The deepest record, alone in its ring, resolves to itself, and its zero child offset
        // reads as null.
        EXPECT_EQ(qMeshSlot(last, MeshSlotNextSibling), last);
        EXPECT_EQ(qMeshSlot(last, MeshSlotFirstChild), nullptr);
    }
}

// A damaged entry in a package leaves no record in the table, and the entry's hash is printed in
// lowercase hex on stderr.
TEST_F(CollisionMeshResourceTest, DamagedPackagedEntryLeavesNoRecord)
{
    std::vector<uint8_t> image = MeshResInlineImage(0xBAD00001);
    const uint16_t vertices = 9000;
    // Writes 9000 into the 16-bit field 184 bytes into the mesh record, which itself starts after
    // the 48-byte header.
    std::memcpy(image.data() + 48 + 184, &vertices, 2);
    auto l = LoadPackageFromBytes(PackageBuilder(16).Add(0xBAD00001, "CMES", image).Build(), "bad.pc");
    ASSERT_EQ(l->status, QK_PAK_OK);
    testing::internal::CaptureStderr();
    qkProcessPackage(l->package, "PAKLOADED");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(qkFindResource(0xBAD00001, kMeshResType, 0), nullptr);
    EXPECT_NE(log.find("bad00001"), std::string::npos) << log;
}
} // namespace

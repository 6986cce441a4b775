// The body block: the layout per shape type (every area written to its end, for the sanitizers), the
// claimed node, the extra record, and the refusals.
#include "physics/dynamics/qBodyBlock.h"

#include "kernel/qkMemory.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/HandlePool.h"
#include "physics/dynamics/SimulationBody.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
// Each test gets freshly initialised collision pools and shuts them down afterwards, so node
// counts start at zero in every test and the refusal tests can check that nothing stays claimed.
class BodyBlock : public testing::Test
{
  protected:
    // ASSERT_EQ inside SetUp stops the test before its body runs if the pools fail to initialise.
    void SetUp() override { ASSERT_EQ(qCollisionPoolsInit(4, 32, 0, 0, nullptr), 1); }
    void TearDown() override { qCollisionPoolsShutdown(); }
};

// Gives the size of one shape data area as the block lays it out. Triangle lists and user shapes
// take their size from qShapeDataNativeSize, and every other type takes it from
// ShapeDataSizeTable. The block holds two areas of this size: the data, then the shape instance.
size_t BbExpectedShapeBytes(int type)
{
    if (type == ShapeTriangleList || type == ShapeTriangleList2 || type == ShapeUser)
        return qShapeDataNativeSize(type);
    return size_t(ShapeDataSizeTable[type]);
}

// Returns a non-null address that is not a real object, so each output check proves the function
// wrote that output instead of leaving it as it was.
void* BbPoison()
{
    return reinterpret_cast<void*>(uintptr_t(0xDEADBEEF));
}
} // namespace

TEST_F(BodyBlock, LayoutPerShapeType)
{
    // The body comes first and the geometry follows it directly; the shape data starts right after
    // both.
    const auto head = sizeof(SimulationBody) + sizeof(CollisionGeometry);
    // Each type is run twice, once without the extra record and once with it.
    for (int extra = 0; extra < 2; ++extra)
        for (int type = 0; type < ShapeTypeCount; ++type)
        {
            // These two types are refused outright, and the refusal test covers them.
            if (type == ShapeCompound || type == ShapeSphereSet)
                continue;
            SCOPED_TRACE(testing::Message() << "type " << type << " extra " << extra);
            SimulationBody* body = static_cast<SimulationBody*>(BbPoison());
            CollisionGeometry* geometry = static_cast<CollisionGeometry*>(BbPoison());
            void* data = BbPoison();
            size_t dataSize = 12345;
            // Taken before the call so the test can confirm that exactly one node is claimed per
            // block.
            const uint32_t usedBefore = CollisionNodePool.CountUsed();
            const size_t total =
                qBodyCreateWithShape(type, &body, &geometry, &data, &dataSize, extra, nullptr);
            const size_t s = BbExpectedShapeBytes(type);
            // Total = head + data area + instance area of the same size + spare bytes + the extra
            // record when asked for. The sphere case in the next test spells this out: 48-byte
            // areas and a 68-byte extra record.
            ASSERT_EQ(total, head + 2 * s + BodyBlockSpareBytes + (extra ? BodyBlockExtraBytes : 0));
            ASSERT_NE(body, nullptr);
            auto* base = reinterpret_cast<unsigned char*>(body);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(body) % alignof(SimulationBody), 0u);
            EXPECT_EQ(reinterpret_cast<unsigned char*>(geometry), base + sizeof(SimulationBody));
            EXPECT_EQ(dataSize, s);
            // A type whose data size is zero gets null for both the data pointer and the instance
            // pointer, never a pointer to an empty area.
            if (s)
            {
                EXPECT_EQ(data, base + head);
                // The instance area sits directly after the data area.
                EXPECT_EQ(body->shapeInstance, base + head + s);
            }
            else
            {
                EXPECT_EQ(data, nullptr);
                EXPECT_EQ(body->shapeInstance, nullptr);
            }
            if (extra)
            {
                // The extra record follows the spare bytes, and its first sixteen bytes must read
                // as zero.
                ASSERT_EQ(body->extra, base + head + 2 * s + BodyBlockSpareBytes);
                uint32_t words[4];
                // Copying the words out reads them without relying on how body->extra is aligned.
                std::memcpy(words, body->extra, sizeof words);
                for (uint32_t w : words)
                    EXPECT_EQ(w, 0u);
            }
            else
            {
                EXPECT_EQ(body->extra, nullptr);
            }
            // The body's node is claimed from the pool, with its page storage.
            EXPECT_EQ(CollisionNodePool.CountUsed(), usedBefore + 1);
            // The page index must fall inside the pool's table, and the cached storage pointer
            // must be that page's storage.
            ASSERT_LT(body->nodePage, CollisionNodePool.table.count);
            EXPECT_EQ(body->nodePageStorage, CollisionNodePool.table.pages[body->nodePage].storage);
            EXPECT_NE(body->nodePageStorage, nullptr);
            // Every byte of the block is the caller's to write.
            std::memset(base + head, 0xAB, total - head);
            // The node is handed back before the block is freed, because nodePage and nodeSlot are
            // read from the block itself.
            qHandlePoolFree(&CollisionNodePool, body->nodePage, body->nodeSlot);
            // Body, geometry, data, instance and extra all live in one allocation, released
            // through the body pointer.
            qkFree(body);
        }
}

TEST_F(BodyBlock, OnlyTheBodyOutputIsRequired)
{
    SimulationBody* body = nullptr;
    // The geometry, data and size outputs may all be null; with a request for the extra record, a
    // sphere still reports its full size.
    const size_t total = qBodyCreateWithShape(ShapeSphere, &body, nullptr, nullptr, nullptr, 1, nullptr);
    EXPECT_EQ(total, sizeof(SimulationBody) + sizeof(CollisionGeometry) + 2 * 48 + BodyBlockSpareBytes + 68);
    ASSERT_NE(body, nullptr);
    qHandlePoolFree(&CollisionNodePool, body->nodePage, body->nodeSlot);
    qkFree(body);
    // Without a body output the block could never be freed: refused before anything is claimed.
    testing::internal::CaptureStderr();
    // With a null body output the call returns 0 and logs a message containing "Body block".
    EXPECT_EQ(qBodyCreateWithShape(ShapeSphere, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Body block"), std::string::npos);
    // A zero count shows the refusal happened before any node was taken, since the fixture starts
    // with empty pools.
    EXPECT_EQ(CollisionNodePool.CountUsed(), 0u);
}

TEST_F(BodyBlock, RefusedTypesAndAFailedClaimGiveNothing)
{
    struct Case
    {
        const char* name;
        int type;
        bool closePool;
        const char* log;
    };
    // Four cases are refused by type, covering both ends of the valid range, and one fails because
    // the node pool is closed.
    const Case cases[] = {
        {"compound", ShapeCompound, false, "shape type 13 has no fixed data size"},
        {"sphere set", ShapeSphereSet, false, "shape type 20 has no fixed data size"},
        {"below the types", -1, false, "shape type -1 has no fixed data size"},
        {"beyond the types", ShapeTypeCount, false, "shape type 21 has no fixed data size"},
        {"no node left", ShapeOrientedBox, true, "no collision node for a body of shape type 9"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The flags are saved and restored right after the call, so later cases and TearDown see
        // the pool open again.
        const uint8_t flags = CollisionNodePool.poolFlags;
        if (c.closePool)
            CollisionNodePool.poolFlags |= HandlePoolClosed;
        SimulationBody* body = static_cast<SimulationBody*>(BbPoison());
        CollisionGeometry* geometry = static_cast<CollisionGeometry*>(BbPoison());
        void* data = BbPoison();
        size_t dataSize = 12345;
        testing::internal::CaptureStderr();
        // The extra record is requested, so a refusal must also drop it.
        const size_t total = qBodyCreateWithShape(c.type, &body, &geometry, &data, &dataSize, 1, nullptr);
        const std::string text = testing::internal::GetCapturedStderr();
        CollisionNodePool.poolFlags = flags;
        EXPECT_EQ(total, 0u);
        // On refusal every output is overwritten with null or zero, replacing the placeholder
        // values.
        EXPECT_EQ(body, nullptr);
        EXPECT_EQ(geometry, nullptr);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(dataSize, 0u);
        EXPECT_NE(text.find(c.log), std::string::npos) << text;
        EXPECT_EQ(CollisionNodePool.CountUsed(), 0u);
    }
}

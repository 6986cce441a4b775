// Packaged vertex formats and buffers: fixed up into display objects, skipped headless, refused when damaged.
#include "display/qdBuffers.h"
#include "display/qdResourceHandlers.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "qdTestDisplay.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
// Copies a 32-bit value into the image at a byte offset, in host byte order.
void Put(std::vector<uint8_t>& image, size_t at, uint32_t value)
{
    std::memcpy(&image[at], &value, 4);
}

// Stock format 13 (16-byte vertices) as a packaged format.
std::vector<uint8_t> FormatImage()
{
    // The stock description is encoded from byte 48, and byte 576 of the 580-byte image holds the
    // stock id 13. The damaged cases below cut this image to 300 bytes or change byte 57.
    std::vector<uint8_t> image(580, 0);
    qdEncodeVertexFormatDesc(*qdGetStockVertexFormatDesc(13), image.data() + 48);
    image[576] = 13;
    return image;
}

// Two 16-byte vertices of format 13, one copy, bytes counting up from first.
std::vector<uint8_t> VertexBufferImage(uint32_t formatHash, uint8_t first)
{
    // A 112-byte header followed by 32 bytes of data. The header holds 2 at 56, 16 at 60, the
    // flags at 68, 13 at 72, the format's name hash at 88 and the data offset 112 at 92. With
    // first = 40 the data runs from 40 to 71, which the upload checks read back.
    std::vector<uint8_t> image(112 + 32, 0);
    Put(image, 56, 2);
    Put(image, 60, 16);
    Put(image, 68, QD_VB_SINGLE);
    Put(image, 72, 13);
    Put(image, 88, formatHash);
    Put(image, 92, 112);
    for (int i = 0; i < 32; ++i)
        image[112 + i] = uint8_t(first + i);
    return image;
}

// Three 16-bit indices, one copy.
std::vector<uint8_t> IndexBufferImage()
{
    // The header holds 3 at 48, the flags at 56 and the data offset 100 at 80. It is followed by
    // the indices 2, 1 and 0 as 16-bit little-endian values.
    std::vector<uint8_t> image(100 + 6, 0);
    Put(image, 48, 3);
    Put(image, 56, QD_IB_SINGLE);
    Put(image, 80, 100);
    image[100] = 2, image[102] = 1, image[104] = 0;
    return image;
}

std::unique_ptr<LoadedPackage> Load(std::vector<uint8_t> bytes)
{
    return LoadPackageFromBytes(std::move(bytes), "geometry.pc");
}

// These name hashes are computed once when the file's statics are initialised, and they key both
// the package entries and the lookups.
const uint32_t kFormat = qkNameHash("crate_format");
const uint32_t kVertices = qkNameHash("crate_vertices");
const uint32_t kIndices = qkNameHash("crate_indices");

class ResourceHandlerTest : public NullDisplayTest
{
  protected:
    // Resources are cleared and headless mode switched off before the display is set up. TearDown
    // releases whatever the test loaded while the display still exists, then clears the table.
    void SetUp() override
    {
        qkClearResources();
        qkSetLanguage(1);
        qkSetResourceHeadless(false);
        NullDisplayTest::SetUp();
    }
    void TearDown() override
    {
        ReleaseAll();
        qkSetResourceHeadless(false);
        NullDisplayTest::TearDown();
        qkClearResources();
    }

    // The vertex buffer is added ahead of the format it names, so resolving its format by hash
    // cannot rely on package order.
    static std::vector<uint8_t> Geometry()
    {
        return PackageBuilder(16)
            .Add(kVertices, "VTXB", VertexBufferImage(kFormat, 40))
            .Add(kIndices, "IDXB", IndexBufferImage())
            .Add(kFormat, "VTXD", FormatImage())
            .Build();
    }

    // Releases each of the three records that is still found, the record first and then its image,
    // which must report 1.
    static void ReleaseAll()
    {
        const std::pair<uint32_t, int> held[] = {{kVertices, QD_RES_VERTEX_BUFFER},
                                                 {kIndices, QD_RES_INDEX_BUFFER},
                                                 {kFormat, QD_RES_VERTEX_FORMAT}};
        for (const auto& h : held)
            if (QkResourceRecord* r = qkFindResource(h.first, h.second, 0))
            {
                qkReleaseResource(r);
                EXPECT_EQ(qkReleaseResourceImage(r), 1);
            }
    }
};

// Processing returns how many records it turned into display objects, 3 here. The format record
// gives up its data while the vertex record keeps it. Each buffer joins its display list when made
// and leaves it on release, so the list counts return to their starting values.
TEST_F(ResourceHandlerTest, PackagedGeometryBecomesDisplayObjects)
{
    const uint32_t vertexBuffers = qdVertexBufferListCount(), indexBuffers = qdIndexBufferListCount();
    auto l = Load(Geometry());
    ASSERT_EQ(l->status, QK_PAK_OK);
    EXPECT_EQ(qkProcessPackage(l->package, "PAKLOADED"), 3);

    QkResourceRecord* formatRecord = qkFindResource(kFormat, QD_RES_VERTEX_FORMAT, 0);
    VertexFormat* format = qdVertexFormatOfRecord(formatRecord);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->nameHash, kFormat);
    EXPECT_EQ(format->vertexSize, 16);
    EXPECT_EQ(formatRecord->data, nullptr); // the built format owns its copy of the description

    QkResourceRecord* vertexRecord = qkFindResource(kVertices, QD_RES_VERTEX_BUFFER, 0);
    VertexBuffer* vb = qdVertexBufferOfRecord(vertexRecord);
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->format, format); // resolved by name: formats are fixed up before buffers
    EXPECT_EQ(vb->nameHash, kVertices);
    EXPECT_NE(vertexRecord->data, nullptr); // the stored copy is kept for re-uploads
    EXPECT_EQ((*device->BufferData(vb->device[0]))[0], 40);
    EXPECT_EQ((*device->BufferData(vb->device[0]))[31], 71);

    IndexBuffer* ib = qdIndexBufferOfRecord(qkFindResource(kIndices, QD_RES_INDEX_BUFFER, 0));
    ASSERT_NE(ib, nullptr);
    EXPECT_EQ(ib->count, 3u);
    EXPECT_EQ((*device->BufferData(ib->device[0]))[0], 2);
    EXPECT_EQ(qdVertexBufferListCount(), vertexBuffers + 1);
    EXPECT_EQ(qdIndexBufferListCount(), indexBuffers + 1);

    // A record answers only for its own type.
    EXPECT_EQ(qdVertexBufferOfRecord(formatRecord), nullptr);
    EXPECT_EQ(qdVertexFormatOfRecord(vertexRecord), nullptr);
    EXPECT_EQ(qdIndexBufferOfRecord(nullptr), nullptr);

    ReleaseAll();
    EXPECT_EQ(qdVertexBufferListCount(), vertexBuffers);
    EXPECT_EQ(qdIndexBufferListCount(), indexBuffers);
}

// Headless, only the index buffer becomes a display object, so processing returns 1. Neither the
// format nor the vertex buffer gets a record or a list entry.
TEST_F(ResourceHandlerTest, HeadlessSkipsFormatsAndVertexBuffers)
{
    qkSetResourceHeadless(true);
    const uint32_t vertexBuffers = qdVertexBufferListCount();
    auto l = Load(Geometry());
    ASSERT_EQ(l->status, QK_PAK_OK);
    // Formats and vertex buffers are skipped; index buffers are not among the device-bound types.
    EXPECT_EQ(qkProcessPackage(l->package, "PAKLOADED"), 1);
    EXPECT_EQ(qkFindResource(kFormat, QD_RES_VERTEX_FORMAT, 0), nullptr);
    EXPECT_EQ(qkFindResource(kVertices, QD_RES_VERTEX_BUFFER, 0), nullptr);
    EXPECT_NE(qdIndexBufferOfRecord(qkFindResource(kIndices, QD_RES_INDEX_BUFFER, 0)), nullptr);
    EXPECT_EQ(qdVertexBufferListCount(), vertexBuffers);
}

// Each damaged image is loaded alone under its own hash. A refused image gets no record, leaves
// the package's first slot empty and logs a line holding "refused".
TEST_F(ResourceHandlerTest, DamagedImagesAreRefusedWithALogLine)
{
    struct Case
    {
        const char* what;
        const char* tag;
        int type;
        std::vector<uint8_t> image;
    };
    std::vector<Case> cases;
    cases.push_back({"format cut short", "VTXD", QD_RES_VERTEX_FORMAT, FormatImage()});
    cases.back().image.resize(300);
    cases.push_back({"format with 40 elements", "VTXD", QD_RES_VERTEX_FORMAT, FormatImage()});
    cases.back().image[48 + 9] = 40;
    cases.push_back({"vertices past the image", "VTXB", QD_RES_VERTEX_BUFFER, VertexBufferImage(0, 0)});
    // Three 16-byte vertices need 48 bytes after offset 112, but only 32 follow.
    Put(cases.back().image, 56, 3);
    cases.push_back({"vertex header cut short", "VTXB", QD_RES_VERTEX_BUFFER, VertexBufferImage(0, 0)});
    cases.back().image.resize(60);
    cases.push_back({"indices outside", "IDXB", QD_RES_INDEX_BUFFER, IndexBufferImage()});
    // Offset 1000 lies past the end of the 106-byte image.
    Put(cases.back().image, 80, 1000);
    // Hundreds of megabytes asked for by a few hundred bytes, stored nowhere.
    cases.push_back({"vertex buffer beyond the cap", "VTXB", QD_RES_VERTEX_BUFFER, VertexBufferImage(0, 0)});
    // A dynamic buffer with offset 0 stores nothing and loads in
    // PaddedStrideAndEmptyDynamicBuffersLoad, so here only the 0x01100000 count can cause the
    // refusal.
    Put(cases.back().image, 56, 0x01100000), Put(cases.back().image, 68, QD_VB_DYNAMIC),
        Put(cases.back().image, 92, 0);
    cases.push_back(
        {"static vertices stored nowhere", "VTXB", QD_RES_VERTEX_BUFFER, VertexBufferImage(0, 0)});
    // A static buffer with offset 0 but vertices to hold is refused at a count of 0x100000.
    Put(cases.back().image, 56, 0x100000), Put(cases.back().image, 92, 0);
    cases.push_back({"index buffer beyond the cap", "IDXB", QD_RES_INDEX_BUFFER, IndexBufferImage()});
    // The index version: dynamic 32-bit indices with offset 0, so only the count of 0x05000000 can
    // cause the refusal.
    Put(cases.back().image, 48, 0x05000000), Put(cases.back().image, 56, QD_IB_32BIT | QD_IB_DYNAMIC),
        Put(cases.back().image, 80, 0);
    cases.push_back({"static indices stored nowhere", "IDXB", QD_RES_INDEX_BUFFER, IndexBufferImage()});
    Put(cases.back().image, 80, 0);
    for (const Case& c : cases)
    {
        const uint32_t hash = qkNameHash(c.what);
        auto l = Load(PackageBuilder(16).Add(hash, c.tag, c.image).Build());
        ASSERT_EQ(l->status, QK_PAK_OK) << c.what;
        testing::internal::CaptureStderr();
        qkProcessPackage(l->package, "PAKLOADED");
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(qkFindResource(hash, c.type, 0), nullptr) << c.what;
        // A refused image leaves no object in the package's first slot, so nothing is left behind
        // to release.
        EXPECT_EQ(l->package->slots[0], nullptr) << c.what;
        EXPECT_NE(log.find("refused"), std::string::npos) << c.what << ": " << log;
    }
}

// A stride larger than the format's 16-byte vertex is kept as given. The 48 bytes of two 24-byte
// vertices are uploaded exactly as stored, padding included. A dynamic buffer of 64 vertices with
// no stored data still loads, and neither buffer may log "Lock failed".
TEST_F(ResourceHandlerTest, PaddedStrideAndEmptyDynamicBuffersLoad)
{
    // Format 13 has 16-byte vertices; these carry 24 with 8 bytes of padding each.
    std::vector<uint8_t> padded(112 + 48, 0);
    Put(padded, 56, 2), Put(padded, 60, 24), Put(padded, 68, QD_VB_SINGLE), Put(padded, 72, 13);
    Put(padded, 92, 112);
    for (int i = 0; i < 48; ++i)
        padded[112 + i] = uint8_t(i + 1);
    std::vector<uint8_t> dynamic(112, 0); // written every frame: nothing stored
    Put(dynamic, 56, 64), Put(dynamic, 60, 16), Put(dynamic, 68, QD_VB_DYNAMIC), Put(dynamic, 72, 13);
    const uint32_t kPadded = qkNameHash("padded"), kDynamic = qkNameHash("dynamic");
    auto l = Load(PackageBuilder(16).Add(kPadded, "VTXB", padded).Add(kDynamic, "VTXB", dynamic).Build());
    ASSERT_EQ(l->status, QK_PAK_OK);
    testing::internal::CaptureStderr();
    EXPECT_EQ(qkProcessPackage(l->package, "PAKLOADED"), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Lock failed"), std::string::npos);
    VertexBuffer* vb = qdVertexBufferOfRecord(qkFindResource(kPadded, QD_RES_VERTEX_BUFFER, 0));
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->stride, 24u);
    EXPECT_EQ(vb->formatId, 13);
    const std::vector<uint8_t>* uploaded = device->BufferData(vb->device[0]);
    ASSERT_NE(uploaded, nullptr);
    ASSERT_EQ(uploaded->size(), 48u);
    EXPECT_EQ((*uploaded)[0], 1);
    EXPECT_EQ((*uploaded)[47], 48);
    VertexBuffer* empty = qdVertexBufferOfRecord(qkFindResource(kDynamic, QD_RES_VERTEX_BUFFER, 0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count, 64u);
    for (uint32_t hash : {kPadded, kDynamic})
        if (QkResourceRecord* r = qkFindResource(hash, QD_RES_VERTEX_BUFFER, 0))
        {
            qkReleaseResource(r);
            qkReleaseResourceImage(r);
        }
}

// Unregistering replaces the display's load handler and makes the OfRecord lookups return null,
// yet records already made can still be released. A package processed while unregistered makes no
// format record, and registering again restores the same handler.
TEST_F(ResourceHandlerTest, ShutDownLetsGoOfObjectsButRecordsStillRelease)
{
    auto l = Load(Geometry());
    ASSERT_EQ(qkProcessPackage(l->package, "PAKLOADED"), 3);
    QkResourceRecord* vertexRecord = qkFindResource(kVertices, QD_RES_VERTEX_BUFFER, 0);
    QkResourceLoadHandler ours = qkGetResourceLoadHandler(QD_RES_VERTEX_FORMAT);
    qdUnregisterResourceHandlers();
    EXPECT_NE(qkGetResourceLoadHandler(QD_RES_VERTEX_FORMAT), ours);
    EXPECT_EQ(qdVertexBufferOfRecord(vertexRecord), nullptr);
    EXPECT_EQ(qdVertexFormatOfRecord(qkFindResource(kFormat, QD_RES_VERTEX_FORMAT, 0)), nullptr);
    ReleaseAll(); // the buffers themselves go with the display's lists
    // Nothing more is fixed up until the display starts again.
    auto again = Load(Geometry());
    qkProcessPackage(again->package, "PAKLOADED");
    EXPECT_EQ(qkFindResource(kFormat, QD_RES_VERTEX_FORMAT, 0), nullptr);
    qdRegisterResourceHandlers();
    EXPECT_EQ(qkGetResourceLoadHandler(QD_RES_VERTEX_FORMAT), ours);
}
} // namespace

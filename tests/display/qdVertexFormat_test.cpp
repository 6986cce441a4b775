// Vertex formats: stored layouts byte for byte, stock tables, instanced variants, custom formats, vertex
// access.
#include "display/qdVertexFormat.h"

#include "qdTestDisplay.h"

#include <cstring>

TEST(VertexFormatDesc, StoredLayoutOfStockFormatZero)
{
    // Encoding stock format 0 gives a 16-byte head followed by 16-byte element records. The head
    // holds the format's size 36 twice and 4 at byte 9, matching the four records. A record's
    // bytes are stream, offset and components, then the kind at byte 4, the usage at byte 8 and
    // the semantic at byte 12.
    const VertexFormatDesc* d = qdGetStockVertexFormatDesc(0);
    ASSERT_NE(d, nullptr);
    uint8_t bytes[QD_VERTEX_FORMAT_DESC_SIZE];
    qdEncodeVertexFormatDesc(*d, bytes);
    const uint8_t head[16] = {36, 36, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, head, 16), 0);
    // Element 2: colour 0, stream 0, offset 24, 4 components, packed colour, usage 2, semantic 6.
    const uint8_t colour[16] = {0, 24, 4, 0, 1, 0, 0, 0, 2, 0, 0, 0, 6, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes + 16 + 2 * 16, colour, 16), 0);
    // Element 3: texcoord 0 (usage 4), float (8), semantic 10.
    const uint8_t tex[16] = {0, 28, 2, 0, 8, 0, 0, 0, 4, 0, 0, 0, 10, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes + 16 + 3 * 16, tex, 16), 0);
    // Every byte after the four records, up to the full description size, must be zero, so unused
    // element slots are written as zeros.
    for (size_t i = 16 + 4 * 16; i < QD_VERTEX_FORMAT_DESC_SIZE; ++i)
        ASSERT_EQ(bytes[i], 0) << i;

    VertexFormatDesc back;
    // memcmp over the whole struct requires every field of the decoded copy, unused slots
    // included, to equal the stock table.
    ASSERT_TRUE(qdDecodeVertexFormatDesc(bytes, sizeof(bytes), &back));
    EXPECT_EQ(std::memcmp(&back, d, sizeof(back)), 0);
    // Decoding needs the full length, and byte 9 is validated, so 33 there is refused.
    EXPECT_FALSE(qdDecodeVertexFormatDesc(bytes, 527, &back));
    bytes[9] = 33;
    EXPECT_FALSE(qdDecodeVertexFormatDesc(bytes, sizeof(bytes), &back));
}

TEST(VertexFormatDesc, StockTablesAgree)
{
    // These are the 22 ids with a stored description; every other id below the stock count must
    // return null.
    const uint32_t withDesc[] = {0,  1,  2,  3,  5,  7,  9,  10, 11, 12, 13,
                                 14, 30, 31, 32, 33, 34, 40, 43, 44, 45, 51};
    uint32_t count = 0;
    for (uint32_t id = 0; id < QD_STOCK_FORMAT_COUNT; ++id)
    {
        const VertexFormatDesc* d = qdGetStockVertexFormatDesc(id);
        bool expected = std::find(std::begin(withDesc), std::end(withDesc), id) != std::end(withDesc);
        EXPECT_EQ(d != nullptr, expected) << id;
        if (!d)
            continue;
        ++count;
        // Id 14 is left out of this match; the stride table gives it 8, which is checked at the
        // end.
        if (id != 14)
        {
            EXPECT_EQ(d->vertexSize, qdGetVertexFormatStride(id)) << id;
        }
        EXPECT_EQ(d->streamStride[0], d->vertexSize) << id;
        // Format 14's particle streams keep the strides they are stored with (4), narrower than their halves.
        for (uint32_t e = 0; e < d->elementCount && id != 14; ++e)
        {
            const VertexElementDesc& el = d->elements[e];
            // These are the bytes an element takes: half floats 2 per component, a packed colour 4
            // in all, anything else 4 per component. For example, a 3-float element at offset 12
            // needs bytes up to 24 within its stream's stride.
            uint32_t size = el.dataKind == QD_KIND_HALF     ? 2 * el.components
                            : el.dataKind == QD_KIND_COLOUR ? 4
                                                            : 4 * el.components;
            EXPECT_LE(el.offset + size, d->streamStride[el.stream]) << id << " element " << e;
        }
    }
    EXPECT_EQ(count, 22u);
    EXPECT_EQ(qdGetVertexFormatStride(14), 8u);
    // A stride can exist without a description (id 16 has 544), and an id with neither gives 0.
    EXPECT_EQ(qdGetVertexFormatStride(16), 544u);
    EXPECT_EQ(qdGetVertexFormatStride(60), 0u);
}

TEST(VertexFormatDesc, OffsetTable)
{
    // The offsets are for position, normal, texcoord 0, colour and texcoords 1 to 3, with −1 where
    // the format lacks the usage. Format 29 shows that position need not come first, since
    // texcoord 0 is at 0 and position at 24. Format 20 has none of these usages.
    struct Case
    {
        uint32_t id;
        int32_t pos, nrm, tex0, col, tex1, tex2, tex3;
    } cases[] = {
        {0, 0, 12, 28, 24, -1, -1, -1},  {8, 0, -1, 16, 12, 24, 32, 40},   {29, 24, 12, 0, 8, -1, -1, -1},
        {34, 0, 12, 36, 24, -1, -1, -1}, {20, -1, -1, -1, -1, -1, -1, -1}, {50, 0, 12, 28, 24, 36, -1, -1},
    };
    for (const Case& c : cases)
    {
        int32_t v[7];
        qdGetVertexFormatOffsets(c.id, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
        const int32_t expected[7] = {c.pos, c.nrm, c.tex0, c.col, c.tex1, c.tex2, c.tex3};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(v[i], expected[i]) << c.id << " slot " << i;
    }
    // Null pointers skip their slots, so one offset can be asked for alone; the 99 is overwritten
    // with colour's 12 in format 1.
    int32_t colour = 99;
    qdGetVertexFormatOffsets(1, nullptr, nullptr, nullptr, &colour, nullptr, nullptr, nullptr);
    EXPECT_EQ(colour, 12);
}

using VertexFormatTest = NullDisplayTest;

TEST_F(VertexFormatTest, InstancedVariantsAddAMatrixStream)
{
    // The instanced variant (second argument 1) appends one stream of four float4 rows, 16 bytes
    // apart for 64 in all, after the format's own streams. It gives those rows four consecutive
    // usage slots from firstUsage: format 0 gets stream 1 and usages 5 to 8, format 14 gets stream
    // 5 and usages 9 to 12, and format 12 gets stream 1 and usages 10 to 13.
    struct Case
    {
        uint32_t id;
        uint8_t stream;
        int32_t firstUsage;
    } cases[] = {{0, 1, 5}, {14, 5, 9}, {12, 1, 10}};
    for (const Case& c : cases)
    {
        VertexFormat* f = qdGetStockVertexFormat(c.id, 1);
        ASSERT_NE(f, nullptr) << c.id;
        EXPECT_EQ(f->streamCount, c.stream + 1) << c.id;
        EXPECT_EQ(f->streamStride[c.stream], 64) << c.id;
        for (int k = 0; k < 4; ++k)
        {
            const VertexUsageSlot& s = f->usageSlots[c.firstUsage + k];
            EXPECT_EQ(s.stream, c.stream);
            EXPECT_EQ(s.offset, 16 * k);
            EXPECT_EQ(s.components, 4);
            EXPECT_EQ(s.dataKind, QD_KIND_FLOAT);
        }
        EXPECT_EQ(f->elements[f->elementCount].stream, 0xFF); // end marker
    }
    // The plain variant of format 0 is unaffected by the instanced one: it still has one stream of
    // 36 bytes.
    EXPECT_EQ(qdGetStockVertexFormat(0, 0)->streamCount, 1);
    EXPECT_EQ(qdGetStockVertexFormat(0, 0)->vertexSize, 36);
}

TEST_F(VertexFormatTest, InvalidDescriptionsAreRefused)
{
    // Each case breaks one field of a copy of stock description 1, and creation must return null
    // for every one. The live declaration count afterwards shows that none of the refused attempts
    // left a declaration on the device.
    VertexFormatDesc d = *qdGetStockVertexFormatDesc(1);
    uint32_t before = device->LiveDeclarationCount();
    struct Case
    {
        const char* name;
        void (*spoil)(VertexFormatDesc&);
    } cases[] = {
        {"usage 20", [](VertexFormatDesc& x) { x.elements[1].usage = 20; }},
        {"three-component colour", [](VertexFormatDesc& x) { x.elements[1].components = 3; }},
        {"half float with 3",
         [](VertexFormatDesc& x) { x.elements[2] = {0, 16, 3, 0, QD_KIND_HALF, 4, 10}; }},
        {"unknown kind", [](VertexFormatDesc& x) { x.elements[2].dataKind = 4; }},
        {"stream 8", [](VertexFormatDesc& x) { x.elements[0].stream = 8; }},
    };
    for (const Case& c : cases)
    {
        VertexFormatDesc bad = d;
        c.spoil(bad);
        EXPECT_EQ(qdCreateVertexFormat(&bad, 127, 0, nullptr), nullptr) << c.name;
    }
    EXPECT_EQ(device->LiveDeclarationCount(), before);
}

TEST_F(VertexFormatTest, TwentyNineElementsGetNoInstancedVariant)
{
    VertexFormatDesc d = {};
    d.vertexSize = 116;
    d.streamStride[0] = 116;
    d.elementCount = 29;
    for (int i = 0; i < 29; ++i)
        d.elements[i] = {0, static_cast<uint8_t>(4 * i), 1, 0, QD_KIND_FLOAT, i < 16 ? 4 + i : 4, 31};
    VertexFormat* f = qdCreateVertexFormat(&d, 127, 1, nullptr);
    // Asking for the instanced variant (third argument 1) still succeeds, but the format keeps its
    // 29 elements and one stream, so no matrix stream is added.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->elementCount, 29);
    EXPECT_EQ(f->streamCount, 1);
    qdDestroyVertexFormat(f);
}

TEST_F(VertexFormatTest, CurrentFormatAndDeclarationSends)
{
    // The format is created under id 127, which the stride and offset queries below then answer
    // for.
    VertexFormatDesc d = *qdGetStockVertexFormatDesc(5); // 52 bytes
    VertexFormat* f = qdCreateVertexFormat(&d, 127, 0, nullptr);
    ASSERT_NE(f, nullptr);
    device->ClearCalls();
    // Repeating the call with the same format and the same second argument sends no new
    // declaration; changing that argument to 1 sends one more.
    qdSetVertexFormat(f, 0);
    qdSetVertexFormat(f, 0);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::SetVertexDeclaration), 1u);
    qdSetVertexFormat(f, 1);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::SetVertexDeclaration), 2u);
    EXPECT_EQ(qdGetVertexFormatStride(127), 52u);
    int32_t tex1 = 0;
    qdGetVertexFormatOffsets(127, nullptr, nullptr, nullptr, nullptr, &tex1, nullptr, nullptr);
    EXPECT_EQ(tex1, 36);
    // Destroying the format that is current clears the display's current format and the device's
    // declaration.
    qdDestroyVertexFormat(f);
    EXPECT_EQ(qdDisplay.currentFormat, nullptr);
    EXPECT_EQ(device->Declaration(), 0u);
}

TEST_F(VertexFormatTest, SemanticsAndUsageQueries)
{
    VertexFormat* f9 = qdGetStockVertexFormat(9, 0);
    uint32_t usage = 99;
    // In stock format 9, semantic 8 is found at usage 6. An absent semantic returns 0 and leaves
    // the output as it was.
    EXPECT_EQ(qdVertexFormatFindSemantic(f9, 8, &usage), 1);
    EXPECT_EQ(usage, 6u);
    EXPECT_EQ(qdVertexFormatFindSemantic(f9, 5, &usage), 0);
    EXPECT_EQ(usage, 6u);
    // Offset queries give −1 for a usage the format lacks, and a null format has stride 0.
    EXPECT_EQ(qdVertexFormatGetOffset(f9, QD_USAGE_NORMAL), 36);
    EXPECT_EQ(qdVertexFormatGetOffset(f9, 10), -1);
    EXPECT_EQ(qdVertexFormatGetKind(f9, QD_USAGE_COLOUR0), QD_KIND_COLOUR);
    EXPECT_EQ(qdVertexFormatGetComponents(f9, 5), 3u);
    EXPECT_EQ(qdVertexFormatGetStride(nullptr), 0u);
}

TEST_F(VertexFormatTest, WriteThenReadAVertex)
{
    VertexFormat* f = qdGetStockVertexFormat(0, 0);
    uint8_t memory[72] = {};
    VertexWriter w = {};
    w.format = f;
    // Each call stores one vertex and counts it in written; the second vertex fills bytes 36 to
    // 71, which is why the colour is read at 36 + 24.
    w.stride = 36;
    w.write = memory;
    w.values[QD_USAGE_POSITION] = {1.0f, 2.0f, 3.0f, 0.0f};
    w.values[QD_USAGE_COLOUR0] = {1.0f, 0.25f, 0.0f, 0.5f};
    w.values[QD_USAGE_TEXCOORD0] = {0.5f, 0.75f, 0.0f, 0.0f};
    qdWriteVertex(w, 0, 0);
    qdWriteVertex(w, 0, 0);
    EXPECT_EQ(w.written, 2u);
    uint32_t packed;
    // Bytes from the top are alpha, red, green and blue. Red 1.0 also reaches 127 or more and
    // saturates to 0xFF.
    std::memcpy(&packed, memory + 36 + 24, 4);
    EXPECT_EQ(packed, 0xFFFF7E00u); // 63 -> 126; 0.5 -> 127 -> 255

    VertexArray a = {f, 36, memory};
    Vec4 out[QD_USAGE_SLOTS];
    // Reading halves the stored colour, so red comes back as 127/255 from 255 and green as 63/255
    // from 126. Position gets w = 1 although only three floats are stored.
    qdReadVertex(a, 1, out, 0, 0);
    EXPECT_EQ(out[QD_USAGE_POSITION].z, 3.0f);
    EXPECT_EQ(out[QD_USAGE_POSITION].w, 1.0f);
    EXPECT_EQ(out[QD_USAGE_TEXCOORD0].y, 0.75f);
    EXPECT_FLOAT_EQ(out[QD_USAGE_COLOUR0].x, 127.0f / 255.0f);
    EXPECT_FLOAT_EQ(out[QD_USAGE_COLOUR0].y, 63.0f / 255.0f);
    qdReadVertex(a, 1, out, 1u << 6, 0); // colour raw
    uint32_t raw;
    // With the raw flag, the packed colour word is copied unchanged into the Vec4's first float.
    std::memcpy(&raw, &out[QD_USAGE_COLOUR0], 4);
    EXPECT_EQ(raw, packed);
}

TEST_F(VertexFormatTest, PackagedFormatsLoadAndBadImagesAreRefused)
{
    // The 580-byte image holds a description encoded at offset 48 and the format id at byte 576;
    // the name hash comes from the caller, not from the image.
    std::vector<uint8_t> image(580, 0);
    qdEncodeVertexFormatDesc(*qdGetStockVertexFormatDesc(13), image.data() + 48);
    image[576] = 13;
    VertexFormat* f = qdLoadVertexFormatResource(image.data(), image.size(), 0x1234);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nameHash, 0x1234u);
    EXPECT_EQ(f->formatId, 13);
    EXPECT_EQ(f->vertexSize, 16);
    qdDestroyVertexFormat(f);
    // An image one byte short is refused.
    EXPECT_EQ(qdLoadVertexFormatResource(image.data(), 579, 1), nullptr);
    image[48 + 16 + 16 + 1] = 13; // colour at 13..16 runs past the 16-byte vertex
    EXPECT_EQ(qdLoadVertexFormatResource(image.data(), image.size(), 1), nullptr);
    image[48 + 16 + 16 + 1] = 12;
    // With the offset restored, an element count of 40 at byte 9 of the description is refused.
    image[48 + 9] = 40;
    EXPECT_EQ(qdLoadVertexFormatResource(image.data(), image.size(), 1), nullptr);
}

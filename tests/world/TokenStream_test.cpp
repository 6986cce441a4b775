// Token stream: bounded reads and parameter values by kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "world/TokenStream.h"

namespace
{

class Bytes
{
  public:
    Bytes& U32(uint32_t v)
    {
        Append(&v, 4);
        return *this;
    }
    Bytes& F32(float v)
    {
        Append(&v, 4);
        return *this;
    }
    Bytes& Text(const char* s, size_t n)
    {
        std::vector<char> padded(n, 0);
        memcpy(padded.data(), s, std::min(n, strlen(s)));
        Append(padded.data(), n);
        return *this;
    }
    std::vector<uint8_t> data;

  private:
    void Append(const void* p, size_t n)
    {
        auto* b = static_cast<const uint8_t*>(p);
        data.insert(data.end(), b, b + n);
    }
};

ReflectedParam ParamOf(ParamKind kind, void* value, uint32_t count = 1, uint32_t flags = 0,
                       uint32_t mask = ~0u)
{
    ReflectedParam p{};
    p.value = value;
    p.count = count;
    p.flags = flags;
    p.bitMask = mask;
    FillParamKind(&p, kind);
    return p;
}

} // namespace

TEST(TokenStream, ReadsValuesByKind)
{
    Bytes in;
    in.F32(1.5f).U32(0xFFFFFF85).U32(0xDEADBEEF).U32(1).Text("lamp", 8).F32(1).F32(2).F32(3);
    in.U32(0x1234).U32(2).U32(3).U32(7).U32(8).U32(9).U32(0x55);
    TokenStream stream(nullptr, in.data.data(), in.data.size());

    float f = 0;
    int8_t s8 = 0;
    uint32_t hex = 0;
    uint32_t flags = 0xF0;
    char text[8];
    float vec[4] = {};
    NodeReference ref{0, 0, 9, 0, &f};
    uint32_t hashes[2] = {};
    uint32_t skipped = 0xAA;
    EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_FLOAT, &f)), 1);
    EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_INT8, &s8)), 1);
    EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_UINT32, &hex)), 1);
    EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_FLAG_BIT, &flags, 1, 0, 0x4)), 1);
    EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_STRING, text, 8)), 1);
    EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_VECTOR3, vec)), 1);
    EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_UINT32, &skipped, 1, kParamFlagNotStored)), 1);
    EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_NODE, &ref)), 1);
    EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_COUNTED_HASHES, hashes, 2)), 1);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(s8, -123);
    EXPECT_EQ(hex, 0xDEADBEEFu);
    EXPECT_EQ(flags, 0xF4u);
    EXPECT_STREQ(text, "lamp");
    EXPECT_EQ(vec[2], 3.0f);
    EXPECT_EQ(vec[3], 1.0f);
    EXPECT_EQ(skipped, 0xAAu);
    EXPECT_EQ(ref.nameHash, 0x1234u);
    EXPECT_EQ(ref.searchMode, 2);
    EXPECT_EQ(ref.handle, 0u);
    EXPECT_EQ(hashes[0], 7u); // three stored, two kept, the third consumed
    EXPECT_EQ(hashes[1], 8u);
    EXPECT_EQ(stream.ReadHex(), 0x55u);
    EXPECT_FALSE(stream.Failed());
}

TEST(TokenStream, ReadingPastTheEndFailsWithZeros)
{
    Bytes in;
    in.U32(5).U32(1000000); // a counted list that claims far more than the data holds
    TokenStream stream(nullptr, in.data.data(), 6);
    EXPECT_EQ(stream.ReadInt(), 5);
    EXPECT_EQ(stream.ReadInt(), 0);
    EXPECT_TRUE(stream.Failed());

    TokenStream counted(nullptr, in.data.data() + 4, 4);
    uint32_t hashes[4] = {1, 1, 1, 1};
    EXPECT_EQ(counted.ReadParamValue(ParamOf(PK_COUNTED_HASHES, hashes, 4)), 0);
    EXPECT_TRUE(counted.Failed());
}

TEST(TokenStream, ValueAtAnAddressOffItsAlignmentIsRefused)
{
    Bytes in;
    in.U32(0x1234).U32(7);
    alignas(16) uint8_t data[32] = {};
    TokenStream stream(nullptr, in.data.data(), in.data.size());
    // A node reference one byte off: nothing is stored and the stream stops.
    EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_NODE, data + 1)), 0);
    EXPECT_TRUE(stream.Failed());
    EXPECT_EQ(std::count(data, data + sizeof data, 0), long(sizeof data));
    TokenStream aligned(nullptr, in.data.data(), in.data.size());
    EXPECT_EQ(aligned.ReadParamValue(ParamOf(PK_NODE, data)), 1);
    EXPECT_FALSE(aligned.Failed());
}

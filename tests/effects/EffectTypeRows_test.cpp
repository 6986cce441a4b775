// The entity classes of the trail, sparks, electricity and camera plane made with their type rows'
// defaults: each effect reads back exactly its own defaults by parameter key.
#include <gtest/gtest.h>

#include <cstring>

#include "effects/CFBehaviourCameraPlane.h"
#include "effects/CFBehaviourElectricityEffect.h"
#include "effects/CFBehaviourSingleTrailEffect.h"
#include "effects/CFBehaviourSparkEffect.h"
#include "kernel/qkNameHash.h"
#include "registry/TypeRegistry.h"
#include "world/CFEntityClass.h"
#include "world/types/EngineTypeRows.h"
#include "world/types/EngineTypes.h"

namespace
{
// Uses EXPECT rather than ASSERT because gtest's ASSERT may only be used in functions returning
// void; a missing row returns nullptr, and the caller's ASSERT_NE then stops on it.
CFEntityClass* MakeWithDefaults(const char* name, uint32_t expectedFields)
{
    const int row = FindEngineTypeRow(qkNameHash(name));
    EXPECT_GE(row, 0) << name;
    if (row < 0)
        return nullptr;
    EXPECT_EQ(kEngineTypeRows[row].fieldCount, expectedFields) << name;
    const TypeTableRecord& r = EngineTypeTable()[row];
    // Allocated with the row's alignment and with room for the class header plus the row's data,
    // which SetDefaults then fills from the row.
    CFEntityClass* e = r.create(nullptr, r.Alignment(), uint32_t(sizeof(CFEntityClass)) + r.DataSize());
    if (e)
        e->SetDefaults(nullptr);
    return e;
}

// Every declared key of the row is one that the effect reads (none is left over or misspelt).
void ExpectKeys(const char* name, const uint32_t* keys, uint32_t count)
{
    const int row = FindEngineTypeRow(qkNameHash(name));
    ASSERT_GE(row, 0);
    const EngineTypeRow& r = kEngineTypeRows[row];
    // The field count must match before indexing, so a short row stops the check instead of
    // reading past its fields.
    ASSERT_EQ(r.fieldCount, count) << name;
    // Field i of the row sits at firstField + i in the shared parameter table, and the failure
    // message numbers the keys from 1.
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(EngineTypeParams()[r.firstField + i].nameHash, keys[i]) << name << " #" << i + 1;
}
} // namespace

TEST(EffectTypeRows, EveryRowDeclaresThePartsKeysInOrder)
{
    // Holds the keys of each row in declaration order; a key may recur in another row, since each
    // row is checked on its own.
    const uint32_t trail[] = {0x4CDB57F0u, 0x4D15BF9Bu, 0x1A2B6F95u, 0x1768494Cu, 0xC1E8EE27u,
                              0x1842130Du, 0xCBF0F2C8u, 0xE8947A66u, 0xB0F70417u, 0xFF3EDDF3u,
                              0xD71BCC5Fu, 0x137097D5u, 0xEFF352FFu};
    const uint32_t spark[] = {0xE9B73C4Du, 0x991BBD29u, 0xAF2EF4D6u, 0xD12DBC06u, 0x40B32EA6u, 0x54EBE4CDu,
                              0xBF67D163u, 0xAE82352Du, 0x347BCF6Du, 0xD1FF6100u, 0x69AF4CB4u, 0xE6AC6E67u,
                              0xA4EEFE9Eu, 0x1146016Eu, 0xBF70FF7Cu, 0x42A1A4AAu, 0xA2497063u, 0xA6886DD4u,
                              0x59513E26u, 0x532159F9u, 0xEFF352FFu, 0x70B9D9E1u, 0x82680650u};
    const uint32_t bolt[] = {0x30EDDDA8u, 0x77C7D9F4u, 0xAE276118u, 0x40B32EA6u, 0x98C00735u,
                             0x2E77F82Bu, 0x4578C17Eu, 0x035047E6u, 0x3EF9F41Cu, 0x69D0B29Bu,
                             0x578EB341u, 0xDE582554u, 0x2538B9E2u, 0x220A5DF1u, 0x46684487u};
    const uint32_t plane[] = {0x0A9E569Cu, 0x646EB265u, 0x85899DCDu, 0x5FBF1999u, 0x68830339u, 0xD97420FFu,
                              0xFB013CCEu, 0x49CCEABDu, 0xFC242717u, 0x30EDDDA8u, 0xAC82E4BAu, 0x4A956024u};
    ExpectKeys("DefaultSingleTrailEffect", trail, 13);
    ExpectKeys("DefaultSparkEffect", spark, 23);
    ExpectKeys("DefaultSingleElectricityEffect", bolt, 15);
    ExpectKeys("CameraPlane", plane, 12);
}

TEST(EffectTypeRows, DefaultsReadBackAsTheEffectsOwn)
{
    {
        CFEntityClass* e = MakeWithDefaults("DefaultSingleTrailEffect", 13);
        ASSERT_NE(e, nullptr);
        SingleTrailParams got;
        // Preset to values unlike the defaults, so any field the read skipped would show up.
        got.width = -1.0f, got.emitInterval = -1.0f, got.inheritVelocity = true;
        ReadSingleTrailParams(e, &got);
        // A default-constructed struct: the row's defaults must agree with it for colour,
        // secondEdgeU and fadeV.
        const SingleTrailParams want;
        EXPECT_EQ(memcmp(got.colour, want.colour, 4), 0);
        EXPECT_EQ(got.secondEdgeU, want.secondEdgeU);
        EXPECT_EQ(got.fadeV, want.fadeV);
        EXPECT_EQ(got.width, 30.0f);
        EXPECT_EQ(got.emitInterval, 0.1f);
        EXPECT_EQ(got.pointLifetime, 3.0f);
        EXPECT_EQ(got.fadeOutTime, 1.0f);
        // The acceleration vector's w defaults to 1.
        EXPECT_EQ(got.acceleration.w, 1.0f);
        EXPECT_FALSE(got.inheritVelocity);
        // Each class is released before the next block creates another.
        e->Release();
    }
    {
        CFEntityClass* e = MakeWithDefaults("DefaultSparkEffect", 23);
        ASSERT_NE(e, nullptr);
        SparkParams got;
        ReadSparkParams(e, &got);
        // These are the spark defaults the row declares.
        EXPECT_EQ(got.sparkCount, 50);
        EXPECT_EQ(got.trailLength, 10);
        const uint8_t colour[4] = {0x80, 0x80, 0x80, 0xFF};
        EXPECT_EQ(memcmp(got.colour, colour, 4), 0);
        EXPECT_FLOAT_EQ(got.burstInterval, 0.2f);
        EXPECT_EQ(got.sparksPerBurst, 1);
        // Gravity points down the y axis.
        EXPECT_EQ(got.gravity.y, -980.0f);
        EXPECT_EQ(got.minSpeed, 250.0f);
        EXPECT_EQ(got.minWidth, 20.0f);
        EXPECT_FLOAT_EQ(got.fadeOutTime, 0.3f);
        e->Release();
    }
    {
        CFEntityClass* e = MakeWithDefaults("DefaultSingleElectricityEffect", 15);
        ASSERT_NE(e, nullptr);
        ElectricityParams got;
        ReadElectricityParams(e, &got);
        EXPECT_EQ(got.pointCount, 5);
        EXPECT_EQ(got.waveLengths, 2.0f);
        EXPECT_EQ(got.waveAmplitude, 50.0f);
        EXPECT_EQ(got.wavePeriod, 3.0f);
        EXPECT_EQ(got.jitterAmplitude, 5.0f);
        EXPECT_EQ(got.widthMiddle, 20.0f);
        // End references default to no name, with hash 0.
        EXPECT_EQ(got.endA.nameHash, 0u);
        e->Release();
    }
    {
        CFEntityClass* e = MakeWithDefaults("CameraPlane", 12);
        ASSERT_NE(e, nullptr);
        CameraPlaneParams got;
        // Preset to false so that reading back true shows the row set them.
        got.depthTest = false, got.useClassColour = false;
        ReadCameraPlaneParams(e, &got);
        EXPECT_EQ(got.requestMode, 1);
        EXPECT_TRUE(got.depthTest);
        EXPECT_TRUE(got.useClassColour);
        EXPECT_FALSE(got.depthBias);
        EXPECT_EQ(got.offset, 0.5f);
        // The clear colour defaults to black with an alpha of 0x7F.
        const uint8_t clear[4] = {0, 0, 0, 0x7F};
        EXPECT_EQ(memcmp(got.clearColour, clear, 4), 0);
        EXPECT_EQ(got.camera.nameHash, 0u);
        e->Release();
    }
}

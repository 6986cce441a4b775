// The particle system's parameter rows: keys, kinds and defaults as the type declares them.
#include <gtest/gtest.h>

#include <cstring>

#include "effects/ParticleSystemParams.h"
#include "kernel/qkNameHash.h"

// The declared keys are the parameters' identity (they are not the name hashes of the names beside them).
TEST(ParticleSystemParams, FiftyTwoDistinctDeclaredKeys)
{
    uint32_t count = 0;
    const ParticleParamRow* rows = ParticleSystemParamRows(&count);
    // 52 rows, as declared. The indices spot-checked below pin the keys by value, not by hashing
    // the names.
    ASSERT_EQ(count, 52u);
    EXPECT_EQ(rows[13].hash, 0x34803B53u);
    EXPECT_STREQ(rows[13].name, "MaxParticles");
    EXPECT_EQ(rows[37].hash, 0xD1FF6100u);
    EXPECT_EQ(rows[37].kind, PPK_VECTOR);
    EXPECT_EQ(rows[16].hash, 0xD74397FAu);
    EXPECT_EQ(rows[51].hash, 0xBF70FF7Cu);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Every name must hash to something nonzero. The inner loop over j < i compares each pair
        // once: 52 × 51 / 2 = 1326 comparisons.
        EXPECT_NE(qkNameHash(rows[i].name), 0u);
        for (uint32_t j = 0; j < i; ++j)
            EXPECT_NE(rows[i].hash, rows[j].hash) << rows[i].name << " " << rows[j].name;
    }
}

TEST(ParticleSystemParams, DefaultsAsDeclared)
{
    const ParticleSystemParams p;
    struct Case
    {
        const char* name;
        uint32_t hash;
        float value;
    };
    const Case floats[] = {{"Life", 0xECB594E0u, 2.0f},          {"FramesPerSecond", 0xAFF36F43u, 30.0f},
                           {"EmitInterval", 0x54EBE4CDu, 0.1f},   {"FullRateDistance", 0x67126BBAu, 2000.0f},
                           {"CutOffDistance", 0x0854215Du, 5000.0f}, {"Speed", 0x347BCF6Du, 100.0f},
                           {"Drag", 0x70B9D9E1u, 0.01f},          {"SizeGrowth", 0xC2E17539u, 500.0f},
                           {"SpinRandom", 0x2985DB4Au, 1.0f},     {"Restitution", 0xE2A9919Cu, 1.0f}};
    uint32_t count = 0;
    const ParticleParamRow* rows = ParticleSystemParamRows(&count);
    // Each row is looked up by key rather than index. Its name, kind and default are then checked
    // against the case.
    for (const Case& c : floats)
    {
        const ParticleParamRow* row = nullptr;
        for (uint32_t i = 0; i < count; ++i)
            if (rows[i].hash == c.hash)
                row = &rows[i];
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_STREQ(row->name, c.name);
        EXPECT_EQ(row->kind, PPK_FLOAT) << c.name;
        float v;
        // Reads the float at the row's byte offset inside a default-constructed record. memcpy is
        // used, so the offset needs no float alignment.
        memcpy(&v, reinterpret_cast<const uint8_t*>(&p) + row->offset, 4);
        EXPECT_FLOAT_EQ(v, c.value) << c.name;
    }
    EXPECT_EQ(rows[0].hash, 0xAE276118u);
    EXPECT_EQ(rows[0].kind, PPK_RESOURCE);
    // maxParticles, sortMode, applyForce and force are checked on the record's fields directly,
    // not through the rows.
    EXPECT_EQ(p.maxParticles, 50);
    EXPECT_EQ(p.sortMode, 2u);
    EXPECT_TRUE(p.applyForce);
    EXPECT_FLOAT_EQ(p.force.x, 0.0f);
    EXPECT_FLOAT_EQ(p.force.y, -980.0f);
    EXPECT_FLOAT_EQ(p.force.w, 1.0f);
    // The four start colour bytes are each 127, the full value of the half range used elsewhere.
    EXPECT_EQ(memcmp(p.startColour, "\x7f\x7f\x7f\x7f", 4), 0);
}

TEST(ParticleSystemParams, NoEntityClassKeepsTheRecord)
{
    ParticleSystemParams p;
    p.life = 7.0f;
    // With a null entity class, a value set beforehand (life 7) comes back unchanged.
    ReadParticleSystemParams(nullptr, &p);
    EXPECT_FLOAT_EQ(p.life, 7.0f);
}

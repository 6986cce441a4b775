// The four particle-system classes: every parameter by its declared key, kind, stored offset and default.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/qkNameHash.h"
#include "registry/ParamKinds.h"
#include "registry/ParamValues.h"
#include "registry/TypeRegistry.h"
#include "world/CFEntityClass.h"
#include "world/types/EngineTypeRows.h"
#include "world/types/EngineTypes.h"

namespace
{

// One declared parameter: its name, its printed key, which need not equal the name's hash, its
// kind, its offset in the stored 32-bit layout and its default.
struct PartParam
{
    const char* name;
    uint32_t key;
    uint8_t kind;
    uint16_t storedOffset;
    float value; // the default: numbers as they are, a colour's every byte, a vector's y
};

// The base class's own parameters in stored order. Offsets run from 0 to Simulate at 220, inside
// the 224-byte stored size. Texture at 0 and Material at 12 show a resource taking 12 bytes. Force
// at 152 with the next field at 168 shows a vector taking 16.
const PartParam kParticleSystem[] = {
    {"Texture", 0xAE276118u, PK_RESOURCE, 0, 0.0f},
    {"Material", 0x5FBF1999u, PK_RESOURCE, 12, 0.0f},
    {"SheetColumns", 0x393C618Cu, PK_UINT8, 24, 1.0f},
    {"SheetRows", 0x3DFD7C3Bu, PK_UINT8, 25, 1.0f},
    {"RandomStartFrame", 0xE79088BDu, PK_BYTE, 26, 0.0f},
    {"LoopAnimation", 0x95981073u, PK_BYTE, 27, 0.0f},
    {"FramesPerSecond", 0xAFF36F43u, PK_FLOAT, 28, 30.0f},
    {"SubImageCount", 0x12B8314Cu, PK_INT32, 32, 1.0f},
    {"RandomSubImage", 0x98676EC2u, PK_BYTE, 36, 0.0f},
    {"SubImage", 0x1C18822Fu, PK_INT32, 40, 0.0f},
    {"BlendMode", 0x40B32EA6u, PK_ENUM, 44, 0.0f},
    {"StartColour", 0xA7C38F1Eu, PK_COLOUR, 48, 127.0f},
    {"EndColour", 0x3F530924u, PK_COLOUR, 52, 127.0f},
    {"MaxParticles", 0x34803B53u, PK_INT32, 56, 50.0f},
    {"LocalSpace", 0x650A5CE3u, PK_BYTE, 60, 0.0f},
    {"Alignment", 0x991E3D59u, PK_ENUM, 64, 0.0f},
    {"SortMode", 0xD74397FAu, PK_ENUM, 68, 2.0f},
    {"CreateWithPackage", 0x976AA1F1u, PK_BYTE, 72, 0.0f},
    {"Life", 0xECB594E0u, PK_FLOAT, 76, 2.0f},
    {"LifeRandom", 0xF7AFC979u, PK_FLOAT, 80, 1.0f},
    {"FadeInTime", 0xA962E68Au, PK_FLOAT, 84, 0.5f},
    {"FadeOutTime", 0xAE912BBAu, PK_FLOAT, 88, 0.5f},
    {"EmitInterval", 0x54EBE4CDu, PK_FLOAT, 92, 0.1f},
    {"ParticlesPerEmit", 0xBF67D163u, PK_INT32, 96, 1.0f},
    {"FullRateDistance", 0x67126BBAu, PK_FLOAT, 100, 2000.0f},
    {"CutOffDistance", 0x0854215Du, PK_FLOAT, 104, 5000.0f},
    {"StartDelay", 0x003BAA1Eu, PK_FLOAT, 108, 0.0f},
    {"Speed", 0x347BCF6Du, PK_FLOAT, 112, 100.0f},
    {"SpeedRandom", 0xD7C43F32u, PK_FLOAT, 116, 20.0f},
    {"InheritVelocity", 0xEFF352FFu, PK_BYTE, 120, 0.0f},
    {"Drag", 0x70B9D9E1u, PK_FLOAT, 124, 0.01f},
    {"SpreadX", 0x64CC2BAEu, PK_FLOAT, 128, 0.0f},
    {"SpreadY", 0x600D3619u, PK_FLOAT, 132, 0.0f},
    {"GridSpread", 0x42A1A4AAu, PK_BYTE, 136, 0.0f},
    {"EmitRadiusMin", 0x59513E26u, PK_FLOAT, 140, 0.0f},
    {"EmitRadiusMax", 0x532159F9u, PK_FLOAT, 144, 0.0f},
    {"ApplyForce", 0xA6FA8980u, PK_BYTE, 148, 1.0f},
    {"Force", 0xD1FF6100u, PK_VECTOR3, 152, -980.0f},
    {"ForceInLocalSpace", 0xBF68F759u, PK_BYTE, 168, 0.0f},
    {"Size", 0xB862DB14u, PK_FLOAT, 172, 50.0f},
    {"SizeRandom", 0x6F1AB74Au, PK_FLOAT, 176, 20.0f},
    {"SizeGrowth", 0xC2E17539u, PK_FLOAT, 180, 500.0f},
    {"Rotation", 0x99F5018Bu, PK_FLOAT, 184, 0.0f},
    {"RotationRandom", 0xC6432167u, PK_FLOAT, 188, 0.0f},
    {"Spin", 0xB6C9B10Fu, PK_FLOAT, 192, 0.0f},
    {"SpinRandom", 0x2985DB4Au, PK_FLOAT, 196, 1.0f},
    {"MinSpin", 0x27121FA7u, PK_FLOAT, 200, 0.0f},
    {"Scale", 0x215BFAD7u, PK_FLOAT, 204, 1.0f},
    {"FloorCollision", 0x9F91FC9Cu, PK_BYTE, 208, 0.0f},
    {"Restitution", 0xE2A9919Cu, PK_FLOAT, 212, 1.0f},
    {"FloorHeight", 0xF5EC7FC6u, PK_FLOAT, 216, 0.0f},
    {"Simulate", 0xBF70FF7Cu, PK_BYTE, 220, 0.0f},
};

// Trail fields begin at 224, the parent's stored size, and the last one at 260 ends at the
// 264-byte stored size.
const PartParam kTrail[] = {
    {"TrailTexture", 0x4D15BF9Bu, PK_RESOURCE, 224, 0.0f},
    {"TrailSheetColumns", 0xCCF0AA00u, PK_UINT8, 236, 1.0f},
    {"TrailSheetRows", 0xC831B7B7u, PK_UINT8, 237, 1.0f},
    {"TrailRandomStartFrame", 0x209F7AD4u, PK_BYTE, 238, 0.0f},
    {"TrailLoopAnimation", 0x6054DBFFu, PK_BYTE, 239, 0.0f},
    {"TrailFramesPerSecond", 0x32E7B0B3u, PK_FLOAT, 240, 30.0f},
    {"TrailSubImageCount", 0xE774FAC0u, PK_INT32, 244, 1.0f},
    {"TrailRandomSubImage", 0xCAD174A0u, PK_BYTE, 248, 0.0f},
    {"TrailSubImage", 0x4EAE984Du, PK_INT32, 252, 0.0f},
    {"TrailStiffness", 0xB7F1D892u, PK_FLOAT, 256, 0.1f},
    {"TrailWidth", 0x1842130Du, PK_FLOAT, 260, 20.0f},
};

// One 12-byte resource at 224 gives the 236-byte stored size.
const PartParam kActor[] = {
    {"Actor", 0xD2AFBEDEu, PK_RESOURCE, 224, 0.0f},
};

// Four floats from 224 end at the 240-byte stored size. The order is X, Z, Y, as the offsets run.
const PartParam kArea[] = {
    {"AreaSizeX", 0x30800EDCu, PK_FLOAT, 224, 50.0f},
    {"AreaSizeZ", 0x78DBDC87u, PK_FLOAT, 228, 50.0f},
    {"AreaSizeY", 0xAED9AEF0u, PK_FLOAT, 232, 50.0f},
    {"DriftSpeed", 0xBC623D96u, PK_FLOAT, 236, 20.0f},
};

// One class to check: its parent (null for the root), its stored size, and its own parameters,
// with their count.
struct PartClass
{
    const char* name;
    const char* parent;
    uint16_t storedSize;
    const PartParam* params;
    uint32_t count;
};

const PartClass kClasses[] = {
    {"DefaultParticleSystem", nullptr, 224, kParticleSystem, 52},
    {"DefaultTrailParticleSystem", "DefaultParticleSystem", 264, kTrail, 11},
    {"DefaultActorParticleSystem", "DefaultParticleSystem", 236, kActor, 1},
    {"DefaultAreaParticleSystem", "DefaultParticleSystem", 240, kArea, 4},
};

// These keep the two longest tables in step with the counts written in kClasses.
static_assert(sizeof(kParticleSystem) / sizeof(kParticleSystem[0]) == 52);
static_assert(sizeof(kTrail) / sizeof(kTrail[0]) == 11);

// Builds an instance directly from a table row with the record's alignment and header-plus-data
// size, and applies defaults only on success.
CFEntityClass* MakeWithDefaults(int row)
{
    const TypeTableRecord& r = EngineTypeTable()[row];
    CFEntityClass* e = r.create(nullptr, r.Alignment(), uint32_t(sizeof(CFEntityClass)) + r.DataSize());
    if (e)
        e->SetDefaults(nullptr);
    return e;
}

// The compiled parameter of the key in the row or its ancestors, or null.
const CompiledParam* FindCompiled(int row, uint32_t key)
{
    // Walks from the row through its ancestors until the parent index is -1, searching each row's
    // own slice of compiled parameters. The first match wins, so a key in a child would shadow the
    // same key in an ancestor.
    for (; row >= 0; row = kEngineTypeRows[row].parent)
    {
        const EngineTypeRow& r = kEngineTypeRows[row];
        for (uint32_t i = 0; i < r.fieldCount; ++i)
            if (EngineTypeParams()[r.firstField + i].nameHash == key)
                return &EngineTypeParams()[r.firstField + i];
    }
    return nullptr;
}

// Reads through memcpy so that unaligned offsets are safe.
template <class T> T Read(const uint8_t* at)
{
    T v;
    memcpy(&v, at, sizeof v);
    return v;
}

// The default where the parameter of that key lies, compared by kind.
void ExpectDefault(CFEntityClass* e, int row, const PartParam& p)
{
    // Looks the key up in the compiled data rather than the stored layout, so on 64-bit the read
    // uses the widened native offset.
    const CompiledParam* c = FindCompiled(row, p.key);
    ASSERT_NE(c, nullptr) << p.name;
    EXPECT_EQ(c->kind, p.kind) << p.name;
    const uint8_t* at = e->ParamData() + c->offset;
    // Each kind is read at its own width. Bytes compare as uint8, enums as int32 like other
    // integers, and floats with EXPECT_FLOAT_EQ.
    switch (p.kind)
    {
    case PK_FLOAT:
        EXPECT_FLOAT_EQ(Read<float>(at), p.value) << p.name;
        break;
    case PK_UINT8:
    case PK_BYTE:
        EXPECT_EQ(*at, uint8_t(p.value)) << p.name;
        break;
    case PK_INT32:
    case PK_ENUM:
        EXPECT_EQ(Read<int32_t>(at), int32_t(p.value)) << p.name;
        break;
    case PK_COLOUR:
    {
        // A colour's default is one value repeated in all four bytes, so 127 expects {127, 127,
        // 127, 127}.
        const uint8_t b = uint8_t(p.value);
        const uint8_t want[4] = {b, b, b, b};
        EXPECT_EQ(memcmp(at, want, 4), 0) << p.name;
        break;
    }
    case PK_VECTOR3:
    {
        // Vectors are compared as 16 bytes, x, y, z and w, with the value in y and w at 1. Force
        // therefore expects {0, -980, 0, 1}.
        const float want[4] = {0.0f, p.value, 0.0f, 1.0f};
        EXPECT_EQ(memcmp(at, want, 16), 0) << p.name;
        break;
    }
    case PK_RESOURCE:
    {
        // An unset resource carries no name hash and no resource.
        const ResourceRef ref = Read<ResourceRef>(at);
        EXPECT_EQ(ref.nameHash, 0u) << p.name;
        EXPECT_EQ(ref.resource, nullptr) << p.name;
        EXPECT_EQ(ref.packageWord, 4u) << p.name; // package mode
        break;
    }
    default:
        // Any kind without a case fails, so a new kind added to a table is noticed.
        ADD_FAILURE() << "kind " << int(p.kind);
    }
}

} // namespace

TEST(ParticleSystemTypes, RowsMatchTheDeclaredParameters)
{
    for (const PartClass& c : kClasses)
    {
        SCOPED_TRACE(c.name);
        const int row = FindEngineTypeRow(qkNameHash(c.name));
        ASSERT_GE(row, 0);
        const EngineTypeRow& src = kEngineTypeRows[row];
        EXPECT_EQ(src.storedSize, c.storedSize);
        // Parents are compared by hashing the parent row's name, with 0 standing for a root.
        EXPECT_EQ(src.parent >= 0 ? qkNameHash(kEngineTypeRows[src.parent].name) : 0u,
                  c.parent ? qkNameHash(c.parent) : 0u);
        // Asserting the count first keeps the loop from reading past the class's own fields.
        ASSERT_EQ(src.fieldCount, c.count);
        const CompiledParam* compiled = EngineTypeParams() + src.firstField;
        for (uint32_t i = 0; i < c.count; ++i)
        {
            const PartParam& p = c.params[i];
            const EngineTypeField& f = kEngineTypeFields[src.firstField + i];
            EXPECT_STREQ(f.name, p.name);
            EXPECT_EQ(compiled[i].nameHash, p.key) << p.name; // the printed key, not the name's hash
            EXPECT_EQ(f.kind, p.kind) << p.name;
            EXPECT_EQ(f.storedOffset, p.storedOffset) << p.name;
        }
    }
}

TEST(ParticleSystemTypes, DefaultsReadBackByKeyInEveryClassAndItsStockChildren)
{
    // Each stock child is checked against the tables of the class it derives from.
    struct Use
    {
        const char* name;
        const char* from; // the class whose table applies, ancestors' tables included
    } uses[] = {
        {"DefaultParticleSystem", "DefaultParticleSystem"},
        {"DefaultTrailParticleSystem", "DefaultTrailParticleSystem"},
        {"DefaultActorParticleSystem", "DefaultActorParticleSystem"},
        {"DefaultAreaParticleSystem", "DefaultAreaParticleSystem"},
        {"ec_stock_lit_trail_particle_system", "DefaultTrailParticleSystem"},
        {"ec_stock_multi_method_area_particle_system", "DefaultAreaParticleSystem"},
        {"ec_stock_lit_actor_particle_system", "DefaultActorParticleSystem"},
    };
    for (const Use& u : uses)
    {
        SCOPED_TRACE(u.name);
        const int row = FindEngineTypeRow(qkNameHash(u.name));
        ASSERT_GE(row, 0);
        CFEntityClass* e = MakeWithDefaults(row);
        ASSERT_NE(e, nullptr);
        for (const PartClass& c : kClasses)
        {
            // The base table always applies, plus the table named by from.
            // ec_stock_lit_trail_particle_system thus checks 52 + 11 = 63 defaults.
            if (strcmp(c.name, u.from) != 0 && strcmp(c.name, "DefaultParticleSystem") != 0)
                continue;
            for (uint32_t i = 0; i < c.count; ++i)
                ExpectDefault(e, row, c.params[i]);
        }
        // Each instance made here is released before the next class is tried.
        e->Release();
    }
}

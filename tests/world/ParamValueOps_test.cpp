// Typed parameter values: element access, and copy, activate, deactivate, blend and free by type id.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/qkNameHash.h"
#include "registry/ParamKindOperations.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "registry/TypeRegistry.h"
#include "world/CFEntityClass.h"
#include "world/ParamValueOps.h"
#include "world/Transform.h"

namespace
{

ReflectedParam ViewOf(ParamKind kind, void* value, uint32_t count = 1, uint32_t flags = 0)
{
    ReflectedParam p{};
    p.value = value;
    p.count = count;
    p.flags = flags;
    p.bitMask = ~0u;
    FillParamKind(&p, kind);
    return p;
}

class ParamValues : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetParamServices();
        ResetParamResourceHooks();
        SetGenericEntityClassCreate(CreateEntityClassOf<CFEntityClass>);
        WorldInstallParamValueOps();
    }
    void TearDown() override
    {
        ResetParamResourceHooks();
        ResetParamServices();
    }
    static CFEntityClass* Make()
    {
        return CFEntityClass::CreateFromType(GetGenericTypeRecord(), nullptr, 1, nullptr);
    }
};

} // namespace

TEST_F(ParamValues, ElementAccessChecksTypeAndIndex)
{
    float floats[3] = {1, 2, 3};
    const ReflectedParam f = ViewOf(PK_FLOAT, floats, 3);
    EXPECT_EQ(f.GetFloat(2), &floats[2]);
    EXPECT_EQ(f.GetFloat(3), nullptr); // index equal to the count
    EXPECT_EQ(f.GetInt32(0), nullptr); // another type id
    EXPECT_EQ(f.GetFloatB(0), nullptr);

    // Indirect: the index-th stored pointer, not an address inside the block.
    float a = 5, b = 6;
    float* table[2] = {&a, &b};
    ReflectedParam indirect = ViewOf(PK_FLOAT, table, 2);
    indirect.indirect = 1;
    EXPECT_EQ(indirect.GetFloat(1), &b);

    uint8_t colours[8] = {};
    EXPECT_EQ(ViewOf(PK_COLOUR, colours, 2).GetColour(1), colours + 4);
    uint32_t words[4] = {};
    ReflectedParam word4 = ViewOf(PK_INT32, words, 4);
    word4.kindHash = kParamTypeWord4; // no table record: 4-byte elements
    word4.sizeAlign = 0;
    EXPECT_EQ(word4.GetWord4(3), &words[3]);
    NodeReference refs[2] = {};
    EXPECT_EQ(ViewOf(PK_NODE, refs, 2).GetNodeReference(1), &refs[1]);
}

TEST_F(ParamValues, BlendByTypeId)
{
    struct Case
    {
        ParamKind kind;
        float a, b, t, expected; // read and written through the kind's own type
    } cases[] = {
        {PK_FLOAT, 1.0f, 3.0f, 0.25f, 1.5f}, {PK_INT32, -10, 10, 0.26f, -4},
        {PK_UINT8, 10, 250, 0.5f, 130},      {PK_INT16, 100, -100, 0.75f, -50},
        {PK_UINT16, 0, 60000, 1.0f, 60000},  {PK_INT8, -128, 127, 2.0f, 127},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.kind));
        alignas(8) uint8_t x[8] = {}, y[8] = {}, out[8] = {};
        auto put = [&](uint8_t* to, float v)
        {
            switch (c.kind)
            {
            case PK_FLOAT:
                memcpy(to, &v, 4);
                break;
            case PK_INT32:
            {
                int32_t i = int32_t(v);
                memcpy(to, &i, 4);
                break;
            }
            case PK_UINT8:
                to[0] = uint8_t(v);
                break;
            case PK_INT8:
                to[0] = uint8_t(int8_t(v));
                break;
            case PK_INT16:
            {
                int16_t i = int16_t(v);
                memcpy(to, &i, 2);
                break;
            }
            default:
            {
                uint16_t i = uint16_t(v);
                memcpy(to, &i, 2);
                break;
            }
            }
        };
        auto get = [&]() -> float
        {
            switch (c.kind)
            {
            case PK_FLOAT:
            {
                float v;
                memcpy(&v, out, 4);
                return v;
            }
            case PK_INT32:
            {
                int32_t v;
                memcpy(&v, out, 4);
                return float(v);
            }
            case PK_UINT8:
                return out[0];
            case PK_INT8:
                return int8_t(out[0]);
            case PK_INT16:
            {
                int16_t v;
                memcpy(&v, out, 2);
                return v;
            }
            default:
            {
                uint16_t v;
                memcpy(&v, out, 2);
                return v;
            }
            }
        };
        put(x, c.a);
        put(y, c.b);
        BlendParamValue(ViewOf(c.kind, out), ViewOf(c.kind, x), ViewOf(c.kind, y), c.t);
        EXPECT_EQ(get(), c.expected);
    }
    // Colours per byte; values not stored (flag 0x10) are left alone.
    uint8_t ca[4] = {0, 100, 200, 255}, cb[4] = {100, 100, 0, 55}, cout[4] = {};
    BlendParamValue(ViewOf(PK_COLOUR, cout), ViewOf(PK_COLOUR, ca), ViewOf(PK_COLOUR, cb), 0.5f);
    EXPECT_EQ(cout[0], 50);
    EXPECT_EQ(cout[2], 100);
    EXPECT_EQ(cout[3], 155);
    float fa = 1, fb = 2, fout = 9;
    BlendParamValue(ViewOf(PK_FLOAT, &fout, 1, kParamFlagNotStored), ViewOf(PK_FLOAT, &fa),
                    ViewOf(PK_FLOAT, &fb), 0.5f);
    EXPECT_EQ(fout, 9.0f);
}

TEST_F(ParamValues, EntityClassReferencesCopyActivateAndFree)
{
    CFEntityClass* source = Make();
    EntityClassRef from{0x77, source};
    EntityClassRef to{0, nullptr};
    CopyParamValue(ViewOf(PK_ENTITY_CLASS, &from), ViewOf(PK_ENTITY_CLASS, &to),
                   ParamCopyArgs{0, 0, nullptr, nullptr, nullptr, 1});
    ASSERT_NE(to.instance, nullptr);
    EXPECT_NE(to.instance, source); // an unshared class is copied
    EXPECT_EQ(to.nameHash, 0x77u);
    ActivateParamValue(ViewOf(PK_ENTITY_CLASS, &to), nullptr, nullptr, nullptr);
    EXPECT_EQ(to.instance->users, 1);
    DeactivateParamValue(ViewOf(PK_ENTITY_CLASS, &to));
    EXPECT_EQ(to.instance->users, 0);

    // Copying again with release-old gives the old copy back first.
    source->flags |= 0x1;
    CFEntityClass* old = to.instance;
    old->AddRef();
    CopyParamValue(ViewOf(PK_ENTITY_CLASS, &from), ViewOf(PK_ENTITY_CLASS, &to),
                   ParamCopyArgs{0, 0, nullptr, nullptr, nullptr, 1});
    EXPECT_EQ(to.instance, source);
    EXPECT_EQ(old->refCount, 1);
    old->Release();
    FreeParamValue(ViewOf(PK_ENTITY_CLASS, &to));
    EXPECT_EQ(to.instance, nullptr);
    EXPECT_EQ(source->refCount, 1);
    source->Release();
}

TEST_F(ParamValues, ListsAndTransformsByTypeId)
{
    CFEntityClass* entry = Make();
    auto* list = new EntityClassList();
    list->Assign(&entry, 1);
    EntityClassList* from = list;
    EntityClassList* to = nullptr;
    CopyParamValue(ViewOf(PK_ENTITY_CLASS_LIST, &from), ViewOf(PK_ENTITY_CLASS_LIST, &to), nullptr, nullptr,
                   nullptr);
    ASSERT_NE(to, nullptr);
    EXPECT_NE(to, from);
    EXPECT_EQ(to->entries[0], entry);
    EXPECT_EQ(entry->refCount, 3);
    ActivateParamValue(ViewOf(PK_ENTITY_CLASS_LIST, &to), nullptr, nullptr, nullptr);
    EXPECT_EQ(entry->users, 1);
    DeactivateParamValue(ViewOf(PK_ENTITY_CLASS_LIST, &to));
    FreeParamValue(ViewOf(PK_ENTITY_CLASS_LIST, &to));
    FreeParamValue(ViewOf(PK_ENTITY_CLASS_LIST, &from));
    EXPECT_EQ(to, nullptr);
    EXPECT_EQ(entry->refCount, 1);
    EntityClassList* none = nullptr;
    CopyParamValue(ViewOf(PK_ENTITY_CLASS_LIST, &none), ViewOf(PK_ENTITY_CLASS_LIST, &to), nullptr, nullptr,
                   nullptr);
    EXPECT_EQ(to, nullptr);
    entry->Release();

    // The target's own transform takes position, rotation, scale and the changed mark.
    auto* a = new Transform();
    auto* b = new Transform();
    a->SetPosition(Vec4{1, 2, 3, 7});
    a->SetScale(2, 3, 4);
    a->SetRotationComponents(0, 0.6f, 0, 0.8f);
    b->flags &= ~0x800;
    Transform* pa = a;
    Transform* pb = b;
    CopyParamValue(ViewOf(PK_TRANSFORM, &pa), ViewOf(PK_TRANSFORM, &pb), nullptr, nullptr, nullptr);
    EXPECT_EQ(pb, b);
    EXPECT_EQ(b->position.y, 2.0f);
    EXPECT_EQ(b->position.w, 1.0f);
    EXPECT_EQ(b->scale.z, 4.0f);
    EXPECT_EQ(b->rotation.w, 0.8f);
    EXPECT_TRUE(b->flags & 0x800);
    FreeParamValue(ViewOf(PK_TRANSFORM, &pb));
    EXPECT_EQ(pb, nullptr);
    FreeParamValue(ViewOf(PK_TRANSFORM, &pa));
}

TEST_F(ParamValues, CurvesAndResourceFlags)
{
    static int curve;
    static int acquired, released;
    acquired = released = 0;
    ParamResourceHooks hooks{};
    hooks.find = [](int32_t type, uint32_t hash, int32_t) -> void*
    {
        ++acquired;
        return (type == kCurveResourceType && hash == 0x10) ? &curve : nullptr;
    };
    hooks.createCurve = [](uint32_t) -> void* { return &curve + 1; };
    hooks.release = [](void*) -> uint32_t { return uint32_t(++released == 1 ? 1 : 0); };
    InstallParamResourceHooks(hooks);

    CurveRef known{0x10, {}};
    CurveRef fresh{0x20, {}};
    CurveRef constant{0, {}};
    constant.constant = 2.5f;
    for (CurveRef* c : {&known, &fresh, &constant})
        ActivateParamValue(ViewOf(PK_CURVE, c), nullptr, nullptr, nullptr);
    EXPECT_EQ(known.curve, &curve);
    EXPECT_EQ(fresh.curve, &curve + 1);
    EXPECT_EQ(constant.constant, 2.5f);
    // A curve's pointer is cleared only when its release dropped it to zero.
    DeactivateParamValue(ViewOf(PK_CURVE, &known));
    EXPECT_EQ(known.curve, &curve);
    DeactivateParamValue(ViewOf(PK_CURVE, &known));
    EXPECT_EQ(known.curve, nullptr);

    // A resource reference without flag 0x100 acquires nothing; with 0x10 the pointer stays while used.
    uint8_t metadata[16] = {};
    static int resource;
    ResourceRef plain{0x33, 0, &resource};
    ReflectedParam p = ViewOf(PK_RESOURCE, &plain);
    p.extra = metadata;
    ActivateParamValue(p, nullptr, nullptr, nullptr);
    EXPECT_EQ(plain.resource, &resource);
    released = 0;
    ReflectedParam kept = ViewOf(PK_RESOURCE, &plain, 1, PARAM_RES_ACQUIRE | PARAM_RES_KEEP_UNLESS_FREED);
    DeactivateParamValue(kept);
    EXPECT_EQ(plain.resource, &resource); // one reference left
    ReflectedParam cleared = ViewOf(PK_RESOURCE, &plain, 1, PARAM_RES_ACQUIRE);
    released = 0;
    DeactivateParamValue(cleared);
    EXPECT_EQ(plain.resource, nullptr); // cleared whatever the count
}

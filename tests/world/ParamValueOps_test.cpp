// Typed parameter values: element access, and copy, activate, deactivate, blend and free by type id.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/ParamKindOperations.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "registry/TypeRegistry.h"
#include "world/CFEntityClass.h"
#include "world/ParamValueOps.h"
#include "world/Transform.h"

namespace
{

// Builds a parameter view over storage the caller owns: value points at count elements, the bit
// mask is all ones, and FillParamKind fills in the fields that depend on the kind.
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
    // The resets run before the installs, so each test starts from empty service and hook tables.
    // It then has the CFEntityClass creator and the world value operations that every test below
    // calls through.
    void SetUp() override
    {
        ResetParamServices();
        ResetParamResourceHooks();
        SetGenericEntityClassCreate(CreateEntityClassOf<CFEntityClass>);
        WorldInstallParamValueOps();
    }
    // Hooks are reset before services, so installed resource hooks don't outlive the test that
    // installed them.
    void TearDown() override
    {
        ResetParamResourceHooks();
        ResetParamServices();
    }
    // Returns a new class from the generic type record. The caller holds its reference and must
    // Release it, which each test does at its end.
    static CFEntityClass* Make()
    {
        return CFEntityClass::CreateFromType(GetGenericTypeRecord(), nullptr, 1, nullptr);
    }
};

} // namespace

// A getter gives a pointer only when the index is below count and the getter's type id matches the
// view's kind; otherwise it gives nullptr.
TEST_F(ParamValues, ElementAccessChecksTypeAndIndex)
{
    float floats[3] = {1, 2, 3};
    const ReflectedParam f = ViewOf(PK_FLOAT, floats, 3);
    EXPECT_EQ(f.GetFloat(2), &floats[2]);
    EXPECT_EQ(f.GetFloat(3), nullptr); // index equal to the count
    EXPECT_EQ(f.GetInt32(0), nullptr); // another type id
    // The B-variant float getter is a separate type id, so a plain float view refuses it too.
    EXPECT_EQ(f.GetFloatB(0), nullptr);

    // Indirect: the index-th stored pointer, not an address inside the block.
    float a = 5, b = 6;
    float* table[2] = {&a, &b};
    ReflectedParam indirect = ViewOf(PK_FLOAT, table, 2);
    // The indirect bit is set after ViewOf, so the view's value is read as an array of element
    // pointers.
    indirect.indirect = 1;
    EXPECT_EQ(indirect.GetFloat(1), &b);

    uint8_t colours[8] = {};
    // Colour elements take four bytes, so element 1 of two starts at byte 4 of the eight.
    EXPECT_EQ(ViewOf(PK_COLOUR, colours, 2).GetColour(1), colours + 4);
    uint32_t words[4] = {};
    ReflectedParam word4 = ViewOf(PK_INT32, words, 4);
    word4.kindHash = kParamTypeWord4; // no table record: 4-byte elements
    word4.sizeAlign = 0;
    // Element 3 of the word view sits 12 bytes in.
    EXPECT_EQ(word4.GetWord4(3), &words[3]);
    NodeReference refs[2] = {};
    // Node references are strided by their own size, so element 1 is refs[1].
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
        // Eight aligned bytes hold the widest kind here (four bytes) and start zeroed, so the
        // bytes a narrow kind leaves unwritten stay zero.
        alignas(8) uint8_t x[8] = {}, y[8] = {}, out[8] = {};
        // Encodes a case value in the kind's storage. The default branch serves PK_UINT16, the
        // only kind left in the table.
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
                // Going through int8_t first stores a negative value such as -128 as its
                // two's-complement byte.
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
        // Decodes the output through the same type as put, so the result compares exactly with the
        // expected float.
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
        // The output view comes first, then the two inputs, then the blend factor.
        BlendParamValue(ViewOf(c.kind, out), ViewOf(c.kind, x), ViewOf(c.kind, y), c.t);
        EXPECT_EQ(get(), c.expected);
    }
    // Colours per byte; values not stored (flag 0x10) are left alone.
    uint8_t ca[4] = {0, 100, 200, 255}, cb[4] = {100, 100, 0, 55}, cout[4] = {};
    // Byte by byte: 0 to 100 gives 50, 200 to 0 gives 100, 255 to 55 gives 155.
    BlendParamValue(ViewOf(PK_COLOUR, cout), ViewOf(PK_COLOUR, ca), ViewOf(PK_COLOUR, cb), 0.5f);
    EXPECT_EQ(cout[0], 50);
    EXPECT_EQ(cout[2], 100);
    EXPECT_EQ(cout[3], 155);
    float fa = 1, fb = 2, fout = 9;
    BlendParamValue(ViewOf(PK_FLOAT, &fout, 1, kParamFlagNotStored), ViewOf(PK_FLOAT, &fa),
                    ViewOf(PK_FLOAT, &fb), 0.5f);
    // With the not-stored flag on the output view, the blend leaves its old 9 in place.
    EXPECT_EQ(fout, 9.0f);
}

TEST_F(ParamValues, EntityClassReferencesCopyActivateAndFree)
{
    CFEntityClass* source = Make();
    // The reference pairs a name hash with an instance. The copy carries the hash across
    // unchanged.
    EntityClassRef from{0x77, source};
    EntityClassRef to{0, nullptr};
    CopyParamValue(ViewOf(PK_ENTITY_CLASS, &from), ViewOf(PK_ENTITY_CLASS, &to),
                   ParamCopyArgs{0, 0, nullptr, nullptr, nullptr, 1});
    ASSERT_NE(to.instance, nullptr);
    EXPECT_NE(to.instance, source); // an unshared class is copied
    EXPECT_EQ(to.nameHash, 0x77u);
    // Activation counts a user on the instance and deactivation takes it back. Reference counts
    // are not what moves here.
    ActivateParamValue(ViewOf(PK_ENTITY_CLASS, &to), nullptr, nullptr, nullptr);
    EXPECT_EQ(to.instance->users, 1);
    DeactivateParamValue(ViewOf(PK_ENTITY_CLASS, &to));
    EXPECT_EQ(to.instance->users, 0);

    // Copying again with release-old gives the old copy back first.
    source->flags |= 0x1;
    CFEntityClass* old = to.instance;
    // The extra reference keeps the old copy alive through the release done by the copy. Its count
    // then shows that exactly one reference was given back.
    old->AddRef();
    CopyParamValue(ViewOf(PK_ENTITY_CLASS, &from), ViewOf(PK_ENTITY_CLASS, &to),
                   ParamCopyArgs{0, 0, nullptr, nullptr, nullptr, 1});
    EXPECT_EQ(to.instance, source);
    EXPECT_EQ(old->refCount, 1);
    old->Release();
    // Free clears the pointer and drops the shared reference, leaving only the reference that Make
    // gave the source.
    FreeParamValue(ViewOf(PK_ENTITY_CLASS, &to));
    EXPECT_EQ(to.instance, nullptr);
    EXPECT_EQ(source->refCount, 1);
    source->Release();
}

// Copying a list makes a new list that holds the same entries.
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
    // Three references: one from Make, one from the source list, one from the copied list.
    EXPECT_EQ(entry->refCount, 3);
    ActivateParamValue(ViewOf(PK_ENTITY_CLASS_LIST, &to), nullptr, nullptr, nullptr);
    EXPECT_EQ(entry->users, 1);
    DeactivateParamValue(ViewOf(PK_ENTITY_CLASS_LIST, &to));
    FreeParamValue(ViewOf(PK_ENTITY_CLASS_LIST, &to));
    DetachParamValue(ViewOf(PK_ENTITY_CLASS_LIST, &from)); // the entry owning it goes next: freed too
    EXPECT_EQ(to, nullptr);
    EXPECT_EQ(from, nullptr);
    // Once both lists are gone, only Make's reference remains, which the test releases itself.
    EXPECT_EQ(entry->refCount, 1);
    // A null source list copies as a null target.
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
    // The target pointer is unchanged, so the copy writes into the existing Transform and
    // allocates nothing.
    CopyParamValue(ViewOf(PK_TRANSFORM, &pa), ViewOf(PK_TRANSFORM, &pb), nullptr, nullptr, nullptr);
    EXPECT_EQ(pb, b);
    EXPECT_EQ(b->position.y, 2.0f);
    // The source's w of 7 is not carried: the copied position ends with w = 1.
    EXPECT_EQ(b->position.w, 1.0f);
    EXPECT_EQ(b->scale.z, 4.0f);
    EXPECT_EQ(b->rotation.w, 0.8f);
    // Bit 0x800 was cleared on the target before the copy, so finding it set shows the copy marked
    // the target.
    EXPECT_TRUE(b->flags & 0x800);
    FreeParamValue(ViewOf(PK_TRANSFORM, &pb));
    EXPECT_EQ(pb, nullptr);
    // The source transform is freed as well, so the test releases both objects it allocated.
    FreeParamValue(ViewOf(PK_TRANSFORM, &pa));
}

TEST_F(ParamValues, CurvesAndResourceFlags)
{
    // These are static so the capture-free hook lambdas can reach them.
    static int curve;
    static int acquired, released;
    acquired = released = 0;
    ParamResourceHooks hooks{};
    hooks.find = [](int32_t type, uint32_t hash, int32_t) -> void*
    {
        ++acquired;
        return (type == kCurveResourceType && hash == 0x10) ? &curve : nullptr;
    };
    // Hash 0x10 is found by find. Any other non-zero hash falls through to createCurve, which
    // gives a second distinct address.
    hooks.createCurve = [](uint32_t) -> void* { return &curve + 1; };
    // The first release reports one reference left; every later release reports zero.
    hooks.release = [](void*) -> uint32_t { return uint32_t(++released == 1 ? 1 : 0); };
    InstallParamResourceHooks(hooks);

    CurveRef known{0x10, {}};
    CurveRef fresh{0x20, {}};
    CurveRef constant{0, {}};
    constant.constant = 2.5f;
    // The curve with hash 0 looks nothing up and keeps its constant.
    for (CurveRef* c : {&known, &fresh, &constant})
        ActivateParamValue(ViewOf(PK_CURVE, c), nullptr, nullptr, nullptr);
    EXPECT_EQ(known.curve, &curve);
    EXPECT_EQ(fresh.curve, &curve + 1);
    EXPECT_EQ(constant.constant, 2.5f);
    // A curve's pointer is cleared only when its release dropped it to zero.
    DeactivateParamValue(ViewOf(PK_CURVE, &known));
    EXPECT_EQ(known.curve, &curve);
    // The second release reports zero, so this time the pointer is cleared.
    DeactivateParamValue(ViewOf(PK_CURVE, &known));
    EXPECT_EQ(known.curve, nullptr);

    // A resource reference without flag 0x100 acquires nothing; with 0x10 the pointer stays while used.
    uint8_t metadata[16] = {};
    static int resource;
    ResourceRef plain{0x33, 0, &resource};
    ReflectedParam p = ViewOf(PK_RESOURCE, &plain);
    p.extra = metadata;
    // The view has flags 0, so activation leaves the stored pointer as it was.
    ActivateParamValue(p, nullptr, nullptr, nullptr);
    EXPECT_EQ(plain.resource, &resource);
    // Resetting the counter makes the next release report one reference left.
    released = 0;
    ReflectedParam kept = ViewOf(PK_RESOURCE, &plain, 1, PARAM_RES_ACQUIRE | PARAM_RES_KEEP_UNLESS_FREED);
    DeactivateParamValue(kept);
    EXPECT_EQ(plain.resource, &resource); // one reference left
    ReflectedParam cleared = ViewOf(PK_RESOURCE, &plain, 1, PARAM_RES_ACQUIRE);
    // Resetting again makes the release report one left. Without the keep flag the pointer is
    // cleared anyway.
    released = 0;
    DeactivateParamValue(cleared);
    EXPECT_EQ(plain.resource, nullptr); // cleared whatever the count
}

namespace
{

// Resources made by a test factory: what they were made from and what was handed to them.
struct FakeResource
{
    // Type, hash and package record what the factory was asked for.
    int32_t type;
    uint32_t hash;
    int32_t package;
    // The reference count starts at 1 when the factory makes a resource. The find, addRef and
    // release hooks move it.
    int32_t refs;
    // Stays -1 until the assignPackage hook is called on this resource.
    int32_t assignedPackage;
    // Records each setNamedFloat call in order, and the words last handed over.
    std::vector<std::pair<uint32_t, float>> floats;
    std::vector<uint32_t> words;
};
// A deque keeps element addresses stable across push_back, so the pointers returned by the factory
// stay valid while more resources are made.
std::deque<FakeResource> gMade;
// Matches the third word of the fixture's descriptor, which names the factory that makes both
// resources.
constexpr uint32_t kFakeFactory = 0xFA4E0001;

class ExtendedResourceRefs : public ParamValues
{
  protected:
    void SetUp() override
    {
        ParamValues::SetUp();
        gMade.clear();
        // The registries are set up before the factory is registered, and shut down before the
        // base teardown resets hooks and services.
        InitActionRegistries();
        RegisterFactoryCallback(kFakeFactory,
                                [](const void* descriptor, int package, uint32_t hash) -> void*
                                {
                                    int32_t type;
                                    // The type recorded is the first word of whatever descriptor
                                    // the factory is handed.
                                    memcpy(&type, descriptor, 4);
                                    gMade.push_back({type, hash, package, 1, -1, {}, {}});
                                    return &gMade.back();
                                });
        ParamResourceHooks hooks{};
        // Searches by type and hash. A hit takes one more reference.
        hooks.find = [](int32_t type, uint32_t hash, int32_t) -> void*
        {
            for (FakeResource& r : gMade)
                if (r.type == type && r.hash == hash)
                {
                    ++r.refs;
                    return &r;
                }
            return nullptr;
        };
        hooks.addRef = [](void* r) { ++static_cast<FakeResource*>(r)->refs; };
        // Returns the count that remains after the decrement.
        hooks.release = [](void* r) { return uint32_t(--static_cast<FakeResource*>(r)->refs); };
        hooks.assignPackage = [](void* r, int32_t package)
        { static_cast<FakeResource*>(r)->assignedPackage = package; };
        hooks.setNamedFloat = [](void* r, uint32_t name, float v) {
            static_cast<FakeResource*>(r)->floats.push_back({name, v});
        };
        hooks.handWords = [](void* r, const uint32_t* words, uint32_t count)
        { static_cast<FakeResource*>(r)->words.assign(words, words + count); };
        InstallParamResourceHooks(hooks);
    }
    void TearDown() override
    {
        ShutdownActionRegistries();
        ParamValues::TearDown();
    }

    // A reference of the wide layout, with two named floats and three words for its second resource.
    struct Wide
    {
        // 160 zeroed, aligned bytes hold the wide layout plus the name, which ResourceRefName
        // locates from the flags.
        alignas(8) uint8_t bytes[160] = {};
        ResourceRefExtended& x() { return *reinterpret_cast<ResourceRefExtended*>(bytes); }
    };
    // Gives the base resource hash 0xAB and package 3, two named floats, a second resource with
    // hash 0x5EC and package word 4, and three words.
    static void Fill(Wide& w)
    {
        w.x().base = {0xAB, 3, nullptr};
        w.x().floatCount = 2;
        w.x().floatNames[0] = 0xF1;
        w.x().floatValues[0] = 1.5f;
        w.x().floatNames[1] = 0xF2;
        w.x().floatValues[1] = -2.0f;
        w.x().secondHash = 0x5EC;
        w.x().secondPackageWord = 4;
        // The words come from AllocateResourceWords, so the hand-over and free paths can release
        // them.
        w.x().words = AllocateResourceWords(3);
        const uint32_t words[3] = {7, 8, 9};
        memcpy(w.x().words, words, sizeof words);
        w.x().wordCount = 3;
        strcpy(ResourceRefName(w.bytes, kAll), "skin");
    }
    static constexpr uint32_t kAll =
        PARAM_RES_ACQUIRE | PARAM_RES_NAMED | PARAM_RES_NAMED_FLOATS | PARAM_RES_SECOND;
    // Resource type 44, second type 45, made by the test factory.
    uint32_t descriptor[3] = {44, 45, kFakeFactory};
    // The descriptor goes in extra, giving the value operations the two resource types and the
    // factory key.
    ReflectedParam View(Wide& w, uint32_t flags)
    {
        ReflectedParam p = ViewOf(PK_RESOURCE, w.bytes, 1, flags);
        p.extra = descriptor;
        return p;
    }
};

} // namespace

// Nothing exists when activation starts, so find misses both resources and the factory makes each
// one.
TEST_F(ExtendedResourceRefs, ActivationMakesBothResourcesAndHandsOverTheWords)
{
    Wide w;
    Fill(w);
    ActivateParamValue(View(w, kAll), nullptr, nullptr, nullptr);
    ASSERT_EQ(gMade.size(), 2u);
    const FakeResource& first = gMade[0];
    EXPECT_EQ(w.x().base.resource, &first);
    EXPECT_EQ(first.type, 44);
    EXPECT_EQ(first.hash, 0xABu);
    EXPECT_EQ(first.package, 3);
    // The package the base was made with (3) is also assigned to it. The second resource is
    // assigned its own package word (4).
    EXPECT_EQ(first.assignedPackage, 3);
    EXPECT_EQ(first.floats, (std::vector<std::pair<uint32_t, float>>{{0xF1, 1.5f}, {0xF2, -2.0f}}));
    const FakeResource& second = gMade[1];
    EXPECT_EQ(w.x().second, &second);
    EXPECT_EQ(second.type, 45); // the descriptor's second type
    EXPECT_EQ(second.hash, 0x5ECu);
    EXPECT_EQ(second.assignedPackage, 4);
    EXPECT_TRUE(second.floats.empty());
    EXPECT_EQ(second.words, (std::vector<uint32_t>{7, 8, 9}));
    EXPECT_EQ(w.x().words, nullptr); // handed over and freed
    EXPECT_EQ(w.x().wordCount, 0u);

    // Deactivation gives both back; without flag 0x10 both pointers are cleared.
    DeactivateParamValue(View(w, kAll));
    EXPECT_EQ(gMade[0].refs, 0);
    EXPECT_EQ(gMade[1].refs, 0);
    EXPECT_EQ(w.x().base.resource, nullptr);
    EXPECT_EQ(w.x().second, nullptr);

    // Looked up first (0x200): found resources get a reference, but neither floats nor a package.
    gMade[0].refs = gMade[1].refs = 1;
    Wide again;
    Fill(again);
    ActivateParamValue(View(again, kAll | PARAM_RES_FIND_FIRST), nullptr, nullptr, nullptr);
    EXPECT_EQ(gMade.size(), 2u);
    EXPECT_EQ(again.x().base.resource, &gMade[0]);
    // Find hits and adds one reference. The floats count is still 2 from the first activation, so
    // nothing was appended.
    EXPECT_EQ(gMade[0].refs, 2);
    EXPECT_EQ(gMade[0].floats.size(), 2u);
    EXPECT_EQ(again.x().second, &gMade[1]);
    // Free gives back the references taken by this activation.
    FreeParamValue(View(again, kAll));
}

TEST_F(ExtendedResourceRefs, CopiesOwnTheirWordsAndShareResourcesOnlyWhenBothAreActive)
{
    Wide source, target;
    Fill(source);
    ParamCopyArgs inactive{1, 0, nullptr, nullptr, nullptr, 0};
    // The copy carries the hash, name, floats, second hash and its own copy of the words.
    CopyParamValue(View(source, kAll), View(target, kAll), inactive);
    EXPECT_EQ(target.x().base.nameHash, 0xABu);
    EXPECT_STREQ(ResourceRefName(target.bytes, kAll), "skin");
    EXPECT_EQ(target.x().floatCount, 2u);
    EXPECT_EQ(target.x().floatValues[1], -2.0f);
    EXPECT_EQ(target.x().secondHash, 0x5ECu);
    ASSERT_NE(target.x().words, nullptr);
    EXPECT_NE(target.x().words, source.x().words); // a copy of its own: each is freed once
    EXPECT_EQ(std::vector<uint32_t>(target.x().words, target.x().words + 3),
              (std::vector<uint32_t>{7, 8, 9}));

    // The source now holds both resources, each made with one reference.
    ActivateParamValue(View(source, kAll), nullptr, nullptr, nullptr);
    // Into an inactive target both resources are left to its own activation.
    Wide idle;
    CopyParamValue(View(source, kAll), View(idle, kAll), inactive);
    EXPECT_EQ(idle.x().base.resource, nullptr);
    EXPECT_EQ(idle.x().second, nullptr);
    // Between two active owners both are shared with one more reference.
    Wide active;
    ParamCopyArgs both{1, 1, nullptr, nullptr, nullptr, 0};
    CopyParamValue(View(source, kAll), View(active, kAll), both);
    EXPECT_EQ(active.x().base.resource, &gMade[0]);
    EXPECT_EQ(active.x().second, &gMade[1]);
    // Each resource now has two references: one from its making and one from the shared copy.
    EXPECT_EQ(gMade[0].refs, 2);
    EXPECT_EQ(gMade[1].refs, 2);

    // A plain source gives a wide target only the plain words; its own wide parts stay as they were.
    ResourceRef plain{0x77, 9, nullptr};
    // Only the plain base hash is copied. The second hash and the name keep their earlier values.
    CopyParamValue(ViewOf(PK_RESOURCE, &plain), View(target, kAll), inactive);
    EXPECT_EQ(target.x().base.nameHash, 0x77u);
    EXPECT_EQ(target.x().secondHash, 0x5ECu);
    EXPECT_STREQ(ResourceRefName(target.bytes, kAll), "skin");

    // All four references are freed. Each owns its own words, so no block is freed twice.
    for (Wide* w : {&source, &target, &idle, &active})
        FreeParamValue(View(*w, kAll));
    EXPECT_EQ(target.x().words, nullptr);
}

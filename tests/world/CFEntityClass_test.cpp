// Entity classes: reference counts, activation counts, copies by name hash, blending, clones, creation,
// and entity-class lists.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/ActionRegistry.h"
#include "registry/ParamKindOperations.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "registry/ReflectionDataHandlers.h"
#include "registry/TypeRegistry.h"
#include "support/RecordImage.h"
#include "support/TokenWriter.h"
#include "world/CFEntityClass.h"
#include "world/ParamValueOps.h"
#include "world/TokenStream.h"

namespace
{

// A reflection record laid out as if loaded: the kernel record's type byte says 10, flags at 48.
class LoadedReflectionRecord
{
  public:
    // Builds the image from the field list, then opens and lays out a view so entry offsets exist
    // before the flags word and type byte are patched; both EXPECTs log a failure in the running
    // test rather than stopping construction.
    LoadedReflectionRecord(const std::vector<RecordEntryDef>& fields, uint32_t refFlags,
                 const char* name = "CFTestClass")
        : image(fields, 8, name)
    {
        // The view is only a scratch handle for the layout; afterwards the record is reached
        // through the image bytes.
        ReflectionRecordView view{};
        EXPECT_TRUE(image.Open(&view, 0, 4));
        EXPECT_TRUE(LayoutReflectionRecord(&view));
        // The flags go in after the layout; tests pass kRefDataAcquires and kRefDataOwns through
        // here.
        image.Put32(kReflectionFlagsAt, refFlags);
        // Setting the type last makes the image look loaded, so CreateFromType takes it as
        // reference data.
        Record()->type = kReflectionDataType;
    }
    // Reinterprets the start of the image bytes as the kernel record header, so the pointer is
    // good only while this object lives and its byte vector is not resized.
    QkResourceRecord* Record() { return reinterpret_cast<QkResourceRecord*>(image.bytes.data()); }
    // The metadata block of entry i.
    uint8_t* Extra(uint32_t i) { return image.bytes.data() + image.ExtraAt(i); }

    // Owns the bytes that every pointer from Record and Extra points into.
    RecordImage image;
};

// Counters shared by the fake factory and the resource hooks; SetUp zeroes them, so each test
// starts from zero.
int gEntityResCreated = 0;
int gEntityResReleased = 0;
// Models the reference count of the single fake resource: creation sets it to 1, addRef raises it,
// and release lowers it and returns what is left.
uint32_t gEntityResRefs = 0;
// Only its address matters: every fake creation hands out this pointer, and tests compare
// ResourceRef::resource against it.
int gEntityResToken = 0;

// Replaces the default resource factory and ignores its arguments, so every acquisition yields the
// same token and resets the count to 1 instead of adding to it.
void* FakeEntityResCreate(const void*, int, uint32_t)
{
    ++gEntityResCreated;
    gEntityResRefs = 1;
    return &gEntityResToken;
}

class EntityClasses : public ::testing::Test
{
  protected:
    // Registries are cleared before the create function, value operations, action registries,
    // factory and hooks are installed, and the counters are zeroed last, so nothing done during
    // setup is counted.
    void SetUp() override
    {
        ClearTypeRegistry();
        ResetParamServices();
        ResetParamResourceHooks();
        // Makes the generic type record build CFEntityClass objects, which Make relies on.
        SetGenericEntityClassCreate(CreateEntityClassOf<CFEntityClass>);
        WorldInstallParamValueOps();
        InitActionRegistries();
        // Sends resource creation for the default factory hash to the fake above.
        RegisterFactoryCallback(kDefaultResourceFactoryHash, FakeEntityResCreate);
        ParamResourceHooks hooks{};
        hooks.addRef = [](void*) { ++gEntityResRefs; };
        // Returns the count after the decrement, the way the entity class expects from a release
        // hook.
        hooks.release = [](void*)
        {
            ++gEntityResReleased;
            return --gEntityResRefs;
        };
        InstallParamResourceHooks(hooks);
        gEntityResCreated = gEntityResReleased = 0;
        gEntityResRefs = 0;
    }
    // Undoes SetUp in roughly reverse order, so no hook or registry leaks into the next test.
    void TearDown() override
    {
        ShutdownActionRegistries();
        ResetParamResourceHooks();
        ResetParamServices();
        ClearTypeRegistry();
    }

    // Creates an entity class from the generic type record, using the loaded record as reference
    // data when one is given; null gives a class with no reference data.
    static CFEntityClass* Make(LoadedReflectionRecord* record)
    {
        return CFEntityClass::CreateFromType(GetGenericTypeRecord(), record ? record->Record() : nullptr, 1,
                                             nullptr);
    }
    // Finds a parameter by the hash of its name and returns a typed pointer into the class's
    // parameter data, or null when the class has no such parameter; writes through the pointer
    // change the class directly.
    template <class T> static T* Value(CFEntityClass* e, const char* name)
    {
        ReflectedParam p{};
        return e->FindParam(qkNameHash(name), &p) ? static_cast<T*>(p.Element()) : nullptr;
    }
};

// An entity-class reference, a resource reference and a plain float; activation acts on the first
// two.
const std::vector<RecordEntryDef> kAcquiring = {
    {"m_inner", PK_ENTITY_CLASS, 1, 255, 0, false},
    {"m_texture", PK_RESOURCE, 1, 255, 0x100, true},
    {"m_scale", PK_FLOAT, 1, 255, 0, false},
};

} // namespace

TEST_F(EntityClasses, ConstructionAndReleaseCounts)
{
    CFEntityClass* e = Make(nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->refCount, 1);
    EXPECT_EQ(e->users, 0);
    EXPECT_STREQ(e->className, "CFEntityClass");
    EXPECT_TRUE(e->flags & kEntityClassZeroed);
    e->AddRef();
    // Release returns 0xffff while references remain and 0 on the last one, so a caller cannot
    // read the remaining count from its result.
    EXPECT_EQ(e->Release(), 0xffff); // not the count
    EXPECT_EQ(e->refCount, 1);
    EXPECT_EQ(e->Release(), 0);
}

// Activation is counted: only the first Activate acquires the resource and activates the inner
// class, and only the Deactivate that brings users to zero gives them back.
TEST_F(EntityClasses, TwoActivatesAndOneDeactivateAcquireOnce)
{
    LoadedReflectionRecord record(kAcquiring, kRefDataAcquires);
    CFEntityClass* inner = Make(nullptr);
    CFEntityClass* e = Make(&record);
    ASSERT_NE(e, nullptr);
    EntityClassRef* ref = Value<EntityClassRef>(e, "m_inner");
    ResourceRef* res = Value<ResourceRef>(e, "m_texture");
    ASSERT_TRUE(ref && res);
    // The reference is set by hand and given its own AddRef, so inner's count is 2 here and stays
    // 2 after e goes.
    ref->instance = inner;
    inner->AddRef();
    // A non-zero name hash is what lets activation acquire the resource.
    res->nameHash = 0x1234;

    e->Activate(nullptr, nullptr, nullptr);
    e->Activate(nullptr, nullptr, nullptr);
    e->Deactivate();
    EXPECT_EQ(e->users, 1);
    EXPECT_TRUE(e->flags & kEntityClassActive);
    // Two activations but one call to the fake factory.
    EXPECT_EQ(gEntityResCreated, 1); // acquired once
    EXPECT_EQ(res->resource, &gEntityResToken);
    EXPECT_EQ(inner->users, 1);

    // The last user gives everything back; a further Deactivate changes nothing.
    e->Deactivate();
    EXPECT_EQ(e->users, 0);
    EXPECT_FALSE(e->flags & kEntityClassActive);
    EXPECT_EQ(gEntityResReleased, 1);
    EXPECT_EQ(res->resource, nullptr);
    EXPECT_EQ(inner->users, 0);
    // Deactivate checks the active flag before the user count: with the flag clear, 3 users stay
    // 3.
    e->users = 3; // inactive: even with users left nothing happens
    e->Deactivate();
    EXPECT_EQ(e->users, 3);
    e->users = 0;
    e->Release();
    // Without kRefDataOwns, e's last release leaves the field's reference in place: 1 from Make
    // plus 1 from AddRef is still 2.
    EXPECT_EQ(inner->refCount, 2); // the record's flags ask for no freeing
    // Two releases take inner from 2 to 0.
    inner->Release();
    inner->Release();
}

TEST_F(EntityClasses, LastReleaseDeactivatesFreesOwnedValuesAndMayKeepTheMemory)
{
    // Adding kRefDataOwns makes the last release free the owned values as well.
    LoadedReflectionRecord record(kAcquiring, kRefDataAcquires | kRefDataOwns);
    CFEntityClass* inner = Make(nullptr);
    CFEntityClass* e = Make(&record);
    // No AddRef here: the reference Make returned becomes the one the field owns.
    Value<EntityClassRef>(e, "m_inner")->instance = inner; // the instance's reference
    Value<ResourceRef>(e, "m_texture")->nameHash = 0x99;
    e->Activate(nullptr, nullptr, nullptr);
    EXPECT_EQ(inner->users, 1);
    // This extra reference keeps inner alive after e's last release drops the field's reference,
    // so its count can be checked going from 2 to 1.
    inner->AddRef();
    // The last release deactivates first, which returns the resource and inner's user, and then
    // frees the owned values.
    EXPECT_EQ(e->Release(), 0);
    EXPECT_EQ(gEntityResReleased, 1);
    EXPECT_EQ(inner->users, 0);
    EXPECT_EQ(inner->refCount, 1); // BeforeDelete released the class
    inner->Release();

    // Flag 0x20: destroyed in place, the memory stays the owner's.
    alignas(16) static uint8_t memory[sizeof(CFEntityClass) + 64];
    // Placement new into static storage; with kEntityClassKeepMemory the last release destroys the
    // object, running the deactivation set up here, but leaves the memory to its owner.
    auto* placed = new (memory) CFEntityClass();
    placed->flags |= kEntityClassKeepMemory;
    placed->users = 2;
    placed->flags |= kEntityClassActive;
    EXPECT_EQ(placed->Release(), 0); // a free of this memory would be caught by the sanitizer
}

TEST_F(EntityClasses, CopyParamsFromByNameHash)
{
    LoadedReflectionRecord source({{"m_a", PK_INT32, 1, 255, 0, false}, {"m_b", PK_FLOAT, 1, 255, 0, false}}, 0);
    LoadedReflectionRecord target({{"m_b", PK_FLOAT, 1, 255, 0, false}, {"m_c", PK_INT32, 1, 255, 0, false}}, 0);
    LoadedReflectionRecord disjoint({{"m_z", PK_FLOAT, 1, 255, 0, false}}, 0);
    CFEntityClass* s = Make(&source);
    CFEntityClass* t = Make(&target);
    CFEntityClass* d = Make(&disjoint);
    *Value<int32_t>(s, "m_a") = 5;
    *Value<float>(s, "m_b") = 2.5f;
    *Value<int32_t>(t, "m_c") = 9;

    // Copying a class onto itself touches nothing; m_b keeps 2.5.
    s->CopyParamsFrom(s, nullptr, nullptr, nullptr, nullptr); // onto itself: nothing
    EXPECT_EQ(*Value<float>(s, "m_b"), 2.5f);
    // Matching is by name hash: only m_b exists in both, so t gets 2.5, its own m_c keeps 9, and
    // s's m_a has no target.
    t->CopyParamsFrom(s, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(*Value<float>(t, "m_b"), 2.5f);
    EXPECT_EQ(*Value<int32_t>(t, "m_c"), 9);
    // A byte snapshot of d's parameter data; with no names in common, the copy must leave every
    // byte as it was.
    const std::vector<uint8_t> before(d->ParamData(), d->ParamData() + d->dataSize);
    d->CopyParamsFrom(s, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(d->ParamData(), d->ParamData() + d->dataSize), before);

    // Blending never changes a value: no class can blend.
    *Value<float>(t, "m_b") = 7.0f;
    // BlendParamsFrom returns 0 and leaves m_b at 7.0 even though s holds 2.5.
    EXPECT_EQ(t->BlendParamsFrom(s, d, 0.5f), 0);
    EXPECT_EQ(*Value<float>(t, "m_b"), 7.0f);
    s->Release();
    t->Release();
    d->Release();
}

// A copied resource reference shares the resource only when the target is active; an inactive
// target gets the name hash but a null resource and no extra reference.
TEST_F(EntityClasses, ResourceReferencesAreSharedOnlyBetweenActiveOwners)
{
    LoadedReflectionRecord record(kAcquiring, kRefDataAcquires);
    CFEntityClass* active = Make(&record);
    Value<ResourceRef>(active, "m_texture")->nameHash = 0x55;
    active->Activate(nullptr, nullptr, nullptr);
    ASSERT_EQ(gEntityResRefs, 1u);

    CFEntityClass* inactive = Make(&record);
    // inactive was never activated, so it keeps the name 0x55 but not the resource, and the count
    // stays 1.
    inactive->CopyParamsFrom(active, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Value<ResourceRef>(inactive, "m_texture")->resource, nullptr);
    EXPECT_EQ(Value<ResourceRef>(inactive, "m_texture")->nameHash, 0x55u);
    EXPECT_EQ(gEntityResRefs, 1u);

    CFEntityClass* other = Make(&record);
    // other's texture name is still zero, so activating acquires nothing, yet other becomes
    // active, which the next copy relies on.
    other->Activate(nullptr, nullptr, nullptr); // no name yet: nothing acquired
    // Copying into an active class shares active's resource and adds a reference through addRef,
    // taking the count from 1 to 2.
    other->CopyParamsFrom(active, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Value<ResourceRef>(other, "m_texture")->resource, &gEntityResToken);
    EXPECT_EQ(gEntityResRefs, 2u);
    EXPECT_EQ(other->users, 1);
    other->Deactivate();
    active->Deactivate();
    // Each Deactivate releases one reference: 2 down to 0.
    EXPECT_EQ(gEntityResRefs, 0u);
    for (CFEntityClass* e : {active, inactive, other})
        e->Release();
}

// Clone builds a new class with the same reference data and class hash but zeroed values;
// Instantiate copies the values, unless the source is flagged as shared.
TEST_F(EntityClasses, CloneKeepsLayoutAndNotValuesAndInstantiateCopies)
{
    LoadedReflectionRecord record({{"m_a", PK_INT32, 1, 255, 0, false}}, 0);
    CFEntityClass* e = Make(&record);
    // Set by hand so the clone's class hash is compared against a non-zero value.
    e->classHash = qkNameHash("CFTestClass");
    *Value<int32_t>(e, "m_a") = 77;
    CFEntityClass* clone = e->Clone(nullptr);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->refData, e->refData);
    EXPECT_EQ(clone->classHash, e->classHash);
    EXPECT_TRUE(clone->flags & kEntityClassZeroed);
    // The 77 is not carried over: the clone's parameters are zero.
    EXPECT_EQ(*Value<int32_t>(clone, "m_a"), 0);
    CFEntityClass* copy = CFEntityClass::Instantiate(e, nullptr, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, e);
    EXPECT_EQ(*Value<int32_t>(copy, "m_a"), 77);
    // With this flag set, Instantiate returns e itself and raises its refCount from 1 to 2 instead
    // of copying.
    e->flags |= 0x1; // shared: the same instance, one more reference
    EXPECT_EQ(CFEntityClass::Instantiate(e, nullptr, nullptr, nullptr), e);
    EXPECT_EQ(e->refCount, 2);
    // Drops the reference Instantiate added, leaving e at 1 for the loop below.
    e->Release();
    for (CFEntityClass* x : {e, clone, copy})
        x->Release();
}

// CreateFromType sizes the parameter data from the type record unless the reference data lays out
// more, fills it with zeros, and then runs SetDefaults.
TEST_F(EntityClasses, CreateFromTypeSizesAndDefaults)
{
    struct Defaults : CFEntityClass
    {
        // Writes a marker into the first byte so the test can see that the defaults ran after the
        // fill.
        void SetDefaults(void*) override { ParamData()[0] = 0xAB; }
    };
    static TypeTableRecord record{
        CreateEntityClassOf<Defaults>, 8 | (4u << 16), "CFDefaults", 0, 0, 0, 0, nullptr};
    CFEntityClass* plain = CFEntityClass::CreateFromType(&record, nullptr, 0, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->dataSize, 8u);
    EXPECT_EQ(plain->ParamData()[0], 0xAB); // the defaults run after the zero fill
    EXPECT_FALSE(plain->flags & kEntityClassZeroed);
    LoadedReflectionRecord big({{"m_a", PK_INT32, 1, 255, 0, false},
                      {"m_b", PK_INT32, 1, 255, 0, false},
                      {"m_c", PK_INT32, 1, 255, 0, false}},
                     0);
    CFEntityClass* laidOut = CFEntityClass::CreateFromType(&record, big.Record(), 1, nullptr);
    // Three int32 fields lay out 12 bytes, more than the 8 plain got, and the larger size wins.
    EXPECT_EQ(laidOut->dataSize, 12u); // the reference data lays out more than the record compiled
    EXPECT_EQ(laidOut->refData, big.Record());
    // Unlike plain, this class was created with reference data and 1 as the third argument, and it
    // carries the zeroed flag.
    EXPECT_TRUE(laidOut->flags & kEntityClassZeroed);
    // A name that no loaded "ReflectionData" resource has gives no reference data.
    CFEntityClass* byName = CFEntityClass::CreateFromTypeByName(&record, 0x5555, nullptr, 1, nullptr);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->refData, nullptr);
    // A null type record gives no class at all.
    EXPECT_EQ(CFEntityClass::CreateFromType(nullptr, nullptr, 0, nullptr), nullptr);
    for (CFEntityClass* x : {plain, laidOut, byName})
        x->Release();
}

TEST_F(EntityClasses, EntityClassListsCountReferences)
{
    CFEntityClass* a = Make(nullptr);
    CFEntityClass* b = Make(nullptr);
    auto* list = new EntityClassList();
    // The null in the middle must survive Assign, Activate, Deactivate and CopyTo as an empty
    // entry.
    CFEntityClass* entries[3] = {a, nullptr, b};
    ASSERT_TRUE(list->Assign(entries, 3));
    // Assign adds a reference to each non-null entry: a goes from 1 to 2.
    EXPECT_EQ(a->refCount, 2);
    list->Activate(nullptr, nullptr, nullptr);
    EXPECT_EQ(b->users, 1);
    list->Deactivate();
    EXPECT_EQ(b->users, 0);
    EntityClassList copy;
    // CopyTo keeps all 3 slots, the null included, and references each class again, so a reaches
    // 3.
    list->CopyTo(&copy, nullptr);
    EXPECT_EQ(copy.count, 3u);
    EXPECT_EQ(copy.entries[1], nullptr);
    EXPECT_EQ(a->refCount, 3);
    EntityClassList empty;
    // Copying an empty list over copy drops copy's entries and their references: count 0, null
    // array, and a back at 2.
    empty.CopyTo(&copy, nullptr);
    EXPECT_EQ(copy.count, 0u);
    EXPECT_EQ(copy.entries, nullptr);
    EXPECT_EQ(a->refCount, 2);
    // Deleting the list releases its reference: a back at 1.
    delete list;
    EXPECT_EQ(a->refCount, 1);

    // Loading: a count the data cannot hold is refused; records come from the installed reader.
    TokenWriter w;
    // A count of 1000 followed by a single value; the stream cannot hold that many entries, so
    // Load refuses it.
    w.Int(1000).Int(1);
    TokenStream over(nullptr, w.Bytes().data(), w.Size());
    EntityClassList loaded;
    EXPECT_FALSE(loaded.Load(&over));
    // The reader returns a fresh class for a non-zero token and null for zero; Load calls it once
    // per entry.
    SetEntityClassRecordReader([](TokenStream* s) { return s->ReadInt() ? Make(nullptr) : nullptr; });
    TokenWriter two;
    // Count 2, then tokens 1 and 0: the first entry gets a class and the second stays null.
    two.Int(2).Int(1).Int(0);
    TokenStream in(nullptr, two.Bytes().data(), two.Size());
    EXPECT_TRUE(loaded.Load(&in));
    EXPECT_EQ(loaded.count, 2u);
    EXPECT_NE(loaded.entries[0], nullptr);
    EXPECT_EQ(loaded.entries[1], nullptr);
    // Uninstalls the reader so no later test sees it.
    SetEntityClassRecordReader(nullptr);
    a->Release();
    b->Release();
}

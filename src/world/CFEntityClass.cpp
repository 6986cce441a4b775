// Entity classes: creation from type records, reference counts, activation, copies and lists.
#include "world/CFEntityClass.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/BindParamByKind.h"
#include "registry/ParamKindOperations.h"
#include "registry/ParamServices.h"
#include "registry/ReflectionDataHandlers.h"
#include "registry/TypeRegistry.h"
#include "registry/WorldSystemHooks.h"
#include "world/EntityClassRecord.h"
#include "world/TokenStream.h"

namespace
{

// Entity-class instances are created, counted, activated, copied and grouped into lists here, with
// each instance's parameter block sitting straight after its header and laid out by a reflection
// record. CreateFromType sizes and builds an instance, and Clone and Instantiate go through it or
// the class's own create function. Every instance is linked into a locked live list so that
// MoveOffReleasedRecord can repoint classes when a package drops their record. Activate and
// Deactivate pair by a user count, while AddRef and Release pair by a reference count.
// WorldInstallEntityClassHooks must run before lists can load, because it installs the record
// reader held here.
EntityClassRecordReader sRecordReader = nullptr;

} // namespace

// Visits parameters by index from 0 and stops at the first index GetParamByIndex reports missing,
// so a gap ends the walk.
template <class F> void CFEntityClass::ForEachParam(F&& fn)
{
    ReflectedParam p{};
    for (uint32_t i = 0; GetParamByIndex(i, &p); ++i)
        fn(p);
}

namespace
{
std::mutex g_liveLock;
CFEntityClass* g_live = nullptr;

// A package is releasing this reflection record: classes that read it move to the newest copy another
// package still holds (worlds load the same classes side by side). With no other copy they keep it; they
// belong to the world going with the package, and the bytes last until the frame's deferred frees.
void MoveOffReleasedRecord(const QkResourceRecord* record)
{
    // The newest other copy is looked up only once, when the first class reading the released
    // record is met.
    const QkResourceRecord* other = nullptr;
    bool looked = false;
    std::lock_guard<std::mutex> lock(g_liveLock);
    for (CFEntityClass* c = g_live; c; c = c->nextLive)
    {
        if (c->refData != record)
            continue;
        if (!looked)
        {
            other = qkFindNewestResource(record->nameHash, kReflectionDataType);
            looked = true;
        }
        // With no other copy, or when the newest is this very record, the walk ends at once, so
        // every remaining class keeps the record.
        if (!other || other == record)
            return;
        c->SetReferenceData(other);
    }
}
} // namespace

CFEntityClass::CFEntityClass()
{
    // Pushes this instance onto the front of the live list under the lock that the release
    // listener also takes.
    std::lock_guard<std::mutex> lock(g_liveLock);
    nextLive = g_live;
    if (g_live)
        g_live->prevLive = this;
    g_live = this;
}

CFEntityClass::~CFEntityClass()
{
    {
        // Unlinks under the lock before anything else, so the release listener never reaches an
        // instance being destroyed.
        std::lock_guard<std::mutex> lock(g_liveLock);
        if (prevLive)
            prevLive->nextLive = nextLive;
        else if (g_live == this)
            g_live = nextLive;
        if (nextLive)
            nextLive->prevLive = prevLive;
    }
    // Forcing users to 1 and setting the active flag makes Deactivate take its last-user path
    // once: with users at 3, it drops to 0 and the acquired values are given back a single time.
    if (users != 0)
    {
        users = 1;
        flags |= kEntityClassActive;
        Deactivate();
    }
    SetReferenceData(nullptr);
}

void CFEntityClass::operator delete(void* memory)
{
    qkFree(memory, QK_KIND_OBJECT);
}

int CFEntityClass::FindParam(uint32_t nameHash, ReflectedParam* out)
{
    return params.FindByHash(out, nameHash, ParamData());
}

int CFEntityClass::GetParamByIndex(uint32_t index, ReflectedParam* out)
{
    return params.GetByIndex(out, index, ParamData());
}

uint32_t CFEntityClass::RefDataFlags() const
{
    return refData ? ReflectionRecordFlags(refData) : 0;
}

void CFEntityClass::SetReferenceData(const QkResourceRecord* record)
{
    // Reflection records belong to the kernel's resource table, which keeps them while loaded.
    refData = record;
    // A null record also empties the parameter list, so later walks find no parameters.
    params = record ? ReflectionRecordParams(record) : ReflectedParamList{};
}

CFEntityClass* CFEntityClass::Clone(const AllocDesc* desc)
{
    const TypeTableRecord* record = FindTypeRecord(classHash);
    CFEntityClass* clone = nullptr;
    // A type record with a create function is preferred; next comes the instance's own create
    // function; otherwise the generic record is used.
    if (record && record->create)
        clone = CreateFromType(record, refData, 1, desc);
    else if (create)
    {
        // A class no table knows: made again by its own create function.
        const uint32_t size = uint32_t(sizeof(CFEntityClass)) + dataSize;
        // Size is the header plus this instance's data bytes, so the clone's block is as large as
        // the source's.
        clone = create(desc ? desc : qkAllocDesc(QK_AD_ENTITY_CLASS), alignof(CFEntityClass), size);
        if (clone)
        {
            clone->dataSize = dataSize;
            memset(clone->ParamData(), 0, dataSize);
            clone->flags |= kEntityClassZeroed;
            clone->SetDefaults(const_cast<AllocDesc*>(desc));
        }
    }
    else
        clone = CreateFromType(GetGenericTypeRecord(), refData, 1, desc);
    // Both creation paths can fail on memory, and the result is null then.
    if (!clone)
        return nullptr;
    // The instance's own layout: its reference data may have laid out more than the class compiled.
    if (clone->dataSize < dataSize)
    {
        // A clone with a smaller block than the source could not hold the source's values, so it
        // is released rather than returned.
        clone->Release();
        return nullptr;
    }
    clone->classHash = classHash;
    // Assigned directly rather than through SetReferenceData, and the source's parameter list is
    // shared as it stands.
    clone->refData = refData;
    clone->params = params;
    return clone;
}

int CFEntityClass::ResolveReferences(void* world, void* node, int32_t flag)
{
    // Binding happens only when the reference data marks parameters as needing resolution; the
    // answer is 0 either way.
    if (RefDataFlags() & kRefDataResolves)
        ForEachParam(
            [&](const ReflectedParam& p) {
                BindParamByKind(p, static_cast<CFMode_World*>(world), static_cast<CFWorldNode*>(node), flag);
            });
    return 0;
}

void CFEntityClass::Activate(void* a, void* b, void* c)
{
    // Only the first activation acquires: users 0 becomes 1 and goes on, while 1 becoming 2
    // returns.
    if (++users > 1)
        return;
    flags |= kEntityClassActive;
    if (RefDataFlags() & kRefDataAcquires)
        ForEachParam([&](const ReflectedParam& p) { ActivateParamValue(p, a, b, c); });
}

void CFEntityClass::Deactivate()
{
    if (!(flags & kEntityClassActive))
        return;
    // Post-decrement: users 2 becomes 1 and returns, and only users 1 becoming 0 clears the flag
    // and gives values back.
    if (users-- != 1)
        return;
    flags &= ~kEntityClassActive;
    if (RefDataFlags() & kRefDataAcquires)
        ForEachParam([](const ReflectedParam& p) { DeactivateParamValue(p); });
}

void CFEntityClass::CopyParamsFrom(CFEntityClass* source, CFEntityClass* target, void* world, void* node,
                                   void* context)
{
    if (!target)
        target = this;
    if (!source || source == target)
        return;
    // Without reference data, values are copied raw only between instances of the same class hash,
    // limited to the smaller block: blocks of 16 and 24 bytes copy 16.
    if (!source->refData)
    {
        // Without reference data there is no parameter list: the compiled fields of the same class are
        // the values, so a copy made from code keeps them.
        if (source->classHash == target->classHash)
            memcpy(target->ParamData(), source->ParamData(), std::min(target->dataSize, source->dataSize));
        return;
    }
    const int32_t targetUsers = target->users;
    // The check uses this instance's reference-data flags; with it set and the target active, the
    // target's users drop to 0 while its old values are deactivated and are restored afterwards.
    if ((RefDataFlags() & kRefDataAcquires) && targetUsers != 0)
    {
        // The old values' resources go back before they are overwritten.
        target->users = 0;
        target->ForEachParam([](const ReflectedParam& p) { DeactivateParamValue(p); });
    }
    // The zeroed bit comes from this instance, which is the target when Instantiate calls it.
    const ParamCopyArgs args{source->users, targetUsers, world,
                             node,          context,     (flags & kEntityClassZeroed) ? 1 : 0};
    source->ForEachParam(
        [&](const ReflectedParam& from)
        {
            ReflectedParam to{};
            // Matching is by name hash, so source parameters the target lacks are skipped.
            if (target->FindParam(from.nameHash, &to))
                CopyParamValue(from, to, args);
        });
    target->users = targetUsers;
}

int CFEntityClass::BlendParamsFrom(CFEntityClass* a, CFEntityClass* b, float factor)
{
    // Only parameters present in both a and b are blended, each into this instance's parameter of
    // the same hash.
    if (!CanBlend() || !a || !b)
        return 0;
    ForEachParam(
        [&](const ReflectedParam& target)
        {
            ReflectedParam x{}, y{};
            if (a->FindParam(target.nameHash, &x) && b->FindParam(target.nameHash, &y))
                BlendParamValue(target, x, y, factor);
        });
    return 0;
}

int CFEntityClass::BeforeDelete()
{
    if (RefDataFlags() & kRefDataOwns)
        ForEachParam([](const ReflectedParam& p) { FreeParamValue(p); });
    return 0;
}

uint16_t CFEntityClass::Release()
{
    // Release with refCount 2 gives 1 and answers 0xffff; a count of 1, or of 0, goes on to
    // destruction.
    if (refCount > 1)
    {
        --refCount;
        return 0xffff;
    }
    refCount = 0;
    if (flags & kEntityClassActive)
        Deactivate();
    BeforeDelete();
    // With keep-memory set, only the destructor runs and the memory stays with its owner.
    if (flags & kEntityClassKeepMemory)
        this->~CFEntityClass(); // the memory belongs to someone else
    else
        delete this;
    return 0;
}

CFEntityClass* CFEntityClass::Instantiate(CFEntityClass* cls, void* world, void* node, void* context)
{
    if (!cls)
        return nullptr;
    // Flag 0x1 marks a shared instance: the caller receives the same object with one more
    // reference.
    if (cls->flags & 0x1)
    {
        cls->AddRef();
        return cls;
    }
    CFEntityClass* clone = cls->Clone(static_cast<const AllocDesc*>(context));
    if (!clone)
        return nullptr;
    // The clone comes with a zeroed block and defaults, and the source's values are then copied
    // over by name.
    clone->CopyParamsFrom(cls, clone, world, node, context);
    return clone;
}

CFEntityClass* CFEntityClass::InstantiateDefaults(CFEntityClass* cls, void* a)
{
    if (!cls)
        return nullptr;
    if (cls->flags & 0x1)
    {
        cls->AddRef();
        return cls;
    }
    // Unlike Instantiate, no values are copied: the clone keeps its zeroed block and defaults.
    return cls->Clone(static_cast<const AllocDesc*>(a));
}

void* AllocateEntityClass(const AllocDesc* desc, uint32_t alignment, uint32_t size)
{
    // Alignment is raised to at least the header's, whatever the caller asks.
    if (alignment < alignof(CFEntityClass))
        alignment = alignof(CFEntityClass);
    return qkAllocate(size, desc, QK_KIND_OBJECT, alignment, "Unknown", 0);
}

CFEntityClass* CFEntityClass::CreateFromType(const TypeTableRecord* record, const QkResourceRecord* ref,
                                             int32_t mode, const AllocDesc* desc)
{
    if (!record || !record->create)
        return nullptr;
    uint32_t dataSize = record->DataSize();
    uint32_t alignment = record->Alignment();
    // With record data 16 bytes and reflection data 24, the block is 24 bytes and the allocation
    // is the header size plus 24.
    if (ref)
    {
        // The record found by name may describe another class: never less than the compiled data.
        if (ReflectionRecordDataSize(ref) > dataSize)
            dataSize = ReflectionRecordDataSize(ref);
        if (ReflectionRecordAlignment(ref) > alignment)
            alignment = ReflectionRecordAlignment(ref);
    }
    const uint32_t size = uint32_t(sizeof(CFEntityClass)) + dataSize;
    CFEntityClass* instance = record->create(desc ? desc : qkAllocDesc(QK_AD_ENTITY_CLASS), alignment, size);
    if (!instance)
        return nullptr;
    instance->dataSize = dataSize;
    // Only mode 1 zeroes the block and marks it zeroed; any other mode leaves the allocator's
    // bytes.
    if (mode == 1)
    {
        memset(instance->ParamData(), 0, dataSize);
        instance->flags |= kEntityClassZeroed;
    }
    instance->SetDefaults(const_cast<AllocDesc*>(desc));
    if (ref)
        instance->SetReferenceData(ref);
    return instance;
}

CFEntityClass* CFEntityClass::CreateFromTypeByName(const TypeTableRecord* record, uint32_t refDataHash, void*,
                                                   int32_t mode, const AllocDesc* desc)
{
    const QkResourceRecord* ref = nullptr;
    // Worlds that load side by side each carry the same class's reference data. The class takes the newest,
    // its own world's: an older world's package may go first, and its classes read these bytes until they
    // are freed.
    if (refDataHash)
        ref = qkFindNewestResource(refDataHash, kReflectionDataType);
    return CreateFromType(record, ref, mode, desc);
}

CFEntityClass* CreateEntityClassInstance(const TypeTableRecord* record, uint32_t refDataHash,
                                         void* ownerContext, int32_t mode, const AllocDesc* desc)
{
    return CFEntityClass::CreateFromTypeByName(record, refDataHash, ownerContext, mode, desc);
}

// --- Entity-class lists -------------------------------------------------------------------------------

void* EntityClassList::operator new(size_t size) noexcept
{
    return qkAllocate(size, qkAllocDesc(QK_AD_ENTITY_CLASS), QK_KIND_OBJECT, 16, "EntityClassList", 0);
}

void EntityClassList::operator delete(void* memory)
{
    qkFree(memory, QK_KIND_OBJECT);
}

EntityClassList::~EntityClassList()
{
    // Null entries are skipped, since a record reader may return null.
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i])
            entries[i]->Release();
    qkFree(entries, QK_KIND_RAW);
    entries = nullptr;
    count = 0;
}

bool EntityClassList::Assign(CFEntityClass* const* from, uint32_t n, const AllocDesc* desc)
{
    CFEntityClass** array = nullptr;
    if (n)
    {
        // The new array is built and its references are taken before the old entries are released,
        // so entries shared with the old list never reach zero in between.
        array = static_cast<CFEntityClass**>(
            qkAllocate(sizeof(CFEntityClass*) * n, desc ? desc : qkAllocDesc(QK_AD_ENTITY_CLASS), QK_KIND_RAW,
                       alignof(CFEntityClass*), "EntityClassList", 0));
        // On allocation failure the list is left unchanged.
        if (!array)
            return false;
        for (uint32_t i = 0; i < n; ++i)
        {
            array[i] = from[i];
            if (array[i])
                array[i]->AddRef();
        }
    }
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i])
            entries[i]->Release();
    qkFree(entries, QK_KIND_RAW);
    entries = array;
    count = n;
    return true;
}

bool EntityClassList::Load(TokenStream* stream)
{
    if (!stream)
        return false;
    const int32_t n = stream->ReadInt();
    // Every record takes at least one byte: a count beyond the data is refused before allocating.
    if (n < 0 || size_t(n) > stream->BytesLeft())
    {
        qkLog("EntityClassList::Load: ERROR - count %d beyond the data\n", n);
        return false;
    }
    if (n > 0 && !sRecordReader)
    {
        qkLog("EntityClassList::Load: ERROR - no entity-class record reader\n");
        return false;
    }
    auto** read = static_cast<CFEntityClass**>(n ? qkAllocate(sizeof(CFEntityClass*) * size_t(n),
                                                              qkAllocDesc(QK_AD_ENTITY_CLASS), QK_KIND_RAW,
                                                              alignof(CFEntityClass*), "EntityClassList", 0)
                                                 : nullptr);
    if (n && !read)
        return false;
    // Every record is read into the new array before the old entries are released.
    for (int32_t i = 0; i < n; ++i)
        read[i] = sRecordReader(stream);
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i])
            entries[i]->Release();
    qkFree(entries, QK_KIND_RAW);
    entries = read; // the reader's references become the list's
    count = uint32_t(n);
    return true;
}

void EntityClassList::ResolveReferences(void* world, void* node, int32_t flag)
{
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i])
            entries[i]->ResolveReferences(world, node, flag);
}

void EntityClassList::Activate(void* a, void* b, void* c)
{
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i])
            entries[i]->Activate(a, b, c);
}

void EntityClassList::Deactivate()
{
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i])
            entries[i]->Deactivate();
}

void EntityClassList::CopyTo(EntityClassList* target, const AllocDesc* desc)
{
    // Copying onto itself is skipped, and the target's old entries are released by Assign.
    if (target && target != this)
        target->Assign(entries, count, desc);
}

void SetEntityClassRecordReader(EntityClassRecordReader reader)
{
    sRecordReader = reader;
}

void WorldInstallEntityClassHooks()
{
    // Installed first, so that classes move off released records from then on.
    SetReflectionReleaseListener(MoveOffReleasedRecord);
    WorldSystemHooks hooks = {};
    hooks.createEntityClass = CreateEntityClassInstance;
    // Bits are set before they are cleared, so a bit in both set and clear ends cleared.
    hooks.setEntityClassFlags = [](CFEntityClass* e, uint32_t set, uint32_t clear)
    { e->flags = (e->flags | set) & ~clear; };
    hooks.setEntityClassHash = [](CFEntityClass* e, uint32_t hash) { e->classHash = hash; };
    hooks.addRefEntityClass = [](CFEntityClass* e) { e->AddRef(); };
    hooks.releaseEntityClass = [](CFEntityClass* e) { e->Release(); };
    InstallWorldSystemHooks(hooks);
    // The generic type record builds plain CFEntityClass instances through this function.
    SetGenericEntityClassCreate(CreateEntityClassOf<CFEntityClass>);
    // Lists can read records only after this reader is installed; the stream's owner is passed as
    // the world.
    SetEntityClassRecordReader(
        [](TokenStream* stream)
        { return ReadEntityClass(stream, static_cast<CFMode_World*>(stream->Owner()), true, false, nullptr); });
    // Classes and class lists held in parameters bind their own parameters in turn.
    ParamServices binding{};
    // Parameters that hold a class or a class list resolve that class's own parameters with the
    // same world, node and flag.
    binding.resolveEntityClassReferences = [](CFEntityClass* e, CFMode_World* world, CFWorldNode* node, int detach)
    { e->ResolveReferences(world, node, detach); };
    binding.bindEntityClassList = [](void* list, CFMode_World* world, CFWorldNode* node, int detach)
    { static_cast<EntityClassList*>(list)->ResolveReferences(world, node, detach); };
    InstallParamServices(binding);
}

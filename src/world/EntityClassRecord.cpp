// Entity-class records: the class, its instance and its parameter block.
#include "world/EntityClassRecord.h"

#include <cstring>

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "registry/EntityClassRegistry.h"
#include "registry/ParamKinds.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/TokenStream.h"

namespace
{

// Counts the ReadEntityClass calls in progress. ReadWorldParamValue starts a nested record for an
// entity-class reference, so nesting raises this count one level at a time.
int sRecordDepth = 0;

// Constructed only after the depth check passes, so every later return path of ReadEntityClass
// gives back exactly the one level it took.
struct DepthGuard
{
    DepthGuard() { ++sRecordDepth; }
    ~DepthGuard() { --sRecordDepth; }
};

// Compact layout: a hash; verbose layout: the class's name, whose name hash is taken.
uint32_t ReadClassNameHash(TokenStream* stream, bool verbose)
{
    if (!verbose)
        return stream->ReadHex();
    char name[256];
    stream->ReadToken(name, sizeof name);
    return qkNameHash(name);
}

// Stops as soon as the stream fails, so a truncated stream is not skipped further. The caller has
// already bounded count by the bytes left.
void SkipValues(TokenStream* stream, int32_t count)
{
    for (int32_t i = 0; i < count && !stream->Failed(); ++i)
        stream->Skip();
}

// An installed reader takes precedence, for example the world reader ReadWorldParamValue. Without
// one the stream's own generic reader is used.
int ReadOneValue(TokenStream* stream, const ReflectedParam& param)
{
    const ParamServices& s = GetParamServices();
    return s.readParamValue ? s.readParamValue(stream, param) : stream->ReadParamValue(param);
}

} // namespace

// In the verbose layout, each stored parameter other than a flag word has two tokens ahead of its
// value, and these are skipped unread. One trailing token follows the whole list. The answer is 1
// as soon as any parameter exists, even a not-stored one. The answers of the individual value
// reads are ignored here.
int ReadEntityParams(TokenStream* stream, CFEntityClass* instance)
{
    const bool verbose = !(stream->flags & TOKEN_COMPACT_LAYOUT);
    int any = 0;
    ReflectedParam p{};
    for (uint32_t i = 0; instance->GetParamByIndex(i, &p); ++i)
    {
        any = 1;
        if (p.flags & kParamFlagNotStored)
            continue;
        if (verbose && p.kindHash != ParamKindHash::FlagWord)
        {
            stream->Skip();
            stream->Skip();
        }
        ReadOneValue(stream, p);
    }
    if (verbose)
        stream->Skip();
    return any;
}

CFEntityClass* ReadEntityClass(TokenStream* stream, CFMode_World* world, bool readParams, bool useShared,
                               CFEntityClass* existing)
{
    if (!stream)
        return existing;
    // The check comes before the guard increments, so the 33rd nested call is refused. Load state
    // 2 makes the caller stop instead of reading out of step.
    if (sRecordDepth >= 32)
    {
        qkLog("ReadEntityClass: records nested deeper than 32\n");
        stream->loadState = 2;
        return existing;
    }
    DepthGuard depth;
    char name[64];
    stream->ReadToken(name, sizeof name);
    // Only the name token has been consumed at this point, so nothing else of the record is read.
    if (strcmp(name, "<noentclass>") == 0)
        return existing;
    const bool verbose = !(stream->flags & TOKEN_COMPACT_LAYOUT);
    const int32_t kind = stream->ReadInt();
    const uint32_t runtimeClass = ReadClassNameHash(stream, verbose);
    // The second hash is consumed and dropped in both layouts. In compact form it is a hex word.
    if (verbose)
        stream->Skip(); // the second hash, in whatever form it was written
    else
        stream->ReadHex();
    const uint32_t layout = stream->ReadHex();
    const int32_t count = stream->ReadInt();
    // The stream is checked before count is used, so a failed header never reaches the allocation
    // or skip paths below.
    if (stream->Failed())
        return existing;
    // No count can exceed the bytes remaining. This also caps the SkipValues loops further down.
    if (count < 0 || uint64_t(count) > stream->BytesLeft())
    {
        qkLog("ReadEntityClass: value count %d exceeds the data left\n", count);
        stream->loadState = 2;
        return existing;
    }
    // Only kinds 1 and 2 carry parameter values. Any other kind returns right after the runtime
    // hash is set.
    const bool withParams = readParams && (kind == 1 || kind == 2);
    CFEntityClass* instance = existing;
    if (!instance)
    {
        EntityClassRegistry* registry = world ? &world->entityClasses : GetGlobalEntityClassRegistry();
        const uint32_t classHash = qkNameHash(name);
        if (registry)
        {
            // The name and layout are registered even when no instance is found afterwards.
            registry->RegisterRefData(name, layout);
            if (kind == 1 && !useShared)
            {
                // Starts from the entity-class default descriptor, which the world may then
                // replace with its own.
                AllocDesc desc = *qkAllocDesc(QK_AD_ENTITY_CLASS);
                if (world)
                    world->GetEntityClassAllocDesc(&desc);
                // Zeroed, so that owned values in the block start as none before they are read.
                instance = registry->CreateInstance(classHash, 1, &desc);
                if (instance)
                    instance->layoutHash = layout;
            }
            else
                instance = registry->GetShared(classHash);
        }
        // A shared instance that has no layout yet adopts the one from this record.
        if (instance && !instance->layoutHash)
            instance->layoutHash = layout;
        if (!instance)
        {
            // The record's values are skipped so the stream stays positioned at the next record.
            // The answer is null, not existing, which is null on this path anyway.
            ++stream->unresolvedClasses;
            SkipValues(stream, count);
            return nullptr;
        }
    }
    else if (withParams && layout != instance->layoutHash)
    {
        // A mismatch counts only when values would actually be read. Without params, a differing
        // layout is accepted.
        ++stream->unresolvedClasses;
        SkipValues(stream, count);
        return existing;
    }
    // The runtime hash is set even when the parameter values are not read.
    instance->runtimeClassHash = runtimeClass;
    if (!withParams)
        return instance;
    // The record holds values but the class has no parameter to take them. In the verbose layout
    // one value is the trailing token, hence the limit 1 there.
    if (!ReadEntityParams(stream, instance) && count > (verbose ? 1 : 0))
    {
        instance->flags |= kEntityClassIncomplete;
        SkipValues(stream, count);
    }
    instance->flags |= 0x40;
    return instance;
}

int ReadWorldParamValue(TokenStream* stream, const ReflectedParam& param)
{
    if (!stream)
        return 0;
    void* element = param.Element();
    // A not-stored parameter, or one with no element storage, goes straight to the generic reader.
    if ((param.flags & kParamFlagNotStored) || !element)
        return stream->ReadParamValue(param);
    switch (param.kindHash)
    {
    case ParamKindHash::EntityClass:
    {
        auto* ref = static_cast<EntityClassRef*>(element);
        ref->nameHash = stream->ReadHex();
        ref->instance = nullptr;
        // A nonzero int after the hash means a nested record follows. Otherwise the reference
        // keeps only its hash.
        if (stream->ReadInt() != 0)
            ref->instance =
                ReadEntityClass(stream, static_cast<CFMode_World*>(stream->Owner()), true, false, nullptr);
        break;
    }
    case ParamKindHash::EntityClassList:
    {
        auto*& list = *static_cast<EntityClassList**>(element);
        delete list; // a value read before is replaced, not leaked
        list = new EntityClassList();
        if (!list)
            return 0;
        if (!list->Load(stream))
            stream->loadState = 2; // a count the data cannot hold: nothing after it can be trusted
        break;
    }
    case ParamKindHash::ScriptObject:
    {
        const ParamServices& s = GetParamServices();
        // Any object already held is released through the service, then set to null, so an early
        // return leaves no dangling pointer.
        void*& object = *static_cast<void**>(element);
        if (object && s.scriptObject.free)
            s.scriptObject.free(param);
        object = nullptr;
        if (!s.readScriptObject)
        {
            qkLog("ReadWorldParamValue: no script reader, parameter %08x unread\n", param.nameHash);
            stream->loadState = 2; // the record's length is unknown: reading cannot stay in step
            return 0;
        }
        object = s.readScriptObject(stream, static_cast<CFWorldNode*>(stream->currentNode));
        break;
    }
    case kParamTypeWord4:
    {
        // One token precedes the word. memcpy writes its 4 bytes whatever the element's alignment.
        stream->Skip();
        const uint32_t word = stream->ReadHex();
        memcpy(element, &word, 4);
        break;
    }
    default:
        return stream->ReadParamValue(param);
    }
    // Answers 0 on failure even though the element may already have been written.
    return stream->Failed() || stream->loadState == 2 ? 0 : 1;
}

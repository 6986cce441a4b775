// Per-kind operations on parameter values, and the installed hooks of the layers above.
#include "registry/ParamKindOperations.h"

#include <algorithm>
#include <cstring>

#include "registry/ParamServices.h"

namespace
{

ParamServices sServices{};

} // namespace

void InstallParamServices(const ParamServices& s)
{
    auto take = [](auto& slot, auto hook)
    {
        if (hook)
            slot = hook;
    };
    take(sServices.findNode, s.findNode);
    take(sServices.resolveNodeHandle, s.resolveNodeHandle);
    take(sServices.findActiveSector, s.findActiveSector);
    take(sServices.resolveEntityClassReferences, s.resolveEntityClassReferences);
    take(sServices.tileMeshEntry, s.tileMeshEntry);
    take(sServices.bindActionList, s.bindActionList);
    take(sServices.bindEntityClassList, s.bindEntityClassList);
    take(sServices.bindConditionExpression, s.bindConditionExpression);
    take(sServices.bindScriptObject, s.bindScriptObject);
    take(sServices.streamFirstWord, s.streamFirstWord);
    take(sServices.readParamValue, s.readParamValue);
    take(sServices.updateParam, s.updateParam);
    take(sServices.releaseParam, s.releaseParam);
    take(sServices.detachParam, s.detachParam);
    take(sServices.copyParam, s.copyParam);
}

void ResetParamServices()
{
    sServices = ParamServices{};
}

const ParamServices& GetParamServices()
{
    return sServices;
}

void CopyParamValue(const ReflectedParam& source, const ReflectedParam& target, void* a, void* b, void* c)
{
    if (source.kindHash != target.kindHash)
        return; // another layout: copying would read or write the wrong bytes
    const auto* from = static_cast<const uint8_t*>(source.Element());
    auto* to = static_cast<uint8_t*>(target.Element());
    if (!from || !to)
        return;
    const uint32_t size = target.Size();
    switch (target.kindHash)
    {
    case ParamKindHash::FlagBit:
    case ParamKindHash::OpaqueWord:
        return; // a bit of a shared word, and a word nobody reads: never copied
    case ParamKindHash::String:
    {
        const uint32_t capacity = std::min(source.count, target.count);
        if (capacity == 0)
            return;
        const size_t length = strnlen(reinterpret_cast<const char*>(from), capacity - 1);
        memmove(to, from, length);
        to[length] = 0;
        return;
    }
    case ParamKindHash::HashArray:
    case ParamKindHash::CountedHashes:
        memmove(to, from, size_t(std::min(source.count, target.count)) * 4);
        return;
    case ParamKindHash::VectorInts:
        for (int word : {0, 1, 2, 4, 5})
            memcpy(to + word * 4, from + word * 4, 4);
        return;
    case ParamKindHash::Plane:
        for (int word : {0, 1, 4})
            memcpy(to + word * 4, from + word * 4, 4);
        return;
    case ParamKindHash::Float:
    case ParamKindHash::Byte:
    case ParamKindHash::Int8:
    case ParamKindHash::UInt8:
    case ParamKindHash::Int16:
    case ParamKindHash::UInt16:
    case ParamKindHash::Int32:
    case ParamKindHash::UInt32:
    case ParamKindHash::FlagWord:
    case ParamKindHash::NameHash:
    case ParamKindHash::Colour:
    case ParamKindHash::Vector3:
    case ParamKindHash::Enum:
    case ParamKindHash::NameHashSkip:
    case ParamKindHash::HashPair:
    case ParamKindHash::NamedValue:
    case ParamKindHash::Quaternion:
    case ParamKindHash::FloatB:
    case ParamKindHash::FloatsInts:
    case ParamKindHash::Pointer:
    // References to nodes are copied raw and resolved again when bound.
    case ParamKindHash::Node:
    case ParamKindHash::NodeIndex:
    case ParamKindHash::NodeName:
        memmove(to, from, size);
        return;
    default:
        if (sServices.copyParam)
            sServices.copyParam(source, target, a, b, c);
        return;
    }
}

void UpdateParamValue(const ReflectedParam& param, void* a, void* b, void* c)
{
    if (sServices.updateParam)
        sServices.updateParam(param, a, b, c);
}

void ReleaseParamValue(const ReflectedParam& param)
{
    if (sServices.releaseParam)
        sServices.releaseParam(param);
}

void DetachParamValue(const ReflectedParam& param)
{
    if (sServices.detachParam)
        sServices.detachParam(param);
}

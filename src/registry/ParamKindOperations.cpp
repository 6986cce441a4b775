// Per-kind operations on parameter values, and the installed hooks of the layers above.
#include "registry/ParamKindOperations.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <utility>

#include "kernel/qmInterpolation.h"
#include "registry/HookSlot.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"

namespace
{

// One process-wide table, value-initialised, so every hook starts null until installed.
ParamServices sServices{};

} // namespace

void InstallParamServices(const ParamServices& s)
{
    // Field by field through TakeHook, so a null field keeps the hook already installed. Several
    // partial installs therefore merge, with later non-null hooks winning.
    TakeHook(sServices.findNode, s.findNode);
    TakeHook(sServices.resolveNodeHandle, s.resolveNodeHandle);
    TakeHook(sServices.findActiveSector, s.findActiveSector);
    TakeHook(sServices.resolveEntityClassReferences, s.resolveEntityClassReferences);
    TakeHook(sServices.tileMeshEntry, s.tileMeshEntry);
    TakeHook(sServices.bindActionList, s.bindActionList);
    TakeHook(sServices.bindEntityClassList, s.bindEntityClassList);
    TakeHook(sServices.bindConditionExpression, s.bindConditionExpression);
    TakeHook(sServices.bindScriptObject, s.bindScriptObject);
    TakeHook(sServices.readScriptObject, s.readScriptObject);
    TakeHook(sServices.streamFirstWord, s.streamFirstWord);
    TakeHook(sServices.readParamValue, s.readParamValue);
    TakeHook(sServices.updateParam, s.updateParam);
    TakeHook(sServices.releaseParam, s.releaseParam);
    TakeHook(sServices.detachParam, s.detachParam);
    TakeHook(sServices.copyParam, s.copyParam);
    TakeHook(sServices.freeParam, s.freeParam);
    TakeHook(sServices.blendParam, s.blendParam);
    // The three sub-tables are paired by pointer and merged under the same rule, one field at a
    // time.
    for (auto [slot, hooks] :
         {std::pair{&sServices.actionList, &s.actionList}, std::pair{&sServices.expression, &s.expression},
          std::pair{&sServices.scriptObject, &s.scriptObject}})
    {
        TakeHook(slot->copy, hooks->copy);
        TakeHook(slot->activate, hooks->activate);
        TakeHook(slot->deactivate, hooks->deactivate);
        TakeHook(slot->free, hooks->free);
    }
}

void ResetParamServices()
{
    // The only way to clear hooks, since InstallParamServices never overwrites a hook with null.
    sServices = ParamServices{};
}

const ParamServices& GetParamServices()
{
    return sServices;
}

void CopyParamValue(const ReflectedParam& source, const ReflectedParam& target, void* a, void* b, void* c)
{
    // Owners without activation counts: resources are looked up again on the target's activation.
    CopyParamValue(source, target, ParamCopyArgs{0, 0, a, b, c, 0});
}

void CopyParamValue(const ReflectedParam& source, const ReflectedParam& target, const ParamCopyArgs& args)
{
    if (source.kindHash != target.kindHash)
        return; // another layout: copying would read or write the wrong bytes
    const auto* from = static_cast<const uint8_t*>(source.Element());
    auto* to = static_cast<uint8_t*>(target.Element());
    if (!from || !to)
        return;
    // The size comes from the target, so raw copies never write past the target's element.
    const uint32_t size = target.Size();
    switch (target.kindHash)
    {
    case ParamKindHash::FlagBit:
    case ParamKindHash::OpaqueWord:
        return; // a bit of a shared word, and a word nobody reads: never copied
    case ParamKindHash::String:
    {
        // The capacity is the smaller of the two counts. At most capacity - 1 characters are
        // copied and a terminator is always written. For example, source count 16 and target count
        // 8 copy up to 7 characters plus the terminator.
        const uint32_t capacity = std::min(source.count, target.count);
        if (capacity == 0)
            return;
        // Stops at the source's terminator or at the cap, whichever comes first.
        const size_t length = strnlen(reinterpret_cast<const char*>(from), capacity - 1);
        memmove(to, from, length);
        to[length] = 0;
        return;
    }
    case ParamKindHash::HashArray:
    case ParamKindHash::CountedHashes:
        // The counts are in 4-byte hashes. For example, counts 3 and 5 copy 12 bytes, and the
        // target's later hashes stay as they were.
        memmove(to, from, size_t(std::min(source.count, target.count)) * 4);
        return;
    case ParamKindHash::VectorInts:
        // Only words 0, 1, 2, 4 and 5 are copied; word 3 keeps the target's value. Plane below
        // copies words 0, 1 and 4.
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
    case kParamTypeWord4:
    // References to nodes are copied raw and resolved again when bound.
    case ParamKindHash::Node:
    case ParamKindHash::NodeIndex:
    case ParamKindHash::NodeName:
        memmove(to, from, size);
        return;
    default:
        // Kinds not listed go to the copyParam hook. Without it nothing is copied and the target
        // keeps its value.
        if (sServices.copyParam)
            sServices.copyParam(source, target, args);
        return;
    }
}

void UpdateParamValue(const ReflectedParam& param, void* a, void* b, void* c)
{
    // These four forward to their hooks and do nothing when the hook is not installed.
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

void FreeParamValue(const ReflectedParam& param)
{
    if (sServices.freeParam)
        sServices.freeParam(param);
}

namespace
{

// (1 - t) a + t b; integers truncate towards zero.
template <class T> void BlendNumber(uint8_t* to, const uint8_t* a, const uint8_t* b, float t)
{
    T x, y;
    memcpy(&x, a, sizeof(T));
    memcpy(&y, b, sizeof(T));
    // Mixed in float. For example, t = 0.25 with 10 and 20 gives 12.5, stored as 12 in an integer
    // kind.
    const float mixed = (1.0f - t) * static_cast<float>(x) + t * static_cast<float>(y);
    T value;
    // Floats take the mixed value directly. Integers are clamped first, so uint8 values 200 and
    // 250 with t = 2 give 300, saturated to 255.
    if constexpr (std::is_floating_point_v<T>)
        value = mixed;
    else // out-of-range factors saturate instead of overflowing the conversion
        value = static_cast<T>(std::clamp(double(mixed), double(std::numeric_limits<T>::min()),
                                          double(std::numeric_limits<T>::max())));
    memcpy(to, &value, sizeof(T));
}

void BlendFloats(uint8_t* to, const uint8_t* a, const uint8_t* b, float t, std::initializer_list<int> words)
{
    // Word indices count 4-byte floats from the element start, so {0, 1, 2} blends the first 12
    // bytes.
    for (int w : words)
        BlendNumber<float>(to + w * 4, a + w * 4, b + w * 4, t);
}

} // namespace

void BlendParamValue(const ReflectedParam& target, const ReflectedParam& a, const ReflectedParam& b, float t)
{
    // Parameters not stored are never blended.
    if (target.flags & kParamFlagNotStored)
        return;
    // All three parameters must share the target's kind, or nothing is written.
    if (a.kindHash != target.kindHash || b.kindHash != target.kindHash)
        return;
    auto* to = static_cast<uint8_t*>(target.Element());
    const auto* x = static_cast<const uint8_t*>(a.Element());
    const auto* y = static_cast<const uint8_t*>(b.Element());
    if (!to || !x || !y)
        return;
    switch (target.kindHash)
    {
    case ParamKindHash::Float:
    case ParamKindHash::FloatB:
        BlendFloats(to, x, y, t, {0});
        return;
    case ParamKindHash::Int8:
        BlendNumber<int8_t>(to, x, y, t);
        return;
    case ParamKindHash::UInt8:
        BlendNumber<uint8_t>(to, x, y, t);
        return;
    case ParamKindHash::Int16:
        BlendNumber<int16_t>(to, x, y, t);
        return;
    case ParamKindHash::UInt16:
        BlendNumber<uint16_t>(to, x, y, t);
        return;
    case ParamKindHash::Int32:
        BlendNumber<int32_t>(to, x, y, t);
        return;
    case ParamKindHash::UInt32:
        BlendNumber<uint32_t>(to, x, y, t);
        return;
    case ParamKindHash::Colour:
        // Each of the four colour bytes is blended on its own as an unsigned byte, with
        // saturation.
        for (int i = 0; i < 4; ++i)
            BlendNumber<uint8_t>(to + i, x + i, y + i, t);
        return;
    case ParamKindHash::Vector3:
    case ParamKindHash::VectorInts:
    case ParamKindHash::Plane:
        // Only the first three words are blended for these kinds; any further words keep the
        // target's values.
        BlendFloats(to, x, y, t, {0, 1, 2});
        return;
    case ParamKindHash::FloatsInts:
        BlendFloats(to, x, y, t, {0, 1});
        return;
    case ParamKindHash::Quaternion:
    {
        Quaternion qa, qb, out;
        memcpy(&qa, x, 16);
        memcpy(&qb, y, 16);
        // Quaternions are interpolated through qmQuatSlerpPoly rather than component by component.
        qmQuatSlerpPoly(out, qa, qb, t);
        memcpy(to, &out, 16);
        return;
    }
    default:
        // Other kinds go to the blendParam hook, or are left unchanged without it.
        if (sServices.blendParam)
            sServices.blendParam(target, a, b, t);
        return;
    }
}

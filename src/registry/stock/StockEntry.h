// The shape every stock condition and action class shares: parameters in one struct, a static view, a
// layout hash, defaults, and the three parameter queries; plus the handlers' common look-ups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "registry/ParamValues.h"
#include "registry/stock/StockWorld.h"

// Answers of the update/release, detach and bind queries (slots 19, 20, 21).
enum : int
{
    kStockBind = 0x4,
    kStockDetach = 0x2,
    kStockUpdate = 0x1,
    kStockAll = 0x7,
};

// A vector parameter (kind 14): x, y, z and w as stored, 4-byte aligned like the data it is read from.
struct StockVector
{
    float x, y, z, w;

    Vec4 ToVec4() const { return {x, y, z, w}; }
    static StockVector From(const Vec4& v) { return {v.x, v.y, v.z, v.w}; }
};

// A hashed-name parameter (kind 24): two name hashes; the handlers use the second.
struct StockHashedName
{
    uint32_t first;
    uint32_t hash;
};

// Shared parameter descriptors of the stock tables.
enum StockDescriptor : uint16_t
{
    kDescPlain,
    kDescBit1,
    kDescBit2,
    kDescBit4,
    kDescBit8,
    kDescBit10,
    kDescBit20,
    kDescBit40,
    kDescText64,
    kDescSector, // a node reference that names a sector (bound to the sector, cached)
    kDescText32,
    kDescText128,
    kDescText256,
    kDescAnimTree, // resource references by type
    kDescAnimData,
    kDescMesh,
    kDescAnimGraph,
    kDescPostProcPipe,
    kDescWorldRef, // a resource reference in its named form: the world's path follows its words
    kDescCount,
};
extern const ReflectedParamDescriptor kStockDescriptors[kDescCount];

// P: the parameter struct, with Base (CFActionListEntry or CFAction), kName, kLayout, and optionally
// kSlots, InitParams(), Bind(entry, world, node), Detach(entry) and KeepOwnState(before, after).
template <class P, const ReflectedParamView* View>
class TStockEntry final : public TFEntryWithParams<typename P::Base, P, View>
{
    using Super = TFEntryWithParams<typename P::Base, P, View>;

  public:
    TStockEntry() : Super(P::kLayout) {}
    void InitParams() override
    {
        if constexpr (requires(P & p) { p.InitParams(); })
            this->m_params.InitParams();
        else
            this->m_params = P{};
    }
    const char* GetName() const override { return P::kName; }
    void OnBind(CFMode_World* world, CFWorldNode* node) override
    {
        if constexpr (requires { P::Bind(*this, world, node); })
            P::Bind(*this, world, node);
    }
    void OnDetach() override
    {
        if constexpr (requires { P::Detach(*this); })
            P::Detach(*this);
    }
    // A class's run-time state (an owned tween value) is its own: a copy keeps the target's.
    void CopyParamsTo(CFActionListEntry* target, void* a, void* b, void* c) override
    {
        if constexpr (requires(P & p) { P::KeepOwnState(p, p); })
        {
            if (auto* same = dynamic_cast<TStockEntry*>(target))
            {
                const P before = same->m_params;
                Super::CopyParamsTo(target, a, b, c);
                P::KeepOwnState(before, same->m_params);
                return;
            }
        }
        Super::CopyParamsTo(target, a, b, c);
    }
    int HasParamsToUpdate() const override { return (Slots() & kStockUpdate) ? 1 : 0; }
    int HasParamsToDetach() const override { return (Slots() & kStockDetach) ? 1 : 0; }
    int HasParamsToBind() const override { return (Slots() & kStockBind) ? 1 : 0; }

  private:
    static constexpr int Slots()
    {
        if constexpr (requires { P::kSlots; })
            return P::kSlots;
        else
            return kStockBind;
    }
};

template <class T> CFActionListEntry* CreateStockEntry(const AllocDesc* desc)
{
    return CreateActionEntry<T>(desc);
}

// Table entry of a member whose key is its name's hash, and of one whose key is given.
#define STOCK_PARAM(P, member, kind, desc)                                                                   \
    ReflectedParamEntry                                                                                      \
    {                                                                                                        \
        0, static_cast<uint16_t>(offsetof(P, member)), static_cast<uint16_t>(sizeof(P::member)), kind, 0,    \
            desc, #member                                                                                    \
    }
#define STOCK_PARAM_KEY(P, member, kind, desc, key)                                                          \
    ReflectedParamEntry                                                                                      \
    {                                                                                                        \
        key, static_cast<uint16_t>(offsetof(P, member)), static_cast<uint16_t>(sizeof(P::member)), kind, 0,  \
            desc, nullptr                                                                                    \
    }
#define STOCK_PARAM_NAMED(P, member, kind, desc, name)                                                       \
    ReflectedParamEntry                                                                                      \
    {                                                                                                        \
        0, static_cast<uint16_t>(offsetof(P, member)), static_cast<uint16_t>(sizeof(P::member)), kind, 0,    \
            desc, name                                                                                       \
    }

// Defines P's table, view and entry class P##Entry.
#define STOCK_CLASS(P, ...)                                                                                  \
    ReflectedParamEntry P##_entries[] = {__VA_ARGS__};                                                       \
    int16_t P##_index[32];                                                                                   \
    ReflectedParamTable P##_table = {P##_index,         31,        P##_entries, std::size(P##_entries),      \
                                     kStockDescriptors, kDescCount};                                         \
    const bool P##_built = BuildReflectedParamTable(&P##_table);                                             \
    constexpr ReflectedParamView P##_view{&P##_table, 0, static_cast<uint32_t>(std::size(P##_entries))};     \
    using P##Entry = TStockEntry<P, &P##_view>;

#define STOCK_RECORD(P, handler)                                                                             \
    ActionTableRecord                                                                                        \
    {                                                                                                        \
        handler, 0, &CreateStockEntry<P##Entry>, P::kName                                                    \
    }

// The parameters of an entry of class P (P##Entry must be defined).
#define STOCK_PARAMS_OF(P, entry) (static_cast<P##Entry*>(entry)->m_params)

// --- Look-ups shared by the handlers ----------------------------------------------------------------

// The installed seam (see StockWorld.h).
inline const StockWorld& W()
{
    return GetStockWorld();
}

// The context node of the entry (null without a seam or a context).
CFWorldNode* StockContextNode(CFActionListEntry* entry);
// NodeReference::Resolve relative to the context node.
CFWorldNode* StockResolve(NodeReference& reference, CFWorldNode* context);
// NodeReference::FindBehaviour relative to the context node.
CFBehaviour* StockFindBehaviour(NodeReference& reference, uint8_t kind, CFWorldNode* context);
// Whether the entry runs immediately (flag 0x40; conditions never do).
bool StockImmediate(CFActionListEntry* entry);

// Node counter and timer (the world's timer-counter data, made on the first nonzero write).
int32_t GetCounterValue(CFWorldNode* node);
float GetTimerValue(CFWorldNode* node);
void SetNodeCounter(CFWorldNode* node, int32_t value);
void AddToCounter(CFWorldNode* node, int32_t n);
void SetNodeTimer(CFWorldNode* node, float t);
void AddToTimer(CFWorldNode* node, float x);
void SetNodeTimerRunning(CFWorldNode* node, bool run);

// CFStateMachine::Reset: flag 0x8 set around the machine's Reset.
void ResetStateMachine(CFBehaviour* machine);

// Compare codes of the ffTest* conditions: 0 <=, 1 <, 2 >=, 3 >, 4 ==, 5 !=; others false.
template <class T> bool StockCompare(uint32_t code, T tested, T reference)
{
    switch (code)
    {
    case 0:
        return tested <= reference;
    case 1:
        return tested < reference;
    case 2:
        return tested >= reference;
    case 3:
        return tested > reference;
    case 4:
        return tested == reference;
    case 5:
        return tested != reference;
    default:
        return false;
    }
}

// Each fills out with its records and returns their count.
uint32_t AppendStockConditions(ActionTableRecord* out);
uint32_t AppendStockAlterActions(ActionTableRecord* out);
uint32_t AppendStockNodeActions(ActionTableRecord* out);
uint32_t AppendStockTransformActions(ActionTableRecord* out);
uint32_t AppendStockCounterActions(ActionTableRecord* out);
uint32_t AppendStockListActions(ActionTableRecord* out);
uint32_t AppendStockWorldActions(ActionTableRecord* out);
uint32_t AppendStockLightActions(ActionTableRecord* out);
uint32_t AppendStockPropActions(ActionTableRecord* out);
uint32_t AppendStockEffectActions(ActionTableRecord* out);
uint32_t AppendStockRenderActions(ActionTableRecord* out);
uint32_t AppendStockSoundActions(ActionTableRecord* out);
uint32_t AppendStockAnimationActions(ActionTableRecord* out);
uint32_t AppendStockEngineActions(ActionTableRecord* out);
uint32_t AppendStockPoolActions(ActionTableRecord* out);

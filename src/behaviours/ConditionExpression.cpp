// Condition expressions: stored form, evaluation with early stop and edges, and their life cycle.
#include "behaviours/ConditionExpression.h"

#include <cstring>

#include "behaviours/ActionContext.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "world/TokenStream.h"

// Five 32-bit fields plus 4 bytes of padding before the pointer make 32 bytes on a 64-bit build.
static_assert(sizeof(ConditionExpression) == 5 * 4 + 4 + sizeof(void*), "the Expression kind's size");

namespace
{

ConditionChild* ChildAt(const ConditionExpression* x, int32_t i)
{
    return static_cast<ConditionChild*>(x->children) + i;
}

// A falling-edge reporter (mode 3) starts with its remembered value set, so its first false value
// is measured against true.
uint32_t InitialState(int32_t mode)
{
    return mode == 3 ? 0x2u : 0u;
}

// Logs the reason and marks the load failed with state 2.
void Refuse(TokenStream* stream, const char* why)
{
    qkLog("ReadConditionExpression: %s\n", why);
    stream->loadState = 2;
}

// Skips up to n tokens, stopping as soon as the stream has failed.
void SkipLeafTokens(TokenStream* stream, int32_t n)
{
    for (int32_t i = 0; i < n && !stream->Failed(); ++i)
        stream->Skip();
}

bool ReadNode(TokenStream* stream, ConditionExpression* x, int depth);

bool ReadLeaf(TokenStream* stream, ConditionChild* child, bool verbose)
{
    const uint32_t nameHash = stream->ReadHex();
    const uint32_t groupKey = stream->ReadHex();
    if (verbose)
        stream->ReadHex();
    // The leaf's parameter token count; it includes the layout token read below, which is why a
    // rejected layout skips n - 1.
    const int32_t n = stream->ReadInt();
    if (stream->Failed())
        return false;
    // Checked against the bytes left before any skipping, so a negative or oversized count stops
    // the read.
    if (n < 0 || uint64_t(n) > stream->BytesLeft())
    {
        Refuse(stream, "condition token count exceeds the data left");
        return false;
    }
    child->leaf.record = nullptr;
    child->leaf.instance = nullptr;
    const ActionTableRecord* record = FindCondition(nameHash, groupKey);
    CFActionListEntry* instance = record && record->create ? record->create(nullptr) : nullptr;
    // An unknown condition or a failed creation is not a read failure: the leaf stays unresolved
    // with both fields null, its tokens are skipped, and it evaluates as false.
    if (!instance)
    {
        ++stream->unresolvedClasses;
        SkipLeafTokens(stream, n);
        return true;
    }
    const uint32_t layout = stream->ReadHex();
    if (!instance->AcceptsLayout(layout))
    {
        ++stream->unresolvedClasses;
        SkipLeafTokens(stream, n - 1);
        // The rejected instance is destroyed at once and never stored in the child.
        instance->Destroy();
        return true;
    }
    instance->ReadParams(stream);
    child->leaf.record = record;
    child->leaf.instance = instance;
    return true;
}

bool ReadNode(TokenStream* stream, ConditionExpression* x, int depth)
{
    // depth starts at 0 for the top node, so at most 32 levels are read.
    if (depth >= kMaxConditionDepth)
    {
        Refuse(stream, "expressions nested deeper than 32");
        return false;
    }
    x->op = stream->ReadInt();
    // Only operators 4 to 6 carry N in the stream; the others get 0.
    x->threshold = (x->op >= 4 && x->op <= 6) ? stream->ReadInt() : 0;
    x->mode = stream->ReadInt();
    const bool verbose = !(stream->flags & TOKEN_COMPACT_LAYOUT);
    if (verbose)
        stream->ReadHex();
    const int32_t count = stream->ReadInt();
    // State, count and buffer are set before any early return, so a failed read leaves a node
    // FreeConditionExpression can handle.
    x->state = InitialState(x->mode);
    x->childCount = 0;
    x->children = nullptr;
    if (stream->Failed())
        return false;
    if (count < 0 || uint64_t(count) > stream->BytesLeft())
    {
        Refuse(stream, "child count exceeds the data left");
        return false;
    }
    if (count == 0)
        return true;
    x->children = qkAllocate(sizeof(ConditionChild) * size_t(count));
    if (!x->children)
        return false;
    // Zeroed so every child not yet filled reads as an unresolved leaf with null pointers.
    memset(x->children, 0, sizeof(ConditionChild) * size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        // The slot comes from childCount, not i: an unknown kind does not advance it, so the next
        // child reuses the slot and the children stay packed.
        ConditionChild* child = ChildAt(x, x->childCount);
        const int32_t kind = stream->ReadInt();
        if (stream->Failed())
            return false;
        bool ok = true;
        if (kind == CONDITION_CHILD_LEAF)
            ok = ReadLeaf(stream, child, verbose);
        else if (kind == CONDITION_CHILD_NESTED)
        {
            ++x->childCount; // owned from here on, so a failed read frees what it holds
            child->kind = kind;
            ok = ReadNode(stream, &child->nested, depth + 1);
            --x->childCount;
        }
        else
            continue; // no record for it
        // Counted before ok is checked, so a child that failed partway is still freed with the
        // rest.
        child->kind = kind;
        ++x->childCount;
        if (!ok)
            return false;
        // Each child's reporting mode follows its body in the stream.
        child->mode = stream->ReadInt();
        child->state = InitialState(child->mode);
    }
    return !stream->Failed();
}

// The value a child reports in its mode, remembering v unless the mode is 4.
bool Report(int32_t mode, uint32_t& state, bool v, bool isNode)
{
    // 0x1 marks an earlier evaluation, 0x2 holds the last remembered value.
    const bool seen = (state & 0x1) != 0;
    const bool previous = (state & 0x2) != 0;
    bool r = false;
    switch (mode)
    {
    case 0:
    case 4:
        r = v;
        break;
    case 1:
        r = !v;
        break;
    case 2:
        // Rising edge: v true while the remembered value was false; e.g. values false, true, true
        // report false, true, false. An expression node needs an earlier evaluation first, a child
        // does not.
        r = (seen || !isNode) && v && !previous;
        break;
    case 3:
        r = (seen || !isNode) && !v && previous;
        break;
    default:
        break;
    }
    state |= 0x1;
    // Mode 4 reports the level but leaves the remembered value unchanged.
    if (mode != 4)
        state = v ? state | 0x2 : state & ~0x2u;
    return r;
}

// A nested child is evaluated recursively; a leaf gets the context before its handler runs; an
// unresolved leaf gives false. The value then passes through the child's own mode.
bool EvaluateChild(ConditionChild* child, ActionContext* context)
{
    bool v = false;
    if (child->kind == CONDITION_CHILD_NESTED)
        v = EvaluateConditionExpression(&child->nested, context);
    else if (child->leaf.record && child->leaf.instance)
    {
        child->leaf.instance->m_context = context;
        v = child->leaf.record->handler(child->leaf.instance) != 0;
    }
    return Report(child->mode, child->state, v, false);
}

template <class F> void ForEachChild(ConditionExpression* x, F&& f)
{
    if (!x || !x->children)
        return;
    for (int32_t i = 0; i < x->childCount; ++i)
        f(ChildAt(x, i));
}

} // namespace

bool ReadConditionExpression(TokenStream* stream, ConditionExpression* expression)
{
    if (!stream || !expression)
        return false;
    if (ReadNode(stream, expression, 0))
        return true;
    FreeConditionExpression(expression);
    return false;
}

bool EvaluateConditionExpression(ConditionExpression* x, ActionContext* context)
{
    // An operator outside 0 to 7 returns false without touching any state.
    if (!x || x->op < 0 || x->op > 7)
        return false;
    const int32_t n = x->threshold;
    int32_t trues = 0;
    bool v = false;
    bool stopped = false;
    // Children after the stop point are not evaluated, so their state bits keep their values and
    // their edges are measured against their last run.
    for (int32_t i = 0; i < x->childCount && x->children && !stopped; ++i)
    {
        const bool r = EvaluateChild(ChildAt(x, i), context);
        trues += r ? 1 : 0;
        switch (x->op)
        {
        case 0:
            stopped = !r;
            break;
        case 1:
        case 2:
            stopped = r;
            break;
        case 3:
            // Exactly one: a second true settles the answer as false.
            stopped = trues == 2;
            break;
        case 4:
        case 6:
            // Stops once more than N are true: settled true for operator 4, settled false for
            // operator 6.
            stopped = r && trues > n;
            break;
        case 5:
            // Fewer than N is settled false once N are true; e.g. N 2 with results true, true
            // stops after the second child and gives false.
            stopped = r && trues == n;
            break;
        case 7:
            stopped = true;
            v = r;
            break;
        }
    }
    // With no children: and and nor give true, or and exactly one give false, operators 4 to 6
    // compare 0 with N, and first gives false.
    switch (x->op)
    {
    case 0:
        v = !stopped;
        break;
    case 1:
        v = stopped;
        break;
    case 2:
        v = !stopped;
        break;
    case 3:
        v = trues == 1;
        break;
    case 4:
        v = trues > n;
        break;
    case 5:
        v = trues < n;
        break;
    case 6:
        v = trues == n;
        break;
    default:
        break;
    }
    // The expression's own mode applies last, with isNode true, so its edges need an earlier
    // evaluation.
    return Report(x->mode, x->state, v, true);
}

void BindConditionExpression(ConditionExpression* x, CFMode_World* world, CFWorldNode* node)
{
    // Binds every leaf instance to the world and node, recursing into nested expressions.
    ForEachChild(x,
                 [&](ConditionChild* c)
                 {
                     if (c->kind == CONDITION_CHILD_NESTED)
                         BindConditionExpression(&c->nested, world, node);
                     else if (c->leaf.instance)
                         c->leaf.instance->Bind(world, node);
                 });
}

// a, b and c are forwarded unchanged to each leaf's UpdateParams, at every depth.
void ActivateConditionExpression(ConditionExpression* x, void* a, void* b, void* c)
{
    ForEachChild(x,
                 [&](ConditionChild* ch)
                 {
                     if (ch->kind == CONDITION_CHILD_NESTED)
                         ActivateConditionExpression(&ch->nested, a, b, c);
                     else if (ch->leaf.instance)
                         ch->leaf.instance->UpdateParams(a, b, c);
                 });
}

void DeactivateConditionExpression(ConditionExpression* x)
{
    ForEachChild(x,
                 [&](ConditionChild* c)
                 {
                     if (c->kind == CONDITION_CHILD_NESTED)
                         DeactivateConditionExpression(&c->nested);
                     else if (c->leaf.instance)
                         c->leaf.instance->ReleaseParamRefs();
                 });
}

void ResetConditionExpression(ConditionExpression* x)
{
    if (!x)
        return;
    // Only the evaluated-once bits are cleared, so an expression reports no edge on its next
    // evaluation while its remembered values stay.
    x->state &= ~0x1u;
    ForEachChild(x,
                 [&](ConditionChild* c)
                 {
                     c->state &= ~0x1u;
                     if (c->kind == CONDITION_CHILD_NESTED)
                         ResetConditionExpression(&c->nested);
                 });
}

void CloneConditionExpression(const ConditionExpression* source, ConditionExpression* target, void* context,
                              CFWorldNode* node, const AllocDesc* desc)
{
    if (!source || !target)
        return;
    *target = *source;
    target->children = nullptr;
    target->childCount = 0;
    if (!source->children || source->childCount <= 0)
        return;
    target->children = qkAllocate(sizeof(ConditionChild) * size_t(source->childCount), desc);
    if (!target->children)
        return;
    memset(target->children, 0, sizeof(ConditionChild) * size_t(source->childCount));
    for (int32_t i = 0; i < source->childCount; ++i)
    {
        const ConditionChild* from = ChildAt(source, i);
        ConditionChild* to = ChildAt(target, i);
        to->kind = from->kind;
        to->mode = from->mode;
        to->state = from->state;
        // Counted as each child is filled, so a partly cloned target can still be freed with
        // FreeConditionExpression.
        target->childCount = i + 1;
        if (from->kind == CONDITION_CHILD_NESTED)
            CloneConditionExpression(&from->nested, &to->nested, context, node, desc);
        else if (from->leaf.record && from->leaf.instance && from->leaf.record->create)
        {
            CFActionListEntry* copy = from->leaf.record->create(desc);
            // A failed creation leaves this child as a zeroed, unresolved leaf.
            if (!copy)
                continue;
            // The copy's parameters are initialised before the source's are copied over them.
            copy->InitParams();
            from->leaf.instance->CopyParamsTo(copy, context, node, const_cast<AllocDesc*>(desc));
            to->leaf.record = from->leaf.record;
            to->leaf.instance = copy;
        }
    }
}

void FreeConditionExpression(ConditionExpression* x)
{
    if (!x)
        return;
    ForEachChild(x,
                 [&](ConditionChild* c)
                 {
                     if (c->kind == CONDITION_CHILD_NESTED)
                         FreeConditionExpression(&c->nested);
                     else if (c->leaf.instance)
                     {
                         // Each leaf is detached before it is destroyed; nested children are freed
                         // first, then this node's buffer.
                         c->leaf.instance->Detach();
                         c->leaf.instance->Destroy();
                         c->leaf.instance = nullptr;
                     }
                 });
    if (x->children)
        qkFree(x->children);
    // Cleared so a second call finds no children and does nothing.
    x->children = nullptr;
    x->childCount = 0;
}

// Component field reads of the build hooks and the root class's attach hook.
#include "animgraph/AnimGraphHooks.h"

#include "animgraph/CFDesignerGraphNode.h"
#include "kernel/qkByteOrder.h"

#include <cstring>

uint32_t AnimGraphHookArgs::U32(uint32_t offset)
{
    // The check tests offset > size before size - offset, so the subtraction cannot wrap. For
    // example, with size 10, offset 6 reads bytes 6 to 9, and offset 7 fails. failed is only ever
    // set, never cleared, so a hook can make many reads and check once.
    if (!component || offset > componentSize || componentSize - offset < 4)
    {
        failed = true;
        return 0;
    }
    return qkLoadU32(component + offset);
}

float AnimGraphHookArgs::F32(uint32_t offset)
{
    // Reinterprets the loaded bits as a float; a failed read gives 0.0f.
    const uint32_t bits = U32(offset);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint8_t AnimGraphHookArgs::U8(uint32_t offset)
{
    if (!component || offset >= componentSize)
    {
        failed = true;
        return 0;
    }
    return component[offset];
}

void AnimGraphHookArgs::Text(uint32_t offset, uint32_t size, char (&out)[64])
{
    // out is zeroed first, so every outcome leaves a terminated string: empty on failure,
    // otherwise cut at the first zero byte, at size, or at 63 characters.
    std::memset(out, 0, sizeof out);
    if (!component || offset > componentSize || componentSize - offset < size)
    {
        failed = true;
        return;
    }
    const uint32_t limit = size < 63 ? size : 63;
    for (uint32_t i = 0; i < limit && component[offset + i]; ++i)
        out[i] = static_cast<char>(component[offset + i]);
}

void RootNodeAttachToGraph(CFDesignerGraphNode* node, void* argument)
{
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    if (!node || !a)
        return;
    // A layout failure only sets failed, so the pass pointers and the listener are still assigned.
    if (!node->ComputePlaybackLayout(static_cast<int32_t>(a->linkCount), a->boneCount))
        a->failed = true;
    if (a->run)
        for (int i = 0; i < 3; ++i)
            node->passes[i] = &a->run->passes[i];
    node->listener = a->listener;
}

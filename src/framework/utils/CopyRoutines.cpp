// Copy, point-transform and behaviour look-up routines.
#include "framework/utils/CopyRoutines.h"

#include <cstring>

#include "behaviours/ActionList.h"
#include "kernel/qkMemPrimitives.h"
#include "registry/CFActionListEntry.h"
#include "world/BehaviourBlock.h"

bool qkMemCopyPrefersKernel(const void* dst, const void* src, size_t length)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(dst) % 128;
    const uintptr_t b = reinterpret_cast<uintptr_t>(src) % 128;
    // Example: with both addresses ending in 0x40 (remainder 64) and 1000 bytes, the kernel copy
    // is chosen. Both ending in 0x00, different remainders, or more than 3072 bytes go to memcpy.
    return length <= 3072 && a == b && a != 0;
}

void qkMemCopyDispatch(void* dst, const void* src, size_t length)
{
    if (qkMemCopyPrefersKernel(dst, src, length))
        qkMemCopy(dst, src, length);
    else if (length)
        memcpy(dst, src, length);
}

void qmMatTransformPointInPlace(const Matrix44& m, Vec4* point)
{
    // The w component is taken as 1, so row 3 of the matrix adds its translation to every output
    // component.
    const float x = point->x, y = point->y, z = point->z;
    float out[4];
    for (int j = 0; j < 4; ++j)
        out[j] = x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j] + m.m[3][j];
    point->x = out[0];
    point->y = out[1];
    point->z = out[2];
    point->w = out[3];
}

void qmMatTransformPointArray(const Matrix44& m, Vec4* points, int32_t count)
{
    // A count of 0 or below transforms nothing.
    for (int32_t i = 0; i < count; ++i)
        qmMatTransformPointInPlace(m, &points[i]);
}

CFBehaviour* GetBehaviourOfKind(CFWorldNode* node, uint8_t kind)
{
    return node ? BehaviourBlock::GetByKind(node, kind) : nullptr;
}

int RunActionListMarked(CFAction* list, ActionContext* context)
{
    if (!list)
        return 1;
    // The flag is set before the step so that code running inside UpdateActionList sees the list
    // as running. A result of 1 then clears it.
    list->m_flags |= ACTION_LIST_RUNNING;
    const int result = UpdateActionList(list, context);
    if (result == 1)
        list->m_flags &= ~uint32_t(ACTION_LIST_RUNNING);
    else
        list->m_flags |= ACTION_LIST_RUNNING;
    return result;
}

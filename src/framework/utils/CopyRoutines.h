// Small inner-loop routines: a block copy that picks the kernel's aligned copy when it pays, point
// transforms by a row-vector matrix, a node's behaviour by kind and the marked action-list step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/qmTypes.h"

class ActionContext;
class CFAction;
class CFBehaviour;
class CFWorldNode;

// True when the kernel's aligned copy serves: at most 3072 bytes and the same non-zero remainder of
// both addresses modulo 128.
bool qkMemCopyPrefersKernel(const void* dst, const void* src, size_t length);
void qkMemCopyDispatch(void* dst, const void* src, size_t length);

// (x, y, z, 1) times the matrix, all four components written; the inputs are read first.
void qmMatTransformPointInPlace(const Matrix44& m, Vec4* point);
// The same for count points of four reals each (their w is ignored on input).
void qmMatTransformPointArray(const Matrix44& m, Vec4* points, int32_t count);

// The node's first behaviour of that kind along its block chain (lower position wins); null for a null
// node or when none has the kind.
CFBehaviour* GetBehaviourOfKind(CFWorldNode* node, uint8_t kind);

// One step of the list with flag 0x100 set during it; afterwards the flag stays only while the list
// has not finished. Answers the runner's result (1 finished); a null list answers 1.
int RunActionListMarked(CFAction* list, ActionContext* context);

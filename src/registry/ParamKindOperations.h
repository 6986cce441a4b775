// Per-kind operations on one parameter value: copy, update, release, detach.
#pragma once

#include "registry/ReflectedParam.h"

// Copies the source value into the target when both are of the same kind: plain values by their
// bytes (strings bounded by the smaller capacity), others through the behaviour layer's copy.
void CopyParamValue(const ReflectedParam& source, const ReflectedParam& target, void* a, void* b, void* c);
// Nothing for plain values; the others go to the installed operations.
void UpdateParamValue(const ReflectedParam& param, void* a, void* b, void* c);
void ReleaseParamValue(const ReflectedParam& param);
void DetachParamValue(const ReflectedParam& param);

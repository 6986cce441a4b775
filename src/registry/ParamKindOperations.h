// Per-kind operations on one parameter value: copy, update, release, detach.
#pragma once

#include "registry/ReflectedParam.h"

struct ParamCopyArgs;

// Copies the source value into the target when both are of the same kind: plain values by their
// bytes (strings bounded by the smaller capacity), others through the behaviour layer's copy.
void CopyParamValue(const ReflectedParam& source, const ReflectedParam& target, void* a, void* b, void* c);
// The same with the owners' activation counts and the release-old switch.
void CopyParamValue(const ReflectedParam& source, const ReflectedParam& target, const ParamCopyArgs& args);
// Nothing for plain values; the others go to the installed operations.
void UpdateParamValue(const ReflectedParam& param, void* a, void* b, void* c);
void ReleaseParamValue(const ReflectedParam& param);
void DetachParamValue(const ReflectedParam& param);
// Activation and deactivation of a value are its update and release.
inline void ActivateParamValue(const ReflectedParam& param, void* a, void* b, void* c)
{
    UpdateParamValue(param, a, b, c);
}
inline void DeactivateParamValue(const ReflectedParam& param)
{
    ReleaseParamValue(param);
}
// Frees what the value owns (installed operation) and clears the owning pointer.
void FreeParamValue(const ReflectedParam& param);
// target = (1 - t) a + t b for numbers, colours, vectors and quaternions (slerp); nothing when the
// target is not stored (flag 0x10) or the kinds differ; others through the installed blend.
void BlendParamValue(const ReflectedParam& target, const ReflectedParam& a, const ReflectedParam& b, float t);

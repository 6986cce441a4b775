// Operations on parameter values that hold references: entity classes and their lists, owned
// transforms, resource and curve references; the behaviour layer's objects go to its own operations.
// Installed as the registry's copy, update (activate), release (deactivate), free and blend hooks.
#pragma once

#include <cstdint>

#include "registry/ReflectedParam.h"

struct ParamCopyArgs;
struct ResourceRefExtended;

// Resource-reference parameter flags.
enum : uint32_t
{
    PARAM_RES_KEEP_UNLESS_FREED = 0x10, // deactivate clears the pointer only when the release freed it
    PARAM_RES_NAMED = 0x20,             // an optional second value or a trailing name follows
    PARAM_RES_NAMED_FLOATS = 0x40,
    PARAM_RES_SECOND = 0x80,
    PARAM_RES_ACQUIRE = 0x100, // acquired on activation
    PARAM_RES_FIND_FIRST = 0x200,
};

constexpr uint32_t kDefaultResourceFactoryHash = 0xc96eea9f; // the default create function
constexpr int32_t kCurveResourceType = 34;

// The resource manager as the values see it; the resource layer installs it. Each may be null.
struct ParamResourceHooks
{
    // An existing resource of that type and hash with one more reference, or null (mode 1 or 3).
    void* (*find)(int32_t type, uint32_t nameHash, int32_t mode);
    void (*addRef)(void* resource);
    // Drops one reference; answers the references left.
    uint32_t (*release)(void* resource);
    // A new curve resource of that hash, given its package.
    void* (*createCurve)(uint32_t nameHash);
    // Gives a newly created resource its package.
    void (*assignPackage)(void* resource, int32_t packageWord);
    // Sets one named float value on a newly created resource (extended layout 0x40).
    void (*setNamedFloat)(void* resource, uint32_t nameHash, float value);
    // Hands the words stored with a reference to its second resource (extended layout 0x80); the
    // words stay the caller's.
    void (*handWords)(void* resource, const uint32_t* words, uint32_t count);
};
void InstallParamResourceHooks(const ParamResourceHooks& hooks); // non-null entries replace
void ResetParamResourceHooks();
// Connects find, add-reference, release and package assignment to the resource manager.
void WorldInstallResourceParamHooks();

// The metadata block of a resource-reference parameter: word 0 the resource type, word 1 the type of
// the second resource (layout 0x80), word 2 the hash of the factory callback that creates one (0: the
// default).
int32_t ResourceRefType(const void* metadata);
int32_t ResourceRefSecondType(const void* metadata);

// The word array of the 0x80 layout: made for the reader, freed (and cleared with its count) here.
uint32_t* AllocateResourceWords(uint32_t count);
void FreeResourceWords(ResourceRefExtended* reference);

void CopyReferenceValue(const ReflectedParam& source, const ReflectedParam& target,
                        const ParamCopyArgs& args);
void ActivateReferenceValue(const ReflectedParam& param, void* a, void* b, void* c);
void DeactivateReferenceValue(const ReflectedParam& param);
void FreeReferenceValue(const ReflectedParam& param);
void BlendReferenceValue(const ReflectedParam& target, const ReflectedParam& a, const ReflectedParam& b,
                         float t);

// Installs the five operations above into the registry's parameter services; detaching a parameter
// frees what it owns, as its entry is destroyed next.
void WorldInstallParamValueOps();

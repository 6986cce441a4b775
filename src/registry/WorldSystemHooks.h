// Operations of the layers above the registry that world-system set-up and the type registry call.
#pragma once

#include <cstdint>

struct AllocDesc;
struct TypeTableRecord;
class CFEntityClass;

// Every hook may be null: the step it stands for is then skipped (creation answers null).
struct WorldSystemHooks
{
    // Collision detection: (pages, entries per page, preallocate contents, delete page when empty, 0).
    void (*collisionPoolsInit)(int32_t pages, int32_t entriesPerPage, int32_t prealloc,
                               int32_t deleteWhenEmpty, int32_t reserved);

    // World layer: the node pool (same arguments), the default render-state record, the world lock.
    void (*worldNodePoolInit)(int32_t pages, int32_t entriesPerPage, int32_t prealloc,
                              int32_t deleteWhenEmpty, int32_t reserved);
    void (*worldNodePoolShutdown)();
    void (*setupDefaultRenderState)();
    void (*releaseWorldLock)();

    // Behaviour layer: fills the short-name and class-name hashes of the behaviour kind table.
    void (*fillBehaviourKindHashes)();

    // Entity classes. Creates an instance from a type record with the reference data of that hash
    // (0: none), the owner context, mode (1: zeroed data) and descriptor (null: "Entity Class").
    CFEntityClass* (*createEntityClass)(const TypeTableRecord* record, uint32_t refDataHash,
                                        void* ownerContext, int32_t mode, const AllocDesc* desc);
    // Sets then clears bits of the instance's flags.
    void (*setEntityClassFlags)(CFEntityClass* instance, uint32_t set, uint32_t clear);
    void (*setEntityClassHash)(CFEntityClass* instance, uint32_t classHash);
    void (*addRefEntityClass)(CFEntityClass* instance);
    // Drops one reference; the last one destroys the instance.
    void (*releaseEntityClass)(CFEntityClass* instance);

    // Display manager: releases the stereoscopy render resources.
    void (*releaseStereoscopy)();

    // Runs every not-done entry of the list once, now, with a fresh context (no node, behaviour or world).
    void (*runActionListImmediately)(void* actionList);
};

// Each non-null hook of `hooks` replaces the current one. Start-up only (main thread).
void InstallWorldSystemHooks(const WorldSystemHooks& hooks);
// Clears every hook (tests).
void ResetWorldSystemHooks();
const WorldSystemHooks& GetWorldSystemHooks();

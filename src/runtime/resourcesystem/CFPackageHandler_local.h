// Package handler internals shared by its implementation files.
#pragma once

#include "runtime/resourcesystem/CFPackageHandler.h"

// Takes an entry out of its list and links it to itself.
void PackageListUnlink(PackageEntry* entry);
// The largest request priority (0-4) of an entry; empty slots and 0 count as none.
int PackageEffectivePriority(const PackageEntry* entry);
PackageModeEventHook PackageModeHook();
PackageOwnerIsRendering PackageIsRendering();

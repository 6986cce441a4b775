// The four asset-holder factories the framework's asset references name by hash.
#pragma once

#include <cstdint>

constexpr uint32_t kAssetHolderCustom = 0xC96EEA9Fu;
constexpr uint32_t kAssetHolderTexture = 0x5E0AEE79u;
constexpr uint32_t kAssetHolderStringTable = 0x1FD34868u;
constexpr uint32_t kAssetHolderData = 0x6CD4233Du; // resource type 38, "Data"

// (parameter metadata, package, asset name hash) -> a new holder built from the package and the hash,
// or null when it cannot be allocated.
void* CreateCustomAssetHolder(const void* metadata, int package, uint32_t nameHash);
void* CreateTextureAssetHolder(const void* metadata, int package, uint32_t nameHash);
void* CreateStringTableAssetHolder(const void* metadata, int package, uint32_t nameHash);
void* CreateDataAssetHolder(const void* metadata, int package, uint32_t nameHash);

// Registers the four by hash; a hash already taken keeps its first callback.
void RegisterFrameworkAssetHolders();

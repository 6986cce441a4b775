// The "OnlineStrings" string table as the online mode's text source.
#include "framework/online/OnlineTextSource.h"

#include "kernel/qkNameHash.h"
#include "kernel/qkStringTable.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkStringTableResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResourceManager.h"

namespace
{
constexpr int kOtsStringTableType = 4;
}

const StringTable* OnlineStringsTextSource(int32_t* count)
{
    // Zeroed first so every early return leaves the caller with 0 entries.
    if (count)
        *count = 0;
    ResourceManager* manager = ResourceManager::Instance();
    if (!manager)
        return nullptr;
    // Computed once, on the first call.
    static const uint32_t hash = qkNameHash("OnlineStrings");
    // The current language's table is tried first; the next lookup ignores language, and
    // kOtsStringTableType is the type passed to both.
    CFResource* found = manager->FindResourceForLanguage(hash, kOtsStringTableType, qkGetLanguage(), 0);
    if (!found)
        found = manager->FindResource(hash, kOtsStringTableType, 0);
    const StringTable* table =
        found ? qkStringTableOfRecord(static_cast<CFStringTableResource*>(found)->Record()) : nullptr;
    // The count is written only when a table was found, so it stays 0 otherwise.
    if (table && count)
        *count = int32_t(qkStringTableCount(table));
    return table;
}

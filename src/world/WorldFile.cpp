// World files: the header, the chunk loop and the chunk readers (world settings, sectors, entity data
// and entity classes). Everything read is checked against what the data still holds: a damaged file
// stops with load state 2 and one log line, and nothing else is touched.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "app/ClassFactory.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkTimer.h"
#include "kernel/services/qkLog.h"
#include "world/AttachmentStore.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/EntityClassRecord.h"
#include "world/Sector.h"
#include "world/WorldFile.h"

namespace
{

// The header's version word must equal this exactly: a larger one sets TOKEN_VERSION_NEWER, a
// smaller one TOKEN_VERSION_OLDER, and both stop the load.
constexpr int16_t kWorldFileVersion = 221;
// The integer after the header's label must equal this, otherwise the load stops with
// TOKEN_UNSUPPORTED_VARIANT.
constexpr int32_t kWorldFileVariant = 2;
// Chunk tags are matched by the qkNameHash of the tag token read in ReadWorldChunks, so these
// constants are compared with that hash, never with the token's text.
constexpr uint32_t kTagWorld = 0xe1213fa8u;
constexpr uint32_t kTagSector = 0x76a74f66u;
// Reaching this tag sets load state 2 with no failure reason, which is how a finished load differs
// from a stopped one.
constexpr uint32_t kTagEnd = 0xfa5eb96eu;
constexpr uint32_t kTagEntityData = 0x68ee0df3u;
constexpr uint32_t kTagNodeReferences = 0xc56c6255u;
constexpr uint32_t kTagEntityClasses = 0xc8e9bcd9u;

// Installed by SetWorldRenderCallbackReader; while it is null, world settings that declare any
// render callback stop the load.
RenderCallbackReader g_renderCallbackReader = nullptr;

// A value that carries on after a type error is not to be trusted.
bool WfBroken(CFMode_World* w)
{
    // Load state 2 covers stops already logged by StopWorldFile or a nested reader, while Failed
    // covers a type error the stream raised that nobody has reported yet; callers test both before
    // trusting a value.
    return w->worldStream.loadState == 2 || w->worldStream.Failed();
}

// The smallest stored form of one reference record: sixteen values of at least one byte each.
constexpr size_t kMinReferenceRecordBytes = 16;

// Walks only group.count records of each group, and a record is counted only once its class is
// held, so every class reference released here was really taken.
void WfFreeReferenceGroups(WorldFileState& f)
{
    for (int32_t g = 0; g < f.referenceGroupCount; ++g)
    {
        NodeReferenceGroup& group = f.referenceGroups[g];
        for (int32_t i = 0; i < group.count; ++i)
            if (group.records[i].entityClass)
                group.records[i].entityClass->Release();
        // delete[] accepts null, so a group whose count was 0 (records null) needs no check.
        delete[] group.records;
    }
    delete[] f.referenceGroups;
    f.referenceGroups = nullptr;
    f.referenceGroupCount = 0;
}

// The node-reference chunk: groups of reference points under their owner node's name hash. The
// records are kept by the world until the node-referencing behaviours that take them exist.
void WfReadNodeReferences(CFMode_World* w)
{
    TokenStream& s = w->worldStream;
    WorldFileState& f = w->fileState;
    const int32_t groups = s.ReadInt();
    // A group is at least its owner hash and its count.
    if (s.Failed() || groups < 0 || size_t(groups) > s.BytesLeft() / 2)
        return w->StopWorldFile("node references", "group count beyond the data");
    // Zero groups leaves the table and WORLD_RESOLVE_NODE_REFERENCES untouched.
    if (groups == 0)
        return;
    // The table grows by the whole declared count at once, so several chunks of this tag
    // accumulate in file order: 3 groups already held plus 2 declared gives a 5-entry array.
    auto* grown = new (std::nothrow) NodeReferenceGroup[size_t(f.referenceGroupCount) + size_t(groups)];
    if (!grown)
        return w->StopWorldFile("node references", "no memory for the reference groups");
    // The records pointers are copied with their groups before the old table is deleted, so each
    // records array now belongs to the new table.
    std::copy(f.referenceGroups, f.referenceGroups + f.referenceGroupCount, grown);
    delete[] f.referenceGroups;
    f.referenceGroups = grown;
    // Set before any group is read, so a chunk that stops part-way still leaves the flag on.
    w->worldFlags |= WORLD_RESOLVE_NODE_REFERENCES;
    for (int32_t g = 0; g < groups; ++g)
    {
        const uint32_t owner = s.ReadHex();
        const int32_t count = s.ReadInt();
        // With 160 bytes left at most 10 references are accepted, since each needs
        // kMinReferenceRecordBytes; a larger count stops before anything is allocated.
        if (WfBroken(w) || count < 0 || size_t(count) > s.BytesLeft() / kMinReferenceRecordBytes)
            return w->StopWorldFile("node references", "reference count beyond the data");
        // The next unused slot; referenceGroupCount is raised only once the records exist, so a
        // stop before that leaves this slot outside what WfFreeReferenceGroups walks.
        NodeReferenceGroup& group = f.referenceGroups[f.referenceGroupCount];
        group.ownerHash = owner;
        group.count = 0;
        // The trailing () value-initialises the records, so entityClass starts null in records
        // never reached.
        group.records = count ? new (std::nothrow) NodeReferenceRecord[size_t(count)]() : nullptr;
        if (count && !group.records)
            return w->StopWorldFile("node references", "no memory for the references");
        ++f.referenceGroupCount;
        for (int32_t i = 0; i < count; ++i)
        {
            NodeReferenceRecord& r = group.records[i];
            const uint32_t target = s.ReadHex();
            // A target hash of 0 means the data names no node, so the record points at its owner:
            // owner 0x10 with target 0 gives sourceNameHash 0x10.
            r.sourceNameHash = target ? target : owner;
            // Any non-zero integer sets kNodeReferenceShared; the render-mask bits are added after
            // the pool key.
            r.flags = s.ReadInt() ? kNodeReferenceShared : 0;
            for (float& v : r.position)
                v = s.ReadFloat();
            for (float& v : r.scale)
                v = s.ReadFloat();
            for (float& v : r.rotation)
                v = s.ReadFloat();
            r.poolKey = s.ReadHex();
            // Masking to the low 12 bits keeps this word from touching the shared bit 0x1000.
            r.flags |= s.ReadHex() & 0xFFFu;
            char name[256];
            s.ReadToken(name, sizeof name);
            // An empty room token stores 0 instead of being hashed.
            r.room = name[0] ? qkNameHash(name) : 0;
            if (WfBroken(w))
                return; // the chunk loop logs the damaged value
            // The record keeps this one class reference until WfFreeReferenceGroups releases it.
            r.entityClass = ReadEntityClass(&s, w, true, false, nullptr);
            ++group.count; // counted once its class is held, so a stop frees only what was read
            if (WfBroken(w))
                return;
        }
    }
}

} // namespace

// ReadWorldSettings calls this reader for each render-callback record, so it must be installed
// before the world-settings chunk is read.
void SetWorldRenderCallbackReader(RenderCallbackReader reader)
{
    g_renderCallbackReader = reader;
}

// Needs the table sorted by nameHash, which ReadEntityData does at the end of its loop;
// lower_bound lands on the first entry not below the hash and the equality test turns a miss into
// null: with hashes 3, 7, 9 a search for 8 lands on 9 and answers null.
const EntityDataEntry* FindEntityData(const WorldFileState& state, uint32_t nameHash)
{
    const EntityDataEntry* begin = state.entityData;
    const EntityDataEntry* end = begin + state.entityDataCount;
    const EntityDataEntry* it = std::lower_bound(
        begin, end, nameHash, [](const EntityDataEntry& e, uint32_t h) { return e.nameHash < h; });
    return it != end && it->nameHash == nameHash ? it : nullptr;
}

void CFMode_World::StopWorldFile(const char* chunk, const char* reason)
{
    TokenStream& s = worldStream;
    // Only the first stop is logged and kept; a stop after a normal end (load state 2 with no
    // reason) is still recorded.
    if (s.loadState == 2 && fileState.failure)
        return; // the first reason is the one that counts
    s.loadState = 2;
    fileState.failure = reason;
    // Binary streams report a byte offset and text streams a line number, so the log line points
    // at where the damage was found.
    if (s.IsBinary())
        qkLog("CFMode_World: ERROR - world %s: %s chunk, offset %zu: %s\n", worldName, chunk, s.Position(),
              reason);
    else
        qkLog("CFMode_World: ERROR - world %s: %s chunk, line %d: %s\n", worldName, chunk, int(s.line),
              reason);
}

// Frees what the chunk readers built and resets every pointer and count, so it can run again on an
// already empty state; each entity-data object first drops its values instance, then is destroyed
// the way it was made.
void CFMode_World::ReleaseWorldFileData()
{
    WorldFileState& f = fileState;
    for (int32_t i = 0; i < f.entityDataCount; ++i)
        if (EntityDataObject* o = f.entityData[i].object)
        {
            if (o->values)
                o->values->Release();
            if (o->factoryMade)
            {
                // A factory-made object is destroyed explicitly and its memory handed to
                // FactoryFree, since it did not come from new.
                o->~EntityDataObject();
                FactoryFree(o);
            }
            else
                delete o;
        }
    delete[] f.entityData;
    f.entityData = nullptr;
    f.entityDataCount = 0;
    // Runs before the record block is freed, because the sector batches point into that block.
    ReleaseWorldSpriteBatches(this);
    qkFree(f.recordBlock);
    f.recordBlock = nullptr;
    f.sprites = nullptr;
    f.batches = nullptr;
    f.spritesUsed = f.batchesUsed = 0;
    if (f.worldClass)
        f.worldClass->Release();
    f.worldClass = nullptr;
    // OpenWorldFile sets this to the same pointer as worldClass, so it is cleared together with
    // it.
    worldScriptObject = nullptr;
    WfFreeReferenceGroups(f);
    DestroyAttachmentStores(&f.attachmentStores);
    delete[] f.drawExtras;
    f.drawExtras = nullptr;
    f.drawExtrasCount = f.drawExtrasCapacity = 0;
}

// Reads the header in order (version, label, variant, world class record, default region size,
// region, two reference-screen floats) and answers 1 when chunks may follow, 0 after a logged
// stop; a leading '#' picks text mode, anything else, null or empty data included, binary.
int32_t CFMode_World::OpenWorldFile(const void* data, size_t size, int32_t)
{
    TokenStream& s = worldStream;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const bool text = bytes && size > 0 && bytes[0] == '#';
    s.owner = this;
    s.Open(data, size, text ? 0 : TOKEN_BINARY);
    // Load state 1 marks a read in progress; clearing failure lets StopWorldFile record a reason
    // for this file.
    s.loadState = 1;
    fileState.failure = nullptr;
    s.version = int16_t(s.ReadInt());
    // Only binary mode treats a missing version word as too old; in text mode a failure here falls
    // through to the header-unreadable check after the label and variant.
    if (s.Failed() && s.IsBinary())
    {
        // No version word in the binary form (a text file without its leading comment line, say):
        // version 0, refused as too old.
        s.version = 0;
        s.flags |= TOKEN_VERSION_OLDER;
        StopWorldFile("header", "version older than supported");
        return 0;
    }
    char label[128];
    s.ReadToken(label, sizeof label);
    const int32_t variant = s.ReadInt();
    if (s.Failed())
    {
        StopWorldFile("header", "header unreadable");
        return 0;
    }
    if (s.version > kWorldFileVersion)
    {
        s.flags |= TOKEN_VERSION_NEWER;
        StopWorldFile("header", "version newer than supported");
        return 0;
    }
    if (s.version < kWorldFileVersion)
    {
        s.flags |= TOKEN_VERSION_OLDER;
        StopWorldFile("header", "version older than supported");
        return 0;
    }
    if (variant != kWorldFileVariant)
    {
        s.flags |= TOKEN_UNSUPPORTED_VARIANT;
        StopWorldFile("header", "unsupported variant");
        return 0;
    }
    // Set only after every header check has passed.
    s.flags |= TOKEN_COMPACT_LAYOUT;
    // Reopening drops the previous world class before the new record replaces it.
    if (fileState.worldClass)
        fileState.worldClass->Release();
    fileState.worldClass = ReadEntityClass(&s, this, true, false, nullptr);
    worldScriptObject = fileState.worldClass;
    // Checked before OnWorldHeader and OnWorldSettingsLoaded, so neither sees a damaged class.
    if (WfBroken(this))
    {
        StopWorldFile("header", "world class record damaged");
        return 0;
    }
    OnWorldHeader();
    OnWorldSettingsLoaded(fileState.worldClass);
    defaultRegionSize = s.ReadInt();
    const int32_t region = s.ReadInt();
    referenceScreen[0] = s.ReadFloat();
    referenceScreen[1] = s.ReadFloat();
    if (s.Failed())
    {
        StopWorldFile("header", "header values damaged");
        return 0;
    }
    // The upper limit keeps defaultRegionSize times 1000 inside a 32-bit int: 2147483 is accepted,
    // 2147484 is refused.
    if (defaultRegionSize < 0 || defaultRegionSize > 0x7FFFFFFF / 1000)
    {
        StopWorldFile("header", "default region size out of range");
        return 0;
    }
    // The region is reserved from the heap; only -1 (the default) or a size that fits is taken.
    uint32_t largest = 0;
    // A non-zero result means there is a heap to measure; without one only the sign of the region
    // is checked.
    const bool heapInUse = qkGetHeapStats(&largest) != 0;
    // -1 passes; any other negative value is refused, and with a heap, region 4096 against a
    // largest free block of 2048 is refused too.
    if (region != -1 && (region < 0 || (heapInUse && uint32_t(region) > largest)))
    {
        StopWorldFile("header", "region size does not fit the heap");
        return 0;
    }
    regionSize = region;
    return 1;
}

// Answers 0 when the time budget ran out and the caller should call again, 1 when the load
// finished or stopped; the load state tells which.
int32_t CFMode_World::ReadWorldChunks()
{
    TokenStream& s = worldStream;
    // The budget is measured from this call's start, so it limits one call, not the whole load.
    const uint64_t start = qkGetTicks();
    if (s.loadState == 2)
        return 1;
    // Every call reads at least one chunk, so a tiny budget still makes progress.
    for (bool first = true;; first = false)
    {
        const float spent = qkTicksToMilliseconds(qkTicksDiff(start, qkGetTicks()));
        // Checked before each chunk after the first: with loadBudgetMs 5 and a first chunk taking
        // 8 ms, the call returns 0 right after it; a budget of 0 or less sets no limit.
        if (!first && loadBudgetMs > 0.0f && spent > loadBudgetMs)
            return 0;
        // A file must finish with the end tag, so running out of data first is damage.
        if (s.AtEnd())
        {
            StopWorldFile("file", "data ends before the end tag");
            return 1;
        }
        char tag[64];
        s.ReadToken(tag, sizeof tag);
        if (s.Failed())
        {
            StopWorldFile("file", "chunk tag unreadable");
            return 1;
        }
        const uint32_t hash = qkNameHash(tag);
        // For an unknown tag the log names the tag itself.
        const char* chunk = tag;
        switch (hash)
        {
        case kTagWorld:
            chunk = "world settings";
            ReadWorldSettings();
            break;
        case kTagSector:
            chunk = "sector";
            ReadSector();
            break;
        case kTagEntityData:
            chunk = "entity data";
            ReadEntityData();
            break;
        case kTagNodeReferences:
            chunk = "node references";
            WfReadNodeReferences(this);
            break;
        case kTagEntityClasses:
            chunk = "entity classes";
            ReadEntityClassChunk();
            break;
        case kTagEnd:
            // Modes and their managers look for the main sector; without one they wait for ever.
            if (!mainSector && sectorCount > 0)
                qkLog("CFMode_World: WARNING - world %s: no sector named \"World\"; the world has no main "
                      "sector\n",
                      worldName);
            // Normal finish: load state 2 with no failure reason.
            s.loadState = 2;
            return 1;
        default:
            break; // unknown tags are one token
        }
        // A type error a reader left unreported is logged here under the chunk's name.
        if (s.Failed())
            StopWorldFile(chunk, "a value of the wrong type or past the end of the data");
        if (s.loadState == 2)
            return 1;
    }
}

// Reads world flags, sizes and record counts, makes the record block, attachment store and light
// list they ask for, then reads render callbacks, render targets and two vectors; on success
// settingsRead is set and earlier sectors are destroyed.
void CFMode_World::ReadWorldSettings()
{
    TokenStream& s = worldStream;
    WorldFileState& f = fileState;
    // Each flag takes one integer whose lowest bit sets or clears it: 3 sets the flag, 2 clears
    // it.
    auto bit = [&](uint32_t flag)
    {
        if (s.ReadInt() & 1)
            worldFlags |= flag;
        else
            worldFlags &= ~flag;
    };
    bit(WORLD_OWN_REGION);
    bit(WORLD_PACKAGE_FLAG_100);
    bit(WORLD_SECTOR_PACKAGES);
    bit(WORLD_LOCALISED_PACKAGES);
    // Only 16 bits are kept, matching the uint16_t AddAttachmentStore is given.
    f.attachmentCapacity = s.ReadInt() & 0xFFFF;
    for (int32_t& c : f.recordCounts)
        c = s.ReadInt();
    worldExtent = s.ReadFloat();
    headerDisplayValue = uint32_t(s.ReadInt());
    vertexPoolSize[0] = s.ReadInt();
    vertexPoolSize[1] = s.ReadInt();
    f.lightListCapacity = s.ReadInt();
    s.ReadToken(soundPackageList, sizeof soundPackageList);
    // One check after the whole run of reads covers a failure in any of them.
    if (s.Failed())
        return StopWorldFile("world settings", "settings values damaged");
    const int32_t g = f.recordCounts[0], sprites = f.recordCounts[1], batches = f.recordCounts[2];
    // Every sprite and batch is at least one value each in the data still to come.
    const size_t left = s.BytesLeft();
    // Each count is compared on its own with the bytes left, not their sum.
    if (g < 0 || sprites < 0 || batches < 0 || size_t(g) > left || size_t(sprites) > left ||
        size_t(batches) > left)
        return StopWorldFile("world settings", "record counts beyond the data");
    if (vertexPoolSize[0] < 0 || vertexPoolSize[1] < 0 || f.lightListCapacity < 0)
        return StopWorldFile("world settings", "negative size");
    // The previous block, and the batches pointing into it, go before a new one is made, so a
    // second settings chunk replaces the first.
    ReleaseWorldSpriteBatches(this);
    qkFree(f.recordBlock);
    f.recordBlock = nullptr;
    f.sprites = nullptr;
    f.batches = nullptr;
    f.spritesUsed = f.batchesUsed = 0;
    // The block is made only when g is non-zero.
    if (g != 0)
    {
        // The g records are opaque to the loader: one word each, then the sprites and the batches.
        // Each part starts at an offset aligned for its records.
        auto align = [](size_t at, size_t to) { return (at + to - 1) / to * to; };
        const size_t spriteAt = align(size_t(g) * 16, alignof(WorldSprite));
        const size_t batchAt =
            align(spriteAt + size_t(sprites) * sizeof(WorldSprite), alignof(WorldSpriteBatch));
        // g 3 puts the sprites at 48; two 44-byte sprites end at 136, already aligned for the
        // batches, and one 40-byte batch makes 176 bytes (sizes of a typical 64-bit layout).
        const size_t bytes = batchAt + size_t(batches) * sizeof(WorldSpriteBatch);
        f.recordBlock = static_cast<uint8_t*>(qkAllocate(bytes));
        if (!f.recordBlock)
            return StopWorldFile("world settings", "no memory for the record block");
        // Zeroed so sprites and batches not yet taken start as zero values.
        memset(f.recordBlock, 0, bytes);
        f.sprites = reinterpret_cast<WorldSprite*>(f.recordBlock + spriteAt);
        f.batches = reinterpret_cast<WorldSpriteBatch*>(f.recordBlock + batchAt);
    }
    if (f.attachmentCapacity != 0 && !AddAttachmentStore(&f.attachmentStores, uint16_t(f.attachmentCapacity)))
        return StopWorldFile("world settings", "no memory for the attachment store");
    // A light list is made only when none exists; an existing one is kept whatever its capacity.
    if (f.lightListCapacity != 0 && !defaultLightList)
        defaultLightList = CreateLightList(f.lightListCapacity, 10);

    // Each callback needs at least one byte, so the count is bounded by the bytes left.
    const int32_t callbacks = s.ReadInt();
    if (s.Failed() || callbacks < 0 || size_t(callbacks) > s.BytesLeft())
        return StopWorldFile("world settings", "render-callback count beyond the data");
    for (int32_t i = 0; i < callbacks; ++i)
    {
        const int32_t layer = s.ReadInt();
        // Any non-zero word becomes mode 2, zero becomes mode 1.
        const int32_t mode = s.ReadInt() ? 2 : 1;
        const int32_t actions = s.ReadInt();
        if (s.Failed() || actions < 0 || size_t(actions) > s.BytesLeft())
            return StopWorldFile("world settings", "render-callback record damaged");
        // Checked inside the loop, so a file declaring zero callbacks loads without a reader.
        if (!g_renderCallbackReader)
            return StopWorldFile("world settings", "render callbacks present but no reader installed");
        if (!g_renderCallbackReader(this, &s, layer, mode, actions))
            return StopWorldFile("world settings", "render-callback actions damaged");
        // Added to across chunks; nothing here resets it.
        ++f.renderCallbacksRead;
    }
    f.renderTargetCount = s.ReadInt();
    f.renderTargetHash = 0;
    if (f.renderTargetCount < 0 || size_t(f.renderTargetCount) > s.BytesLeft())
        return StopWorldFile("world settings", "render-target count beyond the data");
    if (f.renderTargetCount != 0)
    {
        // A zero hash cancels the render targets: the count is set back to 0.
        f.renderTargetHash = s.ReadHex();
        if (f.renderTargetHash == 0)
            f.renderTargetCount = 0;
    }
    for (auto& v : f.settingsVectors)
        for (float& x : v)
            x = s.ReadFloat();
    f.expectedSectorCount = s.ReadInt();
    if (s.Failed())
        return StopWorldFile("world settings", "settings values damaged");
    f.settingsRead = true;
    // Sectors come after the settings; any made before are not the file's.
    DestroySectors();
}

// The sector joins the world before its settings are read, so a stop part-way leaves a partly
// filled sector in the world; the record ends with the sprite batches and the node records.
void CFMode_World::ReadSector()
{
    TokenStream& s = worldStream;
    char sectorName[64];
    s.ReadToken(sectorName, sizeof sectorName);
    // Names longer than kSectorNameSize - 1 characters are cut there.
    sectorName[kSectorNameSize - 1] = '\0';
    // This reference is released on each stop before the sector exists; after that the sector
    // holds it.
    CFEntityClass* cls = ReadEntityClass(&s, this, true, false, nullptr);
    if (WfBroken(this))
    {
        if (cls)
            cls->Release();
        return StopWorldFile("sector", "sector class record damaged");
    }
    char className[64];
    s.ReadToken(className, sizeof className);
    char path[128];
    s.ReadToken(path, sizeof path);
    if (s.Failed())
    {
        if (cls)
            cls->Release();
        return StopWorldFile("sector", "sector names damaged");
    }
    // An explicit class name wins, then the class record's runtime class hash, then 0.
    const uint32_t classHash = className[0] ? qkNameHash(className) : (cls ? cls->runtimeClassHash : 0);
    Sector* sector = CreateSector(sectorName, classHash);
    if (!sector)
        sector = new (std::nothrow) Sector(sectorName, nullptr, this);
    if (!sector)
    {
        if (cls)
            cls->Release();
        return StopWorldFile("sector", "no memory for the sector");
    }
    sector->entityClass = cls;
    // A sector the world refuses is deleted here and never added.
    if (!WorldAppendSector(this, sector))
    {
        delete sector;
        return StopWorldFile("sector", "sector could not join the world");
    }
    // Nested readers find the sector being read through currentSector; it is cleared at the end of
    // a full read.
    s.currentSector = sector;
    snprintf(sector->packagePath, sizeof sector->packagePath, "%s", path);
    // Unlike the world-settings flags these only set bits: a 0 leaves a bit that is already on.
    auto flag = [&](uint32_t bit)
    {
        if (s.ReadInt() & 1)
            sector->flags |= bit;
    };
    sector->settingA = s.ReadByte();
    sector->settingB = s.ReadByte();
    sector->settingC = s.ReadByte();
    flag(SECTOR_RECORD_0x2);
    flag(SECTOR_ENVIRONMENT_DISPLAY);
    sector->colourD = s.ReadByte();
    sector->colourE = s.ReadByte();
    sector->colourF = s.ReadByte();
    for (float& v : sector->environment)
        v = s.ReadFloat();
    flag(SECTOR_OWN_ENVIRONMENT);
    sector->colourG = s.ReadByte();
    sector->colourH = s.ReadByte();
    sector->colourI = s.ReadByte();
    const int8_t j = int8_t(s.ReadInt());
    // Negative values become 127: -5 gives 127, 40 stays 40.
    sector->colourJ = j < 0 ? int8_t(127) : j;
    sector->settingK = s.ReadByte();
    flag(SECTOR_RECORD_0x10);
    flag(SECTOR_SHOWN);
    flag(SECTOR_PACKAGE_WANTED);
    // One integer sets both forced-loaded and package-wanted.
    if (s.ReadInt() & 1)
        sector->flags |= SECTOR_FORCED_LOADED | SECTOR_PACKAGE_WANTED;
    flag(SECTOR_RECORD_0x400);
    flag(SECTOR_BLOCKS_START);
    flag(SECTOR_ACTIVE_WHEN_LOADED);
    const int32_t item29 = s.ReadInt();
    // Value 2 copies the world's WORLD_PACKAGE_FLAG_100; other values use their low bit: 3 sets
    // the sector flag, 4 does not.
    if (item29 == 2 ? (worldFlags & WORLD_PACKAGE_FLAG_100) != 0 : (item29 & 1) != 0)
        sector->flags |= SECTOR_PACKAGE_FLAG_100;
    sector->packageHeapHash = s.ReadHex();
    for (Vec4& b : sector->bounds)
    {
        b.x = s.ReadFloat();
        b.y = s.ReadFloat();
        b.z = s.ReadFloat();
        // Each bound is stored as a point, with w fixed at 1.
        b.w = 1.0f;
    }
    // The sector named exactly "World" becomes the main sector and is always loaded; with several,
    // the last one read wins.
    if (strcmp(sector->name, "World") == 0)
    {
        mainSector = sector;
        sector->flags |= SECTOR_ROOT | SECTOR_FORCED_LOADED | SECTOR_RECORD_0x400;
    }
    // Built only after the path and flags are final.
    sector->BuildPackageName();
    const int32_t batchCount = s.ReadInt();
    if (s.Failed())
        return StopWorldFile("sector", "sector values damaged");
    // ReadSectorSpriteBatches logs its own stop, so a false result just returns.
    if (!ReadSectorSpriteBatches(this, &s, sector, batchCount))
        return;
    sector->nodeCount = s.ReadInt();
    if (s.Failed())
        return StopWorldFile("sector", "node total damaged");
    if (sector->nodeCount < 0)
        return StopWorldFile("sector", "negative node total");
    if (sector->nodeCount != 0)
    {
        // The condition list is sorted only after every node record was read.
        ReadNodeRecords(nullptr, sector, nullptr, 0);
        if (WfBroken(this))
        {
            s.flags |= TOKEN_NODES_INCOMPLETE;
            return StopWorldFile("sector", "node records damaged");
        }
        sector->SortConditionList();
    }
    // Cleared so later chunks do not attach to this sector.
    s.currentSector = nullptr;
    s.lastNode = nullptr;
}

// Each entry takes its slot before its class is read, so a record with an unknown class still has
// an entry with a null object; a second chunk stops the load.
void CFMode_World::ReadEntityData()
{
    TokenStream& s = worldStream;
    WorldFileState& f = fileState;
    const int32_t count = s.ReadInt();
    // Each record takes at least one byte, so the count is bounded by the bytes left.
    if (s.Failed() || count < 0 || size_t(count) > s.BytesLeft())
        return StopWorldFile("entity data", "record count beyond the data");
    if (f.entityData)
        return StopWorldFile("entity data", "second entity-data chunk");
    // An empty chunk still allocates one entry, so entityData is non-null and a second chunk is
    // refused.
    f.entityData = new (std::nothrow) EntityDataEntry[size_t(count) ? size_t(count) : 1];
    if (!f.entityData)
        return StopWorldFile("entity data", "no memory for the table");
    for (int32_t i = 0; i < count; ++i)
    {
        char recordName[32];
        s.ReadToken(recordName, sizeof recordName);
        char className[128] = {};
        char kindText[32] = {};
        // The first two tokens of the class record are peeked before ReadEntityClass consumes
        // them, to tell the "<noentclass>" marker or a zero kind from an unknown class.
        s.Peek(className, sizeof className, 0);
        s.Peek(kindText, sizeof kindText, 1);
        EntityDataEntry& entry = f.entityData[f.entityDataCount];
        entry.nameHash = qkNameHash(recordName);
        entry.object = nullptr;
        ++f.entityDataCount;
        CFEntityClass* cls = ReadEntityClass(&s, this, false, true, nullptr);
        if (WfBroken(this))
        {
            if (cls)
                cls->Release();
            return StopWorldFile("entity data", "class record damaged");
        }
        // No class together with the marker or a zero kind ends the record here with no values; an
        // unknown class with a non-zero kind still has its values skipped below.
        if (!cls && (strcmp(className, "<noentclass>") == 0 || atoi(kindText) == 0))
            continue;
        // Two hex words are read and discarded.
        s.ReadHex();
        s.ReadHex();
        const uint32_t layout = s.ReadHex();
        const int32_t values = s.ReadInt();
        if (s.Failed() || values < 0 || size_t(values) > s.BytesLeft())
        {
            if (cls)
                cls->Release();
            return StopWorldFile("entity data", "value count beyond the data");
        }
        EntityDataObject* object = nullptr;
        if (cls)
        {
            // A factory entry with a create function wins, otherwise the class makes its default
            // object; factoryMade records which so ReleaseWorldFileData frees the object the
            // matching way.
            const ClassFactoryEntry* make = FindEntityDataFactory(cls->runtimeClassHash);
            if (make && make->create)
                object = static_cast<EntityDataObject*>(make->create(0, 0, nullptr, make));
            else
                object = static_cast<EntityDataObject*>(cls->CreateDefaultObject());
            if (object)
            {
                object->factoryMade = make && make->create;
                object->Initialise(0);
                object->nameHash = entry.nameHash;
            }
        }
        // Values are loaded only when the stored layout hash matches the class's; otherwise each
        // value is skipped and the object is kept without a values instance.
        if (object && cls && layout == cls->layoutHash)
        {
            object->values = CFEntityClass::Instantiate(cls, this, nullptr, nullptr);
            if (object->values)
                ReadEntityParams(&s, object->values);
            else
                for (int32_t k = 0; k < values; ++k)
                    s.Skip();
        }
        else
            for (int32_t k = 0; k < values; ++k)
                s.Skip();
        const uint32_t anchor = s.ReadHex();
        if (object)
            object->anchorHash = anchor;
        entry.object = object;
        // The record's class reference is dropped here; the object's values instance is held
        // separately.
        if (cls)
            cls->Release();
        if (WfBroken(this))
            return StopWorldFile("entity data", "record values damaged");
    }
    // Runs only when every record was read, giving FindEntityData the sorted table its binary
    // search needs.
    std::sort(f.entityData, f.entityData + f.entityDataCount,
              [](const EntityDataEntry& a, const EntityDataEntry& b) { return a.nameHash < b.nameHash; });
}

// Reads class records until the "<noentclass>" marker; each class returned is released at once, so
// the chunk keeps no reference.
void CFMode_World::ReadEntityClassChunk()
{
    TokenStream& s = worldStream;
    for (;;)
    {
        char next[128] = {};
        s.Peek(next, sizeof next, 0);
        // Text reads past the end give empty words without a type error: the end is checked itself.
        if (s.Failed() || s.AtEnd())
            return StopWorldFile("entity classes", "data ends inside the chunk");
        CFEntityClass* cls = ReadEntityClass(&s, this, true, false, nullptr);
        if (cls)
            cls->Release();
        // The marker record is itself read by ReadEntityClass before the loop ends.
        if (strcmp(next, "<noentclass>") == 0 || s.loadState == 2)
            return;
        if (s.Failed())
            return StopWorldFile("entity classes", "class record damaged");
    }
}

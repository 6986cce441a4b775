// Worlds a room imports (opened, closed and kept for reuse as the camera's room changes) and the
// world's sound banks.
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

#include "app/CFMode.h"
#include "app/SoundEventPlayer.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"
#include "runtime/resourcesystem/CFPackageHandler.h"
#include "runtime/resourcesystem/PackageEntry.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/WorldRooms.h"

namespace
{
// The size of the names array handed to the room hook, so at most 16 import names are asked for
// per call.
constexpr int32_t kMostRoomImports = 16;
constexpr int32_t kSoundBankSlots = 6;
constexpr int kSoundBankPriority = 4;

// Compares case-insensitively, so a record opened as "Cave" also carries a request for "cave".
bool ImportCarries(const WorldImport* i, const char* name)
{
    return strcasecmp(i->listener.worldName, name) == 0;
}
} // namespace

// Refuses null or empty names, names starting with a slash or backslash, and names holding ':' or
// "..": "cave/north" passes, while "../cave" and "d:cave" do not.
bool WorldImportNameAllowed(const char* name)
{
    if (!name || !name[0] || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':'))
        return false;
    return !std::strstr(name, "..");
}

// Closes the imports the room no longer names, moving them to the free list, then opens each named
// world that no open import carries. When the room is null or names nothing, this returns before
// closing anything, so the open list stays as it was.
void CFMode_World::StreamRoomImports(CFBehaviour* room)
{
    const WorldRoomHooks& h = GetWorldRoomHooks();
    const char* names[kMostRoomImports] = {};
    const int32_t count = room && h.importNames ? h.importNames(room, names, kMostRoomImports) : 0;
    if (count <= 0)
        return;
    // An import attached to the room's own sector is kept even when the room no longer names it.
    Sector* own = room->node && room->node->data ? room->node->NodeSector() : nullptr;

    // Close what the room no longer names (unless it attached the room's own sector).
    WorldImport** link = &openImports;
    // link points at the pointer that leads to the record being examined, so an unlinked record is
    // spliced out without a separate previous pointer.
    while (WorldImport* i = *link)
    {
        bool keep = false;
        for (int32_t s = 0; s < i->listener.attachedCount && !keep; ++s)
            keep = own && i->listener.attached[s] == own;
        for (int32_t n = 0; n < count && !keep; ++n)
            keep = ImportCarries(i, names[n]);
        if (keep)
        {
            link = &i->next;
            continue;
        }
        // A closed record keeps its listener's world name, so a later request for the same name
        // can take it back from the free list.
        CloseImport(&i->listener);
        *link = i->next;
        i->next = freeImports;
        freeImports = i;
    }

    // Open the names no import carries: a free record of that name first.
    for (int32_t n = 0; n < count; ++n)
    {
        bool carried = false;
        for (WorldImport* i = openImports; i && !carried; i = i->next)
            carried = ImportCarries(i, names[n]);
        if (carried)
            continue;
        // Only names that would open something are checked; a name an open import already carries
        // skips the check.
        if (!WorldImportNameAllowed(names[n]))
        {
            qkLog("CFMode_World::StreamRoomImports: world %s: import \"%s\" refused\n", worldName, names[n]);
            continue;
        }
        WorldImport* record = nullptr;
        // A reused free record was initialised with this name when it was first made, so only
        // LoadWorld is needed for it.
        for (WorldImport** f = &freeImports; *f; f = &(*f)->next)
            if (ImportCarries(*f, names[n]))
            {
                record = *f;
                *f = record->next;
                break;
            }
        if (!record)
        {
            void* memory = qkAllocate(sizeof(WorldImport), nullptr, QK_KIND_OBJECT, 16, "WorldImport", __LINE__);
            if (!memory)
            {
                qkLog("CFMode_World::StreamRoomImports: world %s: no memory to import \"%s\"\n", worldName, names[n]);
                continue;
            }
            // Records are placement-constructed here and in DestroyImports are destroyed
            // explicitly and given back with qkFree.
            record = new (memory) WorldImport{nullptr, this, SectorListener()};
            record->listener.Initialise(nullptr, names[n], 0, nullptr, nullptr);
        }
        record->listener.LoadWorld(owner);
        // Appended: the open list keeps the rooms' order.
        WorldImport** end = &openImports;
        while (*end)
            end = &(*end)->next;
        record->next = nullptr;
        *end = record;
    }
}

// Tries Attach only on imports whose listener is in STATE_REQUESTED, and when it succeeds hands
// the listener on to OnImportAttached.
void CFMode_World::PollImports()
{
    for (WorldImport* i = openImports; i; i = i->next)
        if (i->listener.state == SectorListener::STATE_REQUESTED && i->listener.Attach())
            OnImportAttached(&i->listener);
}

void CFMode_World::CloseImport(void* listenerIn)
{
    auto* listener = static_cast<SectorListener*>(listenerIn);
    if (listener)
        listener->Close();
}

void CFMode_World::OnImportAttached(void* listenerIn)
{
    auto* listener = static_cast<SectorListener*>(listenerIn);
    if (!listener)
        return;
    listener->ResolveCrossReferences(this);
    for (int32_t i = 0; i < listener->attachedCount && i < SectorListener::kMaxSectors; ++i)
        if (Sector* s = listener->attached[i])
        {
            // The objects are copied first because a notification may change the sector's list
            // while it is being walked.
            const std::vector<SectorObject*> arrived = s->Objects(); // a notification may change the list
            for (SectorObject* object : arrived)
                object->OnLoadCompleted(1, 0);
            s->SetPackageWanted(1, 0);
        }
}

// Empties the open list and then the free list, closing every record on both before it is
// destroyed and freed.
void CFMode_World::DestroyImports()
{
    for (WorldImport** list : {&openImports, &freeImports})
        while (WorldImport* i = *list)
        {
            *list = i->next;
            i->listener.Close();
            i->~WorldImport();
            qkFree(i);
        }
}

// Any names beyond six are ignored. Without legacy audio, the first count bank slots are set from
// the player, and an empty name clears its slot. With legacy audio, the packages no longer named
// are released and the rest are loaded.
void CFMode_World::SetSoundBanks(const char* const* names, int32_t count)
{
    if (!names || count <= 0)
        return;
    if (count > kSoundBankSlots)
        count = kSoundBankSlots;
    if (!IsLegacyAudio())
    {
        // The sound event player owns its bank requests; the world keeps what each name opened.
        SoundEventPlayer* player = GetSoundEventPlayer();
        for (int32_t n = 0; player && n < count; ++n)
            headerSoundBanks[n] = names[n] && names[n][0] ? player->OpenBank(names[n]) : nullptr;
        return;
    }
    CFPackageHandler* handler = CFPackageHandler::Instance();
    if (!handler)
        return;
    PackageEntry* wanted[kSoundBankSlots] = {};
    for (int32_t n = 0; n < count; ++n)
        wanted[n] = names[n] ? handler->GetPackage(names[n], false) : nullptr;
    // Worked example: slots hold {A, B} and the names are {B, C}. A is marked to go once idle, its
    // request is withdrawn and its slot is cleared, while B stays.
    for (PackageEntry*& slot : soundPackages)
    {
        if (!slot)
            continue;
        bool keep = false;
        for (int32_t n = 0; n < count && !keep; ++n)
            keep = wanted[n] == slot;
        if (keep)
            continue;
        slot->flags |= PKG_RELEASE_WHEN_IDLE;
        handler->LoadPackageEntry(slot, 0, this, 1);
        slot = nullptr;
    }
    // Continuing the example, C is not in any slot, so it loads into the first empty slot, which
    // is A's old one. A name that finds no empty slot is skipped.
    for (int32_t n = 0; n < count; ++n)
    {
        if (!names[n])
            continue;
        bool loaded = false;
        for (PackageEntry* slot : soundPackages)
            loaded = loaded || (slot && slot == wanted[n]);
        if (loaded)
            continue;
        for (PackageEntry*& slot : soundPackages)
            if (!slot)
            {
                slot = handler->LoadPackage(names[n], kSoundBankPriority, this);
                break;
            }
    }
}

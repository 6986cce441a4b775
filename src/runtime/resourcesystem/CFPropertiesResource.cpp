// User properties: the objects an image's entries describe, built by the first user of the image and
// released by the last.
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/CFTypedResources.h"

namespace
{
// Image words: +52 users, +56 entry count, +60 offset of 8-byte entries {word, description offset}.
constexpr uint32_t kPropertiesUsers = 52, kPropertiesCount = 56, kPropertiesEntries = 60, kPropertiesHeader = 64, kPropertiesEntrySize = 8;

// Hooks installed by SetPropertiesObjectHooks. Without a reader, every entry's object stays null.
// Without a releaser, the built objects are dropped from the table but never handed back.
std::atomic<PropertiesObjectReader> g_propertiesRead{nullptr};
std::atomic<PropertiesObjectRelease> g_propertiesRelease{nullptr};
// Holds one vector per image record, with one slot per entry, so Object(i) lines up with entry i.
// A record is present only between its first user's build and its last user's Unuse.
std::mutex g_propertiesLock; // the object table and the images' use counts
std::unordered_map<const QkResourceRecord*, std::vector<void*>> g_propertiesObjects;

// Reads 4 bytes at byte offset at through memcpy, so unaligned offsets are fine and the host's
// byte order applies. It does no bounds check, so callers must keep at + 4 inside the image.
uint32_t PropertiesWord(const uint8_t* image, uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, image + at, 4);
    return v;
}

// Objects of every entry with a description; a description outside the image is refused.
std::vector<void*> BuildPropertiesObjects(const QkResourceRecord* record, const uint8_t* image, uint32_t size)
{
    std::vector<void*> objects;
    const uint32_t count = PropertiesWord(image, kPropertiesCount), entries = PropertiesWord(image, kPropertiesEntries);
    // Checking entries > size first keeps size - entries from wrapping, and dividing avoids
    // overflowing count * 8. Example: size 200 and entries 64 allow (200 - 64) / 8 = 17 entries,
    // so a count of 18 is refused. A zero count skips the check and yields an empty vector.
    if (count && (entries < kPropertiesHeader || entries > size || count > (size - entries) / kPropertiesEntrySize))
    {
        qkLog("CFPropertiesResource: user properties 0x%08X refused: entries outside the image\n",
              record->nameHash);
        return objects;
    }
    // A slot is kept even for entries that have no description or are refused, so indices never
    // shift.
    objects.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i)
    {
        // The entry's second word is the description offset. Zero means no description and leaves
        // the slot null.
        const uint32_t at = PropertiesWord(image, entries + i * kPropertiesEntrySize + 4);
        if (!at)
            continue;
        // Requiring at < size guarantees the reader gets at least one byte, and it is told only
        // the bytes from at to the image end.
        if (at >= size)
        {
            qkLog("CFPropertiesResource: user properties 0x%08X entry %u refused: description outside\n",
                  record->nameHash, i);
            continue;
        }
        if (PropertiesObjectReader read = g_propertiesRead.load())
            objects[i] = read(image + at, size - at);
    }
    return objects;
}
} // namespace

void SetPropertiesObjectHooks(PropertiesObjectReader read, PropertiesObjectRelease release)
{
    g_propertiesRead = read;
    g_propertiesRelease = release;
}

CFPropertiesResource::~CFPropertiesResource()
{
    Unuse();
}

// The old record's use is dropped before rebinding. Use then counts whatever record m_record
// holds, but only when binding found data.
int CFPropertiesResource::BindWarehouse(QkPackage* context)
{
    Unuse();
    const int found = CFRecordResource::BindWarehouse(context);
    if (found)
        Use();
    return found;
}

void CFPropertiesResource::Unload()
{
    // Unuse runs while m_record is still known. Clearing it afterwards makes any later Use return
    // early.
    Unuse();
    CFRecordResource::Unload();
    m_record = nullptr;
}

void CFPropertiesResource::CopyFields(CFRecordResource* target) const
{
    CFRecordResource::CopyFields(target);
    // The target becomes a user of the record it now holds, so each copy's own Unuse balances its
    // own Use.
    if (auto* t = dynamic_cast<CFPropertiesResource*>(target); t && m_record)
        t->Use();
}

void CFPropertiesResource::Use()
{
    QkResourceRecord* record = m_record;
    auto* image = record ? static_cast<uint8_t*>(record->data) : nullptr;
    // The 64-byte header must be present for the words at 52..63. Calling Use again on the same
    // record does nothing, so a resource counts at most once per record.
    if (!image || record->size < kPropertiesHeader || m_used == record)
        return;
    // A resource counts toward one record at a time, so any earlier record is released first.
    Unuse();
    uint32_t users;
    {
        std::lock_guard<std::mutex> hold(g_propertiesLock);
        // The user count lives in the image itself at +52. Example: 0 becomes 1, so this caller
        // builds the objects; 1 becomes 2, so it only marks its use.
        users = PropertiesWord(image, kPropertiesUsers) + 1;
        std::memcpy(image + kPropertiesUsers, &users, 4);
    }
    m_used = record;
    if (users != 1)
        return;
    // Built outside the lock: reading a description may bind further resources.
    std::vector<void*> objects = BuildPropertiesObjects(record, image, record->size);
    // Until this store, ObjectCount answers 0 and Object answers null for this record.
    std::lock_guard<std::mutex> hold(g_propertiesLock);
    g_propertiesObjects[record] = std::move(objects);
}

void CFPropertiesResource::Unuse()
{
    QkResourceRecord* record = m_used;
    if (!record)
        return;
    // m_used is cleared before anything else, so a repeated or nested Unuse returns at once.
    m_used = nullptr;
    std::vector<void*> released;
    PropertiesObjectRelease release;
    {
        std::lock_guard<std::mutex> hold(g_propertiesLock);
        auto* image = static_cast<uint8_t*>(record->data);
        uint32_t users = image ? PropertiesWord(image, kPropertiesUsers) : 0;
        // A zero count stays zero instead of wrapping. A record with no data counts as zero users,
        // so its objects are released.
        users = users ? users - 1 : 0;
        if (image)
            std::memcpy(image + kPropertiesUsers, &users, 4);
        if (users)
            return;
        auto it = g_propertiesObjects.find(record);
        if (it != g_propertiesObjects.end())
        {
            // The objects are moved out under the lock, and the release hook runs on them after
            // the lock is dropped.
            released.swap(it->second);
            g_propertiesObjects.erase(it);
        }
        release = g_propertiesRelease.load();
    }
    for (void* object : released)
        if (object && release)
            release(object);
}

uint32_t CFPropertiesResource::ObjectCount() const
{
    std::lock_guard<std::mutex> hold(g_propertiesLock);
    // Answers 0 when this resource uses no record, or when the record's objects are not stored.
    auto it = m_used ? g_propertiesObjects.find(m_used) : g_propertiesObjects.end();
    return it == g_propertiesObjects.end() ? 0u : uint32_t(it->second.size());
}

void* CFPropertiesResource::Object(uint32_t i) const
{
    std::lock_guard<std::mutex> hold(g_propertiesLock);
    auto it = m_used ? g_propertiesObjects.find(m_used) : g_propertiesObjects.end();
    // Answers null for an index past the end, and for entries without a description, refused or
    // left unread.
    return it == g_propertiesObjects.end() || i >= it->second.size() ? nullptr : it->second[i];
}

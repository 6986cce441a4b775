// Warehouse records of loaded packages and the kernel records their fix-up made.
#include "runtime/resourcesystem/PackageRecords.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_set>

#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/ResWarehouse.h"

struct PackageRecords
{
    QkPackage* package = nullptr;
    std::vector<ResWarehouseHandle*> handles;
    std::vector<QkResourceRecord*> kernelRecords; // made by this package's fix-up
};

namespace
{
using Key = std::tuple<uint32_t, uint8_t, uint32_t>; // name hash, type, language mask

// Kernel records already owned by a loaded package: a later package that shares a key does not own them.
std::mutex g_ownedLock;
std::unordered_set<QkResourceRecord*> g_owned;
// Published packages, in publishing order (main thread).
std::vector<PackageRecords*> g_live;

bool EntryKey(const QkPackage* package, uint32_t index, Key* key)
{
    QkPakEntry e;
    if (!qkPackageEntry(package, index, &e))
        return false;
    int type = qkResourceTypeIndex(e.tag);
    if (type < 0)
        return false;
    *key = Key(e.nameHash, uint8_t(type), e.languages ? e.languages : 1u); // no languages: neutral data
    return true;
}

// The entry's data: its own kernel record's (or the record), else the bytes the fix-up left in the package.
void* EntryData(const PackageRecords* out, uint32_t index, const QkResourceRecord** record)
{
    QkResourceRecord* rec = out->package->slots ? out->package->slots[index] : nullptr;
    *record = nullptr;
    if (rec &&
        std::find(out->kernelRecords.begin(), out->kernelRecords.end(), rec) != out->kernelRecords.end())
    {
        *record = rec;
        // A record that keeps no data block (a texture holds its device texture) is the data itself: it
        // must still be published, or the resources bound to it never hear of its withdrawal.
        return rec->data ? rec->data : rec;
    }
    return rec ? nullptr : qkPackageEntryData(out->package, index); // a record of another package: not ours
}

bool PublishEntry(PackageRecords* out, uint32_t index, const Key& key)
{
    ResWarehouse* w = ResWarehouse::Instance();
    const QkResourceRecord* rec = nullptr;
    void* data = EntryData(out, index, &rec);
    if (!w || !data)
        return false;
    ResourceKey k = ResourceKey::WithMask(std::get<0>(key), std::get<1>(key), std::get<2>(key));
    const void* served = out->package->slots ? out->package->slots[index] : nullptr;
    if (!w->AcceptRecord(k, qkGetLanguage(), nullptr, nullptr, out->package->dictionary, served))
        return false;
    QkPakEntry e;
    qkPackageEntry(out->package, index, &e);
    auto* h = new ResWarehouseHandle(RES_HANDLE_COUNTED);
    const char* name = rec && rec->displayName ? rec->displayName : nullptr;
    if (!w->Create(h, k, 0x12, RES_OWN_NONE, false, nullptr, data, e.value, e.unpackedSize, name))
    {
        delete h;
        return false;
    }
    out->handles.push_back(h);
    return true;
}
// Gives a record the withdrawn package made to the first live package whose slot shares it: the other
// package's record list takes it, and the entry memory it lives in moves over, so that each is freed once,
// with the package that still uses them.
bool HandOver(QkPackage* from, QkResourceRecord* rec)
{
    for (PackageRecords* other : g_live)
    {
        QkPackage* to = other->package;
        if (!to || !to->slots || to == from)
            continue;
        for (uint32_t j = 0; j < to->entryCount; ++j)
        {
            if (to->slots[j] != rec)
                continue;
            for (uint32_t i = 0; from && from->slots && from->entryData && i < from->entryCount; ++i)
                if (from->slots[i] == rec && from->entryData[i] && to->entryData && !to->entryData[j])
                {
                    to->entryData[j] = from->entryData[i];
                    from->entryData[i] = nullptr;
                    break;
                }
            other->kernelRecords.push_back(rec);
            return true;
        }
    }
    return false;
}
} // namespace

PackageRecords* PublishPackageResources(QkPackage* package)
{
    if (!package || !ResWarehouse::Instance())
        return nullptr;
    auto* out = new PackageRecords();
    out->package = package;
    for (uint32_t i = 0; i < package->entryCount; ++i)
    {
        QkResourceRecord* rec = package->slots ? package->slots[i] : nullptr;
        if (rec)
        {
            std::lock_guard<std::mutex> lock(g_ownedLock);
            if (g_owned.insert(rec).second)
                out->kernelRecords.push_back(rec);
        }
        Key key;
        if (EntryKey(package, i, &key))
            PublishEntry(out, i, key);
    }
    g_live.push_back(out);
    return out;
}

uint32_t PackageRecordCount(const PackageRecords* records)
{
    return records ? uint32_t(records->handles.size()) : 0;
}

std::vector<QkPackage*> WithdrawPackageResources(PackageRecords* records)
{
    std::vector<QkPackage*> tookOver;
    if (!records)
        return tookOver;
    g_live.erase(std::remove(g_live.begin(), g_live.end(), records), g_live.end());
    if (g_live.empty())
        std::vector<PackageRecords*>().swap(g_live); // the last package gives the storage back
    ResWarehouse* w = ResWarehouse::Instance();
    std::set<Key> gone;
    for (ResWarehouseHandle* h : records->handles)
    {
        if (ResWarehouseRecord* r = h->Record())
        {
            gone.insert(Key(r->nameHash, r->type, r->languages));
            if (w)
                w->SetAvailable(r, nullptr);
        }
        delete h; // the last counted handle: watching handles are cleared
    }
    for (QkResourceRecord* rec : records->kernelRecords)
    {
        // A package loaded later shares the record (its own copy was dropped at its fix-up): the record and
        // the memory it lives in pass to that package instead of being freed under it.
        if (HandOver(records->package, rec))
            continue;
        {
            std::lock_guard<std::mutex> lock(g_ownedLock);
            g_owned.erase(rec);
            if (g_owned.empty())
                std::unordered_set<QkResourceRecord*>().swap(g_owned); // its buckets too
        }
        qkReleaseResource(rec);
        qkReleaseResourceImage(rec);
    }
    delete records;
    if (gone.empty())
        return tookOver;
    // Another package that holds a key now gone serves it from here on.
    for (PackageRecords* other : g_live)
    {
        bool any = false;
        for (uint32_t i = 0; i < other->package->entryCount && !gone.empty(); ++i)
        {
            Key key;
            if (EntryKey(other->package, i, &key) && gone.count(key) && PublishEntry(other, i, key))
            {
                gone.erase(key);
                any = true;
            }
        }
        if (any)
            tookOver.push_back(other->package);
    }
    return tookOver;
}

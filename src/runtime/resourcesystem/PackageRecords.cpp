// Warehouse records of loaded packages and the kernel records their fix-up made.
#include "runtime/resourcesystem/PackageRecords.h"

#include <mutex>
#include <unordered_set>
#include <vector>

#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/ResWarehouse.h"

struct PackageRecords
{
    std::vector<ResWarehouseHandle*> handles;
    std::vector<QkResourceRecord*> kernelRecords;
};

namespace
{
// Kernel records already owned by a loaded package: a later package that shares a key does not own them.
std::mutex g_ownedLock;
std::unordered_set<QkResourceRecord*> g_owned;
} // namespace

PackageRecords* PublishPackageResources(QkPackage* package)
{
    ResWarehouse* w = ResWarehouse::Instance();
    if (!package || !w)
        return nullptr;
    auto* out = new PackageRecords();
    int language = qkGetLanguage();
    for (uint32_t i = 0; i < package->entryCount; ++i)
    {
        QkPakEntry e;
        if (!qkPackageEntry(package, i, &e))
            continue;
        int type = qkResourceTypeIndex(e.tag);
        if (type < 0)
            continue;
        QkResourceRecord* rec = package->slots ? package->slots[i] : nullptr;
        if (rec)
        {
            std::lock_guard<std::mutex> lock(g_ownedLock);
            if (g_owned.insert(rec).second)
                out->kernelRecords.push_back(rec);
        }
        void* data = rec ? rec->data : qkPackageEntryData(package, i);
        if (!data)
            continue;
        uint32_t mask = e.languages ? e.languages : 1u; // no languages: language-neutral data
        ResourceKey key = ResourceKey::WithMask(e.nameHash, type, mask);
        if (!w->AcceptRecord(key, language, nullptr, nullptr))
            continue;
        auto* h = new ResWarehouseHandle(RES_HANDLE_COUNTED);
        const char* name = rec && rec->displayName ? rec->displayName : nullptr;
        if (!w->Create(h, key, 0x12, RES_OWN_NONE, false, nullptr, data, e.value, e.unpackedSize, name))
        {
            delete h;
            continue;
        }
        out->handles.push_back(h);
    }
    if (out->handles.empty() && out->kernelRecords.empty())
    {
        delete out;
        return nullptr;
    }
    return out;
}

uint32_t PackageRecordCount(const PackageRecords* records)
{
    return records ? uint32_t(records->handles.size()) : 0;
}

void WithdrawPackageResources(PackageRecords* records)
{
    if (!records)
        return;
    ResWarehouse* w = ResWarehouse::Instance();
    for (ResWarehouseHandle* h : records->handles)
    {
        if (w && h->Record())
            w->SetAvailable(h->Record(), nullptr);
        delete h; // the last counted handle: watching handles are cleared
    }
    for (QkResourceRecord* rec : records->kernelRecords)
    {
        {
            std::lock_guard<std::mutex> lock(g_ownedLock);
            g_owned.erase(rec);
        }
        qkReleaseResource(rec);
        qkReleaseResourceImage(rec);
    }
    delete records;
}

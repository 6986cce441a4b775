/*
 * Reads a built package back through the kernel loader into BundleEntry copies of each entry's
 * metadata and unpacked bytes, stopping at the first unreadable entry.
 */
#include "PackageBundle.h"

#include <cstdio>

#include "kernel/services/qkPackage.h"
#include "kernel/services/qkPackageFormat.h"

bool ReadPackageEntries(const std::string& path, std::vector<BundleEntry>* entries)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    QkPackageLoadParams params;
    // The loader gets only the name after the last '/'; with no '/', npos + 1 is 0 and the whole
    // path is used.
    const std::string file = path.substr(path.find_last_of('/') + 1);
    params.fileName = file.c_str();
    QkPackage* package = nullptr;
    if (qkLoadPackageFromFile(f, params, &package) != 0 || !package)
    {
        // The file is closed here only when no package came back; otherwise it goes with the
        // package to qkUnloadPackage.
        if (!package)
            fclose(f);
        qkUnloadPackage(package);
        return false;
    }
    bool ok = true;
    for (uint32_t i = 0; ok && i < package->entryCount; ++i)
    {
        QkPakEntry entry;
        const void* data = qkPackageEntryData(package, i);
        ok = qkPackageEntry(package, i, &entry) && (data || entry.unpackedSize == 0);
        if (!ok)
            break;
        BundleEntry e;
        e.nameHash = entry.nameHash;
        e.tag = entry.tag;
        e.languages = entry.languages;
        e.value = entry.value;
        e.compressed = entry.storedSize < entry.unpackedSize;
        const auto* bytes = static_cast<const uint8_t*>(data);
        e.data.assign(bytes, bytes + entry.unpackedSize);
        entries->push_back(std::move(e));
    }
    qkUnloadPackage(package);
    return ok;
}

// Feeds arbitrary bytes to the package reader: load, fix-up with the kernel's own handlers, entry loads.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!f)
        return 0;
    QkPackageLoadParams params;
    params.fileName = "fuzz.pc";
    QkPackage* package = nullptr;
    if (qkLoadPackageFromFile(f, params, &package) != 0 || !package)
    {
        std::fclose(f);
        return 0;
    }
    qkProcessPackage(package, "PAKLOADED");
    for (uint32_t i = 0; i < package->entryCount; ++i)
    {
        QkPakEntry e;
        qkPackageEntry(package, i, &e);
        uint32_t unpacked = 0, tag = 0;
        // Memory entries are lent (the first entry of that hash); file reads are the caller's.
        int found = qkFindPackageEntry(package, e.nameHash);
        if (void* p = qkArchiveLoadEntry(package, e.nameHash, nullptr, &unpacked, &tag, 0))
            if (found < 0 || p != qkPackageEntryData(package, uint32_t(found)))
                qkFreeFileBuffer(p);
    }
    qkLookupDictionary(0x12345678, nullptr);
    // Release what the fix-up registered.
    for (uint32_t i = 0; i < package->entryCount; ++i)
    {
        QkResourceRecord* r = package->slots ? package->slots[i] : nullptr;
        if (!r)
            continue;
        for (uint32_t j = i + 1; j < package->entryCount; ++j)
            if (package->slots[j] == r)
                package->slots[j] = nullptr;
        qkReleaseResource(r);
        qkReleaseResourceImage(r);
    }
    qkClearResources();
    qkUnloadPackage(package);
    return 0;
}

// The package half the package-reading fuzzers share: load the fuzzer's bytes as a package with its
// fix-ups, then give back every resource the fix-ups registered and the package itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"

// The package read from a copy of the bytes (kept in `bytes`, which must outlive it), fixed up; null
// when the reader refuses it.
inline QkPackage* FuzzLoadPackage(const uint8_t* data, size_t size, std::vector<uint8_t>& bytes)
{
    bytes.assign(data, data + size);
    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!f)
        return nullptr;
    QkPackageLoadParams params;
    params.fileName = "fuzz.pc";
    QkPackage* package = nullptr;
    if (qkLoadPackageFromFile(f, params, &package) != 0 || !package)
    {
        std::fclose(f);
        return nullptr;
    }
    qkProcessPackage(package, "PAKLOADED");
    return package;
}

// Releases each registered resource once (an entry may name one twice), then unloads the package.
inline void FuzzUnloadPackage(QkPackage* package)
{
    for (uint32_t i = 0; package->slots && i < package->entryCount; ++i)
    {
        QkResourceRecord* r = package->slots[i];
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
}

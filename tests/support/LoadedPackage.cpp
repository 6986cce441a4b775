// Loads a package image from memory through the package reader, for tests.
#include "support/LoadedPackage.h"

#include "kernel/services/qkPackage.h"

#include <cstdio>

LoadedPackage::~LoadedPackage()
{
    qkUnloadPackage(package);
}

std::unique_ptr<LoadedPackage> LoadPackageFromBytes(std::vector<uint8_t> bytes, const char* name,
                                                    const std::atomic<uint32_t>* cancel)
{
    auto l = std::make_unique<LoadedPackage>();
    l->bytes = std::make_unique<std::vector<uint8_t>>(std::move(bytes));
    // fmemopen cannot open an empty buffer: an empty image reads from an empty temporary file.
    FILE* f = l->bytes->empty() ? std::tmpfile() : fmemopen(l->bytes->data(), l->bytes->size(), "rb");
    QkPackageLoadParams params;
    params.fileName = name;
    params.cancelFlags = cancel;
    l->status = qkLoadPackageFromFile(f, params, &l->package);
    if (!l->package && f)
        std::fclose(f);
    return l;
}

// Loads a package image from memory through the package reader, for tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct QkPackage;

// Keeps the bytes alive for as long as the package reads from them; unloads the package when it goes.
struct LoadedPackage
{
    std::unique_ptr<std::vector<uint8_t>> bytes;
    QkPackage* package = nullptr;
    int status = -1;
    ~LoadedPackage();
};

std::unique_ptr<LoadedPackage> LoadPackageFromBytes(std::vector<uint8_t> bytes, const char* name = "test.pc",
                                                    const std::atomic<uint32_t>* cancel = nullptr);

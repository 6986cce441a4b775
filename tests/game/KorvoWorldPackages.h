// Writes a world file as the two packages korvo looks for on a search path.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/qkNameHash.h"
#include "support/PackageBuilder.h"

inline void WriteKorvoWorld(const std::string& dir, const std::string& name, const std::vector<uint8_t>& file)
{
    const std::string fetm = name + ".fetm";
    ASSERT_TRUE(
        PackageBuilder::WriteFile(dir + "/" + name + "_fetm.pc",
                                  PackageBuilder(16).Add(qkNameHash(fetm.c_str()), "DATA", file).Build()));
    ASSERT_TRUE(
        PackageBuilder::WriteFile(dir + "/" + name + "_refm.pc",
                                  PackageBuilder(16).Add(qkNameHash("refs"), "DATA", {1, 2, 3, 4}).Build()));
}

// Writes the load benchmark's 10,000-node world as the two packages korvo looks for, in text and binary
// ("largetext" and "largebin"), so a korvo run of it can be timed from its log:
//   write_large_world DIR && korvo addsearchpath=DIR world=largebin timeout=1
// The load takes from the "enters load state 1" line to the "enters load state 4" line.
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/qkNameHash.h"
#include "support/PackageBuilder.h"
#include "world/LargeWorld.h"

namespace
{

bool WriteWorldPackages(const std::string& dir, const std::string& name, const std::vector<uint8_t>& file)
{
    const std::string fetm = name + ".fetm";
    return PackageBuilder::WriteFile(
               dir + "/" + name + "_fetm.pc",
               PackageBuilder(16).Add(qkNameHash(fetm.c_str()), "DATA", file).Build()) &&
           PackageBuilder::WriteFile(
               dir + "/" + name + "_refm.pc",
               PackageBuilder(16).Add(qkNameHash("refs"), "DATA", {1, 2, 3, 4}).Build());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    if (!WriteWorldPackages(argv[1], "largetext", LargeWorld().Text()) ||
        !WriteWorldPackages(argv[1], "largebin", LargeWorld().Binary()))
    {
        fprintf(stderr, "could not write the world packages into %s\n", argv[1]);
        return 1;
    }
    return 0;
}

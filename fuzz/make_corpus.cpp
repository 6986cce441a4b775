// Writes valid packages (both block sizes, raw and zlib entries, dictionaries, containers) as a seed corpus.
#include <cstdio>
#include <string>

#include "kernel/qkNameHash.h"
#include "support/ActorImageBuilder.h"
#include "support/PackageBuilder.h"

// Writes seven packages for each of the block sizes 16 and 2048, fourteen seeds in all, then
// prints that count.
int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: package_corpus <folder>\n");
        return 1;
    }
    std::string dir = argv[1];
    int n = 0;
    // Each seed becomes <folder>/seedN.pc, with n shared by every write so names never repeat
    // across the two block sizes.
    auto write = [&](const std::vector<uint8_t>& bytes)
    { PackageBuilder::WriteFile(dir + "/seed" + std::to_string(n++) + ".pc", bytes); };
    for (uint32_t block : {16u, 2048u})
    {
        write(PackageBuilder(block).Add(qkNameHash("raw"), "USER", PackageBuilder::Pattern(300, 1)).Build());
        write(PackageBuilder(block)
                  .Add(qkNameHash("zip"), "USER", PackageBuilder::Pattern(5000, 2), true)
                  .Build());
        // The dictionary names the hash of "tex", and an entry with that same hash is added to the
        // same package, so the lookup has something to find.
        write(PackageBuilder(block)
                  .Add(qkNameHash("dict"), "DICT", PackageBuilder::Dictionary({{qkNameHash("tex"), "Wall"}}))
                  .Add(qkNameHash("tex"), "TEXR", PackageBuilder::Pattern(64, 3))
                  .Add(qkNameHash("mesh"), "CMES", PackageBuilder::Pattern(900, 4), true)
                  .Add(qkNameHash("lang"), "STAB", PackageBuilder::Pattern(40, 5), false, 1u << 1)
                  .Build());
        // The inner package is always built with 16-byte blocks, whatever the outer block size, so
        // the 2048 pass nests a package of the other size.
        auto inner = PackageBuilder(16).Add(qkNameHash("inner"), "USER", {1, 2, 3}).Build();
        write(PackageBuilder(block)
                  .AddPackage("inner.pc", inner)
                  .Add(qkNameHash("data"), "STRD", {9, 9})
                  .Build());
        PackageBuilder streamed(block);
        streamed.Add(qkNameHash("vb"), "VTXB", {1, 2, 3, 4});
        streamed.AddStreamed(PackageBuilder::Pattern(200, 6));
        write(streamed.SetLoadWholeFile().Build());
        // Actor images: the standard model with events, and soft skins sharing their buffers.
        write(PackageBuilder(block)
                  .Add(qkNameHash("actor"), "ACTR",
                       ActorImageBuilder::Standard({{10, 0, "raise"}, {12, 1, "queue"}}).Build())
                  .Build());
        ActorImageBuilder skinned(4);
        skinned.AddNode(1, "bone", 0);
        ActorImageBuilder::Geometry skin;
        // The same skin is added twice, so both soft skins carry identical batches and bone slots.
        skin.batches = {{0, {qkNameHash("tex")}, 1, 1}};
        skin.boneSlots = {0, 1, 2};
        skinned.AddSoftSkin(skin);
        skinned.AddSoftSkin(skin);
        // The bit is ORed into the flags the builder already holds, so any flags already set are
        // kept.
        skinned.SetFlags(skinned.Flags() | 0x40000);
        write(PackageBuilder(block).Add(qkNameHash("skinned"), "ACTR", skinned.Build(), true).Build());
    }
    std::printf("%d seeds in %s\n", n, dir.c_str());
    return 0;
}

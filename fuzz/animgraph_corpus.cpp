// Writes the seed corpus of the animgraph target: graph images (first byte 0) with nodes of every designer
// class, links with inputs, a set joining two uses through a reference with override records, and anim-tree
// images (first byte 1) with blend, leaf, phase and mask records.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "animgraph/AnimGraphImageBuilder.h"

namespace
{
// Writes the value's 4 bytes in host byte order at byte offset at, with no bounds check; the
// caller must already have sized b to at least at + 4.
void Put(std::vector<uint8_t>& b, uint32_t at, uint32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}
void PutF(std::vector<uint8_t>& b, uint32_t at, float v)
{
    std::memcpy(b.data() + at, &v, 4);
}

// Entry node (key 1) feeds a blender with two clip inputs: one clip filled in field by field, the
// other given only its name.
std::vector<uint8_t> Blender()
{
    GraphImageBuilder b;
    const int entry = b.AddNode(1, "");
    const int blend = b.AddNode(2, "CFDesignerGraphNodeBlender");
    b.Link(entry, blend);
    b.LinkWithInput(blend, b.AddAnim(3, {"walk", 0, 0.0f, 1.0f, 0.0f, "step", "", true, "feet"}));
    b.LinkWithInput(blend, b.AddAnim(4, {"run"}));
    return b.Build();
}

// A chain through every designer class, each node linked to a clip as well.
std::vector<uint8_t> EveryClass()
{
    const char* classes[] = {"CFDesignerGraphNodeBlenderAdditive",
                             "CFDesignerGraphNodeBlenderParametric",
                             "CFDesignerGraphNodeFootIK",
                             "CFDesignerGraphNodeHeadLookAt",
                             "CFDesignerGraphNodeModifier",
                             "CFDesignerGraphNodeProceduralSine",
                             "CFDesignerGraphNodeSplitter",
                             "CFDesignerGraphNodeStateMachine",
                             "CFDesignerGraphNodeStateMachineEngine",
                             "CFDesignerGraphNodeStateMachineEngineReverse",
                             "CFDesignerGraphNodeStateMachineReverse",
                             "CFDesignerGraphNodeSwitcher",
                             "CFDesignerGraphNodeSwitcherParametric",
                             "CFDesignerGraphNodeSwitcherRandom",
                             "CFDesignerGraphNodeSwitcherRandomParametric",
                             "CFDesignerGraphNodeSwitcherSequencer"};
    // Keys climb by one per node and one per clip: with 16 classes, nodes get 2, 4, …, 32, clips
    // 3, 5, …, 33, and the last run clip gets 34.
    GraphImageBuilder b;
    int parent = b.AddNode(1, "");
    uint32_t key = 2;
    for (const char* c : classes)
    {
        const int node = b.AddNode(key++, c);
        b.Link(parent, node);
        b.LinkWithInput(node, b.AddAnim(key++, {"walk"}));
        parent = node;
    }
    // The last class in the chain ends in a plain link to a run clip rather than an input link.
    b.Link(parent, b.AddAnim(key, {"run"}));
    return b.Build();
}

// Two uses of the image's own graph joined through its reference node, with override records.
std::vector<uint8_t> SetWithReference()
{
    // Equal to kGraphHash in animgraph_fuzz.cpp, so ResolveSelf returns the image itself for these
    // entries, while 0x999 resolves to nothing.
    constexpr uint32_t self = 0x6A0F0001u;
    GraphImageBuilder b;
    const int entry = b.AddNode(1, "");
    const int ref = b.AddNode(7, "CFDesignerGraphNodeReference");
    b.Link(entry, ref);
    b.Link(ref, b.AddAnim(8, {"walk"}));
    b.SetHeader({self, 0x999}, {{10, self, 100}, {11, self, 101}, {12, 0x999, 102}}, {{7, 10, 1}},
                {{11, 7, 10}});
    // A table is appended after the built image: a count of 3, the offset of its entries, then
    // three 16-byte entries.
    std::vector<uint8_t> bytes = b.Build();
    const uint32_t table = static_cast<uint32_t>(bytes.size());
    // For example, a 200-byte image gets table = 200, grows to 256 bytes, and has entries at 208,
    // 224 and 240.
    bytes.resize(table + 8 + 3 * 16);
    Put(bytes, table, 3);
    Put(bytes, table + 4, table + 8);
    for (uint32_t i = 0; i < 3; ++i)
    {
        // Each entry takes a hash at +4 and the value 5 + i at +8; the third entry uses 0x999 so
        // one lookup fails to resolve.
        Put(bytes, table + 8 + 16 * i + 4, i == 2 ? 0x999 : self);
        Put(bytes, table + 8 + 16 * i + 8, 5 + i);
    }
    // Header offset 68 is set to point at the appended table.
    Put(bytes, 68, table);
    return bytes;
}

// An anim tree: blends under the root, leaves, a phase node and masks, after the 88-byte header.
std::vector<uint8_t> Tree(bool withMasks)
{
    // Record sizes for lists 0 to 3, indexed like lists.
    const uint32_t sizes[4] = {80, 92, 80, 52};
    std::vector<std::vector<uint8_t>> lists[4];
    // Adds a zeroed record of the list's size and returns a reference to it; that reference must
    // be used up before the next call on the same list, because emplace_back may reallocate and
    // move the inner vectors.
    auto record = [&](uint32_t list) -> std::vector<uint8_t>&
    {
        lists[list].emplace_back(sizes[list], 0);
        return lists[list].back();
    };
    {
        std::vector<uint8_t>& r = record(0);
        Put(r, 64, 0x10), Put(r, 68, 1), PutF(r, 72, 0.75f), Put(r, 76, 0);
        std::vector<uint8_t>& s = record(0);
        Put(s, 64, 0x20), Put(s, 68, 0x10), PutF(s, 72, 1.0f), Put(s, 76, 0x1000);
    }
    // One leaf record per hash: the two clip names' hashes, plus a literal value computed from no
    // name.
    for (uint32_t hash : {qkNameHash("walk"), qkNameHash("run"), 0x12345u})
    {
        std::vector<uint8_t>& r = record(1);
        Put(r, 64, hash), Put(r, 68, 0x20), PutF(r, 72, 0.5f), PutF(r, 76, 2.0f), Put(r, 88, uint32_t(-1));
    }
    {
        std::vector<uint8_t>& r = record(2);
        Put(r, 64, 0x40), Put(r, 68, 0x10), PutF(r, 72, 0.25f);
    }
    // Without masks, list 3 stays empty, so its count is 0 and its offset stays 0.
    if (withMasks)
        for (const char* node : {"hip", "knee"})
        {
            std::vector<uint8_t>& r = record(3);
            Put(r, 32, qkNameHash(node)), Put(r, 36, 0x10), Put(r, 40, 0), PutF(r, 44, 0.5f);
        }
    // Each list's count goes at 72 + 4·l and its offset at 56 + 4·l; with masks, the lists start
    // at 88, 248, 524 and 604, and the image totals 708 bytes.
    std::vector<uint8_t> bytes(88, 0);
    for (uint32_t l = 0; l < 4; ++l)
    {
        Put(bytes, 72 + 4 * l, static_cast<uint32_t>(lists[l].size()));
        if (lists[l].empty())
            continue;
        Put(bytes, 56 + 4 * l, static_cast<uint32_t>(bytes.size()));
        for (const std::vector<uint8_t>& r : lists[l])
            bytes.insert(bytes.end(), r.begin(), r.end());
    }
    return bytes;
}

// Writes the kind byte and then the image; returns false if the open, either write or the close
// fails, and the file is closed even after a failed write.
bool Write(const std::string& folder, int n, uint8_t kind, const std::vector<uint8_t>& image)
{
    const std::string path = folder + "/animgraph-" + std::to_string(n);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok =
        std::fwrite(&kind, 1, 1, f) == 1 && std::fwrite(image.data(), 1, image.size(), f) == image.size();
    return std::fclose(f) == 0 && ok;
}
} // namespace

// Seeds 0–2 are graph images with kind 0; seeds 3 and 4 are trees with kind 1, first without masks
// and then with them, matching the fuzzer's test of data[0] & 1.
int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    int n = 0;
    for (const std::vector<uint8_t>& g : {Blender(), EveryClass(), SetWithReference()})
        if (!Write(argv[1], n++, 0, g))
            return 1;
    for (bool masks : {false, true})
        if (!Write(argv[1], n++, 1, Tree(masks)))
            return 1;
    return 0;
}

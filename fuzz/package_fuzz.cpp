// Feeds arbitrary bytes to the package reader: load, fix-up with the kernel's own handlers, entry loads.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "FuzzPackage.h"
#include "actor/qActorImage.h"
#include "actor/qAnimTracks.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"

namespace
{
// Samples every node of a sibling list and its subtrees in one animation, at its start and end.
void SampleNodes(const ActorImage& image, const uint8_t* anim, const uint8_t* first, int depth)
{
    const uint8_t* node = first;
    for (int n = 0; node && n < 256 && depth < 256; ++n)
    {
        for (int32_t time : {qaI32(anim, QA_ANIM_START), qaI32(anim, QA_ANIM_END)})
        {
            float v[8];
            Quaternion q;
            qAnimSamplePosition(v, image, anim, node, time);
            qAnimSampleScale(v, image, anim, node, time);
            qAnimSampleOrientation(q, image, anim, node, time);
            qAnimSampleFloatTracks(v, image, anim, node, time);
        }
        if (const uint8_t* child = image.Link(node, QA_NODE_CHILD))
            SampleNodes(image, anim, child, depth + 1);
        node = image.Link(node, QA_NODE_NEXT);
        if (node == first)
            break;
    }
}

// Actor images: what the check lets through is sampled as the runtime would (no display here).
QkResourceRecord* CheckActor(QkPackage* package, const char*, uint32_t, int*, void* data)
{
    ActorImage image{static_cast<uint8_t*>(data), qkResourceEntrySize(package, data)};
    if (qActorCheckImage(image, [](uint8_t id, uint32_t) { return id < 52 ? 16u : 0u; }))
        return nullptr;
    const uint8_t* list = image.Link(image.base, QA_MODEL_ANIMS);
    for (uint32_t a = 0; list && a < qaU32(image.base, QA_MODEL_ANIM_COUNT); ++a)
        if (const uint8_t* root = image.Link(image.base, QA_MODEL_ROOT))
            SampleNodes(image, image.LinkAt(list, a), root, 0);
    return nullptr;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    qkSetResourceLoadHandler(1, CheckActor);
    std::vector<uint8_t> bytes;
    QkPackage* package = FuzzLoadPackage(data, size, bytes);
    if (!package)
        return 0;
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
    FuzzUnloadPackage(package);
    return 0;
}

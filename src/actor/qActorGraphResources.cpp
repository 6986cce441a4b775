// Anim-graph, facial-animation and user-property resources: checks, fix-ups, bind and unbind.
#include "actor/qActorGraphResources.h"

#include "kernel/qkByteOrder.h"
#include "kernel/services/qkLog.h"

#include <atomic>
#include <new>

namespace
{
// Bind and unbind callbacks are atomic so qSetAnimGraphCallbacks can swap them; each walk loads
// its callback once and uses it for every item.
std::atomic<QaGraphItemCallback> g_bind{nullptr};
std::atomic<QaGraphItemCallback> g_unbind{nullptr};

// Graph image fields.
constexpr uint32_t kNodeCount = 52, kNodes = 56, kHeader = 60, kTable64 = 64, kTable68 = 68, kGraphSize = 72;
// Record sizes in bytes: graph nodes 16, node links 20, entries of the table at +64 20, entries of
// the table at +68 16, and the graph header 40.
constexpr uint32_t kNodeSize = 16, kLinkSize = 20, kEntry64Size = 20, kEntry68Size = 16,
                   kGraphHeaderSize = 40;

// A view of a loaded image by base pointer and byte size; offsets are relative to base.
struct Image
{
    uint8_t* base;
    uint32_t size;
    uint32_t U32(uint32_t at) const { return qkLoadU32(base + at); }
    // An array of count records of recordSize bytes at offset lies inside the image.
    bool Holds(uint32_t offset, uint64_t count, uint32_t recordSize) const
    {
        // Offset 0 is always refused. With size 100 and offset 60, two 20-byte records (40 bytes)
        // fit and three do not; count is 64-bit so count * recordSize cannot wrap.
        return offset && offset <= size && count * recordSize <= size - offset;
    }
    // An optional link: 0, or a place inside the image.
    bool LinkOk(uint32_t offset) const { return offset < size; }
};

// Returns a short reason for refusing the graph, or null when it passes. The size check comes
// first so the fields at 52 to 71 can be read.
const char* CheckGraph(const Image& im)
{
    if (im.size < kGraphSize)
        return "image too small";
    if (uint32_t h = im.U32(kHeader))
    {
        if (!im.Holds(h, 1, kGraphHeaderSize))
            return "header outside";
        // The header's four link words at +24, +28, +32 and +36 must each be 0 or inside the
        // image.
        for (uint32_t w = 24; w <= 36; w += 4)
            if (!im.LinkOk(im.U32(h + w)))
                return "header link outside";
    }
    if (uint32_t t = im.U32(kTable64))
    {
        if (!im.Holds(t, 1, 8))
            return "item table outside";
        // A table starts with a count at +0 and an entries offset at +4. Each 20-byte entry holds
        // a list count at +8, an item link at +12 and a list offset at +16.
        const uint32_t count = im.U32(t), entries = im.U32(t + 4);
        if (count && !im.Holds(entries, count, kEntry64Size))
            return "item entries outside";
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t e = entries + i * kEntry64Size;
            if (!im.LinkOk(im.U32(e + 12)))
                return "item outside";
            const uint32_t n = im.U32(e + 8), list = im.U32(e + 16);
            if (n && !im.Holds(list, n, 4))
                return "item list outside";
            for (uint32_t k = 0; k < n; ++k)
                if (!im.LinkOk(im.U32(list + k * 4)))
                    return "listed item outside";
        }
    }
    if (uint32_t t = im.U32(kTable68))
    {
        if (!im.Holds(t, 1, 8))
            return "second table outside";
        const uint32_t count = im.U32(t), entries = im.U32(t + 4);
        if (count && !im.Holds(entries, count, kEntry68Size))
            return "second table entries outside";
        for (uint32_t i = 0; i < count; ++i)
            if (!im.LinkOk(im.U32(entries + i * kEntry68Size + 12)))
                return "second table link outside";
    }
    // Each 16-byte node record holds an item link at +4, a link count at +8 and a links offset at
    // +12; in each 20-byte link the words at +0, +4 and +16 are checked.
    const uint32_t nodes = im.U32(kNodeCount);
    if (nodes)
    {
        const uint32_t at = im.U32(kNodes);
        if (!im.Holds(at, nodes, kNodeSize))
            return "node records outside";
        for (uint32_t i = 0; i < nodes; ++i)
        {
            const uint32_t r = at + i * kNodeSize;
            if (!im.LinkOk(im.U32(r + 4)))
                return "node item outside";
            const uint32_t links = im.U32(r + 8);
            if (!links)
                continue;
            const uint32_t l = im.U32(r + 12);
            if (!im.Holds(l, links, kLinkSize))
                return "node links outside";
            for (uint32_t k = 0; k < links; ++k)
            {
                const uint32_t link = l + k * kLinkSize;
                if (!im.LinkOk(im.U32(link)) || !im.LinkOk(im.U32(link + 4)) || !im.LinkOk(im.U32(link + 16)))
                    return "link outside";
            }
        }
    }
    return nullptr;
}

void Give(QaGraphItemCallback callback, const Image& im, uint32_t offset)
{
    // Zero offsets are skipped; otherwise the callback gets the item's address and the whole
    // image.
    if (callback && offset)
        callback(im.base + offset, im.base, im.size);
}

// Every item the graph names, in fix-up order. Links with no item are skipped.
void VisitGraphItems(const Image& im, QaGraphItemCallback callback, bool clearEmptyLinks)
{
    // The walk reads the same fields CheckGraph checked: each entry's item and listed items from
    // the table at +64, then each node's item and the word at +4 of each of its links. The table
    // at +68 is not visited.
    if (uint32_t t = im.U32(kTable64))
    {
        const uint32_t count = im.U32(t), entries = im.U32(t + 4);
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t e = entries + i * kEntry64Size;
            Give(callback, im, im.U32(e + 12));
            const uint32_t n = im.U32(e + 8), list = im.U32(e + 16);
            for (uint32_t k = 0; k < n; ++k)
                Give(callback, im, im.U32(list + k * 4));
        }
    }
    const uint32_t nodes = im.U32(kNodeCount);
    const uint32_t at = nodes ? im.U32(kNodes) : 0;
    for (uint32_t i = 0; i < nodes; ++i)
    {
        const uint32_t r = at + i * kNodeSize;
        Give(callback, im, im.U32(r + 4));
        const uint32_t links = im.U32(r + 8);
        if (!links)
        {
            // At bind time, a node with no links has its links offset zeroed; unbind passes false
            // and writes nothing.
            if (clearEmptyLinks)
                qkStoreU32(im.base + r + 12, 0);
            continue;
        }
        const uint32_t l = im.U32(r + 12);
        for (uint32_t k = 0; k < links; ++k)
            Give(callback, im, im.U32(l + k * kLinkSize + 4));
    }
}

ActorDataResource* NewRecord(uint8_t* image, uint32_t size)
{
    // Allocation uses nothrow new, so on failure this gives null and the fix-up also gives null.
    auto* record = new (std::nothrow) ActorDataResource();
    if (record)
    {
        record->image = image;
        record->imageSize = size;
    }
    return record;
}

// Entries of entrySize bytes (count at +56, offset at +60) with a link word at linkAt.
const char* CheckEntries(const Image& im, uint32_t entrySize, uint32_t linkAt)
{
    // The count at 56 and the offset at 60 both need the first 64 bytes; a count of zero passes
    // with no further checks.
    if (im.size < 64)
        return "image too small";
    const uint32_t count = im.U32(56), entries = im.U32(60);
    if (!count)
        return nullptr;
    if (!im.Holds(entries, count, entrySize))
        return "entries outside";
    for (uint32_t i = 0; i < count; ++i)
        if (!im.LinkOk(im.U32(entries + i * entrySize + linkAt)))
            return "entry link outside";
    return nullptr;
}
} // namespace

void qSetAnimGraphCallbacks(QaGraphItemCallback bind, QaGraphItemCallback unbind)
{
    // Only later fix-ups and deletes see the new pair; graphs already bound keep nothing of the
    // old callbacks.
    g_bind = bind;
    g_unbind = unbind;
}

ActorDataResource* qFixupAnimGraphImage(uint8_t* image, uint32_t size, uint32_t nameHash)
{
    // A null image is treated as size 0, so the check refuses it as too small.
    const Image im{image, image ? size : 0};
    if (const char* fault = CheckGraph(im))
    {
        qkLog("qFixupAnimGraph: anim graph 0x%08X refused: %s\n", nameHash, fault);
        return nullptr;
    }
    ActorDataResource* record = NewRecord(image, size);
    // Items are bound only after the record exists; when allocation fails, the image stays unbound
    // and null is returned.
    if (record)
        VisitGraphItems(im, g_bind.load(), true);
    return record;
}

ActorDataResource* qFixupFacialAnimImage(uint8_t* image, uint32_t size, uint32_t nameHash)
{
    const Image im{image, image ? size : 0};
    // Facial entries are 12 bytes with their link at +8; user-property entries are 8 bytes with
    // their link at +4.
    if (const char* fault = CheckEntries(im, 12, 8))
    {
        qkLog("qFixupFacialAnim: facial animation 0x%08X refused: %s\n", nameHash, fault);
        return nullptr;
    }
    return NewRecord(image, size);
}

ActorDataResource* qFixupUserPropertiesImage(uint8_t* image, uint32_t size, uint32_t nameHash)
{
    const Image im{image, image ? size : 0};
    if (const char* fault = CheckEntries(im, 8, 4))
    {
        qkLog("qFixupUserProperties: user properties 0x%08X refused: %s\n", nameHash, fault);
        return nullptr;
    }
    // The word at 52 is zeroed only after the check has passed.
    qkStoreU32(image + 52, 0);
    return NewRecord(image, size);
}

QkResourceRecord* qFixupAnimGraph(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* image)
{
    uint8_t* data = static_cast<uint8_t*>(image);
    // The entry size comes from the package. The name argument is unused, and *keep is set to 1
    // only when a record is made.
    ActorDataResource* r =
        qFixupAnimGraphImage(data, data ? qkResourceEntrySize(package, data) : 0, nameHash);
    if (r && keep)
        *keep = 1;
    return r;
}

QkResourceRecord* qFixupFacialAnim(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* image)
{
    uint8_t* data = static_cast<uint8_t*>(image);
    ActorDataResource* r =
        qFixupFacialAnimImage(data, data ? qkResourceEntrySize(package, data) : 0, nameHash);
    if (r && keep)
        *keep = 1;
    return r;
}

QkResourceRecord* qFixupUserProperties(QkPackage* package, const char*, uint32_t nameHash, int* keep,
                                       void* image)
{
    uint8_t* data = static_cast<uint8_t*>(image);
    ActorDataResource* r =
        qFixupUserPropertiesImage(data, data ? qkResourceEntrySize(package, data) : 0, nameHash);
    if (r && keep)
        *keep = 1;
    return r;
}

int qDeleteAnimGraph(QkResourceRecord* record)
{
    auto* r = static_cast<ActorDataResource*>(record);
    // Unbind walks the same items that bind visited, but without clearing anything. Deleting a
    // null record does nothing, and 1 is always returned.
    if (r && r->image)
        VisitGraphItems(Image{r->image, r->imageSize}, g_unbind.load(), false);
    delete r;
    return 1;
}

int qReleaseActorDataRecord(QkResourceRecord* record)
{
    // Only the record is freed; the image it points to is not touched.
    delete static_cast<ActorDataResource*>(record);
    return 1;
}

void qActorGraphInstallHandlers()
{
    qkSetResourceLoadHandler(QA_RES_ANIM_GRAPH, qFixupAnimGraph);
    // Only anim graphs get a release handler that unbinds items; facial animation and user
    // properties just free their records.
    qkSetResourceReleaseHandler(QA_RES_ANIM_GRAPH, qDeleteAnimGraph);
    qkSetResourceLoadHandler(QA_RES_FACIAL_ANIM, qFixupFacialAnim);
    qkSetResourceReleaseHandler(QA_RES_FACIAL_ANIM, qReleaseActorDataRecord);
    qkSetResourceLoadHandler(QA_RES_USER_PROPERTIES, qFixupUserProperties);
    qkSetResourceReleaseHandler(QA_RES_USER_PROPERTIES, qReleaseActorDataRecord);
}

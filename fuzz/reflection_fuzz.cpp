// Feeds arbitrary bytes to the reflection-record loader: open, compiled offsets, layout, then every
// parameter is written over its whole size at its place in data of the laid-out size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "registry/ParamKinds.h"
#include "registry/ReflectedParam.h"
#include "registry/ReflectionRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    // The first four bytes are the compiled size (low half) and a compiled offset to try.
    const uint32_t compiledSize = (data[0] | data[1] << 8) & 0x3FF;
    const uint32_t tryOffset = data[2] | data[3] << 8;
    std::vector<uint8_t> record(data + 4, data + size);
    ReflectionRecordView view{};
    if (!OpenReflectionRecord(&view, record.data(), record.size(), GetParamKindTable(), compiledSize, 4))
        return 0;
    for (uint32_t i = 0; i < view.entryCount; ++i)
    {
        ReflectionRecordEntry e = GetRecordEntry(&view, i);
        for (uint32_t kind = 0; kind < PK_COUNT; ++kind)
            if (GetParamKindTable()[kind].kindHash == e.kindHash)
                SetCompiledOffset(&view, e.nameHash, kind | tryOffset << 16);
    }
    if (!LayoutReflectionRecord(&view))
        return 0;
    const uint32_t dataSize = ReflectionDataSize(&view);
    const uint32_t alignment = ReflectionDataAlignment(&view);
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        std::abort();
    // Exactly the laid-out size, so that a value outside it is caught.
    auto* instance = static_cast<uint8_t*>(
        std::aligned_alloc(alignment < 16 ? 16 : alignment, (dataSize + 15) / 16 * 16 + 16));
    uint8_t* base = instance;
    ReflectedParam p{};
    for (uint32_t i = 0; view.list.GetByIndex(&p, i, base); ++i)
    {
        const uint32_t align = p.sizeAlign >> 16;
        auto* at = static_cast<uint8_t*>(p.value);
        if (align > 1 && reinterpret_cast<uintptr_t>(at) % align != 0)
            std::abort(); // a value would be stored misaligned
        const uint64_t bytes = uint64_t(p.Size()) * (p.count ? p.count : 1);
        if (at < base || at + bytes > base + dataSize)
            std::abort();
        std::memset(at, 0xA5, bytes);
        ReflectedParam found{};
        view.list.FindByHash(&found, p.nameHash, base);
    }
    std::free(instance);
    return 0;
}

// Material bindings: measure, allocate and write the Material command of a description; share it.
#include "render/MaterialBinding.h"

#include "display/qdMaterial.h"
#include "kernel/qkMemory.h"
#include "render/RenderCommand.h"

#include <cstring>
#include <vector>

using namespace rc;

namespace
{
// The block: a small prefix {references, description} before the command.
struct BindingPrefix
{
    // The number of Acquire holders; at 0, Release frees the block.
    uint16_t references;
    uint16_t unused;
    uint32_t size;
    Mesh* description;
};
// The prefix is rounded up to 16 bytes so the command after it keeps the block's 16-byte
// alignment.
constexpr uint32_t kPrefix = (sizeof(BindingPrefix) + 15u) & ~15u;
constexpr uint32_t kProgramHeader = 16;
constexpr uint32_t kProgramRegisters = 4;
constexpr uint32_t kDescriptionField = MAT_BASE + RC_PTR; // the description beside the parameter base

// The cache of the descriptions' bindings; the description record has no room of its own for it.
std::vector<std::pair<Mesh*, uint8_t*>>& BindingCache()
{
    // A function-local static, built on first use and searched linearly by description.
    static std::vector<std::pair<Mesh*, uint8_t*>> cache;
    return cache;
}

BindingPrefix* PrefixOf(const uint8_t* binding)
{
    // Valid only for pointers returned by Acquire, since the prefix sits kPrefix bytes before the
    // command.
    return reinterpret_cast<BindingPrefix*>(const_cast<uint8_t*>(binding) - kPrefix);
}

bool BuiltForType(const Material& pass, uint32_t type)
{
    // A pass carrying none of the three type bits is built for every type; otherwise only for the
    // types whose mask bits it carries.
    const uint16_t all = MB_PASS_TYPE_MASKS[0] | MB_PASS_TYPE_MASKS[1] | MB_PASS_TYPE_MASKS[2];
    return !(pass.flags & all) || (pass.flags & MB_PASS_TYPE_MASKS[type]);
}

// One pass program: its run sets the pass's shaders.
uint32_t WriteProgram(uint8_t* out, uint32_t room, const Material& pass, uint32_t subPass)
{
    const uint32_t run = rcWriteSetShaders(nullptr, 0, nullptr, nullptr);
    // A 16-byte header, the shader run and 4 register bytes; PP_SIZE stores this in 4-byte units.
    const uint32_t size = kProgramHeader + run + kProgramRegisters;
    if (!out || room < size)
        return size;
    std::memset(out, 0, size);
    out[0] = RC_PASS_PROGRAM;
    out[PP_COUNT] = 1;
    out[PP_SUBPASS] = uint8_t(subPass);
    // A pass count of 0 is written as 1.
    rcWrite<uint16_t>(out, PP_REPEAT_COUNT, uint16_t(pass.passCount ? pass.passCount : 1));
    rcWrite<uint16_t>(out, PP_SIZE, uint16_t(size / 4));
    rcWriteSetShaders(out + PP_RUN, run, pass.vertexShader, pass.pixelShader);
    return size;
}

// Measures (out null) or writes the command; answers its size, 0 for no passes.
uint32_t WriteBinding(uint8_t* out, uint32_t room, Mesh* description)
{
    // No sets gives size 0, and Acquire then returns null.
    if (description->sets.empty())
        return 0;
    // An out-of-range current set falls back to set 0.
    const MaterialSet& set =
        description->sets[description->currentSet < description->sets.size() ? description->currentSet : 0];
    const uint32_t passes = uint32_t(set.materials.size());
    // 85 passes give 255 programs, the most that fits; 86 would need 258.
    if (passes == 0 || passes > 85)
        return 0; // the program count is one byte: three per pass
    const uint32_t programs = passes * 3;
    // Program pointer slots, then one chain-length byte per program, rounded up to 4 bytes: 2
    // passes give 6 programs, so MAT_PROGRAMS + 6·RC_PTR + 6 rounded up.
    const uint32_t table = (MAT_PROGRAMS + programs * RC_PTR + programs + 3u) & ~3u;
    uint32_t size = table;
    uint32_t built = 0;
    bool chains = false;
    for (uint32_t p = 0; p < passes; ++p)
        for (uint32_t t = 0; t < 3; ++t)
            if (BuiltForType(set.materials[p], t))
            {
                size += WriteProgram(nullptr, 0, set.materials[p], p);
                ++built;
                // Any built pass that repeats selects the RC_MATERIAL_PASSES opcode for the whole
                // command.
                chains |= set.materials[p].passCount > 1;
            }
    if (!out || room < size)
        return size;
    std::memset(out, 0, size);
    out[0] = chains ? RC_MATERIAL_PASSES : RC_MATERIAL;
    out[MAT_PASSES] = uint8_t(programs);
    // Counts only built programs; unbuilt slots keep the null pointers left by memset.
    out[2] = uint8_t(built);
    rcWrite<uint16_t>(out, MAT_PAIR_TABLE, uint16_t(table / 4)); // no pairs: the table ends the header
    rcWrite<Mesh*>(out, kDescriptionField, description);
    uint32_t at = table;
    for (uint32_t p = 0; p < passes; ++p)
        for (uint32_t t = 0; t < 3; ++t)
        {
            const uint32_t index = p * 3 + t;
            out[MAT_PROGRAMS + programs * RC_PTR + index] = 1; // chain length
            if (!BuiltForType(set.materials[p], t))
                continue;
            // Program pointers point into this same block, so the block must stay where it was
            // written.
            rcWrite<const uint8_t*>(out, MAT_PROGRAMS + index * RC_PTR, out + at);
            at += WriteProgram(out + at, size - at, set.materials[p], p);
        }
    return size;
}
} // namespace

namespace MaterialBinding
{

const uint8_t* Acquire(Mesh* description, uint32_t, const AllocDesc* desc)
{
    if (!description)
        return nullptr;
    for (auto& [key, binding] : BindingCache())
        if (key == description)
        {
            // A cache hit shares the existing block; the AllocDesc of later acquires is not used.
            ++PrefixOf(binding)->references;
            return binding;
        }
    const uint32_t size = WriteBinding(nullptr, 0, description);
    if (size == 0)
        return nullptr;
    auto* block = static_cast<uint8_t*>(qkAllocate(kPrefix + size, desc ? desc : qkAllocDesc(QK_AD_RENDER),
                                                   QK_KIND_RAW, 16, __FILE__, __LINE__));
    if (!block)
        return nullptr;
    uint8_t* binding = block + kPrefix;
    // Written into exactly the room measured above.
    WriteBinding(binding, size, description);
    *PrefixOf(binding) = {1, 0, size, description};
    BindingCache().push_back({description, binding});
    return binding;
}

void Release(const uint8_t* binding)
{
    if (!binding)
        return;
    BindingPrefix* prefix = PrefixOf(binding);
    // The block is freed only when the last reference is released, and it leaves the cache, so a
    // later Acquire rebuilds it.
    if (--prefix->references > 0)
        return;
    auto& cache = BindingCache();
    for (size_t i = 0; i < cache.size(); ++i)
        if (cache[i].second == binding)
        {
            cache.erase(cache.begin() + long(i));
            break;
        }
    // The prefix address is the start of the allocated block.
    QK_FREE(prefix);
}

uint16_t References(const uint8_t* binding)
{
    return binding ? PrefixOf(binding)->references : 0;
}

Mesh* DescriptionOf(const uint8_t* binding)
{
    return binding ? PrefixOf(binding)->description : nullptr;
}

uint32_t LiveCount()
{
    return uint32_t(BindingCache().size());
}

} // namespace MaterialBinding

// Sampler settings and SetSamplers blocks.
#include "render/SamplerBlock.h"

#include "display/qdDeviceStateBlock.h"
#include "display/qdTexture.h"
#include "render/RenderCommand.h"

#include <cstring>

namespace
{
// Sizes the local stage arrays in BuildSamplerBlock. Stages at or above this number are never
// included.
constexpr uint32_t kSamplerStages = 16;

// Per-category entry counts, plus the byte offsets of each section of a SetSamplers record.
struct SamplerLayout
{
    uint32_t tex, filter, address, lod, border, aniso;
    uint32_t addressBytes, filterBytes, anisoBytes, valuesAt, lodAt, borderAt, size;
};

SamplerLayout LayoutFor(uint32_t tex, uint32_t filter, uint32_t address, uint32_t lod, uint32_t border,
                        uint32_t aniso)
{
    SamplerLayout l = {tex, filter, address, lod, border, aniso, 0, 0, 0, 0, 0, 0, 0};
    // The header runs up to rc::SB_INDICES, followed by one stage-index byte per entry of each
    // category. After those come packed address bytes, three filter bytes per filter entry and one
    // anisotropy byte each, padded to 4. Then come texture pointers, and finally 4-byte lod biases
    // and borders. For example, two textures and one filter end the indices at SB_INDICES + 3, the
    // filter triple takes the next 3 bytes, and the pointers start at SB_INDICES + 6 rounded up to
    // a multiple of 4.
    const uint32_t indices = rc::SB_INDICES + tex + filter + address + lod + border + aniso;
    l.addressBytes = indices;
    l.filterBytes = l.addressBytes + address;
    l.anisoBytes = l.filterBytes + 3 * filter;
    // Rounding up to a multiple of 4 keeps the pointer, lod and border values that follow on
    // 4-byte offsets within the record.
    l.valuesAt = (l.anisoBytes + aniso + 3u) & ~3u;
    l.lodAt = l.valuesAt + tex * RC_PTR;
    l.borderAt = l.lodAt + lod * 4;
    l.size = l.borderAt + border * 4;
    return l;
}

SamplerLayout LayoutOf(const uint8_t* r)
{
    // Reads the counts back from a built record. BuildSamplerBlock stores a flag in the top bit of
    // the border byte, so that bit is masked off to get the count.
    return LayoutFor(r[rc::SB_TEX], r[rc::SB_FILTER], r[rc::SB_ADDRESS], r[rc::SB_LOD],
                     r[rc::SB_BORDER] & 0x7Fu, r[rc::SB_ANISO]);
}

// Position of a stage in one category's index bytes, or -1.
int FindIndex(const uint8_t* indices, uint32_t count, uint32_t stage)
{
    for (uint32_t i = 0; i < count; ++i)
        if (indices[i] == stage)
            return int(i);
    return -1;
}

const TextureHandle* StageTexture(const TextureHandle* texture)
{
    // A null texture becomes the white texture. Otherwise the texture is kept when its data
    // record, or the texture itself, has a current device, or when there is no white texture; in
    // every other case white stands in.
    TextureHandle* white = qdGetWhiteTexture();
    if (!texture)
        return white;
    const TextureHandle* d = texture->dataRecord ? texture->dataRecord : texture;
    return d->currentDevice || !white ? texture : white;
}

uint8_t PackedAddress(uint8_t address)
{
    uint8_t packed = 0;
    qdPackSamplerAddress(&packed, address);
    return packed;
}
} // namespace

void ValidateSamplerSettings(SamplerSettings& s)
{
    // A zero filter becomes 1. A NaN lod bias fails both comparisons and becomes 0, as does any
    // bias outside ±16. An address above 32 becomes 0, and anisotropy is capped at 16. The order
    // of steps matters: the filter-6 check must see anisotropy 0 before the last step raises it to
    // 1.
    if (s.filter == 0)
        s.filter = 1;
    if (!(s.lodBias >= -16.0f && s.lodBias <= 16.0f))
        s.lodBias = 0.0f;
    if (s.address > 32)
        s.address = 0;
    if (s.anisotropy > 16)
        s.anisotropy = 16;
    if (s.filter == 6 && s.anisotropy == 0)
        s.filter = 5;
    if (s.anisotropy == 0)
        s.anisotropy = 1;
}

void SamplerFilterTriple(uint8_t kind, uint8_t out[3])
{
    static const uint8_t kTriples[7][3] = {{1, 1, 0}, {1, 1, 0}, {2, 2, 0}, {1, 1, 1},
                                           {2, 2, 1}, {2, 2, 2}, {3, 3, 2}};
    // Kinds above 6 fall back to row 5, and kinds 0 and 1 share the same values.
    const uint8_t k = kind <= 6 ? kind : 5;
    std::memcpy(out, kTriples[k], 3);
}

SamplerSettings TextureSamplerSettings(const TextureHandle* texture)
{
    SamplerSettings s;
    if (texture)
    {
        s.address = texture->defaultAddress;
        s.filter = texture->defaultFilter;
        // The texture's default anisotropy is clamped to 255 so it fits the byte field. A null
        // texture leaves the default settings.
        s.anisotropy = uint8_t(texture->defaultAnisotropy > 255 ? 255 : texture->defaultAnisotropy);
        s.lodBias = texture->defaultLodBias;
    }
    return s;
}

void SamplerSettings::InitEight(SamplerSettings out[8])
{
    for (uint32_t i = 0; i < 8; ++i)
    {
        out[i].address = 0;
        out[i].filter = 5;
        out[i].anisotropy = 0;
        out[i].lodBias = 0.0f;
        out[i].border = 0;
    }
}

uint32_t BuildSamplerBlock(const TextureHandle* const* textures, const SamplerSettings* settings,
                           uint32_t first, uint32_t count, uint8_t* out, uint32_t room, bool includeEmpty,
                           uint32_t skipMask, uint32_t force)
{
    const TextureHandle* white = qdGetWhiteTexture();
    uint8_t stages[kSamplerStages];
    SamplerSettings chosen[kSamplerStages];
    const TextureHandle* bound[kSamplerStages];
    uint32_t n = 0;
    // Covers stages first .. first + count - 1, stopping at the last sampler stage. A set bit in
    // skipMask drops that stage.
    for (uint32_t i = 0; i < count && first + i < kSamplerStages; ++i)
    {
        const uint32_t stage = first + i;
        if (skipMask & (1u << stage))
            continue;
        const TextureHandle* t = textures ? textures[stage] : nullptr;
        SamplerSettings s;
        // A real texture, meaning not the white one, takes settings[stage] or its own defaults. An
        // empty or white stage is included only when includeEmpty is set; otherwise it is skipped.
        if (t && t != white)
            s = settings ? settings[stage] : TextureSamplerSettings(t);
        else if (includeEmpty)
            s = settings ? settings[stage] : SamplerSettings{};
        else
            continue;
        ValidateSamplerSettings(s);
        stages[n] = uint8_t(stage);
        chosen[n] = s;
        bound[n] = StageTexture(t);
        ++n;
    }
    if (n == 0)
        return 0;
    // A category gets an entry only when its value differs from the default or the force flag for
    // it is set. The same predicates drive both the counting and the writing, so the counts in the
    // header match the indices written.
    auto wantFilter = [&](const SamplerSettings& s)
    { return (force & SAMPLER_FORCE_FILTER) || s.filter != 5; };
    auto wantAddress = [&](const SamplerSettings& s)
    { return (force & SAMPLER_FORCE_ADDRESS) || s.address != 0; };
    auto wantLod = [&](const SamplerSettings& s) { return (force & SAMPLER_FORCE_LOD) || s.lodBias != 0.0f; };
    // A border entry is wanted only when the address has one of the 0x38 bits set.
    auto wantBorder = [&](const SamplerSettings& s)
    { return (force & SAMPLER_FORCE_BORDER) || (s.address & 0x38); };
    auto wantAniso = [&](const SamplerSettings& s)
    { return (force & SAMPLER_FORCE_ANISOTROPY) || s.filter == 6; };
    uint32_t filters = 0, addresses = 0, lods = 0, borders = 0, anisos = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        filters += wantFilter(chosen[i]);
        addresses += wantAddress(chosen[i]);
        lods += wantLod(chosen[i]);
        borders += wantBorder(chosen[i]) ? 1 : 0;
        anisos += wantAniso(chosen[i]);
    }
    const SamplerLayout l = LayoutFor(n, filters, addresses, lods, borders, anisos);
    // A null out or too little room returns the required size and writes nothing, so callers can
    // measure first and then call again with a buffer.
    if (!out || room < l.size)
        return l.size;
    std::memset(out, 0, l.size);
    out[0] = RC_SET_SAMPLERS;
    out[rc::SB_TEX] = uint8_t(n);
    out[rc::SB_FILTER] = uint8_t(filters);
    out[rc::SB_ADDRESS] = uint8_t(addresses);
    out[rc::SB_LOD] = uint8_t(lods);
    out[rc::SB_ANISO] = uint8_t(anisos);
    // The top bit of the border-count byte marks that the record has at least one non-texture
    // entry. LayoutOf masks this bit off.
    out[rc::SB_BORDER] = uint8_t(borders | (filters + addresses + lods + borders + anisos ? 0x80 : 0));
    out[rc::SB_SIZE] = uint8_t(l.size / 4);
    uint8_t* texIdx = out + rc::SB_INDICES;
    uint8_t* filterIdx = texIdx + n;
    uint8_t* addressIdx = filterIdx + filters;
    uint8_t* lodIdx = addressIdx + addresses;
    uint8_t* borderIdx = lodIdx + lods;
    uint8_t* anisoIdx = borderIdx + borders;
    uint32_t f = 0, a = 0, lo = 0, b = 0, an = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        const SamplerSettings& s = chosen[i];
        texIdx[i] = stages[i];
        // Every included stage gets its texture pointer, after StageTexture has swapped in white
        // where needed, whether or not it has any other entry.
        rcWrite(out, l.valuesAt + i * RC_PTR, bound[i]);
        if (wantFilter(s))
        {
            filterIdx[f] = stages[i];
            SamplerFilterTriple(s.filter, out + l.filterBytes + 3 * f);
            ++f;
        }
        if (wantAddress(s))
        {
            addressIdx[a] = stages[i];
            out[l.addressBytes + a] = PackedAddress(s.address);
            ++a;
        }
        if (wantLod(s))
        {
            lodIdx[lo] = stages[i];
            rcWrite(out, l.lodAt + 4 * lo, s.lodBias);
            ++lo;
        }
        if (wantBorder(s))
        {
            borderIdx[b] = stages[i];
            rcWrite(out, l.borderAt + 4 * b, s.border);
            ++b;
        }
        if (wantAniso(s))
        {
            anisoIdx[an] = stages[i];
            // An anisotropy of 0 is written as 1.
            out[l.anisoBytes + an] = s.anisotropy ? s.anisotropy : 1;
            ++an;
        }
    }
    return l.size;
}

int UpdateSamplerStage(uint8_t* r, uint32_t stage, const TextureHandle* texture, SamplerSettings s)
{
    // Returns 0 unless the record starts with the SetSamplers opcode.
    if (!r || r[0] != RC_SET_SAMPLERS)
        return 0;
    const SamplerLayout l = LayoutOf(r);
    const uint8_t* texIdx = r + rc::SB_INDICES;
    const uint8_t* filterIdx = texIdx + l.tex;
    const uint8_t* addressIdx = filterIdx + l.filter;
    const uint8_t* lodIdx = addressIdx + l.address;
    const uint8_t* borderIdx = lodIdx + l.lod;
    const uint8_t* anisoIdx = borderIdx + l.border;
    const int t = FindIndex(texIdx, l.tex, stage);
    // A stage that is not among the record's texture indices is left untouched.
    if (t < 0)
        return 0;
    rcWrite(r, l.valuesAt + uint32_t(t) * RC_PTR, StageTexture(texture));
    ValidateSamplerSettings(s);
    // Each category is rewritten only when the new value is non-default and the stage already has
    // an entry for it. Entries are never added, a default value does not clear an existing entry,
    // force flags play no part, and lod bias entries keep the values they were built with.
    if (s.filter != 5)
        if (int i = FindIndex(filterIdx, l.filter, stage); i >= 0)
            SamplerFilterTriple(s.filter, r + l.filterBytes + 3 * i);
    if (s.address != 0)
        if (int i = FindIndex(addressIdx, l.address, stage); i >= 0)
            r[l.addressBytes + i] = PackedAddress(s.address);
    if (s.address & 0x38)
        if (int i = FindIndex(borderIdx, l.border, stage); i >= 0)
            rcWrite(r, l.borderAt + 4 * uint32_t(i), s.border);
    if (s.filter == 6)
        if (int i = FindIndex(anisoIdx, l.aniso, stage); i >= 0)
            r[l.anisoBytes + i] = s.anisotropy ? s.anisotropy : 1;
    return 1;
}

int UpdateSamplerStageFromTexture(uint8_t* record, const TextureHandle* texture, uint32_t stage)
{
    // Takes the texture's defaults. A null texture gives the default settings and binds the white
    // texture.
    return UpdateSamplerStage(record, stage, texture, TextureSamplerSettings(texture));
}

uint32_t BuildAddressBlock(uint8_t stageFlags, const TextureHandle* const* textures, uint32_t count,
                           uint8_t* cached, uint8_t* out, uint32_t room)
{
    const uint8_t bits = stageFlags & 3u;
    // Nothing is built without a cache byte, when no stages are given, or when the two low flag
    // bits equal the cached ones.
    if (!cached || bits == (*cached & 3u) || count == 0)
        return 0;
    SamplerSettings settings[kSamplerStages];
    for (SamplerSettings& s : settings)
    {
        // Each stage gets the complement of the two low flag bits as its address, plus filter 2.
        // For example, flags 01 give address 2, so every stage gets both a filter entry and an
        // address entry. Flags 11 give address 0, which leaves only texture and filter entries.
        s.address = uint8_t(~stageFlags & 3u);
        s.filter = 2;
        s.border = 0xFFFFFFFFu;
    }
    // Passing includeEmpty as true makes stages without a texture take part as well.
    const uint32_t size = BuildSamplerBlock(textures, settings, 0, count, out, room, true, 0, 0);
    // The cache is updated only when the record was actually written. A measuring call with a null
    // out therefore leaves it alone, and the next call still builds.
    if (out && room >= size && size)
        *cached = uint8_t((*cached & ~3u) | bits);
    return size;
}

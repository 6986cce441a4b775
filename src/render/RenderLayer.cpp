// The render layer: set-up blocks, the per-frame queue of draw groups with its grouping rules, overflow and
// sort, and the frame's prepare and draw.
#include "render/RenderLayer.h"

#include "display/qdDisplayState.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdTexture.h"
#include "kernel/qkMemory.h"
#include "kernel/qkSortList.h"
#include "kernel/qmMatrix.h"
#include "render/RenderCommand.h"

#include <algorithm>
#include <cstring>

using namespace rc;

namespace
{
constexpr uint32_t kEntry = sizeof(const uint8_t*);
constexpr uint32_t kHeader = sizeof(RenderGroupHeader);
// Headers are cut from the top of the entry buffer while pointer entries grow from the bottom. A
// header size that is a multiple of the pointer size keeps both ends aligned.
static_assert(kHeader % kEntry == 0);

// Engine render states 0-23 as every layer starts them.
constexpr uint32_t kEngineDefaults[24] = {1, 3, 0, 0, 7, 1, 0, 3, 0, 0, 0, 0,
                                          0, 0, 3, 0, 0, 0, 0, 0, 0, 1, 0, 0x0F0F0F0F};

const AllocDesc* LayerDesc(const AllocDesc* desc)
{
    // A null descriptor falls back to the render allocator.
    return desc ? desc : qkAllocDesc(QK_AD_RENDER);
}

uint32_t GroupEntries(const RenderGroupHeader& h)
{
    // A group's pointer count over all its lists. It is used to rewind m_entryBytes when a group
    // is dropped.
    return static_cast<uint32_t>(h.prefixCount) + h.commandCount + h.constantCount + h.drawCount;
}

plGfxHandle LayerTextureDevice(const TextureHandle* t, plGfxHandle white)
{
    // A missing texture binds the white texture. Otherwise the device handle comes from the
    // texture's data record when it has one.
    if (!t)
        return white;
    const TextureHandle* d = t->dataRecord ? t->dataRecord : t;
    return d->currentDevice;
}
} // namespace

void RenderLayer::RenderStateDefaults(uint32_t out[QD_DSB_RENDER_STATES])
{
    for (uint32_t i = 0; i < QD_DSB_RENDER_STATES; ++i)
        out[i] = 0;
    // All slots are zeroed first. Each engine state 0-23 is then expanded by qdExpandRenderState
    // into up to 4 slot/value pairs, and pairs whose slot falls past QD_DSB_RENDER_STATES are
    // dropped.
    for (uint32_t id = 0; id < 24; ++id)
    {
        MaterialRenderState state = {kEngineDefaults[id], 0, id};
        RenderStateSlot pairs[4];
        const uint32_t n = qdExpandRenderState(&state, pairs, 4);
        for (uint32_t i = 0; i < n; ++i)
            if (pairs[i].slot < QD_DSB_RENDER_STATES)
                out[pairs[i].slot] = pairs[i].deviceValue;
    }
}

RenderLayer::RenderLayer(uint32_t hash, const AllocDesc* desc) : nameHash(hash), m_desc(desc)
{
    // Until the first Reset, the current group is the spare header, and appends into the spare
    // fail.
    m_current = &m_spare;
    m_spare = {1, 0, 0, 0, 0, nullptr, nullptr};
    SetDefaults();
}

RenderLayer::~RenderLayer()
{
    Release();
}

void RenderLayer::SetDefaults()
{
    RenderStateDefaults(mirror.renderStates.defaults);
    qdInitDeviceStateBlock(&mirror);
}

const RenderGroupHeader* RenderLayer::Group(uint32_t i) const
{
    if (i >= m_groupCount || !m_entries)
        return nullptr;
    // Headers sit downward from the end of the buffer, so group 0 is the highest header: with
    // capacity 4096 it starts at 4096 - kHeader, group 1 one header lower.
    return reinterpret_cast<const RenderGroupHeader*>(m_entries + m_entryCapacity - (i + 1) * kHeader);
}

// --- Set-up ------------------------------------------------------------------------------------------

void RenderLayer::SetTarget(RenderTarget* t)
{
    target = t;
    targetRect[0] = targetRect[1] = 0;
    // The viewport covers the whole target, or is 0 by 0 when there is no target.
    targetRect[2] = t ? t->width : 0;
    targetRect[3] = t ? t->height : 0;
}

void RenderLayer::SetTargetAndViewport(RenderTarget* t, const int32_t rect[4])
{
    target = t;
    for (int i = 0; i < 4; ++i)
        targetRect[i] = rect ? rect[i] : 0;
}

bool RenderLayer::SetTargetAndClear(RenderTarget* t, uint32_t clearFlags, uint32_t colour, float depth,
                                    uint32_t stencil)
{
    // Only the colour, depth and stencil bits survive, and each is dropped when the target lacks
    // that buffer.
    clearFlags &= CLEAR_COLOUR | CLEAR_DEPTH | CLEAR_STENCIL;
    if (t)
    {
        if (!qdRenderTargetHasColour(t))
            clearFlags &= ~CLEAR_COLOUR;
        if (!qdRenderTargetHasDepth(t))
            clearFlags &= ~CLEAR_DEPTH;
        if (!qdRenderTargetHasStencil(t))
            clearFlags &= ~CLEAR_STENCIL;
    }
    // The previous begin block always goes first, so a failed allocation leaves the layer with no
    // begin commands and returns false.
    QK_FREE(m_beginBlock);
    m_beginBlock = nullptr;
    m_beginSize = 0;
    m_beginCount = 0;
    beginKind = 0;
    const uint32_t targetBytes = t ? SEL_BYTES + VP_BYTES : 0;
    // A target with a colour clear needs SelectTarget 12 + SetViewport 20 + Clear 36 = 68 bytes
    // and 3 records. No target and no clear needs nothing.
    const uint32_t size = targetBytes + (clearFlags ? CL_BYTES : 0);
    if (size == 0)
        return true;
    m_beginBlock =
        static_cast<uint8_t*>(qkAllocate(size, LayerDesc(m_desc), QK_KIND_RAW, 8, __FILE__, __LINE__));
    if (!m_beginBlock)
        return false;
    uint8_t* p = m_beginBlock;
    // Without a target the clear covers the display.
    const int32_t w = t ? t->width : qdDisplay.width, h = t ? t->height : qdDisplay.height;
    if (t)
    {
        SetTarget(t);
        // The one-entry set points at this layer's own target field, not at t.
        m_targetSet = {1, 0, {0, 0}, &target};
        p += rcWriteSelectTarget(p, SEL_BYTES, &m_targetSet);
        p += rcWriteSetViewport(p, VP_BYTES, 0, 0, w, h);
    }
    if (clearFlags)
        rcWriteClear(p, CL_BYTES, 0, 0, w, h, colour, std::clamp(depth, 0.0f, 1.0f), stencil, clearFlags);
    m_beginSize = size;
    m_beginCount = static_cast<uint16_t>((t ? 2 : 0) + (clearFlags ? 1 : 0));
    beginKind = static_cast<uint16_t>((clearFlags ? RL_BEGIN_CLEAR : 0) | (t ? RL_BEGIN_TARGET : 0));
    return true;
}

bool RenderLayer::SetEndCommands(uint32_t mode)
{
    QK_FREE(m_endBlock);
    m_endBlock = nullptr;
    endCount = 0;
    // A zero low byte means no end commands. Otherwise a single ResolveTarget is written with mode
    // & 3.
    if ((mode & 0xFF) == 0)
        return true;
    m_endBlock =
        static_cast<uint8_t*>(qkAllocate(RT_BYTES, LayerDesc(m_desc), QK_KIND_RAW, 4, __FILE__, __LINE__));
    if (!m_endBlock)
        return false;
    rcWriteResolveTarget(m_endBlock, RT_BYTES, static_cast<uint8_t>(mode & 3));
    endCount = 1;
    return true;
}

void RenderLayer::SetSortMode(bool byPriority, bool nearFirst, bool farFirst, bool byState)
{
    // Far-first wins over near-first, and state sorting applies only when neither depth order is
    // asked for. Priority combines with any of them.
    flags &= ~RL_SORT_MODES;
    if (byPriority)
        flags |= RL_SORT_ORDER;
    if (nearFirst && !farFirst)
        flags |= RL_SORT_NEAR_FIRST;
    if (farFirst)
        flags |= RL_SORT_FAR_FIRST;
    if (byState && !nearFirst && !farFirst)
        flags |= RL_SORT_STATE;
}

void RenderLayer::SetScissorRects(const float (*r)[4], int32_t (*px)[4], uint8_t count)
{
    rects = r;
    pixelRects = px;
    // The count is capped at RL_MAX_SCISSOR_RECTS and is 0 unless both arrays are given.
    rectCount = (r && px) ? static_cast<uint8_t>(std::min<uint32_t>(count, RL_MAX_SCISSOR_RECTS)) : 0;
}

void RenderLayer::SetDefaultStageTexture(uint32_t stage, const TextureHandle* texture)
{
    // Only stages 0-15 exist; any other stage is ignored.
    if (stage < 16)
        m_stageTextures[stage] = texture;
}

// --- Queue -------------------------------------------------------------------------------------------

void RenderLayer::Reset(plGfxDevice* device)
{
    // The wanted capacity is rounded down to whole pointers. The entry and sort buffers are
    // reallocated only when that rounded value differs from the current one.
    if ((wantedEntryCapacity & ~(kEntry - 1)) != m_entryCapacity)
    {
        QK_FREE(m_entries);
        QK_FREE(m_sortScratch);
        m_entries = m_sortScratch = nullptr;
        m_entryCapacity = 0;
        if (wantedEntryCapacity)
        {
            const uint32_t capacity = wantedEntryCapacity & ~(kEntry - 1);
            const uint32_t maxHeaders = capacity / kHeader;
            m_entries = static_cast<uint8_t*>(
                qkAllocate(capacity + kEntry, LayerDesc(m_desc), QK_KIND_RAW, 128, __FILE__, __LINE__));
            // The scratch holds a copy of every possible header followed by two SortEntry arrays
            // of maxHeaders each, in the layout SortGroups uses.
            m_sortScratch =
                static_cast<uint8_t*>(qkAllocate(maxHeaders * (kHeader + 2 * sizeof(SortEntry)) + 16,
                                                 LayerDesc(m_desc), QK_KIND_RAW, 16, __FILE__, __LINE__));
            if (m_entries && m_sortScratch)
                m_entryCapacity = capacity; // a failure asks again at the next reset
            else
            {
                QK_FREE(m_entries);
                QK_FREE(m_sortScratch);
                m_entries = m_sortScratch = nullptr;
            }
        }
    }
    const uint32_t capacity = m_entries ? m_entryCapacity & ~(kEntry - 1) : 0;
    flags &= ~(RL_GOT_DRAWS | RL_GOT_CONSTANTS | RL_GOT_BARRIERS);
    m_spare = {1, 0, 0, 0, 0, nullptr, nullptr};
    m_current = &m_spare;
    m_entryBytes = m_headerBytes = m_groupCount = 0;
    // When there is room, group 0 is opened at the top with list A at the buffer start, so each
    // frame begins with a current group.
    if (capacity >= kHeader)
    {
        auto* h = reinterpret_cast<RenderGroupHeader*>(m_entries + capacity - kHeader);
        *h = {1, 0, 0, 0, 0, reinterpret_cast<const uint8_t**>(m_entries), nullptr};
        m_headerBytes = kHeader;
        m_groupCount = 1;
        m_current = h;
    }
    else
        m_entryBytes = capacity; // too small for one group: every append fails

    mirror.device = device;
    qdInitDeviceStateBlock(&mirror);
    m_blockStages = 0;
    // Other layers move the device's target and viewport between frames: the first of each binds again.
    appliedTarget = nullptr;
    std::memset(appliedViewport, 0, sizeof appliedViewport);
    scissorForce = 3;

    // An arena of unchanged size is only rewound. Otherwise it is freed and, if a size is wanted,
    // reallocated with 256 bytes of slack.
    if (m_arenaBase && static_cast<uint32_t>(m_arenaEnd - m_arenaBase) == arenaSize)
        m_arenaCursor = m_arenaBase;
    else
    {
        QK_FREE(m_arenaBase);
        m_arenaBase = m_arenaEnd = m_arenaCursor = nullptr;
        if (arenaSize)
        {
            m_arenaBase = static_cast<uint8_t*>(
                qkAllocate(arenaSize + 256, LayerDesc(m_desc), QK_KIND_RAW, 128, __FILE__, __LINE__));
            if (m_arenaBase)
            {
                m_arenaEnd = m_arenaBase + arenaSize;
                m_arenaCursor = m_arenaBase;
            }
        }
    }
}

uint8_t* RenderLayer::ArenaAppend(uint32_t size)
{
    // A bump allocation. The size is checked before rounding; the cursor then moves by the size
    // rounded up to 8 (13 bytes move it 16) and is clamped at the end.
    if (!m_arenaCursor || size > static_cast<uint32_t>(m_arenaEnd - m_arenaCursor))
        return nullptr;
    uint8_t* p = m_arenaCursor;
    m_arenaCursor += (size + 7u) & ~7u;
    if (m_arenaCursor > m_arenaEnd)
        m_arenaCursor = m_arenaEnd;
    return p;
}

void RenderLayer::OpenGroup()
{
    // A new group starts with no got-bits. Its header goes just below the previous ones, and its
    // list A begins at the current end of the entries.
    flags &= ~(RL_GOT_DRAWS | RL_GOT_CONSTANTS | RL_GOT_BARRIERS);
    const uint32_t capacity = m_entryCapacity & ~(kEntry - 1);
    if (!m_entries || m_entryBytes + kHeader > capacity - m_headerBytes)
    {
        // No room for a header: the last complete group stays, the rest of the frame goes to the spare.
        m_spare = {1, 0, 0, 0, 0, nullptr, nullptr};
        m_current = &m_spare;
        // Marking all remaining space as used makes every later Push fail until Reset.
        m_entryBytes = capacity - m_headerBytes;
        return;
    }
    m_headerBytes += kHeader;
    ++m_groupCount;
    auto* h = reinterpret_cast<RenderGroupHeader*>(m_entries + capacity - m_headerBytes);
    *h = {1, 0, 0, 0, 0, reinterpret_cast<const uint8_t**>(m_entries + m_entryBytes), nullptr};
    m_current = h;
}

void RenderLayer::Overflow()
{
    const uint32_t capacity = m_entryCapacity & ~(kEntry - 1);
    // The current group's header is given back, but its entries stay counted. Then all space is
    // marked used, so the rest of the frame is lost.
    if (m_current != &m_spare)
    {
        --m_groupCount;
        m_headerBytes -= kHeader;
    }
    m_spare = {1, 0, 0, 0, 0, nullptr, nullptr};
    m_current = &m_spare;
    m_entryBytes = capacity - m_headerBytes;
}

bool RenderLayer::Push(const uint8_t* record)
{
    const uint32_t capacity = m_entries ? m_entryCapacity & ~(kEntry - 1) : 0;
    // Pushing into the spare always fails, and any failure triggers Overflow.
    if (m_current == &m_spare || m_entryBytes + kEntry > capacity - m_headerBytes)
    {
        Overflow();
        return false;
    }
    std::memcpy(m_entries + m_entryBytes, &record, kEntry);
    m_entryBytes += kEntry;
    return true;
}

void RenderLayer::DiscardCurrent()
{
    if (m_current != &m_spare)
    {
        // The current group's entries are rewound and its counts cleared. Its list A start is kept
        // so the group can refill in place.
        m_entryBytes -= GroupEntries(*m_current) * kEntry;
        *m_current = {1, 0, 0, 0, 0, m_current->listA, nullptr};
    }
    flags &= ~(RL_GOT_DRAWS | RL_GOT_CONSTANTS | RL_GOT_BARRIERS);
}

void RenderLayer::AppendCommand(const uint8_t* record)
{
    // The low three flag bits are the current group's got-bits. Values 1 and 3 open a new group; 2
    // drops the current group's entries. For 4, a record other than a DrawHook closes the current
    // group as a barrier (key 0) and opens another.
    switch (flags & 7u)
    {
    case 1:
    case 3:
        OpenGroup();
        break;
    case 2:
        DiscardCurrent();
        break;
    case 4:
        if (record && record[0] != RC_DRAW_HOOK)
        {
            m_current->key = 0;
            OpenGroup();
        }
        break;
    default:
        break;
    }
    // State sorting keys the group by bits 3-26 of the record's address and keeps the key's top
    // byte.
    if (flags & RL_SORT_STATE)
        m_current->key = (m_current->key & 0xFF000000u) |
                         static_cast<uint32_t>((reinterpret_cast<uintptr_t>(record) >> 3) & 0xFFFFFFu);
    if (Push(record))
        ++m_current->commandCount;
}

void RenderLayer::AppendBarrierCommand(const uint8_t* record)
{
    switch (flags & 7u)
    {
    // With no got-bits, a group that already holds entries is closed as a barrier first, so the
    // barrier command starts a group of its own.
    case 0:
        if (GroupEntries(*m_current))
        {
            m_current->key = 0;
            OpenGroup();
        }
        break;
    case 2:
        DiscardCurrent();
        break;
    case 1:
    case 3:
        OpenGroup();
        break;
    default:
        break;
    }
    flags |= RL_GOT_BARRIERS;
    if (Push(record))
        ++m_current->commandCount;
}

void RenderLayer::AppendConstants(const uint8_t* record)
{
    flags |= RL_GOT_CONSTANTS;
    // The count grows only when the pointer was stored, so a group's counts always match its
    // pushed entries.
    if (Push(record))
        ++m_current->constantCount;
}

void RenderLayer::AppendDraw(const uint8_t* record)
{
    flags |= RL_GOT_DRAWS;
    if (Push(record))
        ++m_current->drawCount;
}

// Before the first group of a submission: an empty group or one of constants only goes, one of barrier
// commands alone stays as a barrier.
void RenderLayer::SettleCurrent()
{
    // The spare holds nothing to settle.
    if (m_current == &m_spare)
        return;
    const uint32_t got = flags & 7u;
    if (got == 0 || got == RL_GOT_CONSTANTS)
    {
        m_entryBytes -= GroupEntries(*m_current) * kEntry;
        --m_groupCount;
        m_headerBytes -= kHeader;
        m_spare = {1, 0, 0, 0, 0, nullptr, nullptr};
        m_current = &m_spare;
    }
    else if (got == RL_GOT_BARRIERS)
        m_current->key = 0;
}

// One group per draw item of each pass in the masks, list B = the prefix then the constant record. False
// when a pass did not fit: nothing of it is written, and every later append of the frame fails.
bool RenderLayer::QueueEntryItems(const MeshDrawEntry& entry, const uint8_t* const* records,
                                  uint32_t recordCount, const uint8_t* const* prefix, uint32_t prefixCount,
                                  uint8_t orderClass, uint32_t depth, bool itemKeyWithoutModes)
{
    // Only passes in both the layer's mask and the entry's mask are queued, checked over passes
    // 0-2.
    const uint32_t passes = passMask & entry.passMask;
    const uint32_t capacity = m_entries ? m_entryCapacity & ~(kEntry - 1) : 0;
    for (uint32_t pass = 0; pass < 3; ++pass)
    {
        if (!(passes & (1u << pass)) || !entry.items[pass])
            continue;
        const uint32_t items = entry.counts[pass];
        // Room is checked for the whole pass before anything is written. For example, 4 items with
        // 2 prefix pointers and 1 record need 12 pointers and 4 headers.
        const uint32_t needHeaders = items * kHeader,
                       needEntries = items * (prefixCount + recordCount) * kEntry;
        if (!m_entries || m_entryBytes + needEntries + needHeaders > capacity - m_headerBytes)
        {
            m_spare = {1, 0, 0, 0, 0, nullptr, nullptr};
            m_current = &m_spare;
            m_entryBytes = capacity - m_headerBytes;
            return false;
        }
        for (uint32_t i = 0; i < items; ++i)
        {
            const MeshDrawItem& item = entry.items[pass][i];
            uint32_t value;
            // The low 24 bits come from depth clamped to 24 bits, from its inverse for near-first
            // (depth 0x10 gives 0xFFFFEF), or from the item's material key.
            if (flags & RL_SORT_NEAR_FIRST)
                value = 0xFFFFFFu - std::min<uint32_t>(depth, 0xFFFFFFu);
            else if (flags & RL_SORT_FAR_FIRST)
                value = std::min<uint32_t>(depth, 0xFFFFFFu);
            else
                value = item.materialKey & 0xFFFFFFu;
            const bool modes = (flags & (RL_SORT_ORDER | RL_SORT_NEAR_FIRST | RL_SORT_FAR_FIRST)) != 0;
            // Without a priority or depth mode, and when the caller asks for it, the item's
            // material key is used as is. Otherwise the order class goes in the top byte and bit 0
            // is set so the key is never 0, which marks a barrier. Class 2 with value 0x100 gives
            // 0x02000101.
            const uint32_t key = (!modes && itemKeyWithoutModes)
                                     ? item.materialKey
                                     : value | static_cast<uint32_t>(orderClass) << 24 | 1u;
            // List B holds the prefix pointers followed by the records; list A stays the item's
            // own list.
            auto** listB = reinterpret_cast<const uint8_t**>(m_entries + m_entryBytes);
            for (uint32_t k = 0; k < prefixCount; ++k)
                listB[k] = prefix[k];
            for (uint32_t k = 0; k < recordCount; ++k)
                listB[prefixCount + k] = records[k];
            m_entryBytes += (prefixCount + recordCount) * kEntry;
            m_headerBytes += kHeader;
            ++m_groupCount;
            auto* h = reinterpret_cast<RenderGroupHeader*>(m_entries + capacity - m_headerBytes);
            *h = {key,
                  static_cast<uint8_t>(prefixCount),
                  item.counts[1],
                  recordCount > 1 ? static_cast<uint8_t>(recordCount) : item.counts[2],
                  item.counts[3],
                  item.listA,
                  listB};
            m_current = h;
        }
    }
    // The got-bits become draws plus constants, so the next AppendCommand opens a fresh group.
    flags = (flags & ~7u) | RL_GOT_DRAWS | RL_GOT_CONSTANTS;
    return true;
}

void RenderLayer::SubmitMeshWithRecord(const MeshDrawTable* table, const uint8_t* constantRecord,
                                       const uint8_t* const* prefix, uint32_t prefixCount, uint32_t variant,
                                       uint8_t orderClass, uint32_t depth)
{
    // The prefix count must fit the header's byte. A null table, no nodes, an out-of-range variant
    // or a null record queues nothing.
    if (!table || !table->entries || table->nodeCount == 0 || variant >= table->variantCount ||
        !constantRecord || prefixCount > 255)
        return;
    const MeshDrawEntry& entry = table->entries[variant];
    if (!(passMask & entry.passMask))
        return;
    SettleCurrent();
    QueueEntryItems(entry, &constantRecord, 1, prefix, prefixCount, orderClass, depth, true);
}

void RenderLayer::SubmitEntryInstances(const MeshDrawEntry& entry, const uint8_t* const* records,
                                       uint32_t count, const uint8_t* const* prefix, uint32_t prefixCount,
                                       uint8_t orderClass, uint32_t depth)
{
    if (!records || count == 0 || count > 255 || prefixCount > 255 || !(passMask & entry.passMask))
        return;
    // A single null record rejects the whole submission before anything is settled or queued.
    for (uint32_t k = 0; k < count; ++k)
        if (!records[k])
            return;
    SettleCurrent();
    QueueEntryItems(entry, records, count, prefix, prefixCount, orderClass, depth, true);
}

void RenderLayer::SortGroups()
{
    const uint32_t modes = flags & RL_SORT_MODES;
    if (m_groupCount < 2 || !modes || !m_sortScratch)
        return;
    int bytes[4], passes = 0;
    // Depth and state keys sort bytes 0, 1 and 2, then byte 3 when priority is on, so the top byte
    // is sorted last. Priority alone sorts byte 3 only.
    if (modes & (RL_SORT_NEAR_FIRST | RL_SORT_FAR_FIRST | RL_SORT_STATE))
    {
        bytes[passes++] = 0, bytes[passes++] = 1, bytes[passes++] = 2;
        if (modes & RL_SORT_ORDER)
            bytes[passes++] = 3;
    }
    else
        bytes[passes++] = 3;
    const uint32_t capacity = m_entryCapacity & ~(kEntry - 1);
    auto* headers = reinterpret_cast<RenderGroupHeader*>(m_entries + capacity - m_headerBytes);
    auto* tmp = reinterpret_cast<RenderGroupHeader*>(m_sortScratch);
    const uint32_t maxHeaders = capacity / kHeader;
    auto* keysA = reinterpret_cast<SortEntry*>(m_sortScratch + maxHeaders * kHeader);
    auto* keysB = keysA + maxHeaders;
    // Lowest address is the newest header; runs lie between barriers (key 0).
    for (uint32_t i = 0; i < m_groupCount;)
    {
        // Barriers (key 0) stay in place; each run of non-zero keys between them is sorted on its
        // own.
        if (headers[i].key == 0)
        {
            ++i;
            continue;
        }
        uint32_t j = i;
        while (j < m_groupCount && headers[j].key != 0)
            ++j;
        const uint32_t n = j - i;
        if (n >= 2)
        {
            for (uint32_t k = 0; k < n; ++k)
            {
                std::memcpy(&keysA[k].key, &headers[i + k].key, 4);
                // Each key carries its position in the run, so the headers can be reordered after
                // the keys are sorted.
                keysA[k].value = k;
            }
            SortEntry* src = keysA;
            SortEntry* dst = keysB;
            for (int p = 0; p < passes; ++p)
            {
                qkRadixPass(bytes[p], dst, src, n);
                // Each pass's output becomes the next pass's input, so after the last swap src
                // holds the final order.
                std::swap(src, dst);
            }
            for (uint32_t k = 0; k < n; ++k)
                tmp[k] = headers[i + src[k].value];
            // The headers are gathered into the scratch copy and then written back over the run.
            std::memcpy(&headers[i], tmp, n * kHeader);
        }
        i = j;
    }
}

void RenderLayer::Release()
{
    QK_FREE(m_beginBlock);
    QK_FREE(m_endBlock);
    m_beginBlock = m_endBlock = nullptr;
    m_beginSize = 0;
    m_beginCount = 0;
    beginKind = endCount = 0;
    // With both wanted sizes at zero, the Reset that follows frees the entry and sort buffers and
    // empties the queue.
    wantedEntryCapacity = arenaSize = 0;
    Reset(mirror.device);
    QK_FREE(m_arenaBase);
    m_arenaBase = m_arenaEnd = m_arenaCursor = nullptr;
}

// --- Frame -------------------------------------------------------------------------------------------

RenderGroupHeader* RenderLayer::Prepare()
{
    // The last group is made a barrier when it took a barrier command or holds no draws, which
    // keeps it out of the sorted runs.
    if ((flags & RL_GOT_BARRIERS) || !(flags & RL_GOT_DRAWS))
        m_current->key = 0;
    if (m_groupCount > 1 && (flags & RL_SORT_MODES))
        SortGroups();
    const plGfxHandle* white = qdGetWhiteDeviceTexture();
    const plGfxHandle whiteHandle = white ? *white : 0;
    for (uint32_t i = 0; i < 16; ++i)
    {
        // Stages whose bit is in m_blockStages keep what is bound to them.
        if (m_blockStages & (1u << i))
            continue; // the frame's input, bound outside the queue
        const plGfxHandle h = LayerTextureDevice(m_stageTextures[i], whiteHandle);
        mirror.textures.pending[i] = h;
        // A stage is marked changed only when its handle differs from the white texture.
        if (h != whiteHandle)
            mirror.textures.changed |= 1u << i;
    }
    if (target)
    {
        pendingTarget = target;
        std::memcpy(pendingViewport, targetRect, sizeof pendingViewport);
    }
    m_spare = {1, 0, 0, 0, 0, nullptr, nullptr};
    // Returning to the spare makes any append after Prepare fail until the next Reset.
    m_current = &m_spare;
    const uint32_t capacity = m_entryCapacity & ~(kEntry - 1);
    RenderGroupHeader* first =
        m_groupCount ? reinterpret_cast<RenderGroupHeader*>(m_entries + capacity - m_headerBytes) : nullptr;
    // A single empty group counts as nothing queued. With no begin or end block either, the frame
    // runs nothing at all.
    if (!first || (m_groupCount < 2 && GroupEntries(*first) == 0))
    {
        if (!m_beginBlock && !m_endBlock)
            return nullptr;
        first = nullptr;
    }
    if (m_view)
    {
        frame.viewT = m_view->viewT;
        frame.projectionT = m_view->projectionT;
        frame.inverseViewT = m_view->inverseViewT;
        frame.inverseProjectionT = m_view->inverseProjectionT;
        frame.view = m_view->view;
        frame.cameraPosition = m_view->cameraPosition;
    }
    // The reciprocals are 0 for a zero size; a 1280-wide viewport gives 1/1280.
    const float w = static_cast<float>(static_cast<uint32_t>(pendingViewport[2]));
    const float h = static_cast<float>(static_cast<uint32_t>(pendingViewport[3]));
    frame.viewportSize[0] = w;
    frame.viewportSize[1] = h;
    frame.viewportSize[2] = w != 0.0f ? 1.0f / w : 0.0f;
    frame.viewportSize[3] = h != 0.0f ? 1.0f / h : 0.0f;
    // Begin commands run before any group. When there are no groups, the end commands run here,
    // because Draw returns early.
    if (m_beginBlock)
        ExecuteRun(m_beginBlock, m_beginCount);
    if (!first)
    {
        if (m_endBlock && endCount)
            ExecuteRun(m_endBlock, endCount);
        return nullptr;
    }
    return first;
}

void RenderLayer::Draw(DrawMethod method)
{
    // RunHooks is never kept as the default; it becomes Group.
    defaultDraw = method == DrawMethod::RunHooks ? DrawMethod::Group : method;
    currentDraw = defaultDraw;
    RenderGroupHeader* first = Prepare();
    if (!first)
        return;
    const uint32_t capacity = m_entryCapacity & ~(kEntry - 1);
    auto* last = reinterpret_cast<RenderGroupHeader*>(m_entries + capacity) - 1;
    // Groups run from the highest header, group 0, down to the lowest address.
    for (RenderGroupHeader* h = last; h >= first; --h)
    {
        passIndex = 0;
        overrides = nullptr;
        // A group without draws runs only its command lists. For the others, skipFlag as it stands
        // after the lists decides whether the draw runs.
        skipFlag = h->drawCount == 0 ? 1 : 0;
        const uint8_t* const* constants;
        // Queued mesh items keep their prefix and constants in list B, and the prefix runs before
        // list A. Other groups keep their constants after the draws in list A.
        if (h->listB)
        {
            constants = h->listB + h->prefixCount;
            ExecuteList(h->listB, h->listB + h->prefixCount);
        }
        else
            constants = h->listA + h->commandCount + h->drawCount;
        ExecuteList(h->listA, h->listA + h->commandCount);
        if (h->drawCount == 0)
            continue;
        transformFirst = constants;
        transformEnd = constants + h->constantCount;
        drawFirst = h->listA + h->commandCount;
        drawEnd = drawFirst + h->drawCount;
        if (skipFlag)
            continue;
        // Pending device state is flushed immediately before the draw, and skipFlag is set
        // afterwards.
        qdFlushDeviceStateBlock(&mirror, nullptr);
        CallDraw(currentDraw);
        skipFlag = 1;
    }
    // End commands run once, after the last group.
    if (m_endBlock && endCount)
        ExecuteRun(m_endBlock, endCount);
}

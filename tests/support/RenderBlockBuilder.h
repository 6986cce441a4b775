// Builds render-command records byte by byte for tests, from the record layouts with 8-byte addresses
// (every field after a pointer sits 4 bytes later than in the 4-byte-address layout).
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// Records are appended to one fixed block, each at a 4-byte boundary. Every method returns a
// pointer to its record's first byte, and that byte is the op. Pointers to buffers, shaders, other
// records or caller data are written as raw addresses with `sizeof(void*)` bytes each, so the
// block can be read only while everything it points at still lives.
class RenderBlockBuilder
{
  public:
    // 65536 zeroed bytes, made once. Take never resizes the vector, so earlier records keep their
    // addresses and later records can point at them. Padding and any field a method does not write
    // stay zero.
    RenderBlockBuilder() : m_bytes(1 << 16, 0) {}

    uint8_t* data() { return m_bytes.data(); }
    // The end of the last record. It may not be a multiple of 4 after an odd-sized record such as
    // a bone list; the next Take realigns.
    uint32_t size() const { return m_size; }

    // Room for `bytes`, 4-byte aligned; the addresses stay put (the block never grows).
    uint8_t* Take(uint32_t bytes)
    {
        // Rounds up to the next multiple of 4, e.g. 6 becomes 8 and 8 stays 8. Every record
        // therefore starts 4-aligned, whatever ended before it.
        m_size = (m_size + 3u) & ~3u;
        uint8_t* p = m_bytes.data() + m_size;
        m_size += bytes;
        return p;
    }
    // memcpy lets fields sit at offsets that are not aligned to their type, such as the words at 2
    // and 6 in RenderStates. Values are written in the host's byte order.
    template <typename T> static void Put(uint8_t* p, uint32_t offset, T value)
    {
        std::memcpy(p + offset, &value, sizeof value);
    }

    // Four bytes: op 0, then the pass in byte 1.
    uint8_t* SetPass(uint8_t pass)
    {
        uint8_t* p = Take(4);
        p[0] = 0, p[1] = pass;
        return p;
    }
    // {value, slot} entries.
    uint8_t* RenderStates(const std::vector<std::pair<uint32_t, uint32_t>>& entries, uint8_t op = 13)
    {
        uint8_t* p = Take(static_cast<uint32_t>(entries.size()) * 8 + 4);
        p[0] = op, p[1] = static_cast<uint8_t>(entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
        {
            Put(p, 2 + 8 * static_cast<uint32_t>(i), entries[i].first);
            Put(p, 6 + 8 * static_cast<uint32_t>(i), entries[i].second);
        }
        return p;
    }
    // Op 15 in 20 bytes: the vertex shader address at 4 and the pixel shader address at 12.
    uint8_t* SetShaders(const void* vs, const void* ps)
    {
        uint8_t* p = Take(20);
        p[0] = 15;
        Put(p, 4, vs), Put(p, 12, ps);
        return p;
    }
    // With an index buffer the op is 17 and the record is 8 bytes longer, because the index
    // address follows the last buffer. For 2 buffers with indices: 2*8+20 = 36 bytes, buffers at
    // 12 and 20, indices at 28.
    uint8_t* Streams(uint8_t first, const void* format, const std::vector<const void*>& buffers,
                     const void* indices = nullptr)
    {
        const uint32_t n = static_cast<uint32_t>(buffers.size());
        uint8_t* p = Take(n * 8 + (indices ? 20 : 12));
        p[0] = indices ? 17 : 16, p[1] = first, p[2] = static_cast<uint8_t>(n);
        Put(p, 4, format);
        for (uint32_t i = 0; i < n; ++i)
            Put(p, 12 + 8 * i, buffers[i]);
        if (indices)
            Put(p, 12 + 8 * n, indices);
        return p;
    }
    // Op 18 in 16 bytes: the aux word at 4 and the format address at 8.
    uint8_t* FormatAux(uint32_t aux, const void* format)
    {
        uint8_t* p = Take(16);
        p[0] = 18;
        Put(p, 4, aux), Put(p, 8, format);
        return p;
    }
    // Op 19 with the primitive type in byte 1, the 16-bit count at 2 and the start at 4.
    uint8_t* DrawPrimitives(uint8_t type, uint16_t count, uint32_t start)
    {
        uint8_t* p = Take(12);
        p[0] = 19, p[1] = type;
        Put(p, 2, count), Put(p, 4, start);
        return p;
    }
    // Op 20: the base at 2, the 16-bit count at 4 (bytes 6 and 7 stay zero) and the start at 8.
    uint8_t* DrawIndexed(uint8_t type, uint16_t base, uint16_t count, uint32_t start)
    {
        uint8_t* p = Take(16);
        p[0] = 20, p[1] = type;
        Put(p, 2, base), Put(p, 4, count), Put(p, 8, start);
        return p;
    }
    // Bones listed after the record (one bone: the inline byte).
    uint8_t* DrawSkinned(const std::vector<uint8_t>& bones, bool consecutive, uint8_t type, uint16_t count,
                         uint32_t start)
    {
        uint8_t* p = Take(24);
        p[0] = 21, p[1] = static_cast<uint8_t>(bones.size() - 1), p[2] = bones[0], p[3] = consecutive ? 1 : 0;
        const uint8_t* list = p + 2;
        if (bones.size() > 1)
        {
            uint8_t* l = Take(static_cast<uint32_t>(bones.size()));
            std::memcpy(l, bones.data(), bones.size());
            list = l;
        }
        Put(p, 4, list);
        p[12] = type;
        Put(p, 14, count), Put(p, 16, start);
        return p;
    }
    // 84 bytes: the palette address at 12, then the 16 floats of `world16` copied inline from 20
    // to the record's end.
    uint8_t* WorldTransform(const float* palette, const float* world16)
    {
        uint8_t* p = Take(84);
        p[0] = 22, p[1] = 21, p[2] = 20;
        Put(p, 12, palette);
        std::memcpy(p + 20, world16, 64);
        return p;
    }
    // Only the first matrix is copied inline, at 28. The second is kept by address at 20, so it
    // must outlive the block's use. The palette address sits at 12.
    uint8_t* TransformPair(const float* palette, const float* first16, const float* second16)
    {
        uint8_t* p = Take(92);
        p[0] = 23, p[1] = 23, p[2] = 28;
        Put(p, 12, palette), Put(p, 20, second16);
        std::memcpy(p + 28, first16, 64);
        return p;
    }
    // 144 bytes: the palette address at 8, then 32 floats (128 bytes) copied inline from 16.
    uint8_t* ConstantMatrices(const float* palette, const float* matrices32)
    {
        uint8_t* p = Take(144);
        p[0] = 24, p[1] = 36, p[2] = 16;
        Put(p, 8, palette);
        std::memcpy(p + 16, matrices32, 128);
        return p;
    }
    // A state record with an optional render-state list and vertex-shader constant block.
    uint8_t* StateRecord(uint32_t slot, const uint8_t* list, const std::vector<float>& vsVectors = {},
                         uint16_t vsFirst = 0)
    {
        const uint32_t vectors = static_cast<uint32_t>(vsVectors.size() / 4);
        const uint32_t size = 16 + (vectors ? 28 + 16 * vectors : 0);
        uint8_t* p = Take(size);
        p[0] = 26, p[1] = static_cast<uint8_t>((list ? 0x2 : 0) | (vectors ? 0x4 : 0));
        Put(p, 2, static_cast<uint16_t>(size / 4)), Put(p, 4, slot), Put(p, 8, list);
        if (vectors)
        {
            uint8_t* b = p + 16;
            const float* own = reinterpret_cast<const float*>(b + 28);
            Put(b, 0, own), Put(b, 8, vsFirst), Put(b, 10, static_cast<uint16_t>(vectors));
            std::memcpy(b + 28, vsVectors.data(), 16 * vectors);
        }
        return p;
    }
    // A sampler block: texture stages, then address bytes of samplers (sampler states when any).
    uint8_t* Samplers(const std::vector<std::pair<uint8_t, const void*>>& textures,
                      const std::vector<std::pair<uint8_t, uint8_t>>& addresses, uint8_t border = 0,
                      bool samplerStates = true)
    {
        const uint32_t t = static_cast<uint32_t>(textures.size()),
                       a = static_cast<uint32_t>(addresses.size());
        const uint32_t indexBytes = t + a + border, valueBytes = a;
        const uint32_t aligned = (8 + indexBytes + valueBytes + 3u) & ~3u;
        const uint32_t size = aligned + 8 * t + 4 * border;
        uint8_t* p = Take(size);
        p[0] = 12, p[1] = static_cast<uint8_t>(t), p[3] = static_cast<uint8_t>(a);
        p[6] = static_cast<uint8_t>(border | (samplerStates ? 0x80 : 0));
        p[7] = static_cast<uint8_t>(size / 4);
        uint32_t at = 8;
        for (const auto& tex : textures)
            p[at++] = tex.first;
        for (const auto& ad : addresses)
            p[at++] = ad.first;
        for (uint32_t i = 0; i < border; ++i)
            p[at++] = static_cast<uint8_t>(i);
        for (const auto& ad : addresses)
            p[at++] = ad.second;
        for (uint32_t i = 0; i < t; ++i)
            Put(p, aligned + 8 * i, textures[i].second);
        for (uint32_t i = 0; i < border; ++i)
            Put(p, aligned + 8 * t + 4 * i, 0xFF000000u | i);
        return p;
    }
    // A pass program: BeginProgram, the run's records, EndProgram.
    uint8_t* BeginProgram(uint8_t count, uint8_t repeatMode, bool chained, uint8_t subPass,
                          uint16_t repeatCount)
    {
        uint8_t* p = Take(16);
        p[0] = 1, p[1] = count, p[2] = repeatMode, p[3] = chained ? 1 : 0, p[4] = subPass;
        Put(p, 6, repeatCount);
        return p;
    }
    // Appends the two register words and stores the program's whole length in words, counted from
    // its first byte. A program at 0 (16 bytes), one 12-byte draw and the registers at 28 give
    // (32-0)/4 = 8. With no records between, the length is 20/4 = 5.
    void EndProgram(uint8_t* program, uint16_t vsRegister, uint16_t psRegister)
    {
        uint8_t* regs = Take(4);
        Put(regs, 0, vsRegister), Put(regs, 2, psRegister);
        Put(program, 12, static_cast<uint16_t>((regs + 4 - program) / 4));
    }
    // A material (op 3, or 4 for chains): pass programs, chain lengths, pairs {program, offset} from base.
    uint8_t* Material(uint8_t op, const std::vector<const uint8_t*>& programs,
                      const std::vector<uint8_t>& chains,
                      const std::vector<std::pair<const uint8_t*, uint32_t>>& pairs, const void* base)
    {
        const uint32_t n = static_cast<uint32_t>(programs.size());
        const uint32_t table = (36 + 8 * n + n + 3u) & ~3u;
        uint8_t* p = Take(table + 12 * static_cast<uint32_t>(pairs.size()));
        p[0] = op, p[1] = static_cast<uint8_t>(n), p[3] = static_cast<uint8_t>(pairs.size());
        Put(p, 4, static_cast<uint16_t>(table / 4)), Put(p, 12, base);
        for (uint32_t i = 0; i < n; ++i)
            Put(p, 36 + 8 * i, programs[i]), p[36 + 8 * n + i] = chains[i];
        for (size_t i = 0; i < pairs.size(); ++i)
            Put(p, table + 12 * static_cast<uint32_t>(i), pairs[i].first),
                Put(p, table + 12 * static_cast<uint32_t>(i) + 8, pairs[i].second);
        return p;
    }
    // The stride goes in byte 0 and the record addresses follow from 8, 8 bytes apart.
    uint8_t* SlotTable(uint8_t stride, const std::vector<const uint8_t*>& records)
    {
        uint8_t* p = Take(8 + 8 * static_cast<uint32_t>(records.size()));
        p[0] = stride;
        for (size_t i = 0; i < records.size(); ++i)
            Put(p, 8 + 8 * static_cast<uint32_t>(i), records[i]);
        return p;
    }
    // Op 5: the pair count at 2, the slot count at 4 and the size in words at 6. The slot
    // addresses go from 8, and each pair's two addresses take 16 bytes after them. One slot and
    // one pair: 8+8+16 = 32 bytes, so 8 words.
    uint8_t* Overrides(const std::vector<const uint8_t*>& slots,
                       const std::vector<std::pair<const uint8_t*, const uint8_t*>>& pairs)
    {
        const uint32_t n = static_cast<uint32_t>(slots.size());
        const uint32_t size = 8 + 8 * n + 16 * static_cast<uint32_t>(pairs.size());
        uint8_t* p = Take(size);
        p[0] = 5;
        Put(p, 2, static_cast<uint16_t>(pairs.size())), Put(p, 4, static_cast<uint16_t>(n));
        Put(p, 6, static_cast<uint16_t>(size / 4));
        for (uint32_t i = 0; i < n; ++i)
            Put(p, 8 + 8 * i, slots[i]);
        for (size_t i = 0; i < pairs.size(); ++i)
            Put(p, 8 + 8 * n + 16 * static_cast<uint32_t>(i), pairs[i].first),
                Put(p, 16 + 8 * n + 16 * static_cast<uint32_t>(i), pairs[i].second);
        return p;
    }
    // Reserves `fill` zero bytes after the 4-byte header for the caller to write through the
    // returned pointer.
    uint8_t* InlineRun(uint8_t fill, uint16_t count)
    {
        uint8_t* p = Take(4u + fill);
        p[0] = 29, p[1] = fill;
        Put(p, 2, count);
        return p;
    }
    // Op 28: the count at 2 and the address of the first record to run at 4.
    uint8_t* CallRun(const uint8_t* first, uint16_t count)
    {
        uint8_t* p = Take(12);
        p[0] = 28;
        Put(p, 2, count), Put(p, 4, first);
        return p;
    }
    // Op 30 in 36 bytes, with the clear fields laid out as in ResolveSelectClear.
    uint8_t* Clear(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, float depth, uint32_t stencil,
                   uint32_t flags)
    {
        uint8_t* p = Take(36);
        p[0] = 30;
        ClearFields(p, x, y, w, h, colour, depth, stencil, flags);
        return p;
    }
    // Op 31 with the target set's address at 4.
    uint8_t* SelectTarget(const void* set)
    {
        uint8_t* p = Take(12);
        p[0] = 31;
        Put(p, 4, set);
        return p;
    }
    // Op 32 with the resolve mode in byte 1.
    uint8_t* ResolveTarget(uint8_t mode)
    {
        uint8_t* p = Take(4);
        p[0] = 32, p[1] = mode;
        return p;
    }
    // The clear fields sit at the same offsets (4 to 35) as in Clear, and the target set's address
    // follows at 36.
    uint8_t* ResolveSelectClear(uint8_t mode, const void* set, int32_t x, int32_t y, int32_t w, int32_t h,
                                uint32_t colour, float depth, uint32_t stencil, uint32_t flags)
    {
        uint8_t* p = Take(44);
        p[0] = 33, p[1] = mode;
        ClearFields(p, x, y, w, h, colour, depth, stencil, flags);
        Put(p, 36, set);
        return p;
    }
    // Op 34 with four 32-bit words: x at 4, y at 8, w at 12 and h at 16.
    uint8_t* SetViewport(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        uint8_t* p = Take(20);
        p[0] = 34;
        Put(p, 4, x), Put(p, 8, y), Put(p, 12, w), Put(p, 16, h);
        return p;
    }
    // The data is copied after a 12-byte header and padded to 4: size 5 gives a 20-byte record.
    // With size 0, `data` is never read.
    uint8_t* DrawHook(const void* function, bool after, const void* data, uint16_t size)
    {
        uint8_t* p = Take(12 + ((size + 3u) & ~3u));
        p[0] = 35, p[1] = after ? 1 : 0;
        Put(p, 2, size), Put(p, 4, function);
        if (size)
            std::memcpy(p + 12, data, size);
        return p;
    }

  private:
    // x, y, w and h at 4 to 16, colour at 20, depth as float bits at 24, stencil at 28 and flags
    // at 32.
    static void ClearFields(uint8_t* p, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                            float depth, uint32_t stencil, uint32_t flags)
    {
        Put(p, 4, x), Put(p, 8, y), Put(p, 12, w), Put(p, 16, h), Put(p, 20, colour), Put(p, 24, depth),
            Put(p, 28, stencil), Put(p, 32, flags);
    }

    // The block itself: its size is fixed at construction.
    std::vector<uint8_t> m_bytes;
    // The next free byte, before alignment.
    uint32_t m_size = 0;
};

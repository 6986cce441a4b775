// Builds reflection-record images (resource type 10) for tests: header, entries, hash index, metadata.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/qkNameHash.h"
#include "registry/ParamKinds.h"
#include "registry/ReflectionRecord.h"

struct RecordEntryDef
{
    const char* name;
    uint8_t kind;
    uint8_t count;
    uint8_t bit;
    uint32_t flags;
    bool withExtra;
    uint32_t hash = 0; // nonzero: the entry's key as given, else the hash of name
};

// Builds a record image: 88-byte header, entries, hash index, then metadata blocks of 16 bytes.
class RecordImage
{
  public:
    RecordImage(const std::vector<RecordEntryDef>& fields, uint32_t slots,
                const char* className = "CFTestClass")
        : m_slots(slots)
    {
        // Layout: the header, the entries, 16-bit index words for each slot, then a 16-byte
        // metadata block for every entry, whether or not it has withExtra.
        const uint32_t count = static_cast<uint32_t>(fields.size());
        m_entriesAt = kReflectionHeaderSize;
        m_indexAt = m_entriesAt + count * kReflectionEntrySize;
        uint32_t extraAt = m_indexAt + slots * 2;
        bytes.assign(extraAt + count * 16, 0);
        Put32(kReflectionClassHashAt, qkNameHash(className));
        Put32(kReflectionEntryCountAt, count);
        Put32(kReflectionEntriesAt, m_entriesAt);
        Put32(kReflectionHashIndexAt, m_indexAt);
        Put32(kReflectionSlotCountAt, slots);
        for (uint32_t s = 0; s < slots; ++s)
            Put16(m_indexAt + s * 2, 0xFFFF);
        for (uint32_t i = 0; i < count; ++i)
        {
            const RecordEntryDef& e = fields[i];
            const uint32_t at = EntryAt(i);
            const uint32_t hash = e.hash ? e.hash : qkNameHash(e.name);
            Put32(at, hash);
            Put16(at + 4, kUnplacedOffset);
            bytes[at + 6] = e.kind;
            Put32(at + 8, e.flags);
            bytes[at + 12] = e.count;
            bytes[at + 13] = e.bit;
            // Only withExtra entries point to their metadata block; the others keep zero at +16.
            if (e.withExtra)
                Put32(at + 16, extraAt + i * 16);
            // Open addressing with linear probing: slot = hash & (slots - 1), stepping to the next
            // slot with wraparound. With 8 slots, hash 0x1D lands at 5, or at 6 when 5 is taken.
            // slots must be a power of two and exceed count so that a free slot is always found.
            uint32_t slot = hash & (slots - 1);
            while (Get16(m_indexAt + slot * 2) != 0xFFFF)
                slot = (slot + 1) & (slots - 1);
            Put16(m_indexAt + slot * 2, static_cast<uint16_t>(i));
        }
    }

    uint32_t EntryAt(uint32_t i) const { return m_entriesAt + i * kReflectionEntrySize; }
    // Metadata block of entry i (16 bytes, present when the entry was made with withExtra).
    uint32_t ExtraAt(uint32_t i) const { return m_indexAt + m_slots * 2 + i * 16; }
    uint32_t IndexAt() const { return m_indexAt; }
    // The entry's 16-bit offset at +4, which the constructor sets to kUnplacedOffset.
    uint16_t Offset(uint32_t i) const { return Get16(EntryAt(i) + 4); }
    // Copies the value's bytes in host order without growing bytes, so at must be within the
    // image; being public, callers can patch header words with it.
    void Put32(uint32_t at, uint32_t v) { memcpy(&bytes[at], &v, 4); }
    void Put16(uint32_t at, uint16_t v) { memcpy(&bytes[at], &v, 2); }
    uint16_t Get16(uint32_t at) const
    {
        uint16_t v;
        memcpy(&v, &bytes[at], 2);
        return v;
    }
    bool Open(ReflectionRecordView* view, uint32_t size, uint32_t align)
    {
        // Passes the image and the parameter kind table to OpenReflectionRecord, along with size
        // and align.
        return OpenReflectionRecord(view, bytes.data(), bytes.size(), GetParamKindTable(), size, align);
    }

    std::vector<uint8_t> bytes;

  private:
    uint32_t m_slots;
    uint32_t m_entriesAt;
    uint32_t m_indexAt;
};

// Name hash and raw CRC-32 over the stored table.
#include "kernel/qkNameHash.h"

#include "kernel/services/qkResourceTable.h"

#include <cstring>

#include <immintrin.h>

// Computes 32-bit CRCs: the plain form over raw bytes or strings, and a name hash that lowercases
// ASCII letters first. Every entry point feeds qkCrcRun. That function folds runs of 128 bytes or
// more with carry-less multiplies when the CPU has them, consumes 16-byte blocks through the
// sliced tables, and finishes byte by byte with qkCrcStep on the stored table. The seed is the
// initial state, the result has no final inversion, and the bits are processed MSB first. Hashing
// a second string with the first one's result as seed therefore equals hashing the two strings
// joined.
const uint32_t qkCrcTable[256] = {
    0x00000000, 0x04C11DB7, 0x09823B6E, 0x0D4326D9, 0x130476DC, 0x17C56B6B,
    0x1A864DB2, 0x1E475005, 0x2608EDB8, 0x22C9F00F, 0x2F8AD6D6, 0x2B4BCB61,
    0x350C9B64, 0x31CD86D3, 0x3C8EA00A, 0x384FBDBD, 0x4C11DB70, 0x48D0C6C7,
    0x4593E01E, 0x4152FDA9, 0x5F15ADAC, 0x5BD4B01B, 0x569796C2, 0x52568B75,
    0x6A1936C8, 0x6ED82B7F, 0x639B0DA6, 0x675A1011, 0x791D4014, 0x7DDC5DA3,
    0x709F7B7A, 0x745E66CD, 0x9823B6E0, 0x9CE2AB57, 0x91A18D8E, 0x95609039,
    0x8B27C03C, 0x8FE6DD8B, 0x82A5FB52, 0x8664E6E5, 0xBE2B5B58, 0xBAEA46EF,
    0xB7A96036, 0xB3687D81, 0xAD2F2D84, 0xA9EE3033, 0xA4AD16EA, 0xA06C0B5D,
    0xD4326D90, 0xD0F37027, 0xDDB056FE, 0xD9714B49, 0xC7361B4C, 0xC3F706FB,
    0xCEB42022, 0xCA753D95, 0xF23A8028, 0xF6FB9D9F, 0xFBB8BB46, 0xFF79A6F1,
    0xE13EF6F4, 0xE5FFEB43, 0xE8BCCD9A, 0xEC7DD02D, 0x34867077, 0x30476DC0,
    0x3D044B19, 0x39C556AE, 0x278206AB, 0x23431B1C, 0x2E003DC5, 0x2AC12072,
    0x128E9DCF, 0x164F8078, 0x1B0CA6A1, 0x1FCDBB16, 0x018AEB13, 0x054BF6A4,
    0x0808D07D, 0x0CC9CDCA, 0x7897AB07, 0x7C56B6B0, 0x71159069, 0x75D48DDE,
    0x6B93DDDB, 0x6F52C06C, 0x6211E6B5, 0x66D0FB02, 0x5E9F46BF, 0x5A5E5B08,
    0x571D7DD1, 0x53DC6066, 0x4D9B3063, 0x495A2DD4, 0x44190B0D, 0x40D816BA,
    0xACA5C697, 0xA864DB20, 0xA527FDF9, 0xA1E6E04E, 0xBFA1B04B, 0xBB60ADFC,
    0xB6238B25, 0xB2E29692, 0x8AAD2B2F, 0x8E6C3698, 0x832F1041, 0x87EE0DF6,
    0x99A95DF3, 0x9D684044, 0x902B669D, 0x94EA7B2A, 0xE0B41DE7, 0xE4750050,
    0xE9362689, 0xEDF73B3E, 0xF3B06B3B, 0xF771768C, 0xFA325055, 0xFEF34DE2,
    0xC6BCF05F, 0xC27DEDE8, 0xCF3ECB31, 0xCBFFD686, 0xD5B88683, 0xD1799B34,
    0xDC3ABDED, 0xD8FBA05A, 0x690CE0EE, 0x6DCDFD59, 0x608EDB80, 0x644FC637,
    0x7A089632, 0x7EC98B85, 0x738AAD5C, 0x774BB0EB, 0x4F040D56, 0x4BC510E1,
    0x46863638, 0x42472B8F, 0x5C007B8A, 0x58C1663D, 0x558240E4, 0x51435D53,
    0x251D3B9E, 0x21DC2629, 0x2C9F00F0, 0x285E1D47, 0x36194D42, 0x32D850F5,
    0x3F9B762C, 0x3B5A6B9B, 0x0315D626, 0x07D4CB91, 0x0A97ED48, 0x0E56F0FF,
    0x1011A0FA, 0x14D0BD4D, 0x19939B94, 0x1D528623, 0xF12F560E, 0xF5EE4BB9,
    0xF8AD6D60, 0xFC6C70D7, 0xE22B20D2, 0xE6EA3D65, 0xEBA91BBC, 0xEF68060B,
    0xD727BBB6, 0xD3E6A601, 0xDEA580D8, 0xDA649D6F, 0xC423CD6A, 0xC0E2D0DD,
    0xCDA1F604, 0xC960EBB3, 0xBD3E8D7E, 0xB9FF90C9, 0xB4BCB610, 0xB07DABA7,
    0xAE3AFBA2, 0xAAFBE615, 0xA7B8C0CC, 0xA379DD7B, 0x9B3660C6, 0x9FF77D71,
    0x92B45BA8, 0x9675461F, 0x8832161A, 0x8CF30BAD, 0x81B02D74, 0x857130C3,
    0x5D8A9099, 0x594B8D2E, 0x5408ABF7, 0x50C9B640, 0x4E8EE645, 0x4A4FFBF2,
    0x470CDD2B, 0x43CDC09C, 0x7B827D21, 0x7F436096, 0x7200464F, 0x76C15BF8,
    0x68860BFD, 0x6C47164A, 0x61043093, 0x65C52D24, 0x119B4BE9, 0x155A565E,
    0x18197087, 0x1CD86D30, 0x029F3D35, 0x065E2082, 0x0B1D065B, 0x0FDC1BEC,
    0x3793A651, 0x3352BBE6, 0x3E119D3F, 0x3AD08088, 0x2497D08D, 0x2056CD3A,
    0x2D15EBE3, 0x29D4F654, 0xC5A92679, 0xC1683BCE, 0xCC2B1D17, 0xC8EA00A0,
    0xD6AD50A5, 0xD26C4D12, 0xDF2F6BCB, 0xDBEE767C, 0xE3A1CBC1, 0xE760D676,
    0xEA23F0AF, 0xEEE2ED18, 0xF0A5BD1D, 0xF464A0AA, 0xF9278673, 0xFDE69BC4,
    0x89B8FD09, 0x8D79E0BE, 0x803AC667, 0x84FBDBD0, 0x9ABC8BD5, 0x9E7D9662,
    0x933EB0BB, 0x97FFAD0C, 0xAFB010B1, 0xAB710D06, 0xA6322BDF, 0xA2F33668,
    0xBCB4666D, 0xB8757BDA, 0xB5365D03, 0xB1F740B4,
};

static inline uint32_t qkFold(uint8_t b)
{
    // Only ASCII A-Z change, so bytes from 0x80 up hash as they are.
    return (b >= 'A' && b <= 'Z') ? uint32_t(b + 32) : uint32_t(b);
}

static inline uint32_t qkCrcStep(uint32_t h, uint32_t b)
{
    return (h << 8) ^ qkCrcTable[((h >> 24) ^ b) & 0xFF];
}

// Sixteen bytes per step: table k holds the CRC of a byte followed by k zero bytes (derived from the
// stored table's polynomial at compile time).
struct QkCrcSlices
{
    uint32_t t[16][256];
};

static constexpr QkCrcSlices qkMakeSlices()
{
    QkCrcSlices slices{};
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
        slices.t[0][i] = c;
    }
    for (int k = 1; k < 16; ++k)
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t previous = slices.t[k - 1][i];
            // One more qkCrcStep with a zero byte: it extends "byte then k-1 zeros" to "byte then
            // k zeros".
            slices.t[k][i] = (previous << 8) ^ slices.t[0][previous >> 24];
        }
    return slices;
}

static constexpr QkCrcSlices kSlices = qkMakeSlices();
static_assert(kSlices.t[0][1] == 0x04C11DB7u && kSlices.t[0][3] == 0x0D4326D9u, "CRC slices");

// A-Z to a-z in eight bytes at once; bytes from 0x80 up are left alone.
static inline uint64_t qkFold8(uint64_t w)
{
    const uint64_t high = 0x8080808080808080ull;
    // OR-ing 0x80 into each byte stops any lane from borrowing from its neighbour, so the top bit
    // of a lane says whether the byte is at least 'A' (and, on the next line, at least '['). The
    // ~w term excludes bytes that already had their top bit set.
    uint64_t atLeastA = (w | high) - 0x4141414141414141ull;
    uint64_t pastZ = (w | high) - 0x5B5B5B5B5B5B5B5Bull;
    uint64_t upper = atLeastA & ~pastZ & ~w & high;
    // 'Q' (0x51): 0xD1-0x41=0x90 keeps the top bit, 0xD1-0x5B=0x76 loses it, so upper is 0x80,
    // shifted to 0x20, and the XOR gives 0x71 'q'.
    return w ^ (upper >> 2);
}

// Long runs fold 64 bytes at a time with carry-less multiplies: a 128-bit block B followed by d bits
// is congruent to hi(B) * (x^(64+d) mod P) + lo(B) * (x^d mod P). The 128-bit remainder goes through
// the table from a zero state, which yields remainder * x^32 mod P: the hash state.
#define QK_CLMUL_TARGET __attribute__((target("pclmul,ssse3")))

template <bool Fold>
QK_CLMUL_TARGET static inline __m128i qkLoadBlock(const uint8_t* at)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    if (Fold)
    {
        // The signed compares treat bytes from 0x80 up as negative, so they never count as
        // letters.
        __m128i upper =
            _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
        v = _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
    }
    // Byte reversal puts the first byte in the highest lane, matching the MSB-first order of
    // qkCrcStep.
    return _mm_shuffle_epi8(v, reverse);
}

QK_CLMUL_TARGET static inline __m128i qkFoldBlock(__m128i x, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00));
}

template <bool Fold>
QK_CLMUL_TARGET static uint32_t qkCrcFoldRun(uint32_t h, const uint8_t* p, size_t length, size_t* consumed)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i k512 = _mm_set_epi64x(0x8833794C, 0xE6228B11);
    const __m128i k128 = _mm_set_epi64x(0xC5B9CD4C, 0xE8A45605);
    auto load = qkLoadBlock<Fold>;
    auto fold = qkFoldBlock;
    // The incoming state lands in the top 32 bits, that is, XORed onto the first four bytes, just
    // as the table steps would apply it.
    __m128i x0 = _mm_xor_si128(load(p), _mm_set_epi32(int(h), 0, 0, 0));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    size_t at = 64;
    // Four independent 16-byte accumulators advance 64 bytes per pass. With length 200 the passes
    // cover bytes 64-191 and stop at 192, leaving 8 bytes.
    for (; length - at >= 64; at += 64)
    {
        x0 = _mm_xor_si128(fold(x0, k512), load(p + at));
        x1 = _mm_xor_si128(fold(x1, k512), load(p + at + 16));
        x2 = _mm_xor_si128(fold(x2, k512), load(p + at + 32));
        x3 = _mm_xor_si128(fold(x3, k512), load(p + at + 48));
    }
    __m128i r = _mm_xor_si128(fold(x0, k128), x1);
    r = _mm_xor_si128(fold(r, k128), x2);
    r = _mm_xor_si128(fold(r, k128), x3);
    // The caller guarantees at least 128 bytes, so all four initial loads are in bounds. Fewer
    // than 16 bytes always remain unconsumed.
    for (; length - at >= 16; at += 16)
        r = _mm_xor_si128(fold(r, k128), load(p + at));
    alignas(16) uint8_t remainder[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(remainder), _mm_shuffle_epi8(r, reverse));
    uint32_t state = 0;
    for (uint8_t b : remainder)
        state = qkCrcStep(state, b);
    *consumed = at;
    return state;
}

// Checked once at static initialisation. The target attribute only allows these functions to use
// the instructions, so they are called only when this check passes.
static const bool kHaveCarrylessMultiply = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");

template <bool Fold>
static uint32_t qkCrcRun(uint32_t h, const uint8_t* p, size_t length)
{
    if (length >= 128 && kHaveCarrylessMultiply)
    {
        size_t consumed = 0;
        h = qkCrcFoldRun<Fold>(h, p, length, &consumed);
        p += consumed;
        length -= consumed;
    }
    const auto& t = kSlices.t;
    for (; length >= 16; length -= 16, p += 16)
    {
        uint64_t a, b;
        memcpy(&a, p, 8);
        memcpy(&b, p + 8, 8);
        if (Fold)
        {
            a = qkFold8(a);
            b = qkFold8(b);
        }
        // The memcpy loads plus shifts read the bytes little-endian. x is the first four bytes
        // taken big-endian and XORed with the state; each byte then uses the table for the number
        // of bytes that follow it in the block (first byte t[15], last byte t[0]).
        uint32_t x = h ^ __builtin_bswap32(uint32_t(a));
        h = t[15][x >> 24] ^ t[14][(x >> 16) & 0xFF] ^ t[13][(x >> 8) & 0xFF] ^ t[12][x & 0xFF] ^
            t[11][(a >> 32) & 0xFF] ^ t[10][(a >> 40) & 0xFF] ^ t[9][(a >> 48) & 0xFF] ^ t[8][a >> 56] ^
            t[7][b & 0xFF] ^ t[6][(b >> 8) & 0xFF] ^ t[5][(b >> 16) & 0xFF] ^ t[4][(b >> 24) & 0xFF] ^
            t[3][(b >> 32) & 0xFF] ^ t[2][(b >> 40) & 0xFF] ^ t[1][(b >> 48) & 0xFF] ^ t[0][b >> 56];
    }
    // At most 15 bytes reach this loop after the sliced loop, or fewer than 16 after the folding
    // run.
    for (; length; --length, ++p)
        h = qkCrcStep(h, Fold ? qkFold(*p) : *p);
    return h;
}

// The bytes up to the terminator, or to maxLength when that comes first (negative: no limit).
static size_t qkBoundedLength(const char* text, int maxLength)
{
    // A maxLength of 0 gives length 0, so the seed comes back unchanged.
    if (maxLength < 0)
        return strlen(text);
    return strnlen(text, size_t(maxLength));
}

uint32_t qkNameHash(const char* name, uint32_t seed, int maxLength)
{
    // A null name returns the seed, so a chain of hashes simply skips it.
    if (!name)
        return seed;
    return qkCrcRun<true>(seed, reinterpret_cast<const uint8_t*>(name), qkBoundedLength(name, maxLength));
}

uint32_t qkCrc32(const void* data, size_t length, uint32_t seed)
{
    if (!data)
        return seed;
    return qkCrcRun<false>(seed, static_cast<const uint8_t*>(data), length);
}

uint32_t qkStrCrc32(const char* text, uint32_t seed, int maxLength)
{
    if (!text)
        return seed;
    return qkCrcRun<false>(seed, reinterpret_cast<const uint8_t*>(text), qkBoundedLength(text, maxLength));
}

uint32_t qkNameHashReplaceChar(const char* text, char from, char to, uint32_t seed, int maxLength)
{
    uint32_t h = seed;
    if (!text)
        return h;
    // Both characters are folded, so the replacement ignores case. The result equals qkNameHash of
    // the text with the replacement already made.
    const uint32_t fromF = qkFold(uint8_t(from));
    const uint32_t toF = qkFold(uint8_t(to));
    for (int i = 0; (maxLength < 0 || i < maxLength) && text[i]; ++i)
    {
        uint32_t b = qkFold(uint8_t(text[i]));
        h = qkCrcStep(h, b == fromF ? toF : b);
    }
    return h;
}

uint32_t qkPathHash(const char* text, uint32_t seed)
{
    // "Data/A.bin" and "data\\a.bin" hash the same.
    return qkNameHashReplaceChar(text, '/', '\\', seed, -1);
}

uint32_t qkLocalisedHashFor(uint32_t hash, int language)
{
    // Because the seed chains, this equals qkNameHash of the original name followed by "_" and the
    // language's name. When the language has no name, only the "_" is added.
    hash = qkNameHash("_", hash);
    if (const char* suffix = qkGetLanguageName(language))
        hash = qkNameHash(suffix, hash);
    return hash;
}

uint32_t qkLocalisedHash(uint32_t hash)
{
    return qkLocalisedHashFor(hash, qkGetLanguage());
}

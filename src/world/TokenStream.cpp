// Token stream: typed reads over the text and binary forms, and parameter values by kind.
#include "world/TokenStream.h"

#include <bit>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <locale.h>

#include "kernel/qkByteOrder.h"
#include "kernel/services/qkLog.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "world/ParamValueOps.h"
#include "world/Transform.h"

namespace
{

// Text bytes are compared as signed 8-bit values: 0x80-0xFF count as white space like 0x00-0x20.
inline int SignedByte(uint8_t b)
{
    return static_cast<int8_t>(b);
}

inline bool IsWhite(uint8_t b)
{
    return SignedByte(b) <= 0x20;
}

// Numbers in the data never depend on the process locale.
locale_t CLocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

int32_t TextToInt(const char* token)
{
    // The common token, an optional minus and at most 18 digits, needs no library call; its value is
    // exactly strtol's.
    const char* at = token + (*token == '-');
    int64_t value = 0;
    int digits = 0;
    for (; *at >= '0' && *at <= '9' && digits < 18; ++at, ++digits)
        value = value * 10 + (*at - '0');
    if (digits > 0 && *at == '\0')
        return static_cast<int32_t>(*token == '-' ? -value : value);
    return static_cast<int32_t>(strtol(token, nullptr, 10)); // what atoi makes of it
}

// A token of `length` characters, not necessarily terminated, that is a whole decimal number in
// from_chars' grammar reads to the same correctly rounded double as strtod's; false for anything else
// (a plus, hexadecimal, infinities and NaNs with their payloads, overflow, trailing text).
bool DecimalToFloat(const char* token, size_t length, float* out)
{
    const char* end = token + length;
    if (length == 0)
        return false;
    const char first = *token == '-' ? (length > 1 ? token[1] : '\0') : *token;
    double value = 0.0;
    if ((first >= '0' && first <= '9') || first == '.')
    {
        // Plain decimals of at most 15 digits: the digits and the power of ten are exact doubles, so
        // one correctly rounded division gives the value from_chars gives.
        static constexpr double kTens[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const char* at = token + (*token == '-');
        int64_t mantissa = 0;
        int digits = 0;
        int fraction = -1; // digits after the point; -1 without one
        for (; at < end && digits <= 15; ++at)
        {
            if (*at >= '0' && *at <= '9')
            {
                mantissa = mantissa * 10 + (*at - '0');
                ++digits;
                if (fraction >= 0)
                    ++fraction;
            }
            else if (*at == '.' && fraction < 0)
                fraction = 0;
            else
                break;
        }
        if (at == end && digits > 0 && digits <= 15 && fraction != 0)
        {
            const double v = fraction > 0 ? double(mantissa) / kTens[fraction] : double(mantissa);
            *out = static_cast<float>(*token == '-' ? -v : v);
            return true;
        }
        const std::from_chars_result r = std::from_chars(token, end, value);
        if (r.ec == std::errc() && r.ptr == end)
        {
            *out = static_cast<float>(value);
            return true;
        }
    }
    return false;
}

// `length` is the token's length as stored, so that the bytes just written are not scanned again.
float TextToFloat(const char* token, int length)
{
    float value;
    if (DecimalToFloat(token, size_t(length), &value))
        return value;
    locale_t c = CLocale();
    return static_cast<float>(c ? strtod_l(token, nullptr, c) : strtod(token, nullptr));
}

// Copies text into a buffer of capacity characters (at least 1), terminated; answers the characters kept.
int CopyCut(char* buffer, int capacity, const char* text)
{
    const int keep = static_cast<int>(strnlen(text, size_t(capacity - 1)));
    memcpy(buffer, text, size_t(keep));
    buffer[keep] = 0;
    return keep;
}

} // namespace

TokenStream::TokenStream(void* ownerIn, const void* data, size_t size, uint16_t formFlags) : owner(ownerIn)
{
    Open(data, size, formFlags);
}

void TokenStream::Open(const void* data, size_t size, uint16_t formFlags)
{
    m_begin = static_cast<const uint8_t*>(data);
    m_end = m_begin ? m_begin + size : m_begin;
    cursor = m_begin;
    line = 1;
    unresolvedClasses = 0;
    flags = formFlags;
}

// --- Text form ----------------------------------------------------------------------------------------

bool TokenStream::TextWord(const char** word, size_t* length)
{
    SkipWhite();
    if (cursor < m_end && *cursor == '"')
        return false;
    const uint8_t* start = cursor;
    while (cursor < m_end && !IsWhite(*cursor))
        ++cursor;
    *word = reinterpret_cast<const char*>(start);
    *length = size_t(cursor - start);
    return true;
}

void TokenStream::SkipWhite()
{
    for (;;)
    {
        while (cursor < m_end && IsWhite(*cursor))
        {
            if (*cursor == '\n')
                ++line;
            ++cursor;
        }
        if (cursor >= m_end || *cursor != '#')
            return;
        while (cursor < m_end && *cursor != '\n' && *cursor != '\r')
            ++cursor;
    }
}

int TokenStream::TextToken(char* buffer, int capacity)
{
    int stored = 0;
    auto keep = [&](uint8_t c)
    {
        if (buffer && stored < capacity - 1)
            buffer[stored++] = static_cast<char>(c);
    };
    SkipWhite();
    if (cursor < m_end && *cursor == '"')
    {
        ++cursor;
        while (cursor < m_end)
        {
            const uint8_t c = *cursor;
            if (c == '"')
            {
                ++cursor;
                break;
            }
            if (SignedByte(c) < 0x20)
                break; // control bytes and 0x80-0xFF end a quoted string, unconsumed
            if (c == '\\' && cursor + 1 < m_end && cursor[1] == '"')
            {
                keep('"');
                cursor += 2;
                continue;
            }
            keep(c);
            ++cursor;
        }
    }
    else
    {
        // The word is found first, then kept (cut to the buffer) in one copy.
        const uint8_t* start = cursor;
        while (cursor < m_end && !IsWhite(*cursor))
            ++cursor;
        if (buffer)
        {
            const size_t room = capacity > 0 ? size_t(capacity - 1) : 0;
            const size_t length = size_t(cursor - start);
            stored = int(length < room ? length : room);
            memcpy(buffer, start, size_t(stored));
        }
    }
    if (buffer)
        buffer[stored] = 0;
    return stored;
}

// --- Binary form --------------------------------------------------------------------------------------

bool TokenStream::BinaryValue(uint8_t* type, size_t* valueBytes) const
{
    if (!cursor || cursor >= m_end)
        return false;
    const size_t left = size_t(m_end - cursor) - 1;
    size_t bytes = 0;
    switch (*cursor)
    {
    case TOKEN_INT8:
    case TOKEN_UINT8:
        bytes = 1;
        break;
    case TOKEN_INT16:
    case TOKEN_UINT16:
        bytes = 2;
        break;
    case TOKEN_INT32:
    case TOKEN_HASH:
    case TOKEN_FLOAT:
        bytes = 4;
        break;
    case TOKEN_STRING:
    {
        const void* zero = memchr(cursor + 1, 0, left);
        if (!zero)
            return false; // unterminated: the string would run past the block
        bytes = size_t(static_cast<const uint8_t*>(zero) - (cursor + 1)) + 1;
        break;
    }
    default:
        return false;
    }
    if (bytes > left)
        return false;
    *type = *cursor;
    *valueBytes = bytes;
    return true;
}

// --- Typed reads --------------------------------------------------------------------------------------

int TokenStream::ReadToken(char* buffer, int capacity)
{
    if (capacity <= 0)
        capacity = 1;
    if (!IsBinary())
        return TextToken(buffer, capacity);

    uint8_t type;
    size_t bytes;
    if (!BinaryValue(&type, &bytes))
    {
        Fail();
        return CopyCut(buffer, capacity, "0");
    }
    const uint8_t* v = cursor + 1;
    char text[512];
    switch (type)
    {
    case TOKEN_INT8:
        snprintf(text, sizeof text, "%d", int(static_cast<int8_t>(v[0])));
        break;
    case TOKEN_UINT8:
        snprintf(text, sizeof text, "%d", int(v[0]));
        break;
    case TOKEN_INT16:
        snprintf(text, sizeof text, "%d", int(static_cast<int16_t>(qkLoadU16(v))));
        break;
    case TOKEN_UINT16:
        snprintf(text, sizeof text, "%d", int(qkLoadU16(v)));
        break;
    case TOKEN_INT32:
        snprintf(text, sizeof text, "%d", static_cast<int32_t>(qkLoadU32(v)));
        break;
    case TOKEN_HASH:
        snprintf(text, sizeof text, "0x%.8x", qkLoadU32(v));
        break;
    case TOKEN_FLOAT:
        snprintf(text, sizeof text, "%f", double(std::bit_cast<float>(qkLoadU32(v))));
        break;
    default:
    {
        // A string: its length is known from its zero; characters past the capacity are skipped, the zero
        // consumed.
        const size_t keep = bytes - 1 < size_t(capacity - 1) ? bytes - 1 : size_t(capacity - 1);
        memcpy(buffer, v, keep);
        buffer[keep] = 0;
        cursor += 1 + bytes;
        return int(keep);
    }
    }
    cursor += 1 + bytes;
    return CopyCut(buffer, capacity, text);
}

int32_t TokenStream::ReadIntAny()
{
    if (!IsBinary())
    {
        char token[32];
        const char* word;
        size_t length;
        if (!TextWord(&word, &length))
        {
            TextToken(token, sizeof token);
            return TextToInt(token);
        }
        // Read in place when the whole word is an optional minus and at most 18 digits, as the cut
        // copy would be; anything else takes the copy.
        if (length < sizeof token)
        {
            const char* at = word + (length > 0 && *word == '-');
            const char* end = word + length;
            if (at < end && end - at <= 18)
            {
                int64_t value = 0;
                for (; at < end && *at >= '0' && *at <= '9'; ++at)
                    value = value * 10 + (*at - '0');
                if (at == end)
                    return static_cast<int32_t>(*word == '-' ? -value : value);
            }
        }
        const size_t keep = length < sizeof token - 1 ? length : sizeof token - 1;
        memcpy(token, word, keep);
        token[keep] = 0;
        return TextToInt(token);
    }
    uint8_t type;
    size_t bytes;
    if (!BinaryValue(&type, &bytes) || type > TOKEN_INT32)
    {
        Fail();
        return 0;
    }
    const uint8_t* v = cursor + 1;
    cursor += 1 + bytes;
    switch (type)
    {
    case TOKEN_INT8:
        return static_cast<int8_t>(v[0]);
    case TOKEN_UINT8:
        return v[0];
    case TOKEN_INT16:
        return static_cast<int16_t>(qkLoadU16(v));
    case TOKEN_UINT16:
        return qkLoadU16(v);
    default:
        return static_cast<int32_t>(qkLoadU32(v));
    }
}

uint32_t TokenStream::ReadHexAny()
{
    if (!IsBinary())
    {
        char token[32];
        const char* word;
        size_t wordLength;
        int length;
        if (TextWord(&word, &wordLength))
        {
            // Only the first 31 characters count, as for any cut token; read in place.
            length = int(wordLength < sizeof token - 1 ? wordLength : sizeof token - 1);
            memcpy(token, word, size_t(length) < 10 ? size_t(length) : 10);
        }
        else
            length = TextToken(token, sizeof token);
        uint32_t value = 0;
        // The "0x" is skipped unchecked; only lower-case letters are hexadecimal digits.
        for (int i = length < 2 ? length : 2, digits = 0; i < length && digits < 8; ++i, ++digits)
        {
            const int c = SignedByte(static_cast<uint8_t>(token[i]));
            const int digit = (c >= '0' && c <= '9') ? c - '0' : c - 0x57;
            value = (value << 4) + static_cast<uint32_t>(digit);
        }
        return value;
    }
    uint8_t type;
    size_t bytes;
    if (!BinaryValue(&type, &bytes) || type != TOKEN_HASH)
    {
        Fail();
        return 0;
    }
    const uint32_t value = qkLoadU32(cursor + 1);
    cursor += 1 + bytes;
    return value;
}

float TokenStream::ReadFloatAny()
{
    if (!IsBinary())
    {
        char token[64];
        const char* word;
        size_t wordLength;
        if (!TextWord(&word, &wordLength))
        {
            const int length = TextToken(token, sizeof token);
            return TextToFloat(token, length);
        }
        // A word that fits uncut is read in place; only strtod's cases need the terminated copy.
        float value;
        if (wordLength < sizeof token && DecimalToFloat(word, wordLength, &value))
            return value;
        const size_t keep = wordLength < sizeof token - 1 ? wordLength : sizeof token - 1;
        memcpy(token, word, keep);
        token[keep] = 0;
        return TextToFloat(token, int(keep));
    }
    uint8_t type;
    size_t bytes;
    if (!BinaryValue(&type, &bytes) || type != TOKEN_FLOAT)
    {
        Fail();
        return 0.0f;
    }
    const float value = std::bit_cast<float>(qkLoadU32(cursor + 1));
    cursor += 1 + bytes;
    return value;
}

void TokenStream::ReadVector3(float out[4])
{
    out[0] = ReadFloat();
    out[1] = ReadFloat();
    out[2] = ReadFloat();
    out[3] = 1.0f;
}

void TokenStream::ReadColour(uint8_t out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(ReadInt());
}

int TokenStream::Peek(char* buffer, int capacity, int skip)
{
    const uint8_t* savedCursor = cursor;
    const int32_t savedLine = line;
    char scratch[512];
    for (int i = 0; i < skip; ++i)
        ReadToken(scratch, sizeof scratch);
    const int stored = ReadToken(buffer, capacity);
    cursor = savedCursor;
    line = savedLine;
    return stored;
}

bool TokenStream::NextIs(const char* word)
{
    if (!IsBinary())
    {
        char next[128] = {};
        Peek(next, sizeof next, 0);
        return strcmp(next, word) == 0;
    }
    // Only a string can read as a word that is no number: its characters and its zero, inside the block.
    const size_t length = strlen(word);
    return cursor && cursor < m_end && size_t(m_end - cursor) >= length + 2 && *cursor == TOKEN_STRING &&
           memcmp(cursor + 1, word, length + 1) == 0;
}

void TokenStream::Skip()
{
    if (!IsBinary())
    {
        TextToken(nullptr, 0);
        return;
    }
    uint8_t type;
    size_t bytes;
    if (!BinaryValue(&type, &bytes))
    {
        Fail();
        return;
    }
    cursor += 1 + bytes;
}

void TokenStream::ReadString(char* out, uint32_t count)
{
    char scratch[1];
    if (count == 0)
    {
        ReadToken(scratch, 1); // the value is still consumed
        return;
    }
    ReadToken(out, count > 0x7FFFFFFFu ? 0x7FFFFFFF : int(count));
}

// --- Parameter values ---------------------------------------------------------------------------------

void TokenStream::ReadResourceRef(void* element, uint32_t flags)
{
    auto* r = static_cast<ResourceRef*>(element);
    r->nameHash = ReadHex();
    r->resource = nullptr;
    if (char* name = ResourceRefName(element, flags))
        ReadString(name, kResourceRefNameSize);
    r->packageWord = static_cast<uint32_t>(ReadInt());
    ResourceRefExtended* x = ResourceRefExtension(element, flags);
    if (!x)
        return;
    if (flags & kParamFlagResourceFloats)
    {
        // Pairs beyond the room are read and dropped, so the stream stays in step.
        const int32_t stored = ReadInt();
        int32_t i = 0;
        for (; i < stored && !Failed() && !AtEnd(); ++i)
        {
            const float value = ReadFloat();
            const uint32_t nameHash = ReadHex();
            if (uint32_t(i) < kResourceRefMaxFloats)
            {
                x->floatValues[i] = value;
                x->floatNames[i] = nameHash;
            }
        }
        x->floatCount = uint32_t(i) < kResourceRefMaxFloats ? uint32_t(i) : kResourceRefMaxFloats;
        if (i < stored)
            Fail(); // the count claims more than the data holds
    }
    if (flags & kParamFlagResourceSecond)
    {
        x->secondHash = ReadHex();
        x->second = nullptr;
        x->secondPackageWord = ReadInt();
        FreeResourceWords(x);
        if (x->secondHash == 0)
            return;
        const int32_t count = ReadInt();
        // Every stored hash takes at least two bytes: a count beyond that is refused before allocating.
        if (count <= 0 || uint64_t(count) * 2 > BytesLeft())
        {
            if (count != 0)
                Fail();
            return;
        }
        uint32_t* words = AllocateResourceWords(uint32_t(count));
        if (!words)
        {
            Fail();
            return;
        }
        for (int32_t i = 0; i < count; ++i)
            words[i] = ReadHex();
        x->words = words;
        x->wordCount = uint32_t(count);
    }
}

int TokenStream::ReadParamValue(const ReflectedParam& p)
{
    if (p.flags & kParamFlagNotStored)
        return 1;
    auto* v = static_cast<uint8_t*>(p.Element());
    if (!v)
        return 0;
    // Values are stored through their own types: an address off the kind's alignment is refused.
    const uint32_t alignment = p.sizeAlign >> 16;
    if (alignment > 1 && reinterpret_cast<uintptr_t>(v) % alignment != 0)
    {
        qkLog("TokenStream::ReadParamValue: ERROR - parameter %08x misaligned\n", p.nameHash);
        Fail();
        return 0;
    }
    auto put = [&](int word, uint32_t x) { memcpy(v + word * 4, &x, 4); };
    auto floats = [&](std::initializer_list<int> at)
    {
        for (int w : at)
            put(w, std::bit_cast<uint32_t>(ReadFloat()));
    };
    auto hashes = [&](std::initializer_list<int> at)
    {
        for (int w : at)
            put(w, ReadHex());
    };
    auto ints = [&](std::initializer_list<int> at)
    {
        for (int w : at)
            put(w, static_cast<uint32_t>(ReadInt()));
    };
    switch (p.kindHash)
    {
    case ParamKindHash::Float:
    case ParamKindHash::FloatB:
        floats({0});
        break;
    case ParamKindHash::Byte:
    case ParamKindHash::Int8:
    case ParamKindHash::UInt8:
        *v = static_cast<uint8_t>(ReadInt());
        break;
    case ParamKindHash::Int16:
    case ParamKindHash::UInt16:
    {
        const uint16_t x = static_cast<uint16_t>(ReadInt());
        memcpy(v, &x, 2);
        break;
    }
    case ParamKindHash::Int32:
    case ParamKindHash::Enum:
        ints({0});
        break;
    case ParamKindHash::UInt32:
    case ParamKindHash::NameHash:
        hashes({0});
        break;
    case ParamKindHash::FlagWord:
        memset(v, 0, 4); // its bits follow as one-bit parameters
        break;
    case ParamKindHash::FlagBit:
    {
        uint32_t word;
        memcpy(&word, v, 4);
        word = ReadInt() ? (word | p.bitMask) : (word & ~p.bitMask);
        memcpy(v, &word, 4);
        break;
    }
    case ParamKindHash::String:
        ReadString(reinterpret_cast<char*>(v), p.count);
        break;
    case ParamKindHash::Colour:
        ReadColour(v);
        break;
    case ParamKindHash::Vector3:
    {
        float xyzw[4];
        ReadVector3(xyzw);
        memcpy(v, xyzw, 16);
        break;
    }
    case ParamKindHash::HashArray:
        for (uint32_t i = 0; i < p.count; ++i)
            put(int(i), ReadHex());
        break;
    case ParamKindHash::CountedHashes:
    {
        const int32_t stored = ReadInt();
        int32_t i = 0;
        for (; i < stored && !Failed() && !AtEnd(); ++i)
        {
            const uint32_t hash = ReadHex();
            if (uint32_t(i) < p.count)
                put(i, hash); // hashes beyond the capacity are read and dropped
        }
        if (i < stored)
            Fail(); // the count claims more than the data holds
        break;
    }
    case ParamKindHash::OpaqueWord:
        break;
    case ParamKindHash::Node:
    {
        auto* ref = reinterpret_cast<NodeReference*>(v);
        ref->nameHash = ReadHex();
        ref->searchMode = ReadInt();
        ref->handle = 0;
        ref->cached = nullptr;
        break;
    }
    case ParamKindHash::NameHashSkip:
        hashes({0});
        ReadInt();
        break;
    case ParamKindHash::NodeIndex:
    {
        auto* n = reinterpret_cast<NodeIndexValue*>(v);
        n->nameHash = ReadHex();
        n->node = nullptr;
        n->index = ReadInt();
        n->entry = nullptr;
        break;
    }
    case ParamKindHash::NodeName:
    {
        auto* n = reinterpret_cast<NodeNameValue*>(v);
        n->nameHash = ReadHex();
        n->node = nullptr;
        ReadString(n->name, sizeof(n->name));
        break;
    }
    case ParamKindHash::EntityClass:
    {
        auto* e = reinterpret_cast<EntityClassRef*>(v);
        e->nameHash = ReadHex();
        e->instance = nullptr;
        if (ReadInt() != 0)
            return 0; // an entity-class record follows: read by the entity-class reader
        break;
    }
    case ParamKindHash::Resource:
        ReadResourceRef(v, p.flags);
        break;
    case ParamKindHash::HashPair:
        hashes({0, 1});
        break;
    case ParamKindHash::NamedValue:
        hashes({0});
        ReadString(reinterpret_cast<char*>(v + 4), 60);
        break;
    case ParamKindHash::Quaternion:
        floats({0, 1, 2, 3});
        break;
    case ParamKindHash::FloatsInts:
        floats({0, 1});
        ints({2, 3});
        break;
    case ParamKindHash::VectorInts:
        floats({0, 1, 2});
        put(3, std::bit_cast<uint32_t>(1.0f));
        ints({4, 5});
        break;
    case ParamKindHash::Plane:
        floats({0, 1});
        ints({4});
        break;
    case ParamKindHash::Pointer:
        memset(v, 0, sizeof(void*)); // nothing consumed
        break;
    case ParamKindHash::Curve:
    {
        auto* c = reinterpret_cast<CurveRef*>(v);
        for (int pair = 0; pair < ((p.flags & kParamFlagCurvePair) ? 2 : 1); ++pair)
        {
            c[pair].curve = nullptr;
            c[pair].nameHash = ReadHex();
            if (c[pair].nameHash == 0)
                c[pair].constant = ReadFloat();
        }
        break;
    }
    case ParamKindHash::Transform:
    {
        // Position x, y, z; rotation w, z, y, x; scale z, y, x.
        float f[10];
        for (float& x : f)
            x = ReadFloat();
        auto*& t = *reinterpret_cast<Transform**>(v);
        if (!t)
            t = new Transform();
        if (!t)
            return 0;
        t->SetPosition(Vec4{f[0], f[1], f[2], 1.0f});
        t->SetRotationComponents(f[6], f[5], f[4], f[3]);
        t->SetScale(f[9], f[8], f[7]);
        break;
    }
    default:
        return 0; // lists, expressions and scripts have their own readers
    }
    return Failed() ? 0 : 1;
}

void WorldInstallParamServices()
{
    ParamServices s{};
    s.streamFirstWord = [](TokenStream* stream) { return stream ? stream->Owner() : nullptr; };
    s.readParamValue = [](TokenStream* stream, const ReflectedParam& param)
    { return stream ? stream->ReadParamValue(param) : 0; };
    InstallParamServices(s);
    WorldInstallParamValueOps(); // values read from streams are copied, activated and freed here
}

// Reader of world files and other flat value data, in its text form (white-space separated tokens,
// comments, quoted strings) and its binary form (a type byte before every value). Reads in place from
// a block the caller keeps alive; nothing is ever read past the block's end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

class CFMode_World;
struct ReflectedParam;

// Loader flag: overlay data carries its two resource lists.
constexpr uint32_t LOADER_RESOURCE_LISTS = 0x40000000;

// Stream flags.
enum : uint16_t
{
    TOKEN_COMPACT_LAYOUT = 0x0001,
    TOKEN_BINARY = 0x0002,
    TOKEN_TYPE_ERROR = 0x0004, // a typed read met another type, or the end of the data
    TOKEN_UNSUPPORTED_VARIANT = 0x0010,
    TOKEN_NODES_INCOMPLETE = 0x0040,
    TOKEN_CANCELLED = 0x0080,
    TOKEN_VERSION_NEWER = 0x0100,
    TOKEN_VERSION_OLDER = 0x0200,
};

// Binary type bytes.
enum : uint8_t
{
    TOKEN_INT8 = 0,
    TOKEN_UINT8 = 1,
    TOKEN_INT16 = 2,
    TOKEN_UINT16 = 3,
    TOKEN_INT32 = 4,
    TOKEN_HASH = 5,
    TOKEN_FLOAT = 6,
    TOKEN_STRING = 7,
};

class TokenStream
{
  public:
    // Version 0x7FFF, everything else zero: no data until opened.
    TokenStream() = default;
    // Opened on the block at once; the form is binary unless formFlags says otherwise.
    TokenStream(void* owner, const void* data, size_t size, uint16_t formFlags = TOKEN_BINARY);

    // Cursor to the first byte, line 1, no unresolved classes; formFlags chooses the form (0 text).
    void Open(const void* data, size_t size, uint16_t formFlags);

    // The next value as text, always terminated, at most capacity - 1 characters (capacity <= 0 is 1);
    // the rest of a longer value is consumed. Answers the characters stored.
    int ReadToken(char* buffer, int capacity);
    // The usual binary values (a 32-bit integer, hash or float wholly inside the block) are read inline.
    int32_t ReadInt() { return BinaryWordAt(TOKEN_INT32) ? static_cast<int32_t>(TakeWord()) : ReadIntAny(); }
    uint32_t ReadHex() { return BinaryWordAt(TOKEN_HASH) ? TakeWord() : ReadHexAny(); }
    float ReadFloat() { return BinaryWordAt(TOKEN_FLOAT) ? std::bit_cast<float>(TakeWord()) : ReadFloatAny(); }
    // x, y, z and w = 1.
    void ReadVector3(float out[4]);
    // Four integers, each kept as its low byte.
    void ReadColour(uint8_t out[4]);
    // The value after `skip` values, leaving cursor and line where they were (flags stay set).
    int Peek(char* buffer, int capacity, int skip);
    // True when the next value reads as exactly `word`, a word that is no number's text; nothing is
    // consumed. The binary form compares in place.
    bool NextIs(const char* word);
    // Consumes one value.
    void Skip();

    // An integer's low byte, and a string into count bytes (count 0 reads nothing).
    uint8_t ReadByte() { return static_cast<uint8_t>(ReadInt()); }
    void ReadString(char* out, uint32_t count);

    // Reads one parameter value by its kind. Parameters with flag 0x10 are skipped. 0 when the
    // kind cannot be read here or the stream failed.
    int ReadParamValue(const ReflectedParam& param);

    void* Owner() const { return owner; }
    bool IsBinary() const { return (flags & TOKEN_BINARY) != 0; }
    bool Failed() const { return (flags & TOKEN_TYPE_ERROR) != 0; }
    size_t Position() const { return size_t(cursor - m_begin); }
    bool AtEnd() const { return cursor >= m_end; }
    size_t BytesLeft() const { return cursor && m_end > cursor ? size_t(m_end - cursor) : 0; }

    void* owner = nullptr; // the world whose file is read
    void* currentSector = nullptr;
    void* currentNode = nullptr;
    void* lastNode = nullptr;
    int16_t version = 0x7FFF;
    uint16_t unresolvedClasses = 0;
    int32_t loadState = 0; // 2: stop
    uint16_t flags = 0;
    uint32_t loaderFlags = 0; // LOADER_RESOURCE_LISTS: overlays carry their resource lists
    const uint8_t* cursor = nullptr;
    int32_t line = 0;

  private:
    // A resource reference in the layout its parameter flags choose.
    void ReadResourceRef(void* element, uint32_t flags);
    // Text form.
    void SkipWhite();
    int TextToken(char* buffer, int capacity);
    // An unquoted word in place (the cursor moves past it); false, nothing consumed but white space,
    // when the value is a quoted string.
    bool TextWord(const char** word, size_t* length);
    // Binary form: the type byte at the cursor and whether its value lies inside the block.
    bool BinaryValue(uint8_t* type, size_t* valueBytes) const;
    void Fail() { flags |= TOKEN_TYPE_ERROR; }
    bool BinaryWordAt(uint8_t type) const
    {
        return (flags & TOKEN_BINARY) && cursor && m_end - cursor >= 5 && *cursor == type;
    }
    // The little-endian word after the type byte; the cursor moves past both.
    uint32_t TakeWord()
    {
        const uint32_t v = uint32_t(cursor[1]) | uint32_t(cursor[2]) << 8 | uint32_t(cursor[3]) << 16 |
                           uint32_t(cursor[4]) << 24;
        cursor += 5;
        return v;
    }
    int32_t ReadIntAny();
    uint32_t ReadHexAny();
    float ReadFloatAny();

    const uint8_t* m_begin = nullptr;
    const uint8_t* m_end = nullptr;
};

// Installs the token stream's hooks into the registry's parameter services.
void WorldInstallParamServices();

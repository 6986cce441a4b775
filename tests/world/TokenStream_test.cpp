// Token stream: both forms, binary widths and type errors, text edge cases, ends of data, parameter values.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "support/TokenWriter.h"
#include "world/TokenStream.h"

namespace
{
// Floats compare by their bits, so a NaN or a sign of zero counts.
uint32_t TokenFloatBits(float f)
{
    // Copying the bytes instead of casting the pointer keeps the read well defined for any float,
    // including NaN payloads.
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}
} // namespace

namespace
{

// Reads one token per expected text, checking each in turn.
void ExpectTokens(TokenStream& s, std::initializer_list<const char*> expected)
{
    // 63 characters plus the terminator fit here, and every text passed to this helper is shorter,
    // so no expected token is cut.
    char text[64];
    for (const char* e : expected)
    {
        SCOPED_TRACE(e);
        s.ReadToken(text, sizeof text);
        EXPECT_STREQ(text, e);
    }
}

// Builds a descriptor over storage the caller owns. The defaults describe one plain value with
// every bit of the mask set. FillParamKind runs last, after value, count, flags and mask are in
// place.
ReflectedParam ParamOf(ParamKind kind, void* value, uint32_t count = 1, uint32_t flags = 0,
                       uint32_t mask = ~0u)
{
    // Value-initialising first leaves every field this helper does not set at zero.
    ReflectedParam p{};
    p.value = value;
    p.count = count;
    p.flags = flags;
    p.bitMask = mask;
    FillParamKind(&p, kind);
    return p;
}

TokenStream TextStream(const std::string& text)
{
    // The block lives in a static list so that every stream of a test keeps its data.
    static std::vector<std::string> blocks;
    blocks.push_back(text);
    // The length is size()+1, so the terminating zero is inside the block. Flags 0 opens it in
    // text form, as the opened stream in the first test shows.
    return TokenStream(nullptr, blocks.back().c_str(), blocks.back().size() + 1, 0);
}

} // namespace

TEST(TokenStream, StartsWithTheUnopenedState)
{
    // The default stream is checked field by field. It has no cursor, so it is not yet reading any
    // block.
    TokenStream s;
    EXPECT_EQ(s.version, 0x7FFF);
    EXPECT_EQ(s.line, 0);
    EXPECT_EQ(s.flags, 0);
    EXPECT_EQ(s.cursor, nullptr);
    // Length 4 covers the three characters and their zero. Opening sets line to 1 before any read,
    // so lines count from one.
    TokenStream opened(nullptr, "# x", 4, 0);
    EXPECT_EQ(opened.line, 1);
    EXPECT_FALSE(opened.IsBinary());
}

TEST(TokenStream, BinaryIntegerWidthsExtendBySignedness)
{
    // Each case is a type byte followed by its payload, low byte first. Types 0 and 2 sign-extend
    // one and two bytes, types 1 and 3 zero-extend them, and type 4 takes four bytes. For example,
    // FE FF FF FF gives 0xFFFFFFFE, which is -2.
    struct Case
    {
        std::vector<uint8_t> bytes;
        int32_t value;
    } cases[] = {
        {{0, 0xFF}, -1},
        {{1, 0xFF}, 255},
        {{2, 0xFF, 0xFF}, -1},
        {{3, 0xFF, 0xFF}, 65535},
        {{4, 0xFE, 0xFF, 0xFF, 0xFF}, -2},
        {{4, 0x78, 0x56, 0x34, 0x12}, 0x12345678},
    };
    for (const Case& c : cases)
    {
        // The three-argument constructor reads the bytes in binary form, as each case's result
        // shows.
        TokenStream s(nullptr, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(s.ReadInt(), c.value);
        EXPECT_FALSE(s.Failed());
        // Position equal to the whole size shows that the read took the type byte and exactly the
        // width its type names.
        EXPECT_EQ(s.Position(), c.bytes.size());
    }
}

TEST(TokenStream, BinaryTypeErrorLeavesTheCursor)
{
    TokenWriter w;
    // The default writer builds binary bytes, which the three-argument constructor reads back.
    w.Int(77).Hex(0x76a74f66).Float(2.5f);
    TokenStream s(nullptr, w.Bytes().data(), w.Size());
    // A read of the wrong type returns zero, sets TOKEN_TYPE_ERROR and leaves the cursor in place,
    // so the right reader can still take the value.
    EXPECT_EQ(s.ReadHex(), 0u); // an integer is not a hash
    EXPECT_TRUE(s.flags & TOKEN_TYPE_ERROR);
    EXPECT_EQ(s.Position(), 0u);
    EXPECT_EQ(s.ReadInt(), 77); // the integer is still there
    // Now at the hash: the float reader refuses it, and so does the integer reader after it,
    // neither moving the cursor.
    EXPECT_EQ(s.ReadFloat(), 0.0f);
    EXPECT_EQ(s.ReadInt(), 0); // a hash is no integer either
    EXPECT_EQ(s.ReadHex(), 0x76a74f66u);
    EXPECT_EQ(s.ReadFloat(), 2.5f);
    EXPECT_TRUE(s.AtEnd());
}

TEST(TokenStream, BinaryTokensGiveTheValueAsText)
{
    TokenWriter w;
    // Each binary type becomes text in its own way. A hash is written as 0x and eight lower-case
    // digits, a float with six decimals, and an integer in decimal whatever its stored width.
    w.Hex(0x76a74f66).Float(1.5f).IntOfType(0, -3).IntOfType(3, 65000).String("a longer string value");
    // Type byte 9 is not one the stream accepts, so this block must fail without moving.
    const std::vector<uint8_t> bad = {9, 1, 2};
    TokenStream s(nullptr, w.Bytes().data(), w.Size());
    char text[64];
    ExpectTokens(s, {"0x76a74f66", "1.500000", "-3", "65000"});
    // Capacity 5 keeps four characters and the zero. The return value is the kept length, while
    // the whole string leaves the stream.
    EXPECT_EQ(s.ReadToken(text, 5), 4);
    EXPECT_STREQ(text, "a lo"); // cut, the rest and its zero consumed
    EXPECT_TRUE(s.AtEnd());
    EXPECT_FALSE(s.Failed());

    TokenStream invalid(nullptr, bad.data(), bad.size());
    invalid.ReadToken(text, sizeof text);
    EXPECT_STREQ(text, "0");
    EXPECT_TRUE(invalid.Failed());
    // A bad type reads as the text "0", like the truncated cases below, and the cursor stays at 0.
    EXPECT_EQ(invalid.Position(), 0u);
}

TEST(TokenStream, TruncatedBinaryDataAndInvalidTypesNeverMove)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"type 4 with two bytes", {4, 1, 2}},
        {"type 2 with one byte", {2, 1}},
        {"unterminated string", {7, 'a', 'b'}},
        {"type 8", {8, 0, 0, 0, 0}},
        {"type 255", {255, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TokenStream s(nullptr, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(s.ReadInt(), 0);
        EXPECT_EQ(s.ReadHex(), 0u);
        EXPECT_EQ(s.ReadFloat(), 0.0f);
        // Skip is tried too, so stepping over a broken token is refused the same way.
        s.Skip();
        char text[8];
        s.ReadToken(text, sizeof text);
        EXPECT_STREQ(text, "0");
        EXPECT_TRUE(s.Failed());
        EXPECT_EQ(s.Position(), 0u);
    }
}

TEST(TokenStream, BinarySkipAndPeek)
{
    TokenWriter w;
    w.String("skip me").Int(5).Hex(0xabcdef01).Float(3.0f);
    TokenStream s(nullptr, w.Bytes().data(), w.Size());
    // Skip passes the whole string token whatever its length.
    s.Skip();
    char text[32];
    // After the skip, index 0 would be the integer 5; index 1 looks one token further, at the
    // hash, without consuming anything.
    s.Peek(text, sizeof text, 1);
    EXPECT_STREQ(text, "0xabcdef01");
    EXPECT_EQ(s.ReadInt(), 5);
    // Skip steps over the hash so the float can be read with its own reader.
    s.Skip();
    EXPECT_EQ(s.ReadFloat(), 3.0f);
    EXPECT_FALSE(s.Failed());
}

TEST(TokenStream, TextTokensCommentsAndLines)
{
    TokenStream s = TextStream("# header comment\n  first\t# trailing\n# another\r\nsecond   \"two words\"\n"
                               "\"say \\\"hi\\\" \\n\" last");
    char text[64];
    s.ReadToken(text, sizeof text);
    EXPECT_STREQ(text, "first");
    // Line is 2 because the header's line feed was passed while skipping to first.
    EXPECT_EQ(s.line, 2);
    s.ReadToken(text, sizeof text);
    EXPECT_STREQ(text, "second");
    EXPECT_EQ(s.line, 4); // the line feeds that end comment lines count too
    ExpectTokens(s, {"two words", "say \"hi\" \\n", "last"}); // other backslashes stay
    EXPECT_EQ(s.line, 5);
    // The block's end reads as white space: an empty token and zeros, never past the block.
    EXPECT_EQ(s.ReadToken(text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    // Number readers at the end of a text block give zeros without setting the failure state,
    // unlike binary data that runs short.
    EXPECT_EQ(s.ReadInt(), 0);
    EXPECT_EQ(s.ReadHex(), 0u);
    EXPECT_FALSE(s.Failed());
}

TEST(TokenStream, TextEdgeCases)
{
    // A "#" inside a token is an ordinary character; high bytes end tokens like spaces.
    TokenStream s = TextStream("ab#cd one\x80two\xFFthree");
    char text[32];
    ExpectTokens(s, {"ab#cd", "one", "two", "three"});

    // 40 characters at capacity 32: 31 kept, the whole token consumed.
    const std::string forty(40, 'x');
    TokenStream longToken = TextStream(forty + " next");
    // 31 characters and the terminator fill the 32-byte buffer. The other nine are dropped, so the
    // next read starts at next.
    EXPECT_EQ(longToken.ReadToken(text, 32), 31);
    EXPECT_EQ(std::string(text), forty.substr(0, 31));
    longToken.ReadToken(text, 32);
    EXPECT_STREQ(text, "next");

    // Capacity 0 or below is 1: the token is consumed and the buffer left empty.
    TokenStream zero = TextStream("gone kept");
    EXPECT_EQ(zero.ReadToken(text, 0), 0);
    EXPECT_STREQ(text, "");
    zero.ReadToken(text, 32);
    EXPECT_STREQ(text, "kept");

    // A quoted string ends early, unconsumed, at a control byte.
    TokenStream quoted = TextStream("\"ab\ncd\" x");
    quoted.ReadToken(text, 32);
    EXPECT_STREQ(text, "ab");
    // Line stays 1 because the quoted string stops before its line feed and leaves it unread.
    EXPECT_EQ(quoted.line, 1);
}

TEST(TokenStream, TextNumbersReadLikeTheRuntime)
{
    struct Case
    {
        const char* token;
        int32_t asInt;
        float asFloat;
    } cases[] = {
        {"42", 42, 42.0f},  {"-17abc", -17, -17.0f}, {"+8", 8, 8.0f},    {"abc", 0, 0.0f},
        {"3.75", 3, 3.75f}, {"1e3", 1, 1000.0f},     {"-0.5", 0, -0.5f}, {"007", 7, 7.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.token);
        // Two separate streams are used, because each read consumes the token.
        TokenStream a = TextStream(c.token);
        EXPECT_EQ(a.ReadInt(), c.asInt);
        TokenStream b = TextStream(c.token);
        EXPECT_EQ(b.ReadFloat(), c.asFloat);
    }
}

// Text numbers are exactly what strtol and strtod (C locale) make of the token, whatever its form.
TEST(TokenStream, TextNumbersMatchTheCLibraryBitForBit)
{
    // The list covers values past the int32 range, hex and hex-float forms, infinities, NaN with a
    // payload, subnormals and values at float rounding boundaries.
    const char* tokens[] = {"0", "-0", "2147483647", "2147483648", "-2147483649", "4294967297",
                            "123456789012345678", "1234567890123456789", "99999999999999999999", "+12", "-",
                            "12x", "0x1A", "0x1p3", ".5", "5.", "-.25e2", "1e", "1e-45", "1.4e-45", "1e-400",
                            "3.4028235e38", "3.5e38", "1e309", "inf", "-Infinity", "nan", "nan(0x4000000000000)",
                            "-nan", "0.1", "1.00000001",
                            "16777217", "2.5000001e-1", "--1", "1e+3", "00000000000000000000001",
                            "123456789012345", "1234567890123456", "0.123456789012345", "-0.0", "1.5.2",
                            "0.30000001192092896", "12345678.9", "-999999999999999"};
    for (const char* token : tokens)
    {
        SCOPED_TRACE(token);
        TokenStream a = TextStream(token);
        // The cast narrows strtol's long to int32_t, so values past the int32 range are expected
        // as that same narrowing gives them.
        EXPECT_EQ(a.ReadInt(), static_cast<int32_t>(std::strtol(token, nullptr, 10)));
        TokenStream b = TextStream(token);
        const float read = b.ReadFloat();
        // The double from strtod is rounded again to float. Where that double rounding differs
        // from a single rounding to float, the double-rounded bits are the ones expected.
        const float expected = static_cast<float>(std::strtod(token, nullptr));
        EXPECT_EQ(TokenFloatBits(read), TokenFloatBits(expected));
    }
}

// Plain decimals of every length and point position round as strtod rounds them.
TEST(TokenStream, TextDecimalsRoundAsTheCLibrary)
{
    // A fixed seed makes the 20000 tokens the same on every run. Each step is a 64-bit linear
    // congruential update, and different high bits choose the length, the point and the sign.
    uint64_t seed = 0x9e3779b97f4a7c15u;
    // The longest token is a minus, 17 digits and a point, 19 characters in all, well inside 48.
    char token[48];
    for (int i = 0; i < 20000; ++i)
    {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        const int digits = 1 + int((seed >> 33) % 17);
        // A point value of 0 or of digits is never written, so those tokens are plain integers.
        // For example, digits 3, point 1 and the sign bit set give a token like -4.27.
        const int point = int((seed >> 40) % uint64_t(digits + 1));
        // n starts at 1 to keep the minus already stored at token[0]; at 0, the first digit
        // overwrites it.
        int n = (seed >> 50) & 1 ? 1 : 0;
        token[0] = '-';
        uint64_t mix = seed;
        for (int d = 0; d < digits; ++d)
        {
            if (d == point && d > 0)
                token[n++] = '.';
            mix = mix * 6364136223846793005u + 1442695040888963407u;
            token[n++] = char('0' + (mix >> 33) % 10);
        }
        token[n] = '\0';
        SCOPED_TRACE(token);
        TokenStream b = TextStream(token);
        const float read = b.ReadFloat();
        const float expected = static_cast<float>(std::strtod(token, nullptr));
        // ASSERT stops at the first mismatch, so a faulty reader reports one token instead of
        // thousands.
        ASSERT_EQ(TokenFloatBits(read), TokenFloatBits(expected));
    }
}

// Numbers are read in place from the block: a word running to the block's very end (no terminator
// after it) reads as its cut copy would, a long word counts only the characters a copy keeps (31 for
// integers and hashes, 63 for floats), and a quoted number reads like the bare one.
TEST(TokenStream, TextNumbersReadInPlaceLikeTheirCutCopy)
{
    const std::string digits40(40, '7');
    const std::string longDecimal = "0." + std::string(61, '0') + "15"; // the 5 falls past 63 characters
    const std::string intDigits19 = "1234567890123456789";
    const char* tokens[] = {"42", "-42", "-", "2.5", "0x1f", "1e3", "nan"};
    std::vector<std::string> words(std::begin(tokens), std::end(tokens));
    // The 40-digit words exceed both cuts, and the 19-digit word fits in 31 characters but lies
    // past the int32 range. longDecimal cut to 63 is "0." and 61 zeros, which is 0.
    words.insert(words.end(), {digits40, longDecimal, intDigits19, "-" + digits40});
    for (const std::string& word : words)
    {
        SCOPED_TRACE(word);
        // An exact-size block: any read past the word's end is out of bounds.
        auto exact = [&](const std::string& text)
        {
            auto block = std::make_unique<char[]>(text.size());
            std::memcpy(block.get(), text.data(), text.size());
            return block;
        };
        // cut31 and cut63 are the texts a copy into 32- or 64-byte buffers would hold.
        const std::string cut31 = word.substr(0, 31), cut63 = word.substr(0, 63);
        const auto intBlock = exact(word);
        TokenStream a(nullptr, intBlock.get(), word.size(), 0);
        EXPECT_EQ(a.ReadInt(), static_cast<int32_t>(std::strtol(cut31.c_str(), nullptr, 10)));
        // AtEnd after one read shows the whole word was taken, even when the number used fewer
        // characters of it.
        EXPECT_TRUE(a.AtEnd());

        const auto floatBlock = exact(word);
        TokenStream b(nullptr, floatBlock.get(), word.size(), 0);
        const float read = b.ReadFloat();
        const float expected = static_cast<float>(std::strtod(cut63.c_str(), nullptr));
        EXPECT_EQ(TokenFloatBits(read), TokenFloatBits(expected));
        EXPECT_TRUE(b.AtEnd());

        // Quoted, then bare after it: both read the same, and the block is never written.
        const std::string twice = "\"" + word + "\" " + word;
        const auto twiceBlock = exact(twice);
        TokenStream c(nullptr, twiceBlock.get(), twice.size(), 0);
        const float quotedFloat = c.ReadFloat();
        // The comparison is by bytes, so a NaN read must carry the same bits in both places.
        EXPECT_EQ(std::memcmp(&quotedFloat, &read, 4), 0);
        TokenStream d(nullptr, twiceBlock.get(), twice.size(), 0);
        const int32_t quotedInt = d.ReadInt();
        EXPECT_EQ(d.ReadInt(), quotedInt);
        TokenStream e(nullptr, twiceBlock.get(), twice.size(), 0);
        const uint32_t quotedHash = e.ReadHex();
        EXPECT_EQ(e.ReadHex(), quotedHash);
        // The block still equals the text, so no reader wrote a terminator into it while parsing
        // in place.
        EXPECT_EQ(std::string(twiceBlock.get(), twice.size()), twice);
    }
    // A long hash word counts its first characters only.
    const std::string hash = "0x1234abcd" + digits40;
    // The size leaves out the string's zero, so the word runs to the block's end.
    TokenStream h(nullptr, hash.data(), hash.size(), 0);
    EXPECT_EQ(h.ReadHex(), 0x1234abcdu);
}

TEST(TokenStream, TextHashesTakeLowerCaseDigitsOnly)
{
    struct Case
    {
        const char* token;
        uint32_t value;
    } cases[] = {
        {"0x76a74f66", 0x76a74f66},
        {"0x0000beef", 0xbeef},
        {"0x76A74F66", 0x76a74f66},  // upper-case letters are not the same digits: must differ
        {"0x123456789", 0x12345678}, // eight digits at most
        {"0x1", 0x1},
        {"7", 0},  // shorter than two characters: nothing left to read
        {"xx", 0}, // the prefix is not checked
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.token);
        // The trailing 5 is read after the hash to show the whole token was consumed, however many
        // characters the hash used.
        TokenStream s = TextStream(std::string(c.token) + " 5");
        const uint32_t v = s.ReadHex();
        if (std::string(c.token) == "0x76A74F66")
            EXPECT_NE(v, c.value);
        else
            EXPECT_EQ(v, c.value);
        EXPECT_EQ(s.ReadInt(), 5); // the whole token was consumed
    }
}

TEST(TokenStream, TextPeekRestoresCursorAndLine)
{
    TokenStream s = TextStream("a\nb\nc");
    char text[8];
    // Peek at index 1 walks past a and its line feed but puts line back to 1.
    s.Peek(text, sizeof text, 1);
    EXPECT_STREQ(text, "b");
    EXPECT_EQ(s.line, 1);
    s.ReadToken(text, sizeof text);
    EXPECT_STREQ(text, "a");
    s.Skip();
    s.ReadToken(text, sizeof text);
    EXPECT_STREQ(text, "c");
    // Line is 3 after reading a, skipping b and reading c, because two line feeds were passed.
    EXPECT_EQ(s.line, 3);
}

TEST(TokenStream, OneValueListReadsTheSameInBothForms)
{
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
    {
        SCOPED_TRACE(form == TokenWriter::Binary ? "binary" : "text");
        TokenWriter w(form);
        // The string holds quotes, so the text form must escape them and the reader must turn them
        // back.
        w.Int(-123456).Hex(0x0badf00d).Float(-2.25f).String("quoted \"name\" here");
        w.Int(1).Int(2).Int(300).Int(4).Float(1).Float(2).Float(3).Byte(200);
        // Text form reads from TextBlock and binary form from Bytes. The stream's flag must match
        // the form the block was written in.
        const std::vector<uint8_t> block = form == TokenWriter::Text ? w.TextBlock() : w.Bytes();
        TokenStream s(nullptr, block.data(), block.size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        EXPECT_EQ(s.ReadInt(), -123456);
        EXPECT_EQ(s.ReadHex(), 0x0badf00du);
        EXPECT_EQ(s.ReadFloat(), -2.25f);
        char text[32];
        s.ReadToken(text, sizeof text);
        EXPECT_STREQ(text, "quoted \"name\" here");
        uint8_t colour[4];
        // ReadColour takes the four integers 1, 2, 300 and 4 and keeps the low byte of each, so
        // 300 becomes 44.
        s.ReadColour(colour);
        EXPECT_EQ(colour[2], 300 & 0xFF);
        float v[4];
        // ReadVector3 takes three floats and fills the fourth slot with 1.0.
        s.ReadVector3(v);
        EXPECT_EQ(v[1], 2.0f);
        EXPECT_EQ(v[3], 1.0f);
        EXPECT_EQ(s.ReadByte(), 200);
        EXPECT_FALSE(s.Failed());
    }
}

TEST(TokenStream, ReadsValuesByKindInBothForms)
{
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
    {
        SCOPED_TRACE(form == TokenWriter::Binary ? "binary" : "text");
        TokenWriter w(form);
        w.Float(1.5f).Int(-123).Hex(0xDEADBEEF).Int(1).String("lamp").Float(1).Float(2).Float(3);
        w.Hex(0x1234).Int(2).Int(3).Hex(7).Hex(8).Hex(9).Hex(0x55);
        const std::vector<uint8_t> block = form == TokenWriter::Text ? w.TextBlock() : w.Bytes();
        TokenStream stream(nullptr, block.data(), block.size(),
                           form == TokenWriter::Binary ? TOKEN_BINARY : 0);

        float f = 0;
        int8_t s8 = 0;
        uint32_t hex = 0;
        // The mask 0x4 and the value 1 set only that bit, so 0xF0 becomes 0xF4 and the other bits
        // are left alone.
        uint32_t flags = 0xF0;
        char text[8];
        float vec[4] = {};
        NodeReference ref{0, 0, 9, 0, &f};
        uint32_t hashes[2] = {};
        uint32_t skipped = 0xAA;
        // Each call returns 1 on success and takes the tokens of one value, in the order they were
        // written.
        EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_FLOAT, &f)), 1);
        EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_INT8, &s8)), 1);
        EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_UINT32, &hex)), 1);
        EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_FLAG_BIT, &flags, 1, 0, 0x4)), 1);
        EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_STRING, text, 8)), 1);
        EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_VECTOR3, vec)), 1);
        // A not-stored parameter reads no token and keeps its value. The 0x1234 written after the
        // vector therefore goes to the node reference.
        EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_UINT32, &skipped, 1, kParamFlagNotStored)), 1);
        // The node kind takes a hash and an integer, 0x1234 and 2. Its handle is checked to be 0
        // afterwards.
        EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_NODE, &ref)), 1);
        // The count 3 comes first. Capacity 2 keeps 7 and 8, and 9 is still consumed, so 0x55
        // comes next.
        EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_COUNTED_HASHES, hashes, 2)), 1);
        EXPECT_EQ(f, 1.5f);
        EXPECT_EQ(s8, -123);
        EXPECT_EQ(hex, 0xDEADBEEFu);
        EXPECT_EQ(flags, 0xF4u);
        EXPECT_STREQ(text, "lamp");
        EXPECT_EQ(vec[2], 3.0f);
        EXPECT_EQ(vec[3], 1.0f);
        EXPECT_EQ(skipped, 0xAAu);
        EXPECT_EQ(ref.nameHash, 0x1234u);
        EXPECT_EQ(ref.searchMode, 2);
        EXPECT_EQ(ref.handle, 0u);
        EXPECT_EQ(hashes[0], 7u); // three stored, two kept, the third consumed
        EXPECT_EQ(hashes[1], 8u);
        EXPECT_EQ(stream.ReadHex(), 0x55u);
        EXPECT_FALSE(stream.Failed());
    }
}

TEST(TokenStream, ParamValuesWrittenByKindReadBack)
{
    struct Values
    {
        uint8_t colour[4] = {1, 2, 250, 4};
        float quat[4] = {0.5f, -0.5f, 0.25f, 1.0f};
        uint32_t plane[5] = {0x3f800000, 0x40000000, 0, 0, 9};
        uint32_t pair[2] = {0x11, 0x22};
        uint16_t u16 = 65000;
        int16_t s16 = -3000;
    } in, out;
    // out starts with the same member initialisers as in. Clearing it makes every comparison
    // depend on what was read.
    memset(&out, 0, sizeof out);
    // The same descriptor list is built over either instance, so the writer and the reader walk
    // identical kinds in identical order.
    auto params = [](Values& v)
    {
        return std::vector<ReflectedParam>{ParamOf(PK_COLOUR, v.colour), ParamOf(PK_QUATERNION, v.quat),
                                           ParamOf(PK_PLANE, v.plane),   ParamOf(PK_HASH_PAIR, v.pair),
                                           ParamOf(PK_UINT16, &v.u16),   ParamOf(PK_INT16, &v.s16)};
    };
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
    {
        TokenWriter w(form);
        for (const ReflectedParam& p : params(in))
            ASSERT_TRUE(w.Param(p));
        const std::vector<uint8_t> block = form == TokenWriter::Text ? w.TextBlock() : w.Bytes();
        TokenStream s(nullptr, block.data(), block.size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        for (const ReflectedParam& p : params(out))
            EXPECT_EQ(s.ReadParamValue(p), 1);
        EXPECT_EQ(memcmp(out.colour, in.colour, 4), 0);
        EXPECT_EQ(memcmp(out.quat, in.quat, 16), 0);
        EXPECT_EQ(out.plane[0], in.plane[0]);
        EXPECT_EQ(out.plane[4], 9u);
        EXPECT_EQ(out.pair[1], 0x22u);
        EXPECT_EQ(out.u16, 65000);
        EXPECT_EQ(out.s16, -3000);
    }
}

TEST(TokenStream, ReadingPastTheEndFailsWithZeros)
{
    TokenWriter w;
    w.Int(5).Int(1000000); // a counted list that claims far more than the data holds
    // Length 7 keeps the first integer whole but cuts into the second, which then reads as zero
    // and fails the stream.
    TokenStream stream(nullptr, w.Bytes().data(), 7);
    EXPECT_EQ(stream.ReadInt(), 5);
    EXPECT_EQ(stream.ReadInt(), 0);
    EXPECT_TRUE(stream.Failed());

    TokenWriter counted;
    counted.Int(1000000).Hex(1);
    TokenStream list(nullptr, counted.Bytes().data(), counted.Size());
    uint32_t hashes[4] = {1, 1, 1, 1};
    // The count 1000000 is far above both the capacity 4 and the one hash in the data, so the read
    // returns 0 and fails.
    EXPECT_EQ(list.ReadParamValue(ParamOf(PK_COUNTED_HASHES, hashes, 4)), 0);
    EXPECT_TRUE(list.Failed());
}

TEST(TokenStream, ValueAtAnAddressOffItsAlignmentIsRefused)
{
    TokenWriter w;
    w.Hex(0x1234).Int(7);
    // alignas(16) makes data itself aligned, so data+1 is off alignment for any type wider than a
    // byte and data is on it.
    alignas(16) uint8_t data[48] = {};
    TokenStream stream(nullptr, w.Bytes().data(), w.Size());
    // A node reference one byte off: nothing is stored and the stream stops.
    EXPECT_EQ(stream.ReadParamValue(ParamOf(PK_NODE, data + 1)), 0);
    EXPECT_TRUE(stream.Failed());
    // Counting zeros over all 48 bytes shows nothing was written before the refusal.
    EXPECT_EQ(std::count(data, data + sizeof data, 0), long(sizeof data));
    TokenStream aligned(nullptr, w.Bytes().data(), w.Size());
    EXPECT_EQ(aligned.ReadParamValue(ParamOf(PK_NODE, data)), 1);
    EXPECT_FALSE(aligned.Failed());
}

// NextIs answers as a Peek compared with the word would, in both forms, and consumes nothing.
TEST(TokenStream, NextIsMatchesTheWholeValueOnly)
{
    struct Case
    {
        const char* name;
        void (*write)(TokenWriter&);
        bool expected;
    };
    // Only a string equal to the whole word matches. A prefix, a longer string, an empty string or
    // a token of another type is no match.
    const Case cases[] = {
        {"the word", [](TokenWriter& w) { w.String("<noentclass>"); }, true},
        {"the word, then more", [](TokenWriter& w) { w.String("<noentclass>").Int(7); }, true},
        {"a longer string", [](TokenWriter& w) { w.String("<noentclass>s"); }, false},
        {"a shorter string", [](TokenWriter& w) { w.String("<noentclas"); }, false},
        {"an empty string", [](TokenWriter& w) { w.String(""); }, false},
        {"another string", [](TokenWriter& w) { w.String("mesh"); }, false},
        {"an integer", [](TokenWriter& w) { w.Int(12); }, false},
        {"a hash", [](TokenWriter& w) { w.Hex(0x3c6e6f65); }, false},
        {"nothing", [](TokenWriter&) {}, false},
    };
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(form == TokenWriter::Binary ? "binary: " : "text: ") + c.name);
            TokenWriter w(form);
            c.write(w);
            const std::vector<uint8_t> block = form == TokenWriter::Text ? w.TextBlock() : w.Bytes();
            TokenStream s(nullptr, block.data(), block.size(),
                          form == TokenWriter::Binary ? TOKEN_BINARY : 0);
            EXPECT_EQ(s.NextIs("<noentclass>"), c.expected);
            EXPECT_EQ(s.Position(), 0u);
            // The buffer is zero-filled so the comparison reads a terminated string in every case,
            // including an empty block.
            char peeked[128] = {};
            s.Peek(peeked, sizeof peeked, 0);
            EXPECT_EQ(std::strcmp(peeked, "<noentclass>") == 0, c.expected);
        }
}

// A binary string cut before its zero, or before its last characters, is no match and nothing is read
// past the block.
TEST(TokenStream, NextIsStopsAtTheBlockEnd)
{
    TokenWriter w;
    w.String("<noentclass>");
    const std::vector<uint8_t> whole = w.Bytes();
    // Every length short of the whole block is tried, from no bytes up to all but the last.
    for (size_t keep = 0; keep < whole.size(); ++keep)
    {
        SCOPED_TRACE(keep);
        // A copy of exactly the kept bytes, so that reading past it is a fault the sanitizer sees.
        std::unique_ptr<uint8_t[]> cut(new uint8_t[keep ? keep : 1]);
        std::memcpy(cut.get(), whole.data(), keep);
        TokenStream s(nullptr, cut.get(), keep);
        EXPECT_FALSE(s.NextIs("<noentclass>"));
        EXPECT_EQ(s.Position(), 0u);
    }
    TokenStream s(nullptr, whole.data(), whole.size());
    // Only the whole block, zero included, matches.
    EXPECT_TRUE(s.NextIs("<noentclass>"));
}

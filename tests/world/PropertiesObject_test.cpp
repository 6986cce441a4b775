// User-property descriptions: the header choosing version and layout, and descriptions that build nothing.
#include <gtest/gtest.h>

#include "registry/TypeRegistry.h"
#include "support/TokenWriter.h"
#include "world/PropertiesObject.h"
#include "world/TokenStream.h"

// The header is a version int, a layout int, then a class name. Layout 2 sets the compact flag; 1
// and 0 leave it clear. A binary writer gives a binary stream.
TEST(PropertiesObject, HeaderGivesVersionAndLayout)
{
    struct Case
    {
        int32_t version, layout;
        bool compact;
    };
    const Case cases[] = {{7, 2, true}, {7, 1, false}, {3, 0, false}};
    for (const Case& c : cases)
    {
        TokenWriter w(TokenWriter::Binary);
        w.Int(c.version).Int(c.layout).String("<noentclass>");
        TokenStream s;
        ASSERT_TRUE(OpenPropertiesStream(&s, w.Bytes().data(), uint32_t(w.Size())));
        EXPECT_EQ(s.version, c.version);
        EXPECT_EQ((s.flags & TOKEN_COMPACT_LAYOUT) != 0, c.compact) << c.layout;
        EXPECT_TRUE(s.IsBinary());
    }
}

// Null is returned for a header that is too short, for "<noentclass>", for a class that isn't
// registered, for cut bytes and for a null buffer. Releasing null is accepted.
TEST(PropertiesObject, DescriptionsThatBuildNothingAnswerNull)
{
    // With the registry emptied, no class name in these descriptions can be resolved.
    ClearTypeRegistry();
    TokenWriter header(TokenWriter::Binary);
    header.Int(1);
    TokenWriter none(TokenWriter::Binary);
    none.Int(1).Int(2).String("<noentclass>");
    TokenWriter unknown(TokenWriter::Binary);
    unknown.Int(1).Int(2).String("CFNoSuchClass").Int(1).Hex(0).Hex(0).Hex(0).Int(0);
    TokenStream s;
    EXPECT_FALSE(OpenPropertiesStream(&s, header.Bytes().data(), uint32_t(header.Size())));
    EXPECT_EQ(ReadPropertiesObject(header.Bytes().data(), uint32_t(header.Size())), nullptr);
    EXPECT_EQ(ReadPropertiesObject(none.Bytes().data(), uint32_t(none.Size())), nullptr);
    EXPECT_EQ(ReadPropertiesObject(unknown.Bytes().data(), uint32_t(unknown.Size())), nullptr);
    // The size bounds the read: the same bytes cut before the class name build nothing either.
    EXPECT_EQ(ReadPropertiesObject(unknown.Bytes().data(), 6), nullptr);
    EXPECT_EQ(ReadPropertiesObject(nullptr, 0), nullptr);
    ReleasePropertiesObject(nullptr);
}

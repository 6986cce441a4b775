// Stock actions and conditions in world sources: contentc writes them from the engine class itself (its
// table group, layout and parameters in stored order), so the engine reads back what the source gave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClassParams.h"
#include "behaviours/ActionList.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/CFActionListEntry.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "world/TokenStream.h"

namespace
{
// Parameter keys passed to FindParam on the action read back; the third case below names the node
// parameter by this same key, written in hex.
constexpr uint32_t kCameraNodeKey = 0x72658C35u;
constexpr uint32_t kViewportKey = 0x1293B0F5u;

// SetUp installs the parameter services and the action registries, then registers the stock
// actions; TearDown shuts them down in the opposite order, so each test parses and reads against a
// newly filled registry.
class ContentcStockCalls : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        WorldInstallParamServices();
        InitActionRegistries();
        RegisterStockActions();
    }
    void TearDown() override
    {
        ShutdownActionRegistries();
        ResetParamServices();
    }

    // The source's call written as a one-action list and read back by the engine's list reader.
    CFAction* WriteAndRead(const std::vector<std::string>& words)
    {
        SourceCall call;
        std::string why;
        // False is the argument for an action, as opposed to a condition; on failure `why` holds
        // the parser's message.
        EXPECT_TRUE(ParseCall(words, false, &call, &why)) << why;
        TokenWriter w(TokenWriter::Binary);
        WriteActionList(w, {call});
        // A marker written after the list: reading it back straight after ReadActionList shows the
        // reader consumed exactly the record's tokens.
        w.Int(0x4242);
        TokenStream s(nullptr, w.Bytes().data(), w.Size(), TOKEN_BINARY);
        s.flags |= TOKEN_COMPACT_LAYOUT;
        // The list opens with its entry count, one for the single call.
        EXPECT_EQ(s.ReadInt(), 1);
        // The caller owns the returned list and frees it with DestroyActionList.
        CFAction* head = ReadActionList(&s, 1, nullptr);
        EXPECT_EQ(s.ReadInt(), 0x4242) << "the record's token count covers its values";
        return head;
    }
};
} // namespace

TEST_F(ContentcStockCalls, StockActionsReadBackWithTheirValues)
{
    struct Case
    {
        std::vector<std::string> words;
        uint32_t node;
        int32_t mode;
        uint8_t viewport;
    };
    // Each case holds the source words, then the node hash, search mode and viewport the engine
    // should read. The second names only the viewport, so the node stays 0 with mode 0; the third
    // sets the node by its hex key to $self, read back as the hash of "$self" with mode 6.
    const Case cases[] = {
        {{"faSetActiveCamera", "cam", "2"}, qkNameHash("cam"), 1, 2},
        {{"faSetActiveCamera", "viewportNumber=3"}, 0, 0, 3}, // a member named without "m_", node left out
        {{"faSetActiveCamera", "0x72658C35=$self"}, qkNameHash("$self"), 6, 0},
    };
    for (const Case& c : cases)
    {
        CFAction* head = WriteAndRead(c.words);
        ASSERT_NE(head, nullptr) << c.words[1];
        EXPECT_STREQ(head->GetName(), "faSetActiveCamera");
        // ACTION_DONE stays clear only when the reader accepted the record's layout.
        EXPECT_EQ(head->m_flags & ACTION_DONE, 0u) << "the layout matched";
        ReflectedParam p{};
        ASSERT_TRUE(head->FindParam(kCameraNodeKey, &p));
        EXPECT_EQ(p.GetNodeReference(0)->nameHash, c.node) << c.words[1];
        EXPECT_EQ(p.GetNodeReference(0)->searchMode, c.mode) << c.words[1];
        ASSERT_TRUE(head->FindParam(kViewportKey, &p));
        EXPECT_EQ(*p.GetUInt8(0), c.viewport) << c.words[1];
        DestroyActionList(head);
    }
}

TEST_F(ContentcStockCalls, StockConditionsTakeTheStockGroupAndUnwritableKindsAreNamed)
{
    SourceCall call;
    std::string why;
    // True parses the call as a condition, which still lands in the stock group with the class's
    // layout hash.
    ASSERT_TRUE(ParseCall({"ffNodeExists", "n"}, true, &call, &why)) << why;
    EXPECT_EQ(call.group, kStockActionGroup);
    EXPECT_EQ(call.hash, qkNameHash("ffNodeExists"));
    EXPECT_EQ(call.layout, 0x59724EB8u);

    struct Bad
    {
        std::vector<std::string> words;
        bool condition;
        const char* why;
    };
    // Each message is compared in full: a parameter kind the writer lacks, a value past 0..255, an
    // unknown member name and an unknown action.
    const Bad bad[] = {
        {{"ffIsNearNodeOfType"}, true, "'ffIsNearNodeOfType' has a parameter of kind 14, which contentc cannot write yet"},
        {{"faSetActiveCamera", "cam", "256"}, false, "parameter '0x1293B0F5' of 'faSetActiveCamera' wants 0 to 255"},
        {{"faSetActiveCamera", "fov=2"}, false, "unknown parameter 'fov' of 'faSetActiveCamera'"},
        {{"faNoSuchStockAction"}, false, "unknown action 'faNoSuchStockAction'"},
    };
    for (const Bad& b : bad)
    {
        SourceCall c;
        EXPECT_FALSE(ParseCall(b.words, b.condition, &c, &why)) << b.words[0];
        EXPECT_EQ(why, b.why);
    }
}

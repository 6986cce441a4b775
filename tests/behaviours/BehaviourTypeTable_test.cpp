// Behaviour type table: hashes filled at world-system start-up, look-ups by type name and by kind.
#include <gtest/gtest.h>

#include "world/BehaviourTypeTable.h"
#include "kernel/qkNameHash.h"
#include "registry/WorldSystem.h"
#include "registry/WorldSystemHooks.h"

TEST(BehaviourTypeTable, WorldSystemStartUpFillsTheHashes)
{
    // Hooks are reset, the behaviour hooks installed, and the world system started and stopped;
    // the start-up is what fills the table's hashes.
    ResetWorldSystemHooks();
    BehavioursInstallWorldSystemHooks();
    InitWorldSystem();
    ShutdownWorldSystem(); // the table keeps its hashes
    // Reset again so later tests start without the behaviour hooks.
    ResetWorldSystemHooks();
    uint32_t rows = 0;
    // Walks the rows up to the kBehaviourKindNone sentinel; the count must equal
    // kBehaviourTypeCount, so every row before the sentinel is checked.
    for (const BehaviourTypeRow* row = BehaviourTypeTable; row->kind != kBehaviourKindNone; ++row, ++rows)
    {
        EXPECT_EQ(row->typeHash, qkNameHash(row->typeName)) << row->typeName;
        EXPECT_EQ(row->classHash, qkNameHash(row->className)) << row->typeName;
    }
    EXPECT_EQ(rows, kBehaviourTypeCount);
}

TEST(BehaviourTypeTable, LookUpsByNameAndKind)
{
    // Fills the hashes directly, without the world system, so this test does not depend on the one
    // before it.
    FillBehaviourTypeHashes();
    struct ByName
    {
        const char* type;
        uint8_t kind;
        const char* className;
    } names[] = {{"prop", 28, "CFBehaviourProp"},
                 {"TRIGGER_SPHERE", 47, "CFBehaviourTriggerSphere"}, // names hash case-folded
                 {"videotextureoverlay", 23, "tarsktech::overlay::BehaviourVideoTextureOverlay"},
                 {"dummy", kBehaviourKindNone, nullptr},
                 {"no_such_behaviour", kBehaviourKindNone, nullptr}};
    for (const ByName& n : names)
    {
        const uint32_t h = qkNameHash(n.type);
        EXPECT_EQ(BehaviourKindOfType(h), n.kind) << n.type;
        const BehaviourTypeRow* row = FindBehaviourType(h);
        if (n.className)
        {
            ASSERT_NE(row, nullptr) << n.type;
            EXPECT_STREQ(row->className, n.className);
        }
        else
            EXPECT_EQ(row, nullptr) << n.type;
    }
    struct ByKind
    {
        uint8_t kind;
        const char* type;
    } kinds[] = {{47, "trigger_box"}, {23, "containeroverlay"}, {3, "audioeffect_emitter"}, {1, "user"}};
    for (const ByKind& k : kinds)
    {
        const BehaviourTypeRow* row = FindBehaviourTypeByKind(k.kind);
        ASSERT_NE(row, nullptr) << int(k.kind);
        EXPECT_STREQ(row->typeName, k.type);
    }
    // Kind 2 has no row.
    EXPECT_EQ(FindBehaviourTypeByKind(2), nullptr);
    EXPECT_EQ(FindBehaviourTypeByKind(kBehaviourKindNone), nullptr);
}

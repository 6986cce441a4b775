// korvo loads a world whose node data is a framework data type and whose action list names framework
// actions: the records are found by name hash, read by layout signature and freed with the world.
#include <gtest/gtest.h>

#include <string>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "framework/actions/FrameworkActionRows.h"
#include "framework/actions/FrameworkActions.h"
#include "kernel/qkNameHash.h"
#include "support/WorldFileBuilder.h"

namespace
{
// Looks up the layout signature the framework's action rows give a name. An unknown name records a
// non-fatal failure and returns 0, so the world is still written and the run still goes ahead.
uint32_t FrameworkSignatureOf(const char* name)
{
    for (const FrameworkClassRow& r : kFrameworkActionRows)
        if (std::string(r.name) == name)
            return r.layoutSignature;
    ADD_FAILURE() << name;
    return 0;
}
} // namespace

TEST(KorvoFrameworkData, AMenuWorldNamingFrameworkActionsLoadsAndRuns)
{
    KorvoTempFolder temp("korvo-framework");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    WorldNodeDataDesc menu;
    // The menu node's data is the framework data type named by this class record.
    menu.entityClass = [](TokenWriter& w)
    { w.EntityClassRecord("Framework_DebugSettings", 1, "", 0xD063F729u, 0); };
    // Four, to match the four action records that actionList writes below.
    menu.actions = 4;
    menu.actionList = [](TokenWriter& w)
    {
        w.Int(0);
        // Carries the signature taken from the framework's own rows, so this record is read.
        w.ActionRecord(qkNameHash("faFramework_ShowDialog"), kFrameworkActionGroup, -1, 0, 0, 0, 0, 1, 0, 2,
                       FrameworkSignatureOf("faFramework_ShowDialog"))
            .Hex(12);
        w.ActionRecord(qkNameHash("faFramework_Wait"), kFrameworkActionGroup, -1, 0, 100, 0, 0, 1, 0, 1, 0);
        // Same group, but with a signature that differs from the rows; the inline comment expects
        // korvo to skip it.
        w.ActionRecord(qkNameHash("faFramework_StartTransition"), kFrameworkActionGroup, -1, 0, 0, 0, 0, 1, 0,
                       2,
                       0x1) // an older layout: skipped, never runs
            .Hex(3);
        // Unlike the others, this one is in group 0 rather than the framework action group.
        w.ActionRecord(qkNameHash("faFramework_Stub"), 0, -1, 0, 0, 0, 0, 1, 0, 1, 0);
    };
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead({});
    world.Int(1).Int(1).TypedNode("plainnode", "menu", menu, 0).End();
    ASSERT_NO_FATAL_FAILURE(WriteKorvoWorld(dir, "fwmenu", world.Binary()));

    std::string output;
    // The run is stopped as soon as this line appears, so everything checked below happened during
    // loading.
    const std::string running = "world fwmenu enters load state 4 (running)";
    const int status =
        RunKorvoUntil({"addsearchpath=" + dir, "world=fwmenu"}, dir + "/out.txt", running, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(running), std::string::npos) << output;
    // Any action name korvo could not find by its hash would log "unknown action".
    EXPECT_EQ(output.find("unknown action"), std::string::npos) << output;
    // A refused action or condition table would be logged under its registration call's name.
    EXPECT_EQ(output.find("RegisterActionTable"), std::string::npos) << output; // no refused table
    EXPECT_EQ(output.find("RegisterConditionTable"), std::string::npos) << output;
    // A leaked record left after the world is freed shows up as "allocations live".
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}

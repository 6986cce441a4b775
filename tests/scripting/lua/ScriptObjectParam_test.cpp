// Script-object parameters: script records read into holders the parameter owns, copied and freed
// through the parameter services.
#include <gtest/gtest.h>

#include <cstring>

#include "registry/ParamKinds.h"
#include "registry/ParamServices.h"
#include "registry/ReflectedParam.h"
#include "scripting/lua/BehaviourLua.h"
#include "scripting/lua/ScriptObjectParam.h"
#include "world/CFBehaviour.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "support/TokenWriter.h"
#include "support/WorldFileBuilder.h"
#include "world/EntityClassRecord.h"
#include "world/TokenStream.h"
#include "world/WorldFileFixture.h"

namespace
{

// Describes one script-object parameter over the given holder array: one element, all bits, the
// ScriptObject kind. sizeAlign packs 16 into the low 16 bits and 8 above them.
ReflectedParam HolderScriptParam(ScriptHolder** element)
{
    ReflectedParam p{};
    p.value = element;
    p.count = 1;
    p.bitMask = ~0u;
    p.kindHash = ParamKindHash::ScriptObject;
    p.sizeAlign = 16u | (8u << 16);
    return p;
}

} // namespace

TEST(ScriptObjectParam, RecordsBecomeHoldersThatTheParameterOwns)
{
    // Resetting first means readScriptObject can only come from InstallScriptObjectParam.
    ResetParamServices();
    InstallScriptObjectParam();
    const ParamServices& s = GetParamServices();
    ASSERT_NE(s.readScriptObject, nullptr);
    // The same records are read once in the binary token form and once in the text token form.
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
    {
        SCOPED_TRACE(form);
        TokenWriter w(form);
        w.Int(1).Int(0);  // a script behaviour, not present
        w.Int(-1).Int(0); // no script
        // This marker after the two records shows the reads consumed exactly those records and
        // nothing more.
        w.Int(0x55);
        TokenStream stream(nullptr, w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        ScriptHolder* element[2] = {nullptr, nullptr};
        const ReflectedParam p = HolderScriptParam(element);
        // Reading the first record allocates a holder into element[0], with kind 1 and no script.
        ASSERT_EQ(ReadWorldParamValue(&stream, p), 1);
        ASSERT_NE(element[0], nullptr);
        EXPECT_EQ(element[0]->kind, 1);
        EXPECT_EQ(element[0]->script, nullptr);

        ScriptHolder* copied[2] = {nullptr, nullptr};
        const ReflectedParam target = HolderScriptParam(copied);
        // The copy gives the target array its own holder with the same kind.
        s.scriptObject.copy(p, target, ParamCopyArgs{0, 0, nullptr, nullptr, nullptr, 0});
        ASSERT_NE(copied[0], nullptr);
        EXPECT_NE(copied[0], element[0]) << "a copy holds its own holder";
        EXPECT_EQ(copied[0]->kind, 1);

        // The second read replaces the holder in element[0] with one of kind -1.
        ASSERT_EQ(ReadWorldParamValue(&stream, p), 1) << "the held holder is replaced";
        ASSERT_NE(element[0], nullptr);
        EXPECT_EQ(element[0]->kind, -1);
        // Reading the marker here confirms the stream stopped right after the second record.
        EXPECT_EQ(stream.ReadInt(), 0x55);
        // Freeing each parameter releases its holder and nulls its slot, as the two checks below
        // show.
        s.scriptObject.free(p);
        s.scriptObject.free(target);
        EXPECT_EQ(element[0], nullptr);
        EXPECT_EQ(copied[0], nullptr);
    }
    // Reset so later tests start without the script-object services.
    ResetParamServices();
}

namespace
{

// Fixture that reads the world file "scriptworld". The bool test parameter selects the text form
// when true and the binary form when false.
class NodeScripts : public WorldFileFixture
{
  protected:
    NodeScripts() : WorldFileFixture("scriptworld") {}
    void SetUp() override
    {
        WorldFileFixture::SetUp();
        WorldNodeHooks hooks{};
        // Nodes use DestroyNodeBehaviours to destroy the behaviours created from their records.
        hooks.destroyBehaviours = DestroyNodeBehaviours;
        InstallWorldNodeHooks(hooks);
        ResetParamServices();
        InstallScriptObjectParam();
    }
    void TearDown() override
    {
        WorldFileFixture::TearDown();
        // The script reader is cleared after the base teardown, and services are reset, so no hook
        // outlives the fixture.
        SetWorldNodeScriptReader(nullptr);
        ResetParamServices();
    }
};

} // namespace

TEST_P(NodeScripts, LuaScriptsOfNodeRecordsJoinTheirNode)
{
    WorldNodeDataDesc lua;
    // A present script record carrying an entity class name and the script hash 0x5C41.
    lua.script = [](TokenWriter& w) { w.Int(1).Int(1).String("<noentclass>").Hex(0x5C41); };
    WorldNodeDataDesc none;
    // A script record that is not present, so no behaviour should be made from it.
    none.script = [](TokenWriter& w) { w.Int(1).Int(0); };
    WorldFileBuilder b;
    b.Header().Settings({}).SectorHead({}).Int(3).Int(3);
    b.TypedNode("nosuchtype", "lua", lua, 0).TypedNode("nosuchtype", "none", none, 0).DummyNode("after", 0);
    b.End();
    ASSERT_NO_FATAL_FAILURE(Read(b));
    ASSERT_EQ(world->fileState.failure, nullptr);
    // A missing "after" node would mean the two script records were not read in step with the rest
    // of the file.
    ASSERT_NE(Node("after"), nullptr) << "read in step";
    CFWorldNode* n = Node("lua");
    ASSERT_NE(n, nullptr);
    // The Lua behaviour made from the record is found by its kind and carries the script hash from
    // the file.
    auto* script = static_cast<tarsktech::lua::BehaviourLua*>(n->FirstBehaviourOfKind(BK_LUA));
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->scriptHash, 0x5C41u);
    // The record marked not present leaves the node with no behaviour.
    EXPECT_EQ(Node("none")->Behaviours().GetAt(0), nullptr);
}

// Runs the suite twice, named Binary for false and Text for true.
INSTANTIATE_TEST_SUITE_P(Forms, NodeScripts, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Text" : "Binary"; });

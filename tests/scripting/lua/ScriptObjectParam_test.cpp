// Script-object parameters: script records read into holders the parameter owns, copied and freed
// through the parameter services.
#include <gtest/gtest.h>

#include <cstring>

#include "registry/ParamKinds.h"
#include "registry/ParamServices.h"
#include "registry/ReflectedParam.h"
#include "scripting/lua/BehaviourLua.h"
#include "scripting/lua/ScriptObjectParam.h"
#include "support/TokenWriter.h"
#include "world/EntityClassRecord.h"
#include "world/TokenStream.h"

namespace
{

ReflectedParam ScriptParam(ScriptHolder** element)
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
    ResetParamServices();
    InstallScriptObjectParam();
    const ParamServices& s = GetParamServices();
    ASSERT_NE(s.readScriptObject, nullptr);
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
    {
        SCOPED_TRACE(form);
        TokenWriter w(form);
        w.Int(1).Int(0);  // a script behaviour, not present
        w.Int(-1).Int(0); // no script
        w.Int(0x55);
        TokenStream stream(nullptr, w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        ScriptHolder* element[2] = {nullptr, nullptr};
        const ReflectedParam p = ScriptParam(element);
        ASSERT_EQ(ReadWorldParamValue(&stream, p), 1);
        ASSERT_NE(element[0], nullptr);
        EXPECT_EQ(element[0]->kind, 1);
        EXPECT_EQ(element[0]->script, nullptr);

        ScriptHolder* copied[2] = {nullptr, nullptr};
        const ReflectedParam target = ScriptParam(copied);
        s.scriptObject.copy(p, target, ParamCopyArgs{0, 0, nullptr, nullptr, nullptr, 0});
        ASSERT_NE(copied[0], nullptr);
        EXPECT_NE(copied[0], element[0]) << "a copy holds its own holder";
        EXPECT_EQ(copied[0]->kind, 1);

        ASSERT_EQ(ReadWorldParamValue(&stream, p), 1) << "the held holder is replaced";
        ASSERT_NE(element[0], nullptr);
        EXPECT_EQ(element[0]->kind, -1);
        EXPECT_EQ(stream.ReadInt(), 0x55);
        s.scriptObject.free(p);
        s.scriptObject.free(target);
        EXPECT_EQ(element[0], nullptr);
        EXPECT_EQ(copied[0], nullptr);
    }
    ResetParamServices();
}

// Behaviour handles of the four kinds with members of their own: data-table rows, spline points, camera
// conversions and the prop's motion-bone velocity, and the data tables bound as CFDataTable.
#include "LuaEval.h"
#include "ScriptTestParams.h"

#include "actor/qActorInstance.h"
#include "app/contexts/CFCamera.h"
#include "behaviours//CFBehaviourCamera.h"
#include "behaviours/CFBehaviourDataTable.h"
#include "behaviours/CFBehaviourProp.h"
#include "behaviours/CFBehaviourSpline.h"
#include "display/qdDisplayState.h"
#include "display/qdTransform.h"
#include "display/qdViewport.h"
#include "kernel/qkNameHash.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "scripting/lua/LuaBindingHelpers.h"
#include "scripting/lua/ScriptBehaviourHandles.h"
#include "world/CFEntityClass.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
// An entity class whose one parameter "rows" is a data table.
class TableHolder : public CFEntityClass
{
  public:
    // Only the name "rows" is answered, and its offset points FindTestParam at the table field, so
    // Get('rows') from a script reads that pointer.
    int FindParam(uint32_t hash, ReflectedParam* out) override
    {
        static const TestParamRow rows[] = {
            {"rows", ParamKindHash::EntityClassList, 0, 1, ~0u, offsetof(TableHolder, table)},
        };
        return FindTestParam(rows, 1, this, hash, out);
    }
    // The table is borrowed: the test points it at a local list and clears it before the class is
    // released.
    CFDataTable* table = nullptr;
};

CFEntityClass* NamedClass(const char* name)
{
    // The class is given its name and its hash because tostring of a row shows "Entity Class: "
    // followed by that name.
    CFEntityClass* e = CreateEntityClassOf<CFEntityClass>(nullptr, 4, uint32_t(sizeof(CFEntityClass)));
    e->className = name;
    e->classHash = qkNameHash(name);
    return e;
}

class ScriptHandleTest : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        // The machine handle is kept so TearDown can close the same state.
        L = OpenTestScriptState(&machine);
        ASSERT_NE(L, nullptr);
        node = MakeNode("Holder");
        // Linking the node under sector 1 puts it in the test world.
        node->LinkAsSibling(SectorAt(1), nullptr);
        PushNode(L, node);
        lua_setglobal(L, "holder");
    }
    void TearDown() override
    {
        // The node drops its behaviours here, before the fixture's owned pointers delete them, so
        // it never holds a pointer to a freed behaviour.
        for (CFBehaviour* b : attached)
            node->Behaviours().RemoveBehaviour(b);
        LuaEval(L, "collectgarbage()"); // rows give their references back
        CloseTestScriptState(machine);
        SectorWorld::TearDown();
    }
    template <class T> T* Add()
    {
        // owned keeps each behaviour alive for the whole test and attached lists what TearDown
        // must remove; AddBehaviour must succeed for the handle lookups to find it.
        owned.emplace_back(new T(node));
        attached.push_back(owned.back().get());
        EXPECT_TRUE(node->Behaviours().AddBehaviour(owned.back().get()));
        return static_cast<T*>(owned.back().get());
    }
    // The three named rows, the table holding one reference of each.
    void FillRows(CFDataTable& table)
    {
        // Each row is released right after Assign, which drops the reference its creation gave and
        // leaves the table's reference as the only one.
        CFEntityClass* rows[3] = {NamedClass("RowA"), NamedClass("RowB"), NamedClass("RowC")};
        // A failed assert here returns only from FillRows, and the calling test then goes on with
        // an unfilled table.
        ASSERT_TRUE(table.Assign(rows, 3));
        for (CFEntityClass* row : rows)
            row->Release();
    }
    double Number(const std::string& code)
    {
        const std::string text = LuaEval(L, code);
        char* end = nullptr;
        // strtod must use up the whole text, so an error message or several returned values fails
        // the check: "10" gives 10, but "nil" leaves end at its first letter.
        const double value = std::strtod(text.c_str(), &end);
        EXPECT_TRUE(end && *end == 0) << code << " gave " << text;
        return value;
    }

    void* machine = nullptr;
    lua_State* L = nullptr;
    CFWorldNode* node = nullptr;
    std::vector<std::unique_ptr<CFBehaviour>> owned;
    std::vector<CFBehaviour*> attached;
};

// Gives the display's screen and transform state back as it was (the camera test sets its own).
struct DisplayStateKeeper
{
    // The screen and transform state are copied when the keeper is made and written back when it
    // is destroyed, so the camera test's settings do not reach later tests.
    DisplayStateKeeper() : screen(qdDisplay.screen), transforms(qdDisplay.transforms) {}
    ~DisplayStateKeeper()
    {
        qdDisplay.screen = screen;
        qdDisplay.transforms = transforms;
    }
    ScreenParams screen;
    TransformState transforms;
};

// The range in the message ends at 3 because every table in these tests that uses it holds the
// three rows from FillRows.
constexpr const char* kRange3 = "error: GetRow: Datatable row index %d is out of range (1 to 3)";
std::string Range3(int index)
{
    // For example, Range3(4) gives "error: GetRow: Datatable row index 4 is out of range (1 to
    // 3)", which fits in the 96 bytes.
    char text[96];
    std::snprintf(text, sizeof text, kRange3, index);
    return text;
}
} // namespace

TEST_F(ScriptHandleTest, DataTableBehaviourRowsByIndex)
{
    // The three rows are assigned to the table of the behaviour just added, so the handle below
    // reports 3 rows, and dt[1.9] reads row 1 because the fractional index is cut down to 1.
    FillRows(Add<CFBehaviourDataTable>()->table);
    ExpectLuaResults(
        L,
        {
            {"dt = holder:GetDataTable() return swig_type(dt), dt:GetNumberOfRows()",
             "DataTableBehaviour *|tarsktech::engine::BehaviourHandle< CFBehaviourDataTable > *,3"},
            {"return tostring(dt:GetRow(1)), tostring(dt:GetRow(3)), tostring(dt[1.9]), tostring(dt[2])",
             "Entity Class: RowA,Entity Class: RowC,Entity Class: RowA,Entity Class: RowB"},
            {"return dt == holder:GetDataTable(), rawequal(dt, holder:GetDataTable())", "true,false"},
            {"return dt:GetRow(0)", Range3(0).c_str()},
            {"return dt:GetRow(4)", Range3(4).c_str()},
            {"return dt[-1]", Range3(-1).c_str()},
            {"return dt.nothing",
             "error: Error in tarsktech::engine::BehaviourHandle< CFBehaviourDataTable >::__getitem__ (arg "
             "2), expected 'int' got 'string'"},
            {"return dt:GetRow()", "error: Error in tarsktech::engine::BehaviourHandle< CFBehaviourDataTable "
                                   ">::GetRow expected 2..2 args, got 1"},
        });
}

TEST_F(ScriptHandleTest, EmptyDataTableHandlesRaiseTheirMessages)
{
    // A handle made from nothing names no behaviour, so each method raises its own "Datatable is
    // nil" message, and a node with no data table behaviour hands the script nil.
    ExpectLuaResults(
        L,
        {
            {"return tostring(TarskTech.DataTableBehaviour())", "Data Table: nil"},
            {"return TarskTech.DataTableBehaviour():GetNumberOfRows()",
             "error: GetNumberOfRows: Datatable is nil"},
            {"return TarskTech.DataTableBehaviour():GetRow(1)", "error: GetRow: Datatable is nil"},
            {"return TarskTech.DataTableBehaviour()[1]", "error: Data Table array access: Datatable is nil"},
            {"return holder:GetDataTable()", "nil"},
        });
}

TEST_F(ScriptHandleTest, HandleOfADestroyedNodeIsEmpty)
{
    // This node is never linked into a sector; only the two behaviours made below refer to it.
    CFWorldNode* other = MakeNode("Gone");
    std::unique_ptr<CFBehaviourDataTable> table(new CFBehaviourDataTable(other));
    std::unique_ptr<CFBehaviourCamera> camera(new CFBehaviourCamera(other));
    FillRows(table->table);
    PushBehaviour(L, table.get());
    lua_setglobal(L, "gone");
    PushBehaviour(L, camera.get());
    lua_setglobal(L, "goneCamera");
    char text[64];
    // While the node lives, the camera's text carries the hash of the node's name, so the expected
    // text is built from qkNameHash("Gone").
    std::snprintf(text, sizeof text, "Camera: (node crc 0x%x)", qkNameHash("Gone"));
    EXPECT_EQ(LuaEval(L, "return tostring(goneCamera), gone:GetNumberOfRows()"), std::string(text) + ",3");
    // The release returning 0 means the node is gone; the behaviour objects are still held by the
    // unique pointers, yet after this both handles report nil.
    EXPECT_EQ(other->Release(), 0);
    ExpectLuaResults(
        L, {
               {"return tostring(goneCamera), tostring(gone)", "Camera: nil,Data Table: nil"},
               {"return gone:GetNumberOfRows()", "error: GetNumberOfRows: Datatable is nil"},
               {"return goneCamera:WorldToScreen(Vector(1, 2, 3)), goneCamera.entityClass", "nil,nil"},
           });
}

TEST_F(ScriptHandleTest, DataTablesAsValuesAndEmptyTables)
{
    // The class is made with TableHolder's own alignment and size so that its table field fits in
    // the block.
    auto* holderClass = static_cast<TableHolder*>(
        CreateEntityClassOf<TableHolder>(nullptr, alignof(TableHolder), uint32_t(sizeof(TableHolder))));
    holderClass->className = "TableHolder";
    CFDataTable list;
    FillRows(list);
    // The list lives on this test's stack, so the script's value only borrows it, and after the
    // script drops t the list must still count three rows.
    holderClass->table = &list;
    // With this class on the node, holder.entityClass:Get('rows') goes through
    // TableHolder::FindParam.
    node->EntityClass() = holderClass;
    ExpectLuaResults(
        L, {
               {"t = holder.entityClass:Get('rows') return tostring(t), swig_type(t)",
                "Data Table: 3 rows,CFDataTable *"},
               {"return t:GetNumberOfRows(), tostring(t:GetRow(2)), tostring(t[3.7])",
                "3,Entity Class: RowB,Entity Class: RowC"},
               {"return t == holder.entityClass:Get('rows'), t == TarskTech.CFDataTable()", "true,false"},
               {"return t:GetRow(4)", Range3(4).c_str()},
               {"t = nil collectgarbage() return 1", "1"}, // borrowed: collecting leaves the list alone
               {"e = TarskTech.CFDataTable() return tostring(e), e:GetNumberOfRows(), e == e",
                "Data Table: 0 rows,0,true"},
               {"return e:GetRow(1)", "error: GetRow: Datatable row index 1 is out of range (1 to 0)"},
               {"return e[0]", "error: GetRow: Datatable row index 0 is out of range (1 to 0)"},
               {"return e:GetRow('x')",
                "error: Error in CFDataTable::GetRow (arg 2), expected 'int' got 'string'"},
               {"return e.GetRow(TarskTech.Colour(), 1)",
                "error: Error in CFDataTable_GetRow (arg 1), expected 'CFDataTable *' got 'TFColour *'"},
           });
    // The list still holds its three rows after the script collected its value, because that value
    // only borrowed the list.
    EXPECT_EQ(list.count, 3u);
    LuaEval(L, "e = nil collectgarbage()"); // the interfaces give the holder's reference back
    // The node's class and the borrowed table pointer are cleared before the release, so nothing
    // still points at the class or at the stack list once they are gone.
    node->EntityClass() = nullptr;
    holderClass->table = nullptr;
    holderClass->Release();
}

TEST_F(ScriptHandleTest, SplineEvaluatesByFractionClamped)
{
    // (0,0,0) -> (10,0,0) in 1 s, then -> (10,0,30) in 3 s.
    const SplineKnot knots[3] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 30}};
    // The path lasts 1 + 3 = 4 s, so fraction 0.125 is 0.5 s, halfway along the first leg at
    // (5,0,0), and fraction 0.5 is 2 s, one second into the 3 s leg at z = 10; fractions below 0
    // or above 1 are clamped to the ends.
    const SplineSegmentDesc segments[2] = {{false, 0, 1, {10, 0, 0, 0}, {}, 10.0f, 10.0f},
                                           {false, 1, 2, {0, 0, 30, 0}, {}, 30.0f, 10.0f}};
    CFBehaviourSpline* spline = Add<CFBehaviourSpline>();
    // Before a path is set, Evaluate gives nil instead of raising an error.
    EXPECT_EQ(LuaEval(L, "return tostring(holder:GetSpline():Evaluate(0.5))"), "nil") << "no path yet";
    ASSERT_TRUE(spline->SetPath(knots, 3, segments, 2));
    ExpectLuaResults(
        L, {
               {"s = holder:GetSpline() return tostring(s:Evaluate(0)), tostring(s:Evaluate(-1))",
                "Vector(0,0,0),Vector(0,0,0)"},
               {"return tostring(s:Evaluate(1)), tostring(s:Evaluate(2))", "Vector(10,0,30),Vector(10,0,30)"},
               {"return tostring(s:Evaluate(0.125)), tostring(s:Evaluate('0.5'))",
                "Vector(5,0,0),Vector(10,0,10)"},
               {"return tostring(TarskTech.SplineBehaviour():Evaluate(0)), "
                "tostring(TarskTech.SplineBehaviour())",
                "nil,Spline: nil"},
               {"return s:Evaluate(nil)", "error: Error in tarsktech::engine::BehaviourHandle< "
                                          "CFBehaviourSpline >::Evaluate (arg 2), expected 'float' "
                                          "got 'nil'"},
           });
    // The path lies in the node's space.
    Transform* placed = TakePooledTransform();
    // With the node at x = 100, the end point (10,0,30) becomes (110,0,30).
    placed->position = {100.0f, 0.0f, 0.0f, 1.0f};
    node->CommittedTransform() = placed;
    EXPECT_EQ(LuaEval(L, "return tostring(s:Evaluate(1))"), "Vector(110,0,30)");
}

TEST_F(ScriptHandleTest, PropMotionBoneVelocity)
{
    CFBehaviourProp* prop = Add<CFBehaviourProp>();
    CFActorResource actor(RES_NO_PACKAGE, 0x6170u, 0, 0, 0);
    ActorInstance player;
    ExpectLuaResults(
        L, {
               {"p = holder:GetProp() return p:GetMotionBoneVelocity()", "nil"}, // no actor
               {"return p == holder:GetProp(), p == TarskTech.PropBehaviour(), rawequal(p, holder:GetProp())",
                "true,false,false"},
               {"return tostring(TarskTech.PropBehaviour()), TarskTech.PropBehaviour().entityClass, "
                "TarskTech.PropBehaviour():GetMotionBoneVelocity()",
                "Prop: nil,nil,nil"},
           });
    prop->actor = &actor;
    // An actor with no instance yields nil, just as a prop with no actor does.
    EXPECT_EQ(LuaEval(L, "return p:GetMotionBoneVelocity()"), "nil") << "an actor without a player";
    actor.m_instance = &player;
    struct Case
    {
        Vec4 translation;
        float step;
        const char* expected;
    };
    // Each expected vector is the translation times 60, divided by the step: (1,0,-2) with step 1
    // gives (60,0,-120), and (1,0.5,0) with step 2 gives (30,15,0); a step of 0 gives the zero
    // vector instead.
    const Case cases[] = {
        {{1.0f, 0.0f, -2.0f, 1.0f}, 1.0f, "Vector(60,0,-120)"},
        {{1.0f, 0.5f, 0.0f, 1.0f}, 2.0f, "Vector(30,15,0)"},
        {{0.0f, 0.0f, 0.0f, 1.0f}, 0.0f, "Vector(0,0,0)"}, // an update of step 0 moved nothing
    };
    for (const Case& c : cases)
    {
        player.motionPosition = c.translation;
        player.lastStep = c.step;
        EXPECT_EQ(LuaEval(L, "return tostring(p:GetMotionBoneVelocity())"), c.expected) << c.step;
    }
    // The prop lets go of the stack actor and player here, before they go out of scope, because
    // the prop itself lives until TearDown.
    actor.m_instance = nullptr;
    prop->actor = nullptr;
}

TEST_F(ScriptHandleTest, CameraConversionsThroughItsCamera)
{
    CFBehaviourCamera* camera = Add<CFBehaviourCamera>();
    ExpectLuaResults(
        L,
        {
            {"c = holder:GetCamera() return c:WorldToScreen(Vector(0, 0, 10)), c:WorldToViewport(Vector(0, "
             "0, "
             "10)), c:ScreenToWorld(1, 2, 3), c:ScreenToWorld(Vector(1, 2, 3))",
             "nil,nil,nil,nil"}, // no camera yet
            {"return c:ScreenToWorld(1, 2)",
             "error: Wrong arguments for overloaded function 'CameraBehaviour_ScreenToWorld'\n  Possible "
             "C/C++ "
             "prototypes are:\n    tarsktech::engine::BehaviourHandle< CFBehaviourCamera "
             ">::ScreenToWorld(float,float,float)\n    tarsktech::engine::BehaviourHandle< CFBehaviourCamera "
             ">::ScreenToWorld(tarsktech::Vector)\n"},
            {"return c:WorldToScreen(nil)", "error: Error in tarsktech::engine::BehaviourHandle< "
                                            "CFBehaviourCamera >::WorldToScreen (arg 2), expected "
                                            "'tarsktech::Vector' got 'nil'"},
        });
    // Until the behaviour has a camera, every conversion above returned nil.
    camera->camera = camera->CreateCamera();
    ASSERT_NE(camera->camera, nullptr);
    camera->camera->SetNearFar(1.0f, 1000.0f); // the camera applies its own planes with its viewport
    // The keeper is made before the display is changed, so it restores the earlier state even if
    // an assert below ends the test early.
    DisplayStateKeeper keeper;
    // The viewport, camera position, aspect, planes, field of view and projection are all set here
    // so that the conversions below have a fixed projection to check against.
    qdResetTransforms();
    qdSetViewport(0, 0, 640, 480);
    qdSetCameraPosition(0.0f, 0.0f, 0.0f);
    qdSetAspectSize(4.0f, 3.0f);
    qdSetNearFar(1.0f, 1000.0f);
    qdSetFieldOfView(1.2217305f, 0.0f);
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 1);
    // A point on the view axis lies on the viewport centre, its z the projective w.
    EXPECT_NEAR(Number("return c:WorldToViewport(Vector(0, 0, 10)).x"), 0.0, 1e-4);
    EXPECT_NEAR(Number("return c:WorldToViewport(Vector(0, 0, 10)).y"), 0.0, 1e-4);
    // For a camera at the origin, the z of a viewport point is its depth along the view axis, here
    // 10.
    const double w = Number("return c:WorldToViewport(Vector(3, -2, 10)).z");
    EXPECT_NEAR(w, 10.0, 1e-3);
    // Screen = centre + viewport (y downwards); back again at the depth beyond the near plane.
    const double vx = Number("return c:WorldToViewport(Vector(3, -2, 10)).x");
    const double sx = Number("return c:WorldToScreen(Vector(3, -2, 10)).x");
    const double sy = Number("return c:WorldToScreen(Vector(3, -2, 10)).y");
    float cx = 0.0f, cy = 0.0f;
    // This gives the screen position of the viewport centre, so the screen x less that centre must
    // equal the viewport x.
    qdCentredToScreen(0.0f, 0.0f, &cx, &cy);
    EXPECT_GT(std::fabs(vx), 1.0) << "off the axis, off the centre";
    EXPECT_NEAR(sx - cx, vx, 1e-3);
    char code[160];
    // The %.9g format keeps enough digits for the screen floats to convert back; a depth of 9 lies
    // beyond the near plane at 1, which puts the point at z = 10.
    std::snprintf(code, sizeof code, "return tostring(c:ScreenToWorld(%.9g, %.9g, 9))", sx, sy);
    const std::string back = LuaEval(L, code);
    float x = 0, y = 0, z = 0;
    // sscanf must match all three numbers; an error text or "nil" stops the test here.
    ASSERT_EQ(std::sscanf(back.c_str(), "Vector(%f,%f,%f)", &x, &y, &z), 3) << back;
    EXPECT_NEAR(x, 3.0, 1e-2);
    EXPECT_NEAR(y, -2.0, 1e-2);
    EXPECT_NEAR(z, 10.0, 1e-2);
    std::snprintf(code, sizeof code, "return tostring(c:ScreenToWorld(Vector(%.9g, %.9g, 9)))", sx, sy);
    // Both forms must produce exactly the same text, so the overloads agree.
    EXPECT_EQ(LuaEval(L, code), back) << "the vector form takes x, y and depth from the vector";
}

// Ray tests and overlay picking as scripts call them: hits by body sorted by first contact, the query
// the simulation is given, sweeps, failures, and the frontmost overlay under a screen point.
#include "LuaEval.h"
#include "TestScriptRun.h"

#include "app/managers/DisplayManager.h"
#include "display/qdDisplayState.h"
#include "physics/collision/CollisionQuery.h"
#include "physics/collision/ShapeData.h"
#include "scripting/lua/LuaBindingHelpers.h"
#include "scripting/lua/ScriptOverlayPick.h"
#include "scripting/lua/ScriptRayTest.h"
#include "world/SectorTestWorld.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// A node and the contacts the fake reports for it.
struct FakeBody
{
    CFWorldNode* node;
    std::vector<ContactRecord> hits;
};

// Answers every test with the bodies given, and keeps what it was asked.
class FakeSimulation : public ScriptSimulationLink
{
  public:
    // Records the call, the query and the ignored node, then answers with the configured bodies.
    int32_t RayTest(CFBehaviour* sim, const Vec4& start, const Vec4& direction, CollisionQuery* query,
                    ScriptBodyHitFn hit, void* user, CFWorldNode* ignored) override
    {
        calls.push_back("ray");
        Keep(sim, start, direction, query);
        ignoredNode = ignored;
        return Answer(hit, user);
    }
    // Records the call as "sweep" plus the shape type, and reads shapeData as a sphere, which the
    // tests expect as type 10.
    int32_t SweepTest(CFBehaviour* sim, int32_t shapeType, const void* shapeData, const Vec4& direction,
                      CollisionQuery* query, ScriptBodyHitFn hit, void* user) override
    {
        calls.push_back("sweep" + std::to_string(shapeType));
        const auto* sphere = static_cast<const ShapeSphereData*>(shapeData);
        Keep(sim, sphere->centre, direction, query);
        radius = sphere->radius;
        return Answer(hit, user);
    }
    // Copies what was asked, so the tests can check the simulation, start, direction, flags and
    // result limit after the call.
    void Keep(CFBehaviour* sim, const Vec4& s, const Vec4& d, CollisionQuery* query)
    {
        simulation = sim;
        start = s;
        direction = d;
        flags = query->flags;
        maxResults = query->maxResults;
    }
    // Calls hit once per body, in list order, and returns the total contact count. For example,
    // bodies with 2 and 1 contacts return 3.
    int32_t Answer(ScriptBodyHitFn hit, void* user)
    {
        int32_t count = 0;
        for (const FakeBody& body : bodies)
        {
            hit(body.node, body.hits.data(), int32_t(body.hits.size()), user);
            count += int32_t(body.hits.size());
        }
        return count;
    }

    std::vector<FakeBody> bodies;
    std::vector<std::string> calls;
    CFBehaviour* simulation = nullptr;
    CFWorldNode* ignoredNode = nullptr;
    Vec4 start{}, direction{};
    uint32_t flags = 0;
    int32_t maxResults = 0;
    float radius = 0.0f;
};

// A contact at (x,1,2) with normal -x; time and depth decide the sort order.
ContactRecord Hit(float time, float depth, float x)
{
    ContactRecord c{};
    c.time = time;
    c.depth = depth;
    c.point = {x, 1.0f, 2.0f, 1.0f};
    c.normal = {-1.0f, 0.0f, 0.0f, 0.0f};
    return c;
}

// Fixture: Caller, Near and Far are roots of sector 1. The script runs as Caller, and the fake
// simulation link is installed for the whole test.
class ScriptRayTestTest : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        caller = MakeNode("Caller");
        caller->LinkAsSibling(SectorAt(1), nullptr);
        near = MakeNode("Near");
        near->LinkAsSibling(SectorAt(1), nullptr);
        far = MakeNode("Far");
        far->LinkAsSibling(SectorAt(1), nullptr);
        script = OpenTestScript();
        ASSERT_NE(TestScriptState(script), nullptr);
        // Ray tests look for the simulation from this context node.
        SetTestScriptContext(script, caller, world);
        // TearDown uninstalls the link before closing the script.
        SetScriptSimulationLink(&simulation);
        for (auto [name, node] : {std::pair{"Near", near}, {"Far", far}})
        {
            PushNode(TestScriptState(script), node);
            lua_setglobal(TestScriptState(script), name);
        }
    }
    void TearDown() override
    {
        SetScriptSimulationLink(nullptr);
        CloseTestScript(script);
        SectorWorld::TearDown();
    }
    // Runs text as the caller's script; its globals are read back with Eval.
    void Run(const char* text) { ASSERT_EQ(RunTestScript(script, text), 1) << text; }
    // Evaluates code in the same state as Run, so globals set by Run can be read back here.
    std::string Eval(const std::string& code) { return LuaEval(TestScriptState(script), code); }

    FakeSimulation simulation;
    TestScript* script = nullptr;
    CFWorldNode* caller = nullptr;
    CFWorldNode* near = nullptr;
    CFWorldNode* far = nullptr;
};
} // namespace

TEST_F(ScriptRayTestTest, BodiesComeSortedByFirstHitWithTheirContacts)
{
    // Attaching a "Simulation" behaviour to Caller gives the ray test a simulation to use.
    ProbeBehaviour* sim = Attach(caller, "Simulation", 42);
    // Far is listed first, but Near's only hit comes at 0.2, before Far's 0.7, so the results
    // should put Near first.
    simulation.bodies = {{far, {Hit(0.7f, 0.0f, 7.0f), Hit(0.9f, 0.0f, 9.0f)}},
                         {near, {Hit(0.2f, 0.5f, 2.0f)}}};
    Run("hits = TarskTech.RayTest(Vector(1, 0, 0), Vector(11, 0, 0))");
    EXPECT_EQ(simulation.calls, std::vector<std::string>{"ray"});
    EXPECT_EQ(simulation.simulation, sim);
    EXPECT_EQ(simulation.ignoredNode, nullptr);
    // A plain RayTest asks with flags 0x97 and room for 8 results; RayTestNearest differs only by
    // the 0x100 flag.
    EXPECT_EQ(simulation.flags, 0x97u);
    EXPECT_EQ(simulation.maxResults, 8);
    EXPECT_EQ(simulation.start.x, 1.0f);
    EXPECT_EQ(simulation.start.w, 1.0f);
    // The direction is end minus start: (11,0,0) - (1,0,0) gives x 10.
    EXPECT_EQ(simulation.direction.x, 10.0f);
    EXPECT_EQ(simulation.direction.w, 1.0f);
    // Results are grouped per body: #hits[1] is Near's single contact and #hits[2] is Far's two.
    // Each contact exposes impact, normal and penetration, the last taken from depth.
    ExpectLuaResults(TestScriptState(script),
                     {
                         {"return #hits, #hits[1], #hits[2]", "2,1,2"},
                         {"return hits[1].node == Near, hits[2].node == Far", "true,true"},
                         {"local h = hits[1][1] return tostring(h.impact), tostring(h.normal), h.penetration",
                          "Vector(2,1,2),Vector(-1,0,0),0.5"},
                         {"return hits[2][2].impact.x, math.abs(hits[2][1].time - 0.7) < 1e-6", "9,true"},
                     });
}

TEST_F(ScriptRayTestTest, EqualTimesPutTheDeeperPenetrationFirstAndNearestAsksForOneHit)
{
    Attach(caller, "Simulation", 42);
    // Both bodies first hit at 0.25, and Near's depth of 0.4 beats Far's 0.1.
    simulation.bodies = {{far, {Hit(0.25f, 0.1f, 1.0f)}}, {near, {Hit(0.25f, 0.4f, 1.0f)}}};
    Run("hits = TarskTech.RayTestNearest(Vector(), Vector(0, 0, 5))");
    EXPECT_EQ(simulation.flags, 0x197u);
    // The fake ignores the nearest flag, so both bodies still come back.
    EXPECT_EQ(Eval("return #hits, hits[1].node == Near"), "2,true");
}

TEST_F(ScriptRayTestTest, APositiveRadiusSweepsASphere)
{
    Attach(caller, "Simulation", 42);
    struct Case
    {
        const char* call;
        const char* test;
        float radius;
    };
    // A positive radius sweeps a sphere, shape 10; a zero or negative radius falls back to a plain
    // ray.
    const Case cases[] = {
        {"TarskTech.RayTest(Vector(1, 2, 3), Vector(1, 2, 4), 0.5)", "sweep10", 0.5f},
        {"TarskTech.RayTestNearest(Vector(1, 2, 3), Vector(1, 2, 4), 0.5)", "sweep10", 0.5f},
        {"TarskTech.RayTest(Vector(1, 2, 3), Vector(1, 2, 4), -1)", "ray", 0.0f},
        {"TarskTech.RayTest(Vector(1, 2, 3), Vector(1, 2, 4), 0)", "ray", 0.0f},
    };
    for (const Case& c : cases)
    {
        simulation.calls.clear();
        // Reset so the ray cases read a radius of 0.
        simulation.radius = 0.0f;
        Run((std::string("hits = ") + c.call).c_str());
        EXPECT_EQ(simulation.calls, std::vector<std::string>{c.test}) << c.call;
        EXPECT_EQ(simulation.radius, c.radius) << c.call;
        EXPECT_EQ(simulation.start.z, 3.0f) << "the sphere starts at the start point";
        EXPECT_EQ(simulation.start.w, 1.0f);
        // The fake has no bodies here, so each call yields an empty table.
        EXPECT_EQ(Eval("return type(hits), #hits"), "table,0") << c.call;
    }
}

TEST_F(ScriptRayTestTest, SortingRunsOnlyAfterHitsAndItsErrorsAreIgnored)
{
    Attach(caller, "Simulation", 42);
    // Wraps SortRayTestResults with a counter. A test with no hits leaves the counter at 0.
    Run("sorts = 0 local sort = TarskTech.SortRayTestResults "
        "TarskTech.SortRayTestResults = function(list) sorts = sorts + 1 sort(list) end "
        "empty = TarskTech.RayTest(Vector(), Vector(1, 0, 0))");
    EXPECT_EQ(Eval("return #empty, sorts"), "0,0");
    simulation.bodies = {{far, {Hit(0.7f, 0.0f, 1.0f)}}, {near, {Hit(0.2f, 0.0f, 1.0f)}}};
    // With hits, the sort runs once and puts Near first.
    Run("sorted = TarskTech.RayTest(Vector(), Vector(1, 0, 0))");
    EXPECT_EQ(Eval("return sorts, sorted[1].node == Near"), "1,true");
    // A sort that raises an error is ignored, and the list stays in answer order, Far first.
    Run("TarskTech.SortRayTestResults = function() error('broken sort') end "
        "kept = TarskTech.RayTest(Vector(), Vector(1, 0, 0))");
    EXPECT_EQ(Eval("return #kept, kept[1].node == Far"), "2,true") << "the list stays unsorted";
}

TEST_F(ScriptRayTestTest, FailuresRaiseTheirTexts)
{
    // With no simulation behaviour the call raises, and the fake is never reached.
    Run("ok, noSim = pcall(TarskTech.RayTest, Vector(), Vector(1, 0, 0))");
    EXPECT_EQ(Eval("return ok, noSim"), "false,Ray Test requires the world to have a simulation node.");
    EXPECT_TRUE(simulation.calls.empty());
    // A number in place of the end vector matches neither overload, and the error lists both.
    Run("ok, wrong = pcall(TarskTech.RayTest, Vector(), 5)");
    EXPECT_EQ(Eval("return wrong"),
              "Wrong arguments for overloaded function 'RayTest'\n  Possible C/C++ prototypes are:\n"
              "    RayTest(tarsktech::Vector const,tarsktech::Vector const,float const)\n"
              "    RayTest(tarsktech::Vector const,tarsktech::Vector const)\n");
    Run("ok, wrong = pcall(TarskTech.RayTestNearest, Vector())");
    EXPECT_EQ(Eval("return wrong"),
              "Wrong arguments for overloaded function 'RayTestNearest'\n  Possible C/C++ prototypes are:\n"
              "    RayTestNearest(tarsktech::Vector const,tarsktech::Vector const,float const)\n"
              "    RayTestNearest(tarsktech::Vector const,tarsktech::Vector const)\n");
    // Outside a running script there is no node, so no simulation either.
    Attach(caller, "Simulation", 42);
    // Eval runs outside RunTestScript, so there is no current node even though a simulation is
    // attached.
    EXPECT_EQ(Eval("return pcall(TarskTech.RayTest, Vector(), Vector(1, 0, 0))"),
              "false,Ray Test requires the world to have a simulation node.");
}

TEST_F(ScriptRayTestTest, ASimulationUpTheParentChainServes)
{
    CFWorldNode* child = MakeNode("Child");
    child->LinkAsChild(SectorAt(1), caller);
    ProbeBehaviour* sim = Attach(caller, "Simulation", 42);
    // The script runs as Child, and the simulation is found on its parent, Caller.
    SetTestScriptContext(script, child, world);
    Run("hits = TarskTech.RayTest(Vector(), Vector(1, 0, 0))");
    EXPECT_EQ(simulation.simulation, sim);
}

namespace
{
// Describes the overlays it was given, scaling points by a factor into overlay coordinates.
class FakeOverlays : public ScriptOverlayLink
{
  public:
    // Copies the stored view for a known overlay and returns false for any other behaviour.
    bool Describe(CFBehaviour* overlay, ScriptOverlayView* out) override
    {
        auto it = views.find(overlay);
        if (it == views.end())
            return false;
        *out = it->second;
        return true;
    }
    void ToOverlayCoordinates(CFBehaviour*, float* x, float* y) override
    {
        *x *= scale;
        *y *= scale;
    }
    std::map<CFBehaviour*, ScriptOverlayView> views;
    float scale = 1.0f;
};

// Identity with x and y in row 3, which is where the tests read translation from.
Matrix44 Translation(float x, float y)
{
    Matrix44 m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    m.m[3][0] = x;
    m.m[3][1] = y;
    return m;
}

// Sets a 640 x 480 display with its centre at (320,240), and restores the global display state
// afterwards.
class ScriptPickOverlayTest : public ScriptRayTestTest
{
  protected:
    void SetUp() override
    {
        ScriptRayTestTest::SetUp();
        // Saved so TearDown can restore the global display state.
        saved = qdDisplay.screen;
        savedWidth = qdDisplay.width;
        savedHeight = qdDisplay.height;
        qdDisplay.width = 640;
        qdDisplay.height = 480;
        qdDisplay.screen.centreX = 320.0f;
        qdDisplay.screen.centreY = 240.0f;
        qdDisplay.screen.viewportWidth = 640.0f;
        qdDisplay.screen.viewportHeight = 480.0f;
        SetScriptOverlayLink(&overlays);
    }
    void TearDown() override
    {
        SetScriptOverlayLink(nullptr);
        qdDisplay.screen = saved;
        qdDisplay.width = savedWidth;
        qdDisplay.height = savedHeight;
        ScriptRayTestTest::TearDown();
    }
    // A 100 x 50 overlay whose top-left corner sits at the screen centre, on a node of sector index.
    ScriptOverlayView& Overlay(const char* name, int sector, int8_t layer, int32_t drawOrder)
    {
        // The node is rooted in the given sector, and its behaviour goes on that sector's kind
        // list, which is where picking finds overlays. The returned reference lives in the map, so
        // later edits change what Describe returns.
        CFWorldNode* node = MakeNode(name);
        node->LinkAsSibling(SectorAt(sector), nullptr);
        ProbeBehaviour* b = Attach(node, name, 23);
        SectorAt(sector)->AddToKindList(b);
        ScriptOverlayView& v = overlays.views[b];
        v = ScriptOverlayView{};
        v.transform = Translation(0.0f, 0.0f);
        v.width = 100.0f;
        v.height = 50.0f;
        v.shown = true;
        v.layer = layer;
        v.drawOrder = drawOrder;
        v.node = node;
        return v;
    }
    // The name of the node picked at the screen point, or "nil".
    std::string Pick(float x, float y)
    {
        char text[128];
        // %.9g prints the float without losing any digits.
        std::snprintf(text, sizeof text, "picked = TarskTech.PickOverlay(%.9g, %.9g)", double(x), double(y));
        Run(text);
        // Maps the picked node back to a global name by comparing it with each global.
        return Eval("if picked == nil then return 'nil' end "
                    "for _, n in ipairs({'Low', 'High', 'Early', 'Late', 'Other', 'Hidden'}) do "
                    "  if picked == _G[n] then return n end end return 'unknown'");
    }
    void Name(const char* name, CFWorldNode* node)
    {
        PushNode(TestScriptState(script), node);
        lua_setglobal(TestScriptState(script), name);
    }

    FakeOverlays overlays;
    ScreenParams saved{};
    uint16_t savedWidth = 0, savedHeight = 0;
};
} // namespace

TEST_F(ScriptPickOverlayTest, TheFrontmostContainingOverlayWins)
{
    // Low is on layer 0 with order 9, High on layer 3 with order 1, and Early on layer -1.
    Name("Low", Overlay("Low", 1, 0, 9).node);
    Name("High", Overlay("High", 2, 3, 1).node);
    Name("Early", Overlay("Early", 1, -1, 1).node);
    // Centred (10, 10) lies on all three; y runs upwards, so the screen point is (330, 230).
    EXPECT_EQ(Pick(330.0f, 230.0f), "High") << "the higher layer wins whatever the draw order";
    // The old nodes remain, but Describe now refuses them.
    overlays.views.clear();
    // All three are on layer 2. Late and Other share order 6, and Other, in sector 1, wins over
    // Late in sector 2.
    Name("Early", Overlay("Early", 1, 2, 5).node);
    Name("Late", Overlay("Late", 2, 2, 6).node);
    Name("Other", Overlay("Other", 1, 2, 6).node);
    EXPECT_EQ(Pick(330.0f, 230.0f), "Other") << "equal layers: the later drawn; ties: the first found";
}

TEST_F(ScriptPickOverlayTest, EdgesHiddenOverlaysAndTransforms)
{
    ScriptOverlayView& low = Overlay("Low", 1, 0, 0);
    Name("Low", low.node);
    struct Case
    {
        float x, y;
        const char* picked;
    };
    // Centred x = screen x - 320 and y = 240 - screen y. Both edges are included, and half a pixel
    // past an edge is not.
    const Case cases[] = {
        {420.0f, 240.0f, "Low"}, // right edge, x = 100
        {320.0f, 190.0f, "Low"}, // the far edge, y = 50
        {420.5f, 240.0f, "nil"}, // just past the right edge
        {319.5f, 240.0f, "nil"}, // left of the pivot corner
        {320.0f, 241.0f, "nil"}, // y below 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pick(c.x, c.y), c.picked) << c.x << "," << c.y;

    // The pivot moves the left edge to -50, so screen x 270 (centred -50) now hits.
    low.pivotX = 0.5f; // left = -50
    EXPECT_EQ(Pick(270.0f, 240.0f), "Low");
    // With the 200 shift the rectangle spans 150 to 250, so centred -50 misses and 200 hits.
    low.transform = Translation(200.0f, 0.0f); // the rectangle moves right by 200
    EXPECT_EQ(Pick(270.0f, 240.0f), "nil");
    EXPECT_EQ(Pick(520.0f, 230.0f), "Low");
    // A singular transform contains nothing.
    low.transform.m[0][0] = 0.0f; // singular: contains nothing
    EXPECT_EQ(Pick(520.0f, 230.0f), "nil");

    low.transform = Translation(0.0f, 0.0f);
    low.pivotX = 0.0f;
    // Scale 2: screen 370 is centred 50, becoming 100, on the edge; screen 380 becomes 120,
    // outside.
    overlays.scale = 2.0f; // overlay coordinates are twice the centred ones
    EXPECT_EQ(Pick(370.0f, 230.0f), "Low");
    EXPECT_EQ(Pick(380.0f, 230.0f), "nil");
    overlays.scale = 1.0f;
    // Halving the viewport width doubles x the same way, giving the same hit and miss.
    qdDisplay.screen.viewportWidth = 320.0f; // a half-width viewport doubles x
    EXPECT_EQ(Pick(370.0f, 230.0f), "Low");
    EXPECT_EQ(Pick(380.0f, 230.0f), "nil");
    qdDisplay.screen.viewportWidth = 640.0f;
    // Runs only when no display manager exists. Its width of 1280 against the 640-wide display
    // again doubles x.
    if (!GetDisplayManager())
    {
        CreateDisplayManager()->width = 1280; // the display manager's size rules once there is one
        GetDisplayManager()->height = 480;
        EXPECT_EQ(Pick(370.0f, 230.0f), "Low");
        EXPECT_EQ(Pick(380.0f, 230.0f), "nil");
        DestroyDisplayManager();
    }

    // Both a hidden overlay and one not shown are skipped.
    low.hidden = true;
    EXPECT_EQ(Pick(330.0f, 230.0f), "nil");
    low.hidden = false;
    low.shown = false;
    EXPECT_EQ(Pick(330.0f, 230.0f), "nil");
}

TEST_F(ScriptPickOverlayTest, NoWorldOrNoScriptGivesNil)
{
    Name("Low", Overlay("Low", 1, 0, 0).node);
    EXPECT_EQ(Pick(330.0f, 230.0f), "Low");
    // With no node or world in the context, picking gives nil.
    SetTestScriptContext(script, nullptr, nullptr);
    EXPECT_EQ(Pick(330.0f, 230.0f), "nil");
    EXPECT_EQ(Eval("return TarskTech.PickOverlay(330, 230)"), "nil") << "outside a running script";
    // A string in place of a float raises an argument error.
    EXPECT_EQ(Eval("return pcall(TarskTech.PickOverlay, 'x', 1)"),
              "false,Error in PickOverlay (arg 1), expected 'float const' got 'string'");
}

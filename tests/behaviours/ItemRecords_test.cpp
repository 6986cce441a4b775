// Records whose items carry entity classes: the cell array and the spline, in both stream forms, with
// the template's skip detection and damaged records refused.
#include <gtest/gtest.h>

#include "../support/TokenWriter.h"
#include "behaviours/CFBehaviourCellArray.h"
#include "behaviours/CFBehaviourNavMesh.h"
#include "behaviours/CFBehaviourSpline.h"
#include "world/TokenStream.h"

namespace
{
// The stream reads the writer's bytes minus the last cut bytes, which is how the tests cut a
// record short. Only the binary form sets TOKEN_BINARY.
TokenStream StreamOf(const TokenWriter& w, TokenWriter::Form form, size_t cut = 0)
{
    return TokenStream(nullptr, w.Bytes().data(), w.Size() - cut, form == TokenWriter::Binary ? TOKEN_BINARY : 0);
}

// Two floats (the second is read back as cellSize[1]) followed by inclusive column and row ranges.
// The cell count is (c1 - c0 + 1) * (r1 - r0 + 1): 0..3 by 0..1 gives 4 * 2 = 8.
void WriteGrid(TokenWriter& w, int32_t c0, int32_t c1, int32_t r0, int32_t r1)
{
    w.Float(2.0f).Float(3.0f).Int(c0).Int(c1).Int(r0).Int(r1);
}

TEST(CellArrayRecord, ColumnsZeroToThreeAndRowsZeroToOneHoldEightCells)
{
    // Each record is written and read in every stream form, so a form-specific read slip fails
    // under its own trace.
    for (TokenWriter::Form form : TokenWriter::kTokenForms)
    {
        SCOPED_TRACE(form);
        TokenWriter w(form);
        WriteGrid(w, 0, 3, 0, 1);
        w.String("<noentclass>"); // then 0 from the first cell: not skip mode, items read nothing
        for (int cell = 0; cell < 8; ++cell)
            w.Int(cell == 0 ? 0 : 1).Int(0).Int(cell == 7 ? 3 : 0).Int(0).Int(1);
        // A sentinel written after the record; reading it back proves the loader took exactly the
        // record's tokens.
        w.Int(0x4242);
        TokenStream s = StreamOf(w, form);
        CFBehaviourCellArray cells(nullptr);
        cells.Load(&s);
        // A clean load leaves loadState at 0.
        EXPECT_EQ(s.loadState, 0);
        EXPECT_EQ(s.ReadInt(), 0x4242) << "every cell read, nothing more";
        // ASSERT stops the loop before indexing cells if the count is wrong.
        ASSERT_EQ(cells.cellCount, 8);
        EXPECT_EQ(cells.cellSize[1], 3.0f);
        EXPECT_EQ(cells.cells[0].flags, 0x200u);
        EXPECT_EQ(cells.cells[1].flags, 0x2u | 0x200u);
        EXPECT_EQ(cells.cells[7].flags, 0x2u | 0x20u | 0x200u); // only the lowest bit of each int counts
        // The "<noentclass>" entry leaves each cell without an entity class.
        EXPECT_EQ(cells.cells[3].cls, nullptr);
    }
}

TEST(CellArrayRecord, SkipModeConsumesTheItemsParameterBlocks)
{
    for (TokenWriter::Form form : TokenWriter::kTokenForms)
    {
        SCOPED_TRACE(form);
        TokenWriter w(form);
        // Column 5 only by rows -1..0 gives 1 * 2 = 2 cells; a negative first row is accepted.
        WriteGrid(w, 5, 5, -1, 0);
        w.String("<noentclass>");
        // Here the value after "<noentclass>" is the first cell's first int, 1, which turns on
        // skip mode, so each cell is followed by a parameter block.
        for (int cell = 0; cell < 2; ++cell)
        {
            w.Int(1).Int(1).Int(0).Int(0).Int(0);
            // The block holds a name, a layout, a count and that many values; the loader has to
            // read past all of them to reach the next cell.
            w.Hex(0x1111).Hex(0x2222).Int(2).Int(77).Float(1.5f); // two values to skip
        }
        w.Int(0x4242);
        TokenStream s = StreamOf(w, form);
        CFBehaviourCellArray cells(nullptr);
        cells.Load(&s);
        EXPECT_EQ(s.ReadInt(), 0x4242);
        EXPECT_EQ(cells.cellCount, 2);
        // The first two ints, both 1, give 0x2 | 0x8.
        EXPECT_EQ(cells.cells[1].flags, 0xAu);
    }
}

TEST(CellArrayRecord, DamagedGridsAreRefused)
{
    struct Case
    {
        const char* what;
        int32_t c0, c1, r0, r1;
        int cells; // cells written
    };
    // The cases cover reversed column and row ranges, a 1000 x 1000 grid with only 2 cells
    // written, and 2 cells claimed (0..1 by 0..0) with only 1 written.
    const Case cases[] = {
        {"last column below the first", 3, 2, 0, 0, 0},
        {"last row below the first", 0, 0, 1, 0, 0},
        {"more cells than the data holds", 0, 999, 0, 999, 2},
        {"cut short", 0, 1, 0, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TokenWriter w(TokenWriter::Binary);
        WriteGrid(w, c.c0, c.c1, c.r0, c.r1);
        w.String("<noentclass>");
        for (int cell = 0; cell < c.cells; ++cell)
            w.Int(0).Int(0).Int(0).Int(0).Int(0);
        TokenStream s = StreamOf(w, TokenWriter::Binary);
        CFBehaviourCellArray cells(nullptr);
        cells.Load(&s);
        // A refused record shows either as loadState 2 or as a failed stream; either one passes.
        EXPECT_TRUE(s.loadState == 2 || s.Failed());
    }
}

TEST(SplineRecord, StraightSegmentsReadThreeControlFloatsCurvedSix)
{
    for (TokenWriter::Form form : TokenWriter::kTokenForms)
    {
        SCOPED_TRACE(form);
        TokenWriter w(form);
        // The header float is read back as headerValue.
        w.Float(0.5f);
        // The knots' "<noentclass>" is followed by a string: no skip mode. The segments' is followed by the
        // knot count 3: skip mode, so each segment still carries a parameter block.
        w.String("<noentclass>").String("<noentclass>");
        // Three knots of three floats each; segments name knots by index.
        w.Int(3);
        w.Float(0).Float(0).Float(0);
        w.Float(10).Float(0).Float(0);
        w.Float(10).Float(0).Float(10);
        // Each segment has a kind, a start knot and an end knot. Segment 0 runs from knot 0 to
        // knot 1, and segment 1 from knot 1 to knot 2.
        w.Int(2);
        // Kind 0: one control point (the vector), length, roll, speed.
        w.Int(0).Int(0).Int(1).Float(10).Float(0).Float(0).Float(10).Float(5).Float(2);
        w.Hex(0x51).Hex(0x99).Int(1).Int(5); // name, layout, one value skipped
        // Kind 1: two control points.
        w.Int(1).Int(1).Int(2).Float(10).Float(0).Float(3).Float(10).Float(0).Float(7).Float(10).Float(10)
            .Float(4);
        w.Hex(0x52).Hex(0x99).Int(0);
        w.Int(0x4242);
        TokenStream s = StreamOf(w, form);
        CFBehaviourSpline spline(nullptr);
        spline.Load(&s);
        EXPECT_EQ(s.loadState, 0);
        EXPECT_EQ(s.ReadInt(), 0x4242) << "kind 0 read 3 floats, kind 1 read 6";
        EXPECT_EQ(spline.headerValue, 0.5f);
        EXPECT_EQ(spline.SegmentCount(), 2);
        // Segment 0 has length 10 and speed 2, segment 1 has length 10 and speed 4: 5 + 2.5 = 7.5
        // time units.
        EXPECT_FLOAT_EQ(spline.TotalTime(), 10.0f / 2 + 10.0f / 4) << "length / speed summed";
        EXPECT_FLOAT_EQ(spline.TotalLength(), 20.0f);
        EXPECT_FLOAT_EQ(spline.SegmentAt(0)->rollMiddle, 5.0f);
        EXPECT_FLOAT_EQ(spline.SegmentAt(1)->rollEnd, 10.0f) << "the roll goes into all five fields";
        Vec4 p{};
        // Time 1 falls in segment 0, which lasts 5, so it is a fifth of the way from knot 0 (x 0)
        // to knot 1 (x 10), giving x 2.
        spline.Evaluate(&p, 1.0f, SPLINE_X_TIME, SPLINE_LOOP_CLAMP, true);
        EXPECT_NEAR(p.x, 2.0f, 1e-4f);
        EXPECT_EQ(spline.worldMatrix.m[0][0], 1.0f); // no transform: identity
    }
}

TEST(SplineRecord, DamagedSplinesAreRefused)
{
    struct Case
    {
        const char* what;
        int32_t knots;
        int32_t endKnot;
        size_t cut;
    };
    // The cases are a segment ending at knot 2 when only 0 and 1 exist, a knot count of -1, and
    // the last 3 bytes cut off.
    const Case cases[] = {{"segment beyond the knots", 2, 2, 0},
                          {"negative knot count", -1, 1, 0},
                          {"cut short", 2, 1, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TokenWriter w(TokenWriter::Binary);
        w.Float(0).String("<noentclass>").String("<noentclass>").Int(c.knots);
        // Two knots are always written, whatever count the case claims.
        for (int i = 0; i < 2; ++i)
            w.Float(float(i)).Float(0).Float(0);
        // One kind-0 segment from knot 0 to the case's end knot, with a control vector, length,
        // roll and speed.
        w.Int(1).Int(0).Int(0).Int(c.endKnot).Float(1).Float(0).Float(0).Float(1).Float(1).Float(1);
        TokenStream s = StreamOf(w, TokenWriter::Binary, c.cut);
        CFBehaviourSpline spline(nullptr);
        spline.Load(&s);
        EXPECT_TRUE(s.loadState == 2 || s.Failed());
        // A refused spline keeps no segments, not even those read before the damage.
        EXPECT_EQ(spline.SegmentCount(), 0);
    }
}

// A unit square of two triangles sharing the main diagonal 0-2, with four extra edges round it.
void WriteSquare(TokenWriter& w, int32_t badEdgeIndex = -1, int32_t links = 1, int32_t secondSide = 2)
{
    // The huge-count case below replaces the first of these five ints with 1 << 30 and expects no
    // vertices to be kept.
    w.Int(4).Int(1).Int(4).Int(0).Int(2);
    for (int i = 0; i < 6; ++i)
        w.Float(float(i));
    w.Int(0); // keep the transform
    w.String("<noentclass>").String("<noentclass>");
    const float xz[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (auto& v : xz)
        w.Float(v[0]).Float(v[1]);
    // Each edge is two vertex indexes and a type, followed by a value 7. The types 0, 1, 2, 5, 3
    // map through EdgeTypeFlag to 0x2, 0x4, 0x6, 0x8 and 0.
    const int32_t edge[5][3] = {{0, 2, 0}, {0, 1, 1}, {1, 2, 2}, {2, 3, 5}, {3, 0, 3}};
    for (auto& e : edge)
        w.Int(e[0]).Int(e[1]).Int(e[2]).Int(7);
    // Triangle 0: vertices 0, 1, 2; sides e1, e2, e0.
    w.Int(0).Int(1).Int(2).Int(1).Int(2);
    // Each side is written as a pair with the edge index second. secondSide replaces e2 and
    // badEdgeIndex replaces e0, so a case can repeat an edge or name one that does not exist.
    w.Int(1).Int(1).Int(1).Int(secondSide).Int(1).Int(badEdgeIndex >= 0 ? badEdgeIndex : 0);
    // Triangle 1: vertices 0, 2, 3; sides e0, e3, e4.
    w.Int(0).Int(2).Int(3).Int(1).Int(2);
    w.Int(1).Int(0).Int(1).Int(3).Int(1).Int(4);
    w.Int(links); // a claimed count: at most one link is written
    // The claimed count can go far past one, but only one link (0, 9, hash) is ever written, so
    // large claims run out of data.
    for (int i = 0; i < links && i < 1; ++i)
        w.Int(0).Int(9).Hex(0x1234);
}

TEST(NavMeshRecord, EdgesFacesLinksAndTheOrientationPass)
{
    for (TokenWriter::Form form : TokenWriter::kTokenForms)
    {
        SCOPED_TRACE(form);
        TokenWriter w(form);
        WriteSquare(w);
        w.Int(0x4242);
        TokenStream s = StreamOf(w, form);
        CFBehaviourNavMesh mesh(nullptr);
        mesh.Load(&s);
        EXPECT_EQ(s.loadState, 0);
        EXPECT_EQ(s.ReadInt(), 0x4242);
        ASSERT_EQ(mesh.edges.size(), 5u);
        ASSERT_EQ(mesh.faces.size(), 2u);
        const NavMeshEdge& diagonal = mesh.edges[0];
        // The diagonal alone gets 0x1 and 0x20 beyond the 0x2 of type 0 and the 0xC0 every edge
        // carries; it is the one edge shared by both triangles.
        EXPECT_EQ(diagonal.flags, 0x1u | 0x2u | 0x20u | 0x40u | 0x80u);
        EXPECT_EQ(diagonal.face[0], 0);
        EXPECT_EQ(diagonal.face[1], 1);
        // Before it in its first face stands 1-2: its start becomes 2.
        EXPECT_EQ(diagonal.start, 2);
        EXPECT_EQ(diagonal.end, 0);
        // Edges 1 to 4 carry the flag of their written types 1, 2, 5 and 3, along with 0xC0.
        const uint32_t typeFlags[4] = {0x4, 0x6, 0x8, 0};
        for (int i = 1; i < 5; ++i)
            EXPECT_EQ(mesh.edges[size_t(i)].flags, typeFlags[i - 1] | 0xC0u) << i;
        // The int 7 written for each edge is kept as the text "7".
        EXPECT_STREQ(mesh.edges[3].value, "7");
        EXPECT_EQ(mesh.faces[0].flags, 0x1u);
        EXPECT_EQ(mesh.faces[0].kind, 4); // two vertices share the bottom
        EXPECT_EQ(mesh.faces[1].kind, 2); // two share the top
        EXPECT_EQ(mesh.faces[1].edgeCount, 3);
        EXPECT_EQ(mesh.faces[1].bounds[3], 1.0f);
        ASSERT_EQ(mesh.links.size(), 1u);
        EXPECT_EQ(mesh.links[0].hash, 0x1234u);
    }
}

TEST(NavMeshRecord, EdgeTypesGiveTheirFlags)
{
    // Types 3 and -1, like any type outside the table, map to no flag.
    const std::pair<int32_t, uint32_t> table[] = {{0, 0x2}, {1, 0x4}, {2, 0x6}, {5, 0x8}, {3, 0}, {-1, 0}};
    for (auto [type, flag] : table)
        EXPECT_EQ(CFBehaviourNavMesh::EdgeTypeFlag(type), flag) << type;
}

TEST(NavMeshRecord, DamagedMeshesAreRefusedAndAThirdFaceIsLeftOut)
{
    {
        TokenWriter w(TokenWriter::Binary);
        WriteSquare(w, 9); // a face names edge 9 of 5
        TokenStream s = StreamOf(w, TokenWriter::Binary);
        CFBehaviourNavMesh mesh(nullptr);
        mesh.Load(&s);
        EXPECT_EQ(s.loadState, 2);
    }
    {
        TokenWriter w(TokenWriter::Binary);
        // 100000 links are claimed with one written, so the loader runs out of data and refuses
        // the mesh.
        WriteSquare(w, -1, 100000); // links beyond the data
        TokenStream s = StreamOf(w, TokenWriter::Binary);
        CFBehaviourNavMesh mesh(nullptr);
        mesh.Load(&s);
        EXPECT_EQ(s.loadState, 2);
    }
    {
        TokenWriter w(TokenWriter::Binary);
        // A count of 1 << 30 is refused before any vertex is kept.
        w.Int(1 << 30).Int(0).Int(0).Int(0).Int(0);
        for (int i = 0; i < 6; ++i)
            w.Float(0);
        w.Int(0);
        TokenStream s = StreamOf(w, TokenWriter::Binary);
        CFBehaviourNavMesh mesh(nullptr);
        mesh.Load(&s);
        EXPECT_EQ(s.loadState, 2);
        EXPECT_TRUE(mesh.vertices.empty());
    }
    {
        // Triangle 0 lists the diagonal twice: with triangle 1 that is a third face for it.
        TokenWriter w(TokenWriter::Binary);
        WriteSquare(w, -1, 1, 0);
        TokenStream s = StreamOf(w, TokenWriter::Binary);
        CFBehaviourNavMesh mesh(nullptr);
        mesh.Load(&s);
        EXPECT_EQ(s.loadState, 0);
        // The edge's two face slots keep its first two listings, both from triangle 0. Triangle
        // 1's listing is dropped, and the load still succeeds.
        EXPECT_EQ(mesh.edges[0].face[0], 0);
        EXPECT_EQ(mesh.edges[0].face[1], 0);
    }
}

} // namespace

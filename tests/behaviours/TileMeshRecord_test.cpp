// The tile mesh's record in both stream forms: tiles with their stored values and own classes, groups of
// tile indices, skip detection, and damaged records refused with load state 2.
#include <gtest/gtest.h>

#include <cstdint>

#include "../support/TokenWriter.h"
#include "behaviours/CFBehaviourTileMesh.h"
#include "world/TokenStream.h"

namespace
{
TokenStream TileStreamOf(const TokenWriter& w, TokenWriter::Form form)
{
    return TokenStream(nullptr, w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
}

int32_t GroupSize(const CFBehaviourTileMesh& mesh, int32_t g)
{
    return int32_t(reinterpret_cast<intptr_t>(mesh.secondPairs[g * 2]));
}

TileMeshTile* GroupTile(const CFBehaviourTileMesh& mesh, int32_t g, int32_t m)
{
    return static_cast<TileMeshTile**>(mesh.secondPairs[g * 2 + 1])[m];
}

TEST(TileMeshRecord, TilesAndGroupsReadInStepWithTheirValuesSkipped)
{
    for (TokenWriter::Form form : TokenWriter::kTokenForms)
    {
        SCOPED_TRACE(form);
        TokenWriter w(form);
        // "<noentclass>" then the non-zero tile count: skip mode, each tile still stores its values.
        w.String("<noentclass>").Int(3);
        for (int tile = 0; tile < 3; ++tile)
        {
            w.Hex(0x10).Hex(0x20).Int(2).Int(9).Float(1.5f);
            w.String("<noentclass>"); // the tile's own class: none
        }
        w.Int(2);
        w.Int(2).Int(2).Int(0);
        w.Int(1).Int(1);
        w.Int(0x4242);
        TokenStream s = TileStreamOf(w, form);
        CFBehaviourTileMesh mesh(nullptr);
        mesh.Load(&s);
        EXPECT_EQ(s.loadState, 0);
        EXPECT_EQ(s.ReadInt(), 0x4242) << "the whole record read, nothing more";
        ASSERT_EQ(mesh.tileCount, 3);
        EXPECT_EQ(mesh.tiles[1].cls, nullptr);
        ASSERT_EQ(mesh.secondCount, 2);
        ASSERT_EQ(GroupSize(mesh, 0), 2);
        EXPECT_EQ(GroupTile(mesh, 0, 0), &mesh.tiles[2]);
        EXPECT_EQ(GroupTile(mesh, 0, 1), &mesh.tiles[0]);
        ASSERT_EQ(GroupSize(mesh, 1), 1);
        EXPECT_EQ(GroupTile(mesh, 1, 0), &mesh.tiles[1]);
    }
}

TEST(TileMeshRecord, NoTilesAndNoGroupsReadTheirCountsOnly)
{
    TokenWriter w(TokenWriter::Text);
    w.String("<noentclass>").Int(0).Int(0).Int(0x4242); // a zero count after it: not skip mode
    TokenStream s = TileStreamOf(w, TokenWriter::Text);
    CFBehaviourTileMesh mesh(nullptr);
    mesh.Load(&s);
    EXPECT_EQ(s.loadState, 0);
    EXPECT_EQ(s.ReadInt(), 0x4242);
    EXPECT_EQ(mesh.tileCount, 0);
    EXPECT_EQ(mesh.secondCount, 0);
}

TEST(TileMeshRecord, DamagedRecordsAreRefused)
{
    struct Case
    {
        const char* what;
        int32_t tiles;      // tile count stored
        int32_t tilesWritten;
        int32_t groupSize;  // of the one group
        int32_t index;      // its one index
        bool sound = false;
    };
    const Case cases[] = {
        {"the same record undamaged", 2, 2, 1, 1, true},
        {"an index past the tiles", 2, 2, 1, 2},
        {"a negative index", 2, 2, 1, -1},
        {"a group larger than the data", 2, 2, 100000, 0},
        {"a negative group size", 2, 2, -3, 0},
        {"a tile count beyond the data", 100000, 1, 1, 0},
        {"a negative tile count", -1, 0, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TokenWriter w(TokenWriter::Binary);
        w.String("<noentclass>").Int(c.tiles); // a non-zero count: skip mode
        for (int32_t i = 0; i < c.tilesWritten; ++i)
            w.Hex(0).Hex(0).Int(0).String("<noentclass>");
        w.Int(1).Int(c.groupSize).Int(c.index);
        TokenStream s = TileStreamOf(w, TokenWriter::Binary);
        CFBehaviourTileMesh mesh(nullptr);
        mesh.Load(&s);
        EXPECT_EQ(s.loadState == 2 || s.Failed(), !c.sound);
    }
}

} // namespace

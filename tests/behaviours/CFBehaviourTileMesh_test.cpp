// The tile mesh: its tiles follow activation and deactivation, and go with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "behaviours/CFBehaviourTileMesh.h"
#include "world/CFEntityClass.h"

namespace
{
// Records, in call order, every tile's on, off and gone events across the test.
std::vector<std::string> gLog;

// Each override appends the tile's name and its event, so the log shows the order in which the
// mesh calls its tiles.
class RecordingTile : public TileObject
{
  public:
    explicit RecordingTile(const char* n) : name(n) {}
    ~RecordingTile() override { gLog.push_back(name + " gone"); }
    void Activate(CFEntityClass*, CFMode_World*, void*, void*) override { gLog.push_back(name + " on"); }
    void Deactivate(CFEntityClass*) override { gLog.push_back(name + " off"); }
    uint32_t ClassKey() const override { return 0x1234; }
    std::string name;
};

// The mesh owns the tiles it is given and deletes them, in the order added, when it goes out of
// scope. A tile added with an entity class takes one reference to it, which the mesh gives back on
// destruction. A null class is accepted.
TEST(TileMesh, TilesFollowTheNodeAndGoWithIt)
{
    gLog.clear();
    CFEntityClass cls;
    {
        CFBehaviourTileMesh mesh(nullptr);
        ASSERT_TRUE(mesh.AddTile(new RecordingTile("a"), &cls));
        ASSERT_TRUE(mesh.AddTile(new RecordingTile("b"), nullptr));
        EXPECT_EQ(cls.refCount, 2);
        mesh.Activate(nullptr, nullptr, nullptr);
        mesh.Deactivate();
        EXPECT_EQ(gLog, (std::vector<std::string>{"a on", "b on", "a off", "b off"}));
    }
    EXPECT_EQ(cls.refCount, 1);
    // Six entries: four from Activate and Deactivate, then one gone per tile, a before b.
    EXPECT_EQ(gLog.size(), 6u);
    EXPECT_EQ(gLog[4], "a gone");
}
} // namespace

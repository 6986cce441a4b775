// Prop records: meshes, levels of detail, lightmap variants, fading, attachments and lists, in both
// stream forms, and damaged records refused.
#include "behaviours/CFBehaviourProp.h"

#include "kernel/qkNameHash.h"
#include "runtime/resourcesystem/CFActorAnimResource.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/TokenWriter.h"
#include "world/SectorTestWorld.h"
#include "world/TokenStream.h"
#include "world/WorldRooms.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// One mesh row of a record: a mesh name and its level distance. Rows named "<nomesh>" add no
// level, as the fade test shows.
struct PropMeshRow
{
    std::string name;
    float distance;
};

// Sentinel for meshCount. With it, Write writes the real number of rows; any other value lets a
// case write a count the rows do not match.
constexpr int32_t kListSize = -99999; // the mesh list's own size

// Fields in the order Write emits them. The defaults make a record that loads, with one mesh and
// no attachments or named records.
struct PropRecord
{
    int lightmapVariants = 0;
    int variant = 3, animated = 0; // the animated actor's variant; the animated byte
    int hasDistance = 0;
    float distance = 0.0f;
    std::vector<PropMeshRow> meshes = {{"crate", 0.0f}};
    int32_t meshCount = kListSize;
    int packageMode = 1;
    // Unequal values, so a record that keeps them loads with a fade factor of 1/50.
    float fadeStart = 100.0f, fadeEnd = 50.0f;
    int32_t attachmentCount = 0;
    std::string animData = "<nomesh>";
    int postUpdate = 0;
    std::string collisionA = "<nomesh>";
    int32_t countA = 0, countB = 0;
    // Attachment entries written after the lists' counts: triangles of each.
    std::vector<int32_t> attachmentTriangles;
    // Lets a case declare more named records than it writes.
    int32_t namedRecordsWritten = -1; // -1: countA + countB
    int rigIndex = 3, rig = 0;         // the light rig: its capacity, and whether the prop has one
};

// Emits the same field sequence in either form, so each test can loop over
// TokenWriter::kTokenForms.
std::vector<uint8_t> Write(const PropRecord& r, TokenWriter::Form form)
{
    TokenWriter w(form);
    w.Int(0).Int(r.lightmapVariants).Int(r.variant).Int(r.animated).Int(r.hasDistance);
    if (r.hasDistance)
        w.Float(r.distance);
    w.Int(r.meshCount != kListSize ? r.meshCount : int32_t(r.meshes.size())).Int(r.packageMode);
    w.Float(r.fadeStart).Float(r.fadeEnd);
    for (const PropMeshRow& m : r.meshes)
        w.String(m.name.c_str()).Float(m.distance).String("unused");
    w.Int(r.attachmentCount);
    // The 0x1234 written here is what the loader keeps as defaultAnimHash.
    w.String(r.animData.c_str()).Int(1).Hex(0x1234).Int(0).Int(r.postUpdate);
    w.String("<nomesh>").Int(1).String("<noanimtree>").Int(1);
    w.Int(1).Int(r.rigIndex).Int(r.rig).Int(1); // both faces, rig index, rig, flag 0x80
    w.Int(0).Int(0);
    w.String(r.collisionA.c_str()).Int(2).String("<nomesh>");
    w.Int(r.countA).Int(r.countB);
    // Each entry has three names, then ten floats, then the triangle count. The ninth float, 4, is
    // what loads as the radius.
    for (int32_t triangles : r.attachmentTriangles)
    {
        w.String("grip").String("bone").String("second");
        w.Float(1).Float(2).Float(3).Float(0).Float(0).Float(0).Float(1).Float(0.5f).Float(4).Float(2);
        w.Int(triangles);
        // Counts above 1000 write no data, so a huge count is refused without building its data.
        if (triangles > 1000)
            continue; // a count with no data behind it
        // Twelve floats per triangle, read back as [triangle][3][4]. For example, triangle 1, row
        // 2, column 3 is float 1*12 + 2*4 + 3 = 23.
        for (int32_t t = 0; t < triangles * 12; ++t)
            w.Float(float(t));
        // Six box floats follow only when there are triangles; box[5] reads back as 5.
        if (triangles > 0)
            for (int i = 0; i < 6; ++i)
                w.Float(float(i));
    }
    // Named records come after all attachment entries: two names, then seven floats each. Their
    // number is countA + countB unless the case overrides it.
    const int32_t named = r.namedRecordsWritten >= 0 ? r.namedRecordsWritten : r.countA + r.countB;
    for (int32_t i = 0; i < named; ++i)
        w.String("first").String("second").Float(1).Float(2).Float(3).Float(0).Float(0).Float(0).Float(1);
    return form == TokenWriter::Text ? w.TextBlock() : w.Bytes();
}

// Keeps the bytes beside the stream that reads them. Members are destroyed in reverse order, so
// the prop goes before the stream and the bytes.
struct Loaded
{
    std::vector<uint8_t> bytes;
    TokenStream stream;
    CFBehaviourProp prop{nullptr};
};

// Loads the record in one form into a fresh prop.
void Load(Loaded& out, const PropRecord& r, TokenWriter::Form form)
{
    out.bytes = Write(r, form);
    // The binary form needs TOKEN_BINARY; text opens with 0.
    out.stream.Open(out.bytes.data(), out.bytes.size(), form == TokenWriter::Text ? 0 : TOKEN_BINARY);
    out.prop.Load(&out.stream);
}

} // namespace

TEST(CFBehaviourProp, NoMeshMakesNoActorAndReadsNoAttachments)
{
    for (TokenWriter::Form form : TokenWriter::kTokenForms)
    {
        PropRecord r;
        r.meshes = {{"<nomesh>", 0.0f}};
        // The count is written without entries, yet loadState stays 0 and the named record still
        // reads as listA. Without an actor, no attachment entries are read.
        r.attachmentCount = 2; // no entries follow without an actor
        r.countA = 1;
        r.animData = "walkdata";
        Loaded l;
        Load(l, r, form);
        EXPECT_EQ(l.stream.loadState, 0);
        EXPECT_EQ(l.prop.actor, nullptr);
        EXPECT_EQ(l.prop.AttachmentCount(), 0u);
        EXPECT_EQ(l.prop.animDataHash, qkNameHash("walkdata"));
        EXPECT_EQ(l.prop.defaultAnimHash, 0x1234u);
        ASSERT_EQ(l.prop.listACount, 1);
        EXPECT_EQ(l.prop.listA[0].firstHash, qkNameHash("first"));
        EXPECT_EQ(l.prop.listA[0].rotation.w, 1.0f);
        EXPECT_TRUE(l.prop.propFlags & PROP_BOTH_FACES);
        EXPECT_TRUE(l.prop.propFlags & PROP_FLAG_80);
        EXPECT_FALSE(l.prop.propFlags & PROP_ACTOR_CREATED);
    }
}

// The animated byte and the actor variant choose the actor's class: variant 2 is driven by a graph.
TEST(CFBehaviourProp, TheActorVariantChoosesTheActorClass)
{
    struct Case
    {
        int animated, variant;
        bool animatedClass, graphDriven;
    };
    // Only animated 1 with variant 2 gives a graph-driven actor. Animated 0 gives a plain actor
    // even for variant 2.
    const Case cases[] = {{0, 2, false, false}, {1, 2, true, true}, {1, 3, true, false}, {1, 1, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("animated " + std::to_string(c.animated) + " variant " + std::to_string(c.variant));
        PropRecord r;
        r.animated = c.animated;
        r.variant = c.variant;
        Loaded l;
        Load(l, r, TokenWriter::Binary);
        ASSERT_NE(l.prop.actor, nullptr);
        EXPECT_EQ(dynamic_cast<CFActorAnimResource*>(l.prop.actor) != nullptr, c.animatedClass);
        auto* graph = dynamic_cast<CFActorGraphResource*>(l.prop.actor);
        EXPECT_EQ(graph != nullptr, c.graphDriven);
        if (graph)
            EXPECT_NE(graph->GraphInstance(), nullptr);
    }
}

TEST(CFBehaviourProp, FadeFactorsAndLevelDistances)
{
    struct Case
    {
        float start, end, factor;
    } cases[] = {{100, 50, 1.0f / 50}, {80, 80, 0.0f}, {0, 0, 0.0f}};
    for (const Case& c : cases)
    {
        PropRecord r;
        r.fadeStart = c.start, r.fadeEnd = c.end;
        // The "<nomesh>" row adds no level, leaving two.
        r.meshes = {{"near", 0.5f}, {"far", 3.0f}, {"<nomesh>", 7.0f}};
        r.hasDistance = 1, r.distance = 12.0f;
        Loaded l;
        Load(l, r, TokenWriter::Binary);
        EXPECT_EQ(l.prop.fade.factor, c.factor);
        EXPECT_EQ(l.prop.fade.scale[0], 1.0f);
        // The distance 12 is kept squared, as 144.
        EXPECT_EQ(l.prop.fade.drawDistanceSq, 144.0f);
        ASSERT_NE(l.prop.actor, nullptr);
        EXPECT_EQ(l.prop.actor->m_lodCount, 2);
        EXPECT_EQ(l.prop.actor->m_lodDistances[0], 0.5f);
        // The second level's distance of 3.0 is kept as 9.0, while the first level keeps 0.5.
        EXPECT_EQ(l.prop.actor->m_lodDistances[1], 9.0f);
        EXPECT_EQ(l.prop.actor->m_lodHashes[1], qkNameHash("far"));
        EXPECT_EQ(l.prop.propFlags & 0x3u, 0x3u);
    }
}

TEST(CFBehaviourProp, LightmapVariantsSplitTheName)
{
    for (int on : {1, 0})
    {
        PropRecord r;
        r.lightmapVariants = on;
        // With variants on, the lightmap actor keeps the full name, and the plain actor's name
        // drops ".lmp".
        r.meshes = {{"rock.lmp.mesh", 0.0f}};
        Loaded l;
        Load(l, r, TokenWriter::Text);
        ASSERT_NE(l.prop.actor, nullptr);
        if (on)
        {
            ASSERT_NE(l.prop.lightmapActor, nullptr);
            EXPECT_EQ(l.prop.lightmapActor->m_lodHashes[0], qkNameHash("rock.lmp.mesh"));
            EXPECT_EQ(l.prop.actor->m_lodHashes[0], qkNameHash("rock.mesh"));
        }
        else
        {
            EXPECT_EQ(l.prop.lightmapActor, nullptr);
            EXPECT_EQ(l.prop.actor->m_lodHashes[0], qkNameHash("rock.lmp.mesh"));
        }
    }
}

TEST(CFBehaviourProp, AttachmentsAndNoFading)
{
    for (TokenWriter::Form form : TokenWriter::kTokenForms)
    {
        PropRecord r;
        r.attachmentCount = 2;
        // The first attachment has no triangles; the second has two.
        r.attachmentTriangles = {0, 2};
        r.countB = 1;
        Loaded l;
        Load(l, r, form);
        ASSERT_EQ(l.stream.loadState, 0);
        ASSERT_EQ(l.prop.AttachmentCount(), 3u); // two and the default one
        const PropAttachment* a = l.prop.Attachments();
        EXPECT_EQ(a[0].nameHash, qkNameHash("grip"));
        EXPECT_EQ(a[0].radius, 4.0f);
        // An attachment with zero triangles holds no triangle array.
        EXPECT_EQ(a[0].triangles, nullptr);
        EXPECT_EQ(a[1].triangleCount, 2u);
        EXPECT_EQ(a[1].triangles[1][2][3], 23.0f);
        EXPECT_EQ(a[1].box[5], 5.0f);
        // The added default attachment has no bone and an identity rotation.
        EXPECT_EQ(a[2].boneHash, 0u);
        EXPECT_EQ(a[2].rotation.w, 1.0f);
        EXPECT_EQ(l.prop.listBCount, 1);
        // Never fades, whatever the data said.
        EXPECT_EQ(l.prop.fade.start, 0.0f);
        EXPECT_EQ(l.prop.fade.end, 0.0f);
        EXPECT_EQ(l.prop.fade.factor, 0.0f);
        EXPECT_EQ(l.prop.fade.scale[1], 1.0f);
    }
}

TEST(CFBehaviourProp, DamagedRecordsAreRefused)
{
    struct Case
    {
        const char* what;
        PropRecord record;
    };
    std::vector<Case> cases;
    {
        PropRecord r;
        // Each case breaks one count, and both forms must end with loadState 2.
        r.meshCount = 1000000;
        cases.push_back({"mesh count", r});
    }
    {
        PropRecord r;
        r.meshCount = -3;
        cases.push_back({"negative mesh count", r});
    }
    {
        PropRecord r;
        r.attachmentCount = 500000;
        cases.push_back({"attachment count", r});
    }
    {
        PropRecord r;
        r.attachmentCount = 1;
        r.attachmentTriangles = {400000};
        cases.push_back({"triangle count", r});
    }
    {
        PropRecord r;
        r.countA = 70000;
        // Differs from the next case only in the size of the declared count.
        r.namedRecordsWritten = 1;
        cases.push_back({"list count", r});
    }
    {
        PropRecord r;
        r.countA = 3;
        r.namedRecordsWritten = 1; // the records stop early
        cases.push_back({"records cut short", r});
    }
    for (const Case& c : cases)
        for (TokenWriter::Form form : TokenWriter::kTokenForms)
        {
            Loaded l;
            Load(l, c.record, form);
            EXPECT_EQ(l.stream.loadState, 2) << c.what << " form " << int(form);
        }
    // A record cut anywhere stops the load and never reads past the data.
    PropRecord whole;
    whole.attachmentCount = 1;
    whole.attachmentTriangles = {1};
    whole.countA = 1;
    const std::vector<uint8_t> bytes = Write(whole, TokenWriter::Binary);
    // Tries every third prefix length, starting from the empty one. Each prefix is opened as its
    // own binary stream and must end with loadState 2.
    for (size_t cut = 0; cut < bytes.size(); cut += 3)
    {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
        TokenStream s;
        s.Open(part.data(), part.size(), TOKEN_BINARY);
        CFBehaviourProp prop(nullptr);
        prop.Load(&s);
        EXPECT_EQ(s.loadState, 2) << cut;
    }
}

namespace
{
class PropRigTest : public SectorWorld
{
};
} // namespace

// The light list a prop's record asks for belongs to the prop: made through the stream's world, replaced
// by a later record, freed with the prop (the sanitizer run sees any list left behind).
TEST_F(PropRigTest, ThePropOwnsItsLightList)
{
    PropRecord r;
    r.rig = 1;
    // The rig is requested with capacity 5, which each load must reproduce.
    r.rigIndex = 5;
    for (TokenWriter::Form form : TokenWriter::kTokenForms)
    {
        const std::vector<uint8_t> bytes = Write(r, form);
        auto prop = std::make_unique<CFBehaviourProp>(nullptr);
        // Loading twice into one prop checks that the second record's list takes the place of the
        // first.
        for (int load = 0; load < 2; ++load)
        {
            // The stream is given the world, and the prop's list is made through it.
            TokenStream stream(world, bytes.data(), bytes.size(), form == TokenWriter::Text ? 0 : TOKEN_BINARY);
            prop->Load(&stream);
            EXPECT_EQ(stream.loadState, 0);
            ASSERT_NE(prop->lightRig, nullptr);
            EXPECT_EQ(static_cast<LightList*>(prop->lightRig)->capacity, 5);
        }
        EXPECT_TRUE(prop->propFlags & PROP_LIGHT_RIG);
        prop->SetLightRig(prop->lightRig); // the one it holds stays
        EXPECT_NE(prop->lightRig, nullptr);
        // Destroying the prop frees the list it holds.
        prop.reset();
    }
}

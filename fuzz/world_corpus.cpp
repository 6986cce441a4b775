// Writes world files as the seed corpus of the world target: valid builder worlds, each in the text and the
// binary form, and a few damaged copies (cut short, a bad type byte, a newer version).
#include <cstdio>
#include <string>
#include <vector>

#include "support/WorldFileBuilder.h"

namespace
{

// Words whose name hashes select the chunks that have no fixed tag word.
constexpr const char* kEntityDataTag = "chunkbpx6o49";
constexpr const char* kNodeReferencesTag = "chunkajznjge";
constexpr const char* kEntityClassesTag = "chunkebq9ltn";

std::vector<WorldFileBuilder> Worlds()
{
    std::vector<WorldFileBuilder> worlds;
    {
        // Two sectors of dummy nodes, one with a child.
        WorldFileBuilder b;
        b.Header().Settings({}).SectorHead({}).Int(2).Int(2).DummyNode("a", 1).Int(1).DummyNode("child", 0);
        b.DummyNode("b", 0);
        WorldSectorDesc other;
        other.name = "other";
        b.SectorHead(other).Int(1).Int(1).DummyNode("c", 0).End();
        worlds.push_back(b);
    }
    {
        // Sprite batches in the sized blocks, a typed node with an attachment under a dummy.
        WorldSettingsDesc settings;
        settings.records[0] = 1;
        settings.records[1] = 3;
        settings.records[2] = 2;
        settings.attachments = 2;
        settings.soundPackages = "one two";
        WorldFileBuilder b;
        b.Header().Settings(settings).SectorHead({}, 2).SpriteBatch(2).SpriteBatch(1, 0);
        WorldNodeDataDesc data;
        data.attachment = 1;
        data.attachmentOffset = 1;
        data.flag1000 = 1;
        data.mode = 2;
        b.Int(2).Int(1).DummyNode("holder", 1).Int(1).TypedNode("mesh", "typed", data, 0).End();
        worlds.push_back(b);
    }
    {
        // Every chunk kind, an unknown tag and entity data whose classes are unknown.
        WorldNodeReferenceDesc shared;
        shared.target = 0x5150u;
        shared.shared = 1;
        shared.room = "Hall";
        WorldFileBuilder b;
        b.Header().Tag("bogus").Settings({}).Tag(kEntityClassesTag).Tag("<noentclass>");
        b.Tag(kEntityDataTag).Int(2);
        b.Each(
            [](TokenWriter& w)
            {
                w.String("zeta").EntityClassRecord("NoSuchClass", 5, "", 0x77, 0);
                w.Hex(1).Hex(2).Hex(0x77).Int(2).Int(10).Float(2.5f).Hex(0xA11C);
                w.String("alpha").String("<noentclass>");
            });
        b.SectorHead({}).Int(1).Int(1).DummyNode("crate", 0);
        b.NodeReferences(kNodeReferencesTag, {{0x1234u, {shared, {}}}, {0x99u, {}}});
        WorldNodeDataDesc shares; // the parent's transform
        shares.transformKind = 3;
        shares.drawable = 1;
        WorldSectorDesc room;
        room.name = "room";
        room.items22to29[7] = 2;
        b.SectorHead(room).Int(2).Int(1).TypedNode("light", "lamp", {}, 1).Int(1);
        b.TypedNode("light", "glow", shares, 0).End();
        worlds.push_back(b);
    }
    return worlds;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: world_corpus <folder>\n");
        return 1;
    }
    int n = 0;
    auto write = [&](const std::vector<uint8_t>& bytes)
    {
        const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
        if (FILE* f = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    };
    for (const WorldFileBuilder& b : Worlds())
        for (bool text : {false, true})
            write(b.Form(text));
    const std::vector<uint8_t> binary = Worlds()[0].Binary();
    const std::vector<uint8_t> text = Worlds()[1].Text();
    write(WorldFileBuilder::Truncated(binary, binary.size() / 2));
    write(WorldFileBuilder::Truncated(text, text.size() - 20));
    write(WorldFileBuilder::WithByte(binary, binary.size() / 3, 0x7F)); // no such type byte
    WorldFileBuilder newer;
    newer.Header(222).Settings({}).End();
    write(newer.Binary());
    return 0;
}

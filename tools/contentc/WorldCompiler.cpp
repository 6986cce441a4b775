#include "WorldCompiler.h"

#include "framework/actions/FrameworkActions.h"
#include "kernel/qkNameHash.h"
#include "writers/PackageBuilder.h"
#include "writers/WorldFileBuilder.h"

namespace
{
int32_t CountNodes(const std::vector<std::unique_ptr<WorldSourceNode>>& nodes)
{
    int32_t count = 0;
    for (const auto& node : nodes)
        count += 1 + CountNodes(node->children);
    return count;
}

void WriteNodes(WorldFileBuilder& world, const std::vector<std::unique_ptr<WorldSourceNode>>& nodes)
{
    world.Int(int32_t(nodes.size()));
    for (const auto& node : nodes)
    {
        const int32_t children = node->children.empty() ? 0 : 1;
        if (node->dummy)
            world.DummyNode(node->name.c_str(), children);
        else
        {
            WorldNodeDataDesc data;
            data.drawable = node->drawable;
            for (int i = 0; i < 3; ++i)
                data.position[i] = node->position[i];
            if (!node->entityClass.empty())
            {
                const std::string cls = node->entityClass;
                const uint32_t layout = node->layout;
                data.entityClass = [cls, layout](TokenWriter& w) { w.EntityClassRecord(cls.c_str(), 1, "", layout, 0); };
            }
            data.actions = int32_t(node->actions.size());
            if (!node->actions.empty())
            {
                std::vector<uint32_t> hashes;
                for (const WorldSourceAction& a : node->actions)
                    hashes.push_back(qkNameHash(a.name.c_str()));
                data.actionList = [hashes](TokenWriter& w)
                {
                    w.Int(0);
                    for (uint32_t hash : hashes)
                        w.ActionRecord(hash, kFrameworkActionGroup, -1, 0, 0, 0, 0, 1, 0, 1, 0);
                };
            }
            world.TypedNode(node->type.c_str(), node->name.c_str(), data, children);
        }
        if (children)
            WriteNodes(world, node->children);
    }
}
} // namespace

std::vector<uint8_t> WorldFileBytes(const WorldSource& source, bool text)
{
    WorldFileBuilder world("world file written by contentc");
    WorldSettingsDesc settings;
    settings.expectedSectors = int32_t(source.sectors.size());
    world.Header().Settings(settings);
    for (const WorldSourceSector& sector : source.sectors)
    {
        WorldSectorDesc desc;
        desc.name = sector.name;
        desc.packagePath = sector.packagePath;
        world.SectorHead(desc);
        world.Int(CountNodes(sector.nodes));
        WriteNodes(world, sector.nodes);
    }
    world.End();
    return world.Form(text);
}

std::vector<CompiledFile> CompileWorld(const WorldSource& source, const std::string& name, bool text)
{
    std::vector<CompiledFile> files;
    const std::string fetm = name + ".fetm";
    files.push_back({name + "_fetm.pc",
                     PackageBuilder(16).Add(qkNameHash(fetm.c_str()), "DATA", WorldFileBytes(source, text)).Build()});
    files.push_back({name + "_refm.pc", PackageBuilder(16).Build()});
    return files;
}

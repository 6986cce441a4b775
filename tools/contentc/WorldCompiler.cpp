#include "WorldCompiler.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "framework/actions/FrameworkActions.h"
#include "framework/data/FrameworkTypeRows.h"
#include "kernel/qkNameHash.h"
#include "registry/ParamKinds.h"
#include "writers/PackageBuilder.h"
#include "writers/PropRecordWriter.h"
#include "writers/RefDataImage.h"
#include "ClassParams.h"
#include "NodeDrawing.h"
#include "writers/WorldFileBuilder.h"

namespace
{
// An own instance of the class with its parameter block: the values the source gives, else the defaults.
TokenWrite ClassRecordWriter(const std::string& cls, uint32_t runtimeClassHash, uint32_t layout,
                             const std::vector<ParamSetting>& params)
{
    return [cls, runtimeClassHash, layout, params](TokenWriter& w)
    {
        const std::vector<const FrameworkParamRow*> rows = ClassParamRows(cls);
        w.EntityClassRecord(cls.c_str(), 1, runtimeClassHash, layout, ParamBlockTokens(rows, params));
        WriteParamBlock(w, rows, params);
    };
}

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
        if (node->dummy && !node->placed)
            world.DummyNode(node->name.c_str(), children);
        else
        {
            // A placed dummy is a bare node that holds its place: the dummy record carries no node data.
            const std::string type = node->dummy ? "plainnode" : node->type;
            WorldNodeDataDesc data;
            // A node its class makes drawable carries draw data; the record says so itself.
            data.drawable = NodeIsDrawable(type, node->runtimeClassHash, node->drawable != 0) ? 1 : 0;
            data.visible = node->hidden ? 0 : 1;
            if (node->runs)
                data.extraFlags |= 0x100000; // the node's action list runs
            for (int i = 0; i < 3; ++i)
                data.position[i] = node->position[i];
            if (!node->entityClass.empty())
                data.entityClass =
                    ClassRecordWriter(node->entityClass, node->runtimeClassHash, node->layout, node->params);
            data.actions = int32_t(node->actions.size());
            if (!node->actions.empty())
            {
                const std::vector<SourceCall> actions = node->actions;
                data.actionList = [actions](TokenWriter& w) { WriteActionRecords(w, actions); };
            }
            const OverlayRecordKind overlayKind = NodeOverlayRecord(type, node->runtimeClassHash);
            if (overlayKind != OverlayRecordKind::None)
            {
                const OverlayRecordDesc overlay = node->overlay;
                data.behaviourData = [overlayKind, overlay](TokenWriter& w)
                { WriteOverlayRecord(w, overlayKind, overlay); };
            }
            else if (type == "datatable" || ClassIsDataTable(node->entityClass))
            {
                std::vector<TokenWrite> rows;
                for (const WorldSourceRow& row : node->rows)
                    rows.push_back(
                        ClassRecordWriter(row.entityClass, row.runtimeClassHash, row.layout, row.params));
                data.behaviourData = [rows](TokenWriter& w)
                {
                    w.Int(int32_t(rows.size()));
                    for (const TokenWrite& row : rows)
                        row(w);
                };
            }
            else if (type == "plainnode")
            {
                for (int i = 0; i < 3; ++i)
                    data.scale[i] = node->scale[i];
            }
            else if (type == "prop")
            {
                for (int i = 0; i < 3; ++i)
                    data.scale[i] = node->scale[i];
                for (int i = 0; i < 4; ++i)
                    data.rotation[i] = node->rotation[i];
                if (node->hasPriority)
                {
                    // The draw layer byte of the node's render word.
                    data.draw.bytePresent[0] = 1;
                    data.draw.byteValue[0] = node->priority & 0xFF;
                }
                const std::string model = node->model;
                const bool animated = node->clips;
                data.behaviourData = [model, animated](TokenWriter& w)
                { WriteModelPropRecord(w, model.c_str(), animated); };
            }
            else if (type == "camera")
            {
                // The lens record holds the horizontal field of view: the one that gives the vertical
                // angle asked for on the 16:9 layout screen.
                const double half = double(node->fov) * 3.14159265358979323846 / 360.0;
                const float horizontal = float(2.0 * std::atan(std::tan(half) * 16.0 / 9.0));
                const float nearDistance = node->nearDistance, farDistance = node->farDistance;
                data.behaviourData = [horizontal, nearDistance, farDistance](TokenWriter& w)
                { w.Float(horizontal).Float(nearDistance).Float(farDistance).Int(0); };
            }
            else if (type == "controller")
            {
                const ControllerRecordDesc controller = node->controller;
                data.behaviourData = [controller](TokenWriter& w) { WriteControllerRecord(w, controller); };
            }
            world.TypedNode(type.c_str(), node->name.c_str(), data, children);
        }
        if (children)
            WriteNodes(world, node->children);
    }
}

void CollectClasses(const std::vector<std::unique_ptr<WorldSourceNode>>& nodes,
                    std::map<std::string, uint32_t>* classes)
{
    for (const auto& node : nodes)
    {
        if (!node->entityClass.empty())
            (*classes)[node->entityClass] = node->layout;
        for (const WorldSourceRow& row : node->rows)
            (*classes)[row.entityClass] = row.layout;
        CollectClasses(node->children, classes);
    }
}

// A model or texture a node names, with the entry tag that holds it.
struct WorldReference
{
    const char* what; // "model", "texture"
    const char* tag;
    std::string name;
    int line;
};

void CollectReferences(const std::vector<std::unique_ptr<WorldSourceNode>>& nodes, std::vector<WorldReference>* out)
{
    for (const auto& node : nodes)
    {
        if (node->type == "prop" && !node->model.empty())
            out->push_back({"model", "ACTR", node->model, node->line});
        if (!node->overlay.texture.empty())
            out->push_back({"texture", "TEXR", node->overlay.texture, node->line});
        CollectReferences(node->children, out);
    }
}

bool HoldsEntry(const std::vector<BundleEntry>& entries, const char* tag, uint32_t hash)
{
    for (const BundleEntry& e : entries)
        if (e.nameHash == hash && std::memcmp(&e.tag, tag, 4) == 0)
            return true;
    return false;
}

// Every model and texture the world's nodes name is built: in a package its sectors load (bundled here or
// built before), or in the package the manifest built under that name. A model nobody built would only show
// as nothing at run time, so it is refused. A texture binds from whichever loaded package holds it, which may
// be another world's (the global world's bundle) or one in another content folder on the search path, so a
// texture found in none of these is only warned of.
template <typename Packages>
bool CheckWorldReferences(const WorldSource& source, const std::string& name, const std::string& path,
                          const Packages& packages, const BundleReader& bundles, SourceError* error,
                          std::vector<SourceError>* warnings)
{
    std::vector<WorldReference> references;
    for (const WorldSourceSector& sector : source.sectors)
        CollectReferences(sector.nodes, &references);
    // The packages the sectors load that the manifest built before (a sector's own, else the world's),
    // read when a name is not in the bundled ones.
    std::map<std::string, std::vector<BundleEntry>> loaded;
    bool loadedRead = false;
    std::map<std::string, std::vector<BundleEntry>> named; // packages read by a reference's name
    std::set<std::string> warned;
    for (const WorldReference& r : references)
    {
        const uint32_t hash = qkNameHash(r.name.c_str());
        bool found = false;
        for (const auto& [package, entries] : packages)
            for (const auto& [key, entry] : entries)
                found = found || (key.first == hash && std::memcmp(&entry.tag, r.tag, 4) == 0);
        if (!found && !loadedRead)
        {
            loadedRead = true;
            for (const WorldSourceSector& sector : source.sectors)
            {
                std::string package = sector.packagePath.empty() ? name : sector.packagePath;
                package = package.substr(package.find_last_of("/\\") + 1);
                std::vector<BundleEntry> read;
                if (!packages.count(package) && !loaded.count(package) && bundles(package, &read))
                    loaded.emplace(package, std::move(read));
            }
        }
        for (const auto& [package, entries] : loaded)
            found = found || HoldsEntry(entries, r.tag, hash);
        if (!found)
        {
            auto at = named.find(r.name);
            if (at == named.end())
            {
                std::vector<BundleEntry> read;
                if (!bundles(r.name, &read))
                    read.clear();
                at = named.emplace(r.name, std::move(read)).first;
            }
            found = HoldsEntry(at->second, r.tag, hash);
        }
        if (!found && std::strcmp(r.tag, "TEXR") == 0)
        {
            // Once a name, at its first line.
            if (warnings && warned.insert(r.name).second)
                warnings->push_back({path, r.line,
                                     "texture '" + r.name +
                                         "' is in no package built before this "
                                         "world: it shows only if a package loaded at run time holds it"});
        }
        else if (!found)
        {
            *error = {path, r.line, std::string(r.what) + " '" + r.name + "' is not built: no package before this "
                                    "world holds it"};
            return false;
        }
    }
    return true;
}
} // namespace

std::vector<RefDataParam> RefDataParamsOf(const std::string& className)
{
    std::vector<RefDataParam> params;
    for (const FrameworkParamRow* p : ClassParamRows(className))
    {
        const uint8_t count = p->kind == PK_STRING && p->count ? uint8_t(p->count) : uint8_t(1);
        const uint8_t bit = p->kind == PK_FLAG_BIT && p->b < 32 ? uint8_t(p->b) : uint8_t(255);
        params.push_back({p->hash, uint8_t(p->kind), count, bit});
    }
    return params;
}

std::vector<uint8_t> WorldFileBytes(const WorldSource& source, bool text)
{
    WorldFileBuilder world("world file written by contentc");
    WorldSettingsDesc settings;
    settings.expectedSectors = int32_t(source.sectors.size());
    // A world whose every sector names its package loads each sector's package on its own, when the
    // sector is wanted (boot screens wait for theirs); otherwise the sectors share the world's.
    bool ownPackages = !source.sectors.empty();
    for (const WorldSourceSector& sector : source.sectors)
        ownPackages = ownPackages && !sector.packagePath.empty();
    settings.sectorPackages = ownPackages ? 1 : 0;
    // The content is laid out on a 1280 x 720 screen; overlays scale from it to the display.
    TokenWrite worldClass;
    if (!source.worldClass.empty())
        worldClass = ClassRecordWriter(source.worldClass, source.worldRuntimeClassHash, source.worldLayout,
                                       source.worldParams);
    world.Header(221, 2, 64, -1, 1280.0f, 720.0f, worldClass).Settings(settings);
    bool main = true;
    for (const WorldSourceSector& sector : source.sectors)
    {
        WorldSectorDesc desc;
        // Black behind everything the worlds draw.
        desc.colourGHIJ[0] = desc.colourGHIJ[1] = desc.colourGHIJ[2] = 0;
        // Full-strength ambient light: the models a world shows take their own colours.
        for (int32_t& c : desc.settings)
            c = 127;
        // The first sector is active and shown from the start, and so is one marked active; the others wait
        // for whoever wants them (the menus take their page sectors).
        if (main || sector.active)
            desc.items22to29[0] = desc.items22to29[1] = 1;
        main = false;
        // Forced loaded: its package is wanted from the start and stays wanted.
        if (sector.loaded)
            desc.items22to29[3] = 1;
        desc.name = sector.name;
        desc.packagePath = sector.packagePath;
        if (!sector.entityClass.empty())
            desc.entityClass =
                ClassRecordWriter(sector.entityClass, sector.runtimeClassHash, sector.layout, sector.params);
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
    files.push_back(
        {name + "_fetm.pc",
         PackageBuilder(16).Add(qkNameHash(fetm.c_str()), "DATA", WorldFileBytes(source, text)).Build()});
    // One reference record per entity class the world uses, in name order.
    std::map<std::string, uint32_t> classes;
    if (!source.worldClass.empty())
        classes[source.worldClass] = source.worldLayout;
    for (const WorldSourceSector& sector : source.sectors)
    {
        if (!sector.entityClass.empty())
            classes[sector.entityClass] = sector.layout;
        CollectClasses(sector.nodes, &classes);
    }
    PackageBuilder refm(16);
    for (const auto& [cls, layout] : classes)
        refm.Add(qkNameHash(RefDataName(cls.c_str(), layout).c_str()), "REFD",
                 RefDataImage(cls.c_str(), RefDataParamsOf(cls)));
    if (classes.empty())
    {
        // A package needs an entry; a world without classes carries an empty name list.
        refm.Add(qkNameHash("refs"), "DATA", {0, 0, 0, 0});
    }
    files.push_back({name + "_refm.pc", refm.Build()});
    return files;
}

bool CompileWorld(const WorldSource& source, const std::string& name, bool text, const std::string& path,
                  const BundleReader& bundles, std::vector<CompiledFile>* files, SourceError* error,
                  std::vector<SourceError>* warnings)
{
    *files = CompileWorld(source, name, text);
    // Sectors sharing a package name share its entries, in source order; an entry is its name in its
    // languages (a text table has one per language under one name).
    using EntryKey = std::pair<uint32_t, uint32_t>;
    std::map<std::string, std::map<EntryKey, BundleEntry>> packages;
    std::map<std::string, std::map<EntryKey, std::string>> from; // the bundle each entry came from
    std::vector<std::string> order;
    for (const WorldSourceSector& sector : source.sectors)
    {
        if (sector.bundles.empty())
            continue;
        std::string package = sector.packagePath.empty() ? name : sector.packagePath;
        package = package.substr(package.find_last_of("/\\") + 1);
        if (!packages.count(package))
            order.push_back(package);
        std::map<EntryKey, BundleEntry>& entries = packages[package];
        for (const std::string& bundle : sector.bundles)
        {
            std::vector<BundleEntry> read;
            if (!bundles || !bundles(bundle, &read))
            {
                *error = {path, sector.line, "bundle '" + bundle + "' is not built before this world"};
                return false;
            }
            for (BundleEntry& entry : read)
                if (std::memcmp(&entry.tag, "ASTR", 4) == 0)
                {
                    *error = {path, sector.line,
                              "bundle '" + bundle + "' holds a stream, which plays only from its own package"};
                    return false;
                }
                else
                {
                    // Models built apart carry the same shader pairs: an identical entry of another bundle
                    // is kept once.
                    const EntryKey key(entry.nameHash, entry.languages);
                    const auto found = entries.find(key);
                    if (found == entries.end())
                    {
                        from[package][key] = bundle;
                        entries.emplace(key, std::move(entry));
                        continue;
                    }
                    const BundleEntry& held = found->second;
                    if (from[package][key] == bundle || held.tag != entry.tag || held.data != entry.data ||
                        held.value != entry.value || held.compressed != entry.compressed)
                    {
                        *error = {path, sector.line,
                                  "bundle '" + bundle + "' holds an entry another bundle holds"};
                        return false;
                    }
                }
        }
    }
    if (bundles && !CheckWorldReferences(source, name, path, packages, bundles, error, warnings))
        return false;
    // The loader asks for the world's own package whenever a sector names none: it is made, empty when
    // no such sector brings a bundle and no earlier line of the manifest built it, so that the load finds it.
    std::vector<BundleEntry> built;
    for (const WorldSourceSector& sector : source.sectors)
        if (sector.packagePath.empty() && !packages.count(name) && !(bundles && bundles(name, &built)))
        {
            packages[name];
            order.push_back(name);
        }
    for (const std::string& package : order)
    {
        PackageBuilder builder(16);
        for (const auto& [key, entry] : packages[package])
            builder.Add(key.first, reinterpret_cast<const char*>(&entry.tag), entry.data, entry.compressed,
                        entry.languages, entry.value);
        files->push_back({package + ".pc", builder.Build()});
    }
    return true;
}

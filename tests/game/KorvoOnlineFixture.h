// The fixture online world "w_fixture" that korvo's "olw" option names: an online menu node whose
// nineteen references bind three elements (slot 4 names a node that does not exist), a back button and
// the elements' template and frame nodes, with the classes' reference data.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "kernel/qkNameHash.h"
#include "support/PackageBuilder.h"
#include "support/WorldFileBuilder.h"
#include "writers/RefDataImage.h"

namespace korvoonlinefixture
{
constexpr uint32_t kKoMenuLayout = 0xD80C6C91u, kKoElementLayout = 0xA52B2413u;

// The classes' reference data (content): the platform menu class holds nineteen node references, the
// first seventeen the elements of slots 1, 11, 12, 4, ... in that order; an element's class holds its
// controller, template text and frame references.
inline std::vector<RefDataParam> KoNodeParams(const char* prefix, int count)
{
    std::vector<RefDataParam> params;
    for (int i = 0; i < count; ++i)
        params.push_back({qkNameHash((std::string(prefix) + std::to_string(i)).c_str()), PK_NODE, 1});
    return params;
}

inline uint32_t KoRefKey(const char* className, uint32_t layout)
{
    return qkNameHash(RefDataName(className, layout).c_str());
}

// A class record and its node references by target name (none: an empty reference).
inline TokenWrite KoNodeData(const char* className, uint32_t layout, const std::vector<const char*>& targets,
                             int count)
{
    return [=](TokenWriter& w)
    {
        w.EntityClassRecord(className, 1, 0u, layout, 2 * count);
        for (int i = 0; i < count; ++i)
            w.Hex(size_t(i) < targets.size() && targets[size_t(i)] ? qkNameHash(targets[size_t(i)]) : 0u)
                .Int(0);
    };
}
} // namespace korvoonlinefixture

// Writes the fixture's two packages under `dir`/packages; false when one could not be written.
inline bool BuildKorvoOnlineFixture(const std::string& dir)
{
    using namespace korvoonlinefixture;
    std::filesystem::create_directories(dir + "/packages");
    WorldNodeDataDesc menu;
    menu.entityClass = KoNodeData("OnlineMenuSectorSteam", kKoMenuLayout,
                                  {"Element1", "Element11", "Element12", "NoSuchElement"}, 19);
    WorldNodeDataDesc back;
    back.nodeClass = "CFWorldNodeOnlineButton";
    back.drawable = 1; // the online node classes draw (flags 1)
    WorldNodeDataDesc plain;
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead({});
    world.Int(1).Int(7);
    world.TypedNode("plainnode", "OnlineMenu", menu, 0);
    for (const char* name : {"Element1", "Element11", "Element12"})
    {
        WorldNodeDataDesc element;
        element.nodeClass = "CFWorldNodeOnlineMenu";
        element.drawable = 1;
        // Element1 names its template and frame; the others name none.
        element.entityClass =
            std::string(name) == "Element1"
                ? KoNodeData("OnlineMenu", kKoElementLayout, {nullptr, "Template1", "Frame1"}, 3)
                : KoNodeData("OnlineMenu", kKoElementLayout, {}, 3);
        world.TypedNode("plainnode", name, element, 0);
    }
    world.TypedNode("plainnode", "Template1", plain, 0);
    world.TypedNode("plainnode", "Frame1", plain, 0);
    world.TypedNode("plainnode", "TOBack", back, 0);
    world.End();
    if (!PackageBuilder::WriteFile(
            dir + "/packages/w_fixture_fetm.pc",
            PackageBuilder(16).Add(qkNameHash("w_fixture.fetm"), "DATA", world.Binary()).Build()))
        return false;
    PackageBuilder refs(16);
    refs.Add(KoRefKey("OnlineMenuSectorSteam", kKoMenuLayout), "REFD",
             RefDataImage("OnlineMenuSectorSteam", KoNodeParams("m_menuElement", 19)));
    refs.Add(KoRefKey("OnlineMenu", kKoElementLayout), "REFD",
             RefDataImage("OnlineMenu", KoNodeParams("m_elementNode", 3)));
    if (!PackageBuilder::WriteFile(dir + "/packages/w_fixture_refm.pc", refs.Build()))
        return false;
    return true;
}

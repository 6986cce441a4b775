// korvo starts the PC online mode over a fixture online world named by "olw": the menu node's
// references bind their elements to the display slots, its layer runs, and a timed run ends cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "support/PackageBuilder.h"
#include "writers/RefDataImage.h"
#include "kernel/qkNameHash.h"
#include "support/WorldFileBuilder.h"

namespace
{
constexpr uint32_t kKoMenuLayout = 0xD80C6C91u, kKoElementLayout = 0xA52B2413u;

// The classes' reference data (content): the platform menu class holds nineteen node references, the
// first seventeen the elements of slots 1, 11, 12, 4, ... in that order; an element's class holds its
// controller, template text and frame references.
std::vector<RefDataParam> KoNodeParams(const char* prefix, int count)
{
    std::vector<RefDataParam> params;
    for (int i = 0; i < count; ++i)
        params.push_back({qkNameHash((std::string(prefix) + std::to_string(i)).c_str()), PK_NODE, 1});
    return params;
}

uint32_t KoRefKey(const char* className, uint32_t layout)
{
    return qkNameHash(RefDataName(className, layout).c_str());
}

// A class record and its node references by target name (none: an empty reference).
TokenWrite KoNodeData(const char* className, uint32_t layout, const std::vector<const char*>& targets, int count)
{
    return [=](TokenWriter& w)
    {
        w.EntityClassRecord(className, 1, 0u, layout, 2 * count);
        for (int i = 0; i < count; ++i)
            w.Hex(size_t(i) < targets.size() && targets[size_t(i)] ? qkNameHash(targets[size_t(i)]) : 0u).Int(0);
    };
}
} // namespace

TEST(KorvoOnline, ThePcOnlineModeLoadsItsWorldAndBindsTheMenuElements)
{
    KorvoTempFolder temp("korvo-online");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    std::filesystem::create_directories(dir + "/packages");

    WorldNodeDataDesc menu;
    menu.entityClass =
        KoNodeData("OnlineMenuSectorSteam", kKoMenuLayout, {"Element1", "Element11", "Element12", "NoSuchElement"}, 19);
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
        element.entityClass = std::string(name) == "Element1"
                                  ? KoNodeData("OnlineMenu", kKoElementLayout, {nullptr, "Template1", "Frame1"}, 3)
                                  : KoNodeData("OnlineMenu", kKoElementLayout, {}, 3);
        world.TypedNode("plainnode", name, element, 0);
    }
    world.TypedNode("plainnode", "Template1", plain, 0);
    world.TypedNode("plainnode", "Frame1", plain, 0);
    world.TypedNode("plainnode", "TOBack", back, 0);
    world.End();
    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/packages/w_fixture_fetm.pc",
        PackageBuilder(16).Add(qkNameHash("w_fixture.fetm"), "DATA", world.Binary()).Build()));
    PackageBuilder refs(16);
    refs.Add(KoRefKey("OnlineMenuSectorSteam", kKoMenuLayout), "REFD",
             RefDataImage("OnlineMenuSectorSteam", KoNodeParams("m_menuElement", 19)));
    refs.Add(KoRefKey("OnlineMenu", kKoElementLayout), "REFD",
             RefDataImage("OnlineMenu", KoNodeParams("m_elementNode", 3)));
    ASSERT_TRUE(PackageBuilder::WriteFile(dir + "/packages/w_fixture_refm.pc", refs.Build()));

    std::string output;
    const int status = RunKorvo({"addsearchpath=" + dir, "mode", "olw=w_fixture", "timeout=3"}, dir + "/out.txt",
                                &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("online menu: 3 elements bound, back node found"), std::string::npos) << output;
    EXPECT_NE(output.find("the element of slot 4 does not resolve"), std::string::npos) << output;
    EXPECT_EQ(output.find("the element of slot 6 does not resolve"), std::string::npos)
        << "an empty reference is no fault: " << output;
    EXPECT_EQ(output.find("slot 1 has no template text node"), std::string::npos) << output;
    EXPECT_NE(output.find("slot 11 has no template text node"), std::string::npos) << output;
    EXPECT_NE(output.find("w_fixture enters load state 4 (running)"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}

// One korvo world test: a temporary folder, the world's two packages written into it, and korvo run on
// them as a child process (world=<name>). The world tests share this instead of each writing its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "KorvoProcess.h"
#include "kernel/qkNameHash.h"
#include "support/ActorImageBuilder.h"
#include "support/ColourQuadActor.h"
#include "support/PackageBuilder.h"

class KorvoWorldRun
{
  public:
    explicit KorvoWorldRun(const std::string& prefix) : folder(prefix) {}

    bool Made() const { return folder.Made(); }
    const std::string& Dir() const { return folder.Path(); }

    // An entry of the world's package beside the world file (a mesh, a texture ...).
    KorvoWorldRun& Add(uint32_t hash, const char* type, std::vector<uint8_t> bytes)
    {
        entries.push_back({hash, type, std::move(bytes)});
        return *this;
    }
    // An entry of the world's sector package "<name>.pc", where a sector's actors are looked for.
    KorvoWorldRun& AddToSector(uint32_t hash, const char* type, std::vector<uint8_t> bytes)
    {
        sectorEntries.push_back({hash, type, std::move(bytes)});
        return *this;
    }
    // An entry of the reference package beside "refs" (the data of a class the world uses).
    KorvoWorldRun& AddReference(uint32_t hash, const char* type, std::vector<uint8_t> bytes)
    {
        references.push_back({hash, type, std::move(bytes)});
        return *this;
    }

    // Writes <name>_fetm.pc (the world file "<name>.fetm" and the entries), <name>_refm.pc and, when it
    // has entries, the sector package <name>.pc.
    bool Write(const std::string& name, const std::vector<uint8_t>& world) const
    {
        PackageBuilder package(16);
        package.Add(qkNameHash((name + ".fetm").c_str()), "DATA", world);
        for (const Entry& e : entries)
            package.Add(e.hash, e.type, e.bytes);
        PackageBuilder refs(16);
        refs.Add(qkNameHash("refs"), "DATA", {1, 2, 3, 4});
        for (const Entry& e : references)
            refs.Add(e.hash, e.type, e.bytes);
        PackageBuilder sector(16);
        for (const Entry& e : sectorEntries)
            sector.Add(e.hash, e.type, e.bytes);
        return PackageBuilder::WriteFile(Dir() + "/" + name + "_fetm.pc", package.Build()) &&
               PackageBuilder::WriteFile(Dir() + "/" + name + "_refm.pc", refs.Build()) &&
               (sectorEntries.empty() || PackageBuilder::WriteFile(Dir() + "/" + name + ".pc", sector.Build()));
    }

    // korvo on the folder with world=<name> and the extra arguments (a "timeout=" ends it); the exit
    // status, or -1 when it did not end by itself, and its output.
    int Run(const std::string& name, const std::vector<std::string>& extra, std::string* output) const
    {
        return RunKorvo(Arguments(name, extra), Dir() + "/out.txt", output);
    }
    // As Run, without a time-out: korvo is asked to quit once its output holds `line`.
    int RunUntil(const std::string& name, const std::string& line, std::string* output,
                 const std::vector<std::string>& extra = {}) const
    {
        return RunKorvoUntil(Arguments(name, extra), Dir() + "/out.txt", line, output);
    }

    // The line korvo logs once the world runs.
    static std::string Running(const std::string& name)
    {
        return "world " + name + " enters load state 4 (running)";
    }

  private:
    struct Entry
    {
        uint32_t hash;
        const char* type;
        std::vector<uint8_t> bytes;
    };

    std::vector<std::string> Arguments(const std::string& name, const std::vector<std::string>& extra) const
    {
        std::vector<std::string> args = {"addsearchpath=" + Dir(), "world=" + name};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    KorvoTempFolder folder;
    std::vector<Entry> entries;
    std::vector<Entry> sectorEntries;
    std::vector<Entry> references;
};

// The search-path argument for a folder, relative to the working folder korvo starts in when it can be, so
// a run is never handed only absolute paths.
inline std::string KorvoSearchPathArgument(const std::string& dir)
{
    std::error_code error;
    const std::filesystem::path relative =
        std::filesystem::relative(dir, std::filesystem::current_path(), error);
    return "addsearchpath=" + (error || relative.empty() ? dir : relative.string());
}

// A red unit quad without a texture (four vertices, two triangles) as an actor image: the mesh the world
// tests' props name.
inline std::vector<uint8_t> KorvoQuadActor()
{
    return ColourQuadActorImage(0xFFFF0000u, 0.5f, 0.0f, false);
}

/*
 * Builds a content manifest, one source per line, each line handed to the builder its kind names.
 * BuildManifest checks each line's words and keeps each source inside the manifest's folder, even
 * after following links; the one exception is a font under the system font folder. It calls the
 * builders in file order and stops at the first failing line, keeping what earlier lines wrote.
 * Order matters, because worlds read bundle packages and models read texture packages that earlier
 * lines wrote into the packages folder. Each Build* function reads its source, parses it, compiles
 * it and writes the files.
 */
#include "Manifest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "OutputFile.h"
#include "FontSource.h"
#include "GlyphCompiler.h"
#include "ModelCompiler.h"
#include "SoundSource.h"
#include "TextTable.h"
#include "TextureSource.h"
#include "WorldCompiler.h"
#include "WordSource.h"

namespace
{
bool Write(const std::string& folder, const CompiledFile& file, const std::string& source, SourceError* error)
{
    const std::string path = folder + "/" + file.name;
    if (WriteOutputFile(path, file.bytes))
        return true;
    *error = {source, 0, "could not write " + path};
    return false;
}

// A manifest's source stays inside the manifest's folder: relative, no "..".
bool InsideContent(const std::string& relative)
{
    const std::filesystem::path p(relative);
    // Refuses an empty path. "a/../b" fails on its ".." part even though it ends up inside.
    if (p.empty() || p.is_absolute())
        return false;
    for (const auto& part : p)
        if (part == "..")
            return false;
    return true;
}

// Fonts come from the system's Debian font folder, and from nowhere else outside content/.
bool InDebianFontFolder(const std::string& source)
{
    const std::string folder = "/usr/share/fonts/";
    if (source.compare(0, folder.size(), folder) != 0)
        return false;
    for (const auto& part : std::filesystem::path(source))
        if (part == "..")
            return false;
    return true;
}

bool ValidOutputName(const std::string& name)
{
    // 1 to 48 ASCII letters, digits or underscores.
    if (name.empty() || name.size() > 48)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}
} // namespace

bool BuildWorld(const std::string& source, const std::string& name, const std::string& outFolder, bool text,
                SourceError* error)
{
    std::string content;
    if (!ReadSourceFile(source, &content))
    {
        *error = {source, 0, "cannot read the source"};
        return false;
    }
    WorldSource world;
    if (!ReadWorldSource(source, content, &world, error))
        return false;
    // Bundles name packages the manifest built before this world.
    const BundleReader bundles = [&outFolder](const std::string& bundle, std::vector<BundleEntry>* entries)
    {
        // Refuses any other character, such as '/' or '.', before the path is formed, so the read
        // path is always a file directly in outFolder.
        for (char c : bundle)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
                return false;
        return ReadPackageEntries(outFolder + "/" + bundle + ".pc", entries);
    };
    std::vector<CompiledFile> files;
    std::vector<SourceError> warnings;
    if (!CompileWorld(world, name, text, source, bundles, &files, error, &warnings))
        return false;
    // Warnings do not stop the build; they go to stderr before any file is written. Files are
    // written in order, and the first failed write ends the build, leaving the earlier files on
    // disk.
    for (const SourceError& warning : warnings)
        fprintf(stderr, "warning: %s\n", warning.Text().c_str());
    for (const CompiledFile& file : files)
        if (!Write(outFolder, file, source, error))
            return false;
    return true;
}

bool BuildText(const std::string& source, const std::string& name, const std::string& outFolder,
               const std::string& datFolder, SourceError* error)
{
    std::string content;
    if (!ReadSourceFile(source, &content))
    {
        *error = {source, 0, "cannot read the source"};
        return false;
    }
    std::vector<TextTableRow> rows;
    if (!ReadTextTable(source, content, &rows, error))
        return false;
    for (const CompiledFile& file : CompileTextTable(rows, name))
    {
        // Only names ending in upper-case ".DAT" with at least one character before it go to
        // datFolder. "MENU.DAT" goes there, while "menu.dat" and everything else go to outFolder.
        const bool dat = file.name.size() > 4 && file.name.compare(file.name.size() - 4, 4, ".DAT") == 0;
        if (!Write(dat ? datFolder : outFolder, file, source, error))
            return false;
    }
    return true;
}

bool BuildGameDataText(const std::string& source, const std::string& name, const std::string& outFolder,
                       SourceError* error)
{
    std::string content;
    if (!ReadSourceFile(source, &content))
    {
        *error = {source, 0, "cannot read the source"};
        return false;
    }
    std::vector<TextTableRow> rows, indexed;
    // Rows are re-keyed by IndexTextRows before compiling. If either step fails, *error is already
    // filled.
    if (!ReadTextTable(source, content, &rows, error) || !IndexTextRows(source, rows, &indexed, error))
        return false;
    for (const CompiledFile& file : CompileGameDataText(indexed, name))
        if (!Write(outFolder, file, source, error))
            return false;
    return true;
}

bool BuildManifest(const std::string& manifestPath, const std::string& outFolder, SourceError* error)
{
    std::string content;
    if (!ReadSourceFile(manifestPath, &content))
    {
        *error = {manifestPath, 0, "cannot read the manifest"};
        return false;
    }
    // Sources are relative to the manifest's folder. Packages and .DAT texts go to fixed
    // subfolders of outFolder.
    const std::filesystem::path base = std::filesystem::path(manifestPath).parent_path();
    const std::string packages = outFolder + "/packages", texts = outFolder + "/text";
    std::stringstream in(content);
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        ++number;
        std::stringstream words(line);
        std::string kind, source, name, extra;
        words >> kind;
        if (kind.empty() || kind[0] == '#')
            continue;
        // Only the fourth word is read; anything after it is ignored.
        words >> source >> name >> extra;
        auto fail = [&](const std::string& reason)
        {
            *error = {manifestPath, number, reason};
            return false;
        };
        if (name.empty())
            return fail("expected '<kind> <source> <name>'");
        // A fourth word is allowed only in "world ... text", in "text ... gamedata", or as a
        // font's pixel size.
        if (!extra.empty() && !(kind == "world" && extra == "text") && !(kind == "text" && extra == "gamedata") &&
            kind != "font")
            return fail("unexpected '" + extra + "'");
        // A font under the system font folder is the only source allowed outside the content
        // folder. It also skips the link check below.
        const bool systemFont = kind == "font" && InDebianFontFolder(source);
        if (!systemFont && !InsideContent(source))
            return fail("source '" + source + "' lies outside the content folder");
        if (!ValidOutputName(name))
            return fail("output name '" + name + "' must be letters, digits and '_'");
        // A link inside the folder may not lead out of it either.
        std::error_code ignored;
        // weakly_canonical follows links in the parts that exist, so a link inside the folder that
        // points elsewhere resolves outside it. The check then requires the resolved root's
        // components to lead the resolved source's components. For example, root /work/content
        // passes against /work/content/m/a.model and fails against /etc/a.model.
        const std::filesystem::path root = std::filesystem::weakly_canonical(base.empty() ? "." : base, ignored);
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(base / source, ignored);
        const auto [rootEnd, unused] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
        if (!systemFont && rootEnd != root.end())
            return fail("source '" + source + "' lies outside the content folder");
        const std::string path = systemFont ? source : (base / source).string();
        // Each builder fills *error itself when it fails. Worlds, models, glyph sets, textures,
        // sounds and plain texts build into packages, while game data texts and words get
        // outFolder.
        bool built = false;
        if (kind == "world")
            built = BuildWorld(path, name, packages, extra == "text", error);
        else if (kind == "text" && extra == "gamedata")
            built = BuildGameDataText(path, name, outFolder, error);
        else if (kind == "text")
            built = BuildText(path, name, packages, texts, error);
        else if (kind == "tex")
            built = BuildTexture(path, name, packages, error);
        else if (kind == "model")
            built = BuildModel(path, name, packages, error);
        else if (kind == "glyphs")
            built = BuildGlyphs(path, name, packages, error);
        else if (kind == "sound")
            built = BuildSounds(path, name, packages, error);
        else if (kind == "words")
            built = BuildWords(path, name, outFolder, error);
        else if (kind == "font")
        {
            // Base 10, and the whole word must be read: "48" gives 48 and "48px" is refused. The
            // size is capped at 100000 before narrowing to 32 bits, so "9999999" becomes 100000.
            char* end = nullptr;
            const unsigned long pixels = std::strtoul(extra.c_str(), &end, 10);
            if (extra.empty() || *end != 0)
                return fail("expected 'font <source> <name> <pixels>'");
            built = BuildFont(path, static_cast<uint32_t>(std::min<unsigned long>(pixels, 100000)), name, packages,
                              error);
        }
        else
            return fail("unknown kind '" + kind + "'");
        if (!built)
            return false;
    }
    return true;
}

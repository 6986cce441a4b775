// A variant of one of korvo's own worlds for a test: its source under content/worlds, edited, built by
// contentc into a folder that the run searches before the built content.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The source of content/worlds/<world>.world, or "" when it cannot be read.
inline std::string ReadKorvoWorldSource(const std::string& world)
{
    std::ifstream in(std::string(KORVO_CONTENT_SOURCE_DIR) + "/worlds/" + world + ".world");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Inserts `text` right after the first occurrence of `after`; false when it does not occur.
inline bool InsertAfter(std::string* source, const std::string& after, const std::string& text)
{
    const size_t at = source->find(after);
    if (at == std::string::npos)
        return false;
    source->insert(at + after.size(), text);
    return true;
}

// Inserts `lines` after the line that holds `anchor`; false when no line does.
inline bool InsertLinesAfter(std::string* source, const std::string& anchor, const std::string& lines)
{
    const size_t at = source->find(anchor);
    if (at == std::string::npos)
        return false;
    const size_t end = source->find('\n', at);
    source->insert(end == std::string::npos ? source->size() : end + 1, lines);
    return true;
}

// Builds `source` as the world `name` into <dir>/packages, as the built content holds its worlds, beside
// copies of the built packages its sectors bundle (contentc reads them from its output folder).
// contentc's messages go to <dir>/contentc.txt.
inline bool BuildKorvoWorldVariant(const std::string& dir, const std::string& name, const std::string& source)
{
    const std::string packages = dir + "/packages";
    std::error_code error;
    std::filesystem::create_directories(packages, error);
    std::istringstream words(source);
    std::string word;
    while (words >> word)
    {
        if (word.rfind("bundle=", 0) != 0)
            continue;
        std::stringstream names(word.substr(7));
        std::string bundle;
        while (std::getline(names, bundle, ','))
            if (!bundle.empty())
                std::filesystem::copy_file(std::string(KORVO_CONTENT_DIR) + "/packages/" + bundle + ".pc",
                                           packages + "/" + bundle + ".pc",
                                           std::filesystem::copy_options::overwrite_existing, error);
    }
    // The worlds it includes sit beside it, as in the content folder.
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("include ", 0) == 0)
        {
            const std::string file = line.substr(8, line.find(' ', 8) - 8);
            std::filesystem::copy_file(std::string(KORVO_CONTENT_SOURCE_DIR) + "/worlds/" + file, dir + "/" + file,
                                       std::filesystem::copy_options::overwrite_existing, error);
        }
    const std::string path = dir + "/" + name + ".world";
    std::ofstream(path) << source;
    const std::string command = std::string(CONTENTC_BINARY) + " world '" + path + "' " + name + " '" +
                                packages + "' > '" + dir + "/contentc.txt' 2>&1";
    return std::system(command.c_str()) == 0;
}

/*
 * Writes output files through a temporary file beside the target, and reads source files whole in
 * binary mode.
 */
#include "OutputFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

bool WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::error_code error;
    const std::filesystem::path target(path);
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), error);
    // The temporary name carries the process id, so parallel runs do not share it. Any failed
    // write, close or rename removes the temporary. Directory creation errors surface only as
    // fopen failing.
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    FILE* file = fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (fclose(file) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0)
    {
        remove(temporary.c_str());
        return false;
    }
    return true;
}

bool ReadSourceFile(const std::string& path, std::string* text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// A refused source: where it went wrong and why, shown as "file:line: reason".
#pragma once

#include <string>

struct SourceError
{
    std::string file;
    int line = 0;
    std::string reason;

    std::string Text() const { return file + ":" + std::to_string(line) + ": " + reason; }
};

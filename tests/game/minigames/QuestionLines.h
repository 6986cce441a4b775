// Reading the games' logged question lines: counting, picking them out of a log, splitting the answers.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

inline size_t QlCountOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The lines after `from` that start with `prefix`, without it.
inline std::vector<std::string> QlLinesAfter(const std::string& text, size_t from, const std::string& prefix)
{
    std::vector<std::string> lines;
    for (size_t at = text.find(prefix, from); at != std::string::npos; at = text.find(prefix, at + 1))
    {
        const size_t start = at + prefix.size();
        const size_t end = text.find_first_of("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    return lines;
}

// The answers of a line, split at ", ".
inline std::vector<std::string> QlSplit(const std::string& answers)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at = answers.find(", "); at != std::string::npos; at = answers.find(", ", from))
    {
        out.push_back(answers.substr(from, at - from));
        from = at + 2;
    }
    out.push_back(answers.substr(from));
    return out;
}

// "#a, #b, ..." as the item numbers; empty when a part is not of that form.
inline std::vector<int32_t> QlItems(const std::string& line)
{
    std::vector<int32_t> items;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, ','))
    {
        if (!part.empty() && part[0] == ' ')
            part.erase(0, 1);
        if (part.size() < 2 || part[0] != '#' || part.find_first_not_of("0123456789", 1) != std::string::npos)
            return {};
        items.push_back(std::atoi(part.c_str() + 1));
    }
    return items;
}

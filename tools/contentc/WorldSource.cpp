#include "WorldSource.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "framework/actions/FrameworkActionRows.h"
#include "framework/data/FrameworkTypeRows.h"
#include "world/BehaviourTypeTable.h"

namespace
{
bool KnownNodeType(const std::string& type)
{
    if (type == "plainnode")
        return true; // a node with no behaviour of its own
    for (const BehaviourTypeRow* row = BehaviourTypeTable; row->typeName; ++row)
        if (type == row->typeName)
            return true;
    return false;
}

const FrameworkTypeRow* FindDataType(const std::string& name)
{
    for (const FrameworkTypeRow& row : kFrameworkTypeRows)
        if (name == row.name)
            return &row;
    return nullptr;
}

const FrameworkClassRow* FindAction(const std::string& name)
{
    for (const FrameworkClassRow& row : kFrameworkActionRows)
        if (name == row.name)
            return &row;
    return nullptr;
}

bool ParseFloat(const std::string& text, float* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    *out = strtof(text.c_str(), &end);
    return *end == 0;
}

// Splits "x,y,z" into three floats.
bool ParseVector(const std::string& text, float out[3])
{
    std::stringstream in(text);
    std::string part;
    int n = 0;
    while (std::getline(in, part, ','))
        if (n >= 3 || !ParseFloat(part, &out[n++]))
            return false;
    return n == 3;
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::stringstream in(text);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

struct Open
{
    int indent;
    WorldSourceNode* node; // null: the sector itself
};

class Reader
{
  public:
    Reader(const std::string& path, WorldSource* world, SourceError* error)
        : m_path(path), m_world(world), m_error(error)
    {
    }

    bool Fail(int line, const std::string& reason)
    {
        *m_error = {m_path, line, reason};
        return false;
    }

    bool Line(int number, const std::string& raw)
    {
        if (raw.find('\t') != std::string::npos)
            return Fail(number, "tab in indentation or text; indent with spaces");
        const size_t first = raw.find_first_not_of(' ');
        if (first == std::string::npos || raw[first] == '#')
            return true;
        const int indent = int(first);
        const std::vector<std::string> words = Words(raw);
        const std::string& verb = words[0];
        if (verb == "sector")
            return Sector(number, indent, words);
        if (m_world->sectors.empty())
            return Fail(number, "'" + verb + "' before any sector");
        while (!m_open.empty() && m_open.back().indent >= indent)
            m_open.pop_back();
        if (m_open.empty())
            return Fail(number, "indent under the sector line");
        if (verb == "on")
            return Action(number, raw.substr(first));
        if (verb == "node" || verb == "dummy")
            return Node(number, indent, words);
        return Fail(number, "unknown line '" + verb + "'");
    }

  private:
    bool Sector(int number, int indent, const std::vector<std::string>& words)
    {
        if (indent != 0)
            return Fail(number, "sector line indented");
        if (words.size() < 2)
            return Fail(number, "sector without a name");
        WorldSourceSector sector;
        sector.line = number;
        sector.name = words[1];
        for (size_t i = 2; i < words.size(); ++i)
        {
            const size_t eq = words[i].find('=');
            const std::string key = words[i].substr(0, eq);
            if (eq == std::string::npos || key != "package")
                return Fail(number, "unknown sector setting '" + key + "'");
            sector.packagePath = words[i].substr(eq + 1);
        }
        m_world->sectors.push_back(std::move(sector));
        m_names.clear();
        m_open.assign(1, Open{0, nullptr});
        return true;
    }

    bool Node(int number, int indent, const std::vector<std::string>& words)
    {
        auto node = std::make_unique<WorldSourceNode>();
        node->line = number;
        node->dummy = words[0] == "dummy";
        size_t at = 1;
        if (!node->dummy)
        {
            if (words.size() < 3)
                return Fail(number, "node needs a type and a name");
            node->type = words[at++];
            if (!KnownNodeType(node->type))
                return Fail(number, "unknown class '" + node->type + "'");
        }
        if (at >= words.size())
            return Fail(number, "node without a name");
        node->name = words[at++];
        if (node->name.size() >= 64)
            return Fail(number, "node name longer than 63 characters");
        if (!m_names.insert(node->name).second)
            return Fail(number, "node name '" + node->name + "' twice in the sector");
        // The class first, wherever it stands: its parameters are named after it.
        std::vector<const FrameworkParamRow*> rows;
        for (size_t i = at; i < words.size(); ++i)
        {
            if (words[i].rfind("class=", 0) != 0 || node->dummy)
                continue;
            const std::string value = words[i].substr(6);
            const FrameworkTypeRow* row = FindDataType(value);
            if (!row)
                return Fail(number, "unknown class '" + value + "'");
            rows = ClassParamRows(value);
            for (const FrameworkParamRow* p : rows)
                if (!CanWriteParam(*p))
                    return Fail(number, "class '" + value + "' has a parameter of kind " +
                                            std::to_string(p->kind) + ", which contentc cannot write yet");
            node->entityClass = row->name;
            node->layout = row->layoutHash;
            node->runtimeClassHash = row->runtimeClassHash;
        }
        for (; at < words.size(); ++at)
        {
            const size_t eq = words[at].find('=');
            const std::string key = words[at].substr(0, eq);
            const std::string value = eq == std::string::npos ? std::string() : words[at].substr(eq + 1);
            if (eq == std::string::npos)
                return Fail(number, "expected key=value, got '" + words[at] + "'");
            if (key == "class" && !node->dummy)
                continue;
            if (key == "position")
            {
                if (!ParseVector(value, node->position))
                    return Fail(number, "position wants x,y,z numbers");
            }
            else if (key == "drawable" && !node->dummy)
            {
                if (value != "0" && value != "1")
                    return Fail(number, "drawable wants 0 or 1");
                node->drawable = value == "1";
            }
            else if (const FrameworkParamRow* row = FindClassParam(rows, key))
            {
                ParamSetting setting;
                std::string why;
                if (!ParseParamSetting(*row, value, &setting, &why))
                    return Fail(number, "parameter '" + key + "' " + why);
                for (const ParamSetting& given : node->params)
                    if (given.hash == setting.hash)
                        return Fail(number, "parameter '" + key + "' given twice");
                node->params.push_back(setting);
            }
            else
                return Fail(number, "unknown parameter '" + key + "'");
        }
        WorldSourceNode* parent = m_open.back().node;
        WorldSourceNode* made = node.get();
        if (parent)
            parent->children.push_back(std::move(node));
        else
            m_world->sectors.back().nodes.push_back(std::move(node));
        m_open.push_back(Open{indent, made});
        return true;
    }

    bool Action(int number, const std::string& text)
    {
        WorldSourceNode* node = m_open.back().node;
        if (!node || node->dummy)
            return Fail(number, "actions belong under a typed node");
        const size_t colon = text.find(':');
        if (colon == std::string::npos)
            return Fail(number, "expected 'on <list>: <action>'");
        const std::vector<std::string> head = Words(text.substr(0, colon));
        if (head.size() != 2 || head[1] != "actions")
            return Fail(number, "unknown action list '" + (head.size() > 1 ? head[1] : std::string()) + "'");
        const std::vector<std::string> rest = Words(text.substr(colon + 1));
        if (rest.empty())
            return Fail(number, "action list entry without an action");
        const FrameworkClassRow* row = FindAction(rest[0]);
        if (!row)
            return Fail(number, "unknown action '" + rest[0] + "'");
        if (rest.size() > 1)
            return Fail(number, "unknown parameter '" + rest[1].substr(0, rest[1].find('=')) + "'");
        if (row->firstParam != row->endParam)
            return Fail(number, "action '" + rest[0] + "' takes parameters, which worlds cannot give yet");
        node->actions.push_back({number, row->name});
        return true;
    }

    std::string m_path;
    WorldSource* m_world;
    SourceError* m_error;
    std::vector<Open> m_open;
    std::set<std::string> m_names;
};
} // namespace

bool ReadWorldSource(const std::string& path, const std::string& text, WorldSource* world, SourceError* error)
{
    Reader reader(path, world, error);
    std::stringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!reader.Line(++number, line))
            return false;
    }
    if (world->sectors.empty())
        return reader.Fail(number ? number : 1, "no sector");
    return true;
}

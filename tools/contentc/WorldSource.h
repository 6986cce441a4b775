// A text world as read from its source: sectors holding trees of nodes, each line remembered for messages.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ClassParams.h"
#include "SourceError.h"

struct WorldSourceAction
{
    int line = 0;
    std::string name;
};

struct WorldSourceNode
{
    int line = 0;
    bool dummy = false;
    std::string type; // behaviour type name ("dummy" nodes have none)
    std::string name;
    std::string entityClass; // framework data type, empty for none
    uint32_t layout = 0;     // the class's layout hash
    uint32_t runtimeClassHash = 0; // the behaviour class the entity class configures
    int32_t drawable = 0;
    float position[3] = {0, 0, 0};
    std::vector<ParamSetting> params; // values the source gives for the class's parameters
    std::vector<WorldSourceAction> actions;
    std::vector<std::unique_ptr<WorldSourceNode>> children;
};

struct WorldSourceSector
{
    int line = 0;
    std::string name;
    std::string packagePath;
    std::vector<std::unique_ptr<WorldSourceNode>> nodes;
};

struct WorldSource
{
    std::vector<WorldSourceSector> sectors;
};

// Reads and checks a text world; false with the first fault in *error.
bool ReadWorldSource(const std::string& path, const std::string& text, WorldSource* world,
                     SourceError* error);

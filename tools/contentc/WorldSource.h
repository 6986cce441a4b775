// A text world as read from its source: sectors holding trees of nodes, each line remembered for messages.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ClassParams.h"
#include "SourceError.h"
#include "writers/ControllerRecord.h"
#include "writers/OverlayRecords.h"

// One row of a data-table node: an own instance of its class with the values the source gives.
struct WorldSourceRow
{
    int line = 0;
    std::string entityClass;
    uint32_t layout = 0;
    uint32_t runtimeClassHash = 0;
    std::vector<ParamSetting> params;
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
    // "position=" given on a dummy: the dummy record holds no place, so it is written as a bare node with one.
    bool placed = false;
    std::vector<ParamSetting> params; // values the source gives for the class's parameters
    std::vector<SourceCall> actions; // the node's own action list
    ControllerRecordDesc controller;
    OverlayRecordDesc overlay; // an overlay node's box, colour, texture or text
    std::vector<WorldSourceRow> rows; // a "datatable" node's rows // a "controller" node's record: its channels under it
    // A "prop" node: the model it shows (an actor in the sector's package), its scale, rotation
    // (a quaternion x, y, z, w) and draw priority. A "plainnode" may take a scale too.
    std::string model;
    float scale[3] = {1, 1, 1};
    float rotation[4] = {0, 0, 0, 1};
    bool hasPriority = false; // else the default draw layer
    int32_t priority = 0;
    // "clips=0": the model plays no clips, so the prop is a still mesh and its copies hold no link to
    // animation data (a glyph sector's hundreds of copies would drain the resource link pool).
    bool clips = true;
    // A "camera" node's lens: the vertical field of view (degrees) on the 16:9 layout screen, near and far.
    float fov = 60.0f, nearDistance = 10.0f, farDistance = 1000.0f;
    bool hidden = false; // "visible=0": loaded hidden, for whoever shows it
    bool runs = false;   // "run=1": its own action list runs once the world has loaded
    std::vector<std::unique_ptr<WorldSourceNode>> children;
};

struct WorldSourceSector
{
    int line = 0;
    std::string name;
    std::string packagePath;
    std::string entityClass; // the sector's data type (a mode's settings), empty for none
    uint32_t layout = 0;
    uint32_t runtimeClassHash = 0;
    std::vector<ParamSetting> params;
    std::vector<std::string> bundles; // built packages whose entries go into the sector's package
    bool active = false; // "active=1": runs and shows from the start, as the main sector does
    bool loaded = false; // "loaded=1": its package loads with the world and stays, whoever wants it
    std::vector<std::unique_ptr<WorldSourceNode>> nodes;
};

struct WorldSource
{
    // The world's own class (the header's record: the world's settings), empty for none.
    std::string worldClass;
    uint32_t worldLayout = 0;
    uint32_t worldRuntimeClassHash = 0;
    std::vector<ParamSetting> worldParams;
    std::vector<WorldSourceSector> sectors;
};

// Reads and checks a text world; false with the first fault in *error.
bool ReadWorldSource(const std::string& path, const std::string& text, WorldSource* world,
                     SourceError* error);

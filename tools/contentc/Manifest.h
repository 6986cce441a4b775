// The content manifest: one line per output, "<kind> <source> <name>", sources relative to the manifest's
// folder and never outside it. Worlds, models, glyph sets and text packages go to <out>/packages, .DAT files to <out>/text, word databases to
// <out>/gamedata/databases and the word table's source to <out>. "text <source> <name> gamedata" writes the
// game data texts <out>/gamedata/text/<name>ENGLISH.DAT and <name>USA.DAT instead.
#pragma once

#include <string>

#include "SourceError.h"

// Builds every line of the manifest into outFolder; false with the first fault in *error.
bool BuildManifest(const std::string& manifestPath, const std::string& outFolder, SourceError* error);

// The source files of a kind: compile one to files in outFolder ("world" takes text=true for the text form).
bool BuildWorld(const std::string& source, const std::string& name, const std::string& outFolder, bool text,
                SourceError* error);
bool BuildText(const std::string& source, const std::string& name, const std::string& outFolder,
               const std::string& datFolder, SourceError* error);
// The game data form: rows keyed by index, written under outFolder/gamedata/text.
bool BuildGameDataText(const std::string& source, const std::string& name, const std::string& outFolder,
                       SourceError* error);

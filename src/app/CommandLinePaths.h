// Command-line options that name a file or folder: a relative one is taken from the folder the
// command was typed in, not from the data base path (which may be the executable's folder).
#pragma once

#include <cstddef>

// The longest value a path option may resolve to, with its terminator.
constexpr size_t COMMAND_LINE_PATH_SIZE = 4608;

// Whether key (long or short name, any case) names a file or folder on the host:
// "addsearchpath", "debuglogpath"/"dlpth", "envvarsfile"/"evf".
bool CommandLineOptionNamesPath(const char* key);

// The value of key as the command line gives it, into out: a relative, non-empty value of a path
// option is joined to the working directory; absolute and empty values, and other options' values,
// are copied. Answers false (out empty, with a log line) when the working directory cannot be read or
// the result does not fit outSize.
bool ResolveCommandLinePath(const char* key, const char* value, char* out, size_t outSize);

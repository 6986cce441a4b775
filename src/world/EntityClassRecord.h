// Entity-class records in token streams: a class name, how the instance is obtained, the class's
// hashes and the values of its parameters.
#pragma once

#include <cstdint>

class CFEntityClass;
class CFMode_World;
class TokenStream;
struct ReflectedParam;

// Reads one record. "<noentclass>" answers `existing` and consumes only itself. Own instances start
// zeroed and take the stored layout hash. In the verbose layout the behaviour class is stored by name. Unknown classes and
// layout mismatches count as unresolved and their values are skipped, so reading stays in step.
// Records nested deeper than 32 stop the read with a log line and load state 2.
CFEntityClass* ReadEntityClass(TokenStream* stream, CFMode_World* world, bool readParams, bool useShared,
                               CFEntityClass* existing);

// Reads the stored values of every parameter of the instance (those with flag 0x10 are not stored).
// 1 when it has at least one parameter.
int ReadEntityParams(TokenStream* stream, CFEntityClass* instance);

// One parameter value: entity-class references with their nested records, entity-class lists, script
// objects (through the installed script reader) and skip-then-hash words here, every other kind by
// TokenStream::ReadParamValue. A list count beyond the data, or a script record with no reader to
// read it, stops the read with load state 2.
int ReadWorldParamValue(TokenStream* stream, const ReflectedParam& param);

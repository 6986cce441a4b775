// User-property objects: an entity class read from a description in a package's user properties.
#pragma once

#include <cstdint>

class CFEntityClass;
class TokenStream;

// Opens the stream on a description: its two leading integers give the stream's version and, when
// the second is 2, the compact layout. False when the header cannot be read.
bool OpenPropertiesStream(TokenStream* stream, const uint8_t* description, uint32_t size);

// The object a description builds (one reference, the caller's), or null with a log line when the
// description is cut short or names no class.
CFEntityClass* ReadPropertiesObject(const uint8_t* description, uint32_t size);
// Drops the reference ReadPropertiesObject handed out.
void ReleasePropertiesObject(void* object);

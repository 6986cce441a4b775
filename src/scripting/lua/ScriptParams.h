// Reflected parameters by path for scripts: the path hash, typed setters, clearing and reading.
#pragma once

#include <cstdint>

struct lua_State;
class CFReflectable;
struct ReflectedParam;
struct TFColour;

// The name hash of "m_" followed by the path with blanks dropped and "m_" after every dot that lacks
// one; only the first 255 characters of that form count.
uint32_t ParamPathHash(const char* path);

// Each stores into element 0 of the parameter the path names; 0 (nothing stored) when the object has
// no such parameter, it has no element, or its type does not take the value.
int SetReflectableParamNumber(CFReflectable* object, const char* path, double value);
int SetReflectableParamBool(CFReflectable* object, const char* path, bool value);
int SetReflectableParamText(CFReflectable* object, const char* path, const char* text);
int SetReflectableParamVector(CFReflectable* object, const char* path, float x, float y, float z);
int SetReflectableParamColour(CFReflectable* object, const char* path, const TFColour& colour);
int SetReflectableParamAssetAttribute(CFReflectable* object, const char* path, uint32_t hash,
                                      uint32_t attribute);
int SetReflectableParamAssetAttributeStr(CFReflectable* object, const char* path, uint32_t hash,
                                         const char* text);
// Clears a reference, hash or text parameter (a nil value).
int ClearReflectableParamRef(CFReflectable* object, const char* path);
// Whether the object has a parameter of that path.
bool HasReflectableParam(CFReflectable* object, const char* path);
// Pushes the value of element 0 of the parameter and gives 1; 0 and nothing pushed when there is no
// such parameter or its kind has no script form.
int PushReflectableParam(lua_State* state, CFReflectable* object, const char* path);
// The same for a parameter already found (by index, say).
int PushReflectedParamValue(lua_State* state, const ReflectedParam& param);

// Reading a camera behaviour's parameters by name from its entity class, with the type's defaults.
#pragma once

#include <cstdint>

class CFBehaviour;
class CFEntityClass;

// The behaviour's own entity-class instance, else its node's.
CFEntityClass* CameraParameterSource(CFBehaviour* behaviour);
float CameraParamFloat(CFEntityClass* entityClass, const char* name, float fallback);
uint32_t CameraParamUInt(CFEntityClass* entityClass, const char* name, uint32_t fallback);
bool CameraParamBool(CFEntityClass* entityClass, const char* name, bool fallback);
// The name hash of a node-reference parameter, 0 when absent.
uint32_t CameraParamNodeHash(CFEntityClass* entityClass, const char* name);
// A text parameter copied (at most size - 1 characters); empty when absent.
void CameraParamText(CFEntityClass* entityClass, const char* name, char* out, uint32_t size);

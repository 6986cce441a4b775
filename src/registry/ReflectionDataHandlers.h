// Load and release handlers of resource type 10 (ReflectionData): an entity class's reflection record,
// fixed up in place so that its parameters agree with the compiled class layout.
#pragma once

#include <cstdint>

#include "registry/ReflectedParam.h"

struct QkPackage;
struct QkResourceRecord;

constexpr int kReflectionDataType = 10;

// The record's first 48 bytes hold the kernel's resource record while it is loaded; the word at 48
// holds the record's flags (bit 0: the class's default object acts on the parameters).
constexpr uint32_t kReflectionResourceBytes = 48;
constexpr uint32_t kReflectionFlagsAt = 48;

QkResourceRecord* LoadReflectionData(QkPackage* package, const char* eventName, uint32_t nameHash, int* keep,
                                     void* data);
// Answers 1: the record lives in the entry's own memory, which the kernel frees. The listener hears of it
// first, while the record's bytes are still there.
int ReleaseReflectionData(QkResourceRecord* record);
using ReflectionReleaseListener = void (*)(const QkResourceRecord* record);
void SetReflectionReleaseListener(ReflectionReleaseListener listener);

// Installs both handlers / puts the kernel's defaults back.
void InstallReflectionDataHandlers();
void ResetReflectionDataHandlers();

// A loaded record's parameter list (the reflection record starts at the resource record), its
// final data size and alignment, and its flags word. Null record: empty list, 0.
ReflectedParamList ReflectionRecordParams(const QkResourceRecord* record);
uint32_t ReflectionRecordDataSize(const QkResourceRecord* record);
uint32_t ReflectionRecordAlignment(const QkResourceRecord* record);
uint32_t ReflectionRecordFlags(const QkResourceRecord* record);

// Factory hash kept in a resource-reference parameter's metadata (third word).
uint32_t ResourceRefFactoryHash(const void* metadata);

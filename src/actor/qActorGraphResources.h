// Anim-graph (type 22), facial-animation (type 24) and user-property (type 26) resources. The images keep
// their stored offsets; the fix-ups check every count, list and link, and the graph's items go to the bind
// and unbind callbacks as addresses resolved from the checked offsets.
#pragma once

#include "kernel/services/qkResourceTable.h"

#include <cstdint>

struct QkPackage;

constexpr int QA_RES_ANIM_GRAPH = 22;
constexpr int QA_RES_FACIAL_ANIM = 24;
constexpr int QA_RES_USER_PROPERTIES = 26;

// The native record of a type 22, 24 or 26 image (the kernel frees the image itself).
struct ActorDataResource : QkResourceRecord
{
    uint8_t* image = nullptr;
    uint32_t imageSize = 0;
    // The record at a stored offset (0 or outside the image: null).
    uint8_t* At(uint32_t offset) const { return offset && offset < imageSize ? image + offset : nullptr; }
};

// An item is a component data record; its second word is the stored offset of its component object, so the
// callback is also handed the image it lies in and the image's size.
using QaGraphItemCallback = void (*)(uint8_t* item, uint8_t* image, uint32_t imageSize);
// Installed once at start-up; null callbacks are skipped.
void qSetAnimGraphCallbacks(QaGraphItemCallback bind, QaGraphItemCallback unbind);

// Fix-ups: a bad image is refused with one log line and nothing is bound.
QkResourceRecord* qFixupAnimGraph(QkPackage* package, const char* eventName, uint32_t nameHash, int* keep,
                                  void* image);
int qDeleteAnimGraph(QkResourceRecord* record);
QkResourceRecord* qFixupFacialAnim(QkPackage* package, const char* eventName, uint32_t nameHash, int* keep,
                                   void* image);
QkResourceRecord* qFixupUserProperties(QkPackage* package, const char* eventName, uint32_t nameHash,
                                       int* keep, void* image);
// Types 24 and 26 free nothing of their images; only the native record goes.
int qReleaseActorDataRecord(QkResourceRecord* record);

// The same fix-ups on an image of known size (tests and the handlers above).
ActorDataResource* qFixupAnimGraphImage(uint8_t* image, uint32_t size, uint32_t nameHash);
ActorDataResource* qFixupFacialAnimImage(uint8_t* image, uint32_t size, uint32_t nameHash);
ActorDataResource* qFixupUserPropertiesImage(uint8_t* image, uint32_t size, uint32_t nameHash);

void qActorGraphInstallHandlers();

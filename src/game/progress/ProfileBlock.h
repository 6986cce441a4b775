// The block of three profile records (5988 bytes) that holds all saved progress, and its exchange with
// the framework's save step through the 6048-byte save buffer (the block at byte 32). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/progress/ProfileSaveRecord.h"

class EventListener;
class FrameworkEvent;

constexpr int32_t kProfileRecordCount = 3;
constexpr size_t kProfileBlockSize = kProfileRecordSize * kProfileRecordCount; // 5988

// The record of that index (0..2), null outside; the block is made on first use.
ProfileSaveRecord* GetProfileRecord(int32_t index);
// The profile the game plays: the first.
ProfileSaveRecord* GetGameProfile();

void ResetAllProfiles();
// Copies the block in from byte 32 of a 6048-byte save buffer (null: the game's own), mends what a bad file
// left (one log line per field), clears the changed bytes and, when the game flow exists, runs the
// achievement checks and the leaderboard submissions.
void LoadProfiles(const uint8_t* saveBuffer = nullptr);
// When any record changed: clears the changed bytes and copies the block into the save buffer.
// True when it copied.
bool StoreProfilesIfChanged();
bool AnyProfileChanged();
// A save point: asks the framework to write the save now, for the first joined local user (else the first
// local user). The framework writes only data that changed since its last write.
void RequestProfileSave();

// The name a certificate carries: the current profile's name when the player typed one, else the first local
// user's display name; at most 64 characters, terminated within `capacity` units.
void GetFirstUserName(char16_t* out, int32_t capacity);

// The two save handlers: the store request (QueryGameSaveState: flag 1 stores, every flag is answered
// with the save buffer) and the load result (StorageOperationEnded of kind 2).
void OnProfileStoreRequest(const FrameworkEvent* event, void* owner);
void OnProfileLoadResult(const FrameworkEvent* event, void* owner);
// Subscribes both handlers on `listener`.
void SubscribeProfileSaveHandlers(EventListener* listener);

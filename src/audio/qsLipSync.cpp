// Lip-sync records: single resources and the arrays packages carry as "__lipsyncarray__".
#include "audio/qsAudioStream.h"

#include "kernel/qkByteOrder.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkPackage.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace
{
// Every lip-sync record, single or in the array, is 80 bytes; this code reads a 32-bit flags word
// at byte 52 and, for array slots, a name hash at byte 8.
constexpr uint32_t kRecordSize = 80;
// Set in lipFlags of each record that qsLoadLipSync builds from an array, so that qsReleaseLipSync
// also removes it from g_arrays.
constexpr uint32_t kFromArray = 0x8000;
constexpr uint32_t kReleased = 0x4000;

uint32_t ArrayHash()
{
    // A function-local static, so the hash is computed once, on the first call, and C++ guarantees
    // that initialization happens only once even with concurrent callers.
    static const uint32_t hash = qkStrCrc32("__lipsyncarray__", 0);
    return hash;
}

// The records each package's array made, until they are released or the package unloads.
struct ArrayRecords
{
    // Compared by address only, so a package is matched by identity and not by name.
    const QkPackage* package;
    std::vector<LipSyncRecord*> records;
};
std::mutex g_arraysLock;
// Holds one entry per package that has live array records; every access holds g_arraysLock.
std::vector<ArrayRecords> g_arrays;

// Removes r from the first package list that holds it, and does nothing when no list holds it, for
// example after qsReleaseLipSyncArray has already swapped that package's list out.
void ForgetArrayRecord(LipSyncRecord* r)
{
    std::lock_guard<std::mutex> lock(g_arraysLock);
    for (ArrayRecords& a : g_arrays)
    {
        auto at = std::find(a.records.begin(), a.records.end(), r);
        if (at != a.records.end())
        {
            a.records.erase(at);
            return;
        }
    }
}
} // namespace

// Builds a record for a single lip-sync entry: it returns null for null data, for the array entry,
// for an entry shorter than 80 bytes (logged) and when allocation fails; otherwise only lipFlags
// is copied from the data.
QkResourceRecord* qsFixupLipSync(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data)
{
    if (!data || nameHash == ArrayHash())
        return nullptr; // the array is loaded by qsLoadLipSync
    if (qkResourceEntrySize(package, data) < kRecordSize)
    {
        qkLog("qsFixupLipSync: lip-sync 0x%08X refused\n", nameHash);
        return nullptr;
    }
    auto* r = new (std::nothrow) LipSyncRecord();
    if (!r)
        return nullptr;
    // kFromArray is not added here, so releasing this record deletes it without touching g_arrays.
    r->lipFlags = qkLoadU32(static_cast<const uint8_t*>(data) + 52);
    if (keep)
        *keep = 0;
    return r;
}

int qsReleaseLipSync(QkResourceRecord* record)
{
    auto* r = static_cast<LipSyncRecord*>(record);
    if (!r)
        return 0;
    // The record is unhooked from g_arrays before it is deleted, so qsReleaseLipSyncArray cannot
    // reach a freed pointer later.
    if (r->lipFlags & kFromArray)
    {
        r->lipFlags |= kReleased;
        ForgetArrayRecord(r);
    }
    delete r;
    return 1;
}

// Creates one record for each 80-byte slot that comes before the end slot, which is the slot whose
// name hash equals the array's own hash; returns how many were made, and 0 for a null package, a
// missing entry or a failed load.
int qsLoadLipSync(QkPackage* package)
{
    const uint32_t hash = ArrayHash();
    int index = package ? qkFindPackageEntry(package, hash) : -1;
    if (index < 0)
        return 0;
    uint32_t size = 0;
    void* data = qkArchiveLoadEntry(package, hash, nullptr, &size, nullptr, 0);
    if (!data)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Records up to the one that carries the array's own name hash.
    uint32_t count = 0;
    bool ended = false;
    // The 64-bit product keeps the bound from wrapping. For example, with size 250 slots 0, 1 and
    // 2 are checked (240 ≤ 250), 320 > 250 stops the loop, and the trailing 10 bytes are never
    // read.
    for (; uint64_t(count + 1) * kRecordSize <= size; ++count)
        if (qkLoadU32(bytes + size_t(count) * kRecordSize + 8) == hash)
        {
            ended = true;
            break;
        }
    int made = 0;
    // A missing end slot refuses the whole array, even when complete slots come before it.
    if (!ended)
        qkLog("qsLoadLipSync: lip-sync array of %s refused (no end record)\n", qkPackageName(package));
    else
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint8_t* at = bytes + size_t(i) * kRecordSize;
            auto* r = new (std::nothrow) LipSyncRecord();
            // On allocation failure the loop stops; records made so far stay registered and are
            // counted in made.
            if (!r)
                break;
            r->nameHash = qkLoadU32(at + 8);
            r->lipFlags = qkLoadU32(at + 52) | kFromArray;
            r->flags |= QK_RESF_NOT_OWNED;
            {
                // The package's g_arrays entry is created with its first record, and each record
                // is listed there before the resource system learns of it.
                std::lock_guard<std::mutex> lock(g_arraysLock);
                auto at = std::find_if(g_arrays.begin(), g_arrays.end(),
                                       [&](const ArrayRecords& a) { return a.package == package; });
                if (at == g_arrays.end())
                    at = g_arrays.insert(g_arrays.end(), ArrayRecords{package, {}});
                at->records.push_back(r);
            }
            qkAddResourceOfType(r, package, 8, 0, kRecordSize, 0);
            ++made;
        }
    // The loaded buffer is freed only when it is not the package's own entry data; by this point
    // each record has copied what it needs.
    if (data != qkPackageEntryData(package, uint32_t(index)))
        qkFreeFileBuffer(data);
    return made;
}

void qsReleaseLipSyncArray(QkPackage* package)
{
    std::vector<LipSyncRecord*> records;
    {
        std::lock_guard<std::mutex> lock(g_arraysLock);
        auto at = std::find_if(g_arrays.begin(), g_arrays.end(),
                               [&](const ArrayRecords& a) { return a.package == package; });
        if (at == g_arrays.end())
            return;
        // The list is moved out under the lock and released after the lock is dropped. This
        // matters if a release reaches ForgetArrayRecord, which locks the same non-recursive
        // mutex, and after the swap that function no longer finds these records.
        records.swap(at->records);
        g_arrays.erase(at);
        if (g_arrays.empty())
            std::vector<ArrayRecords>().swap(g_arrays); // the storage goes with the last package
    }
    for (LipSyncRecord* r : records)
    {
        qkReleaseResource(r); // out of the index first: nobody finds it any more
        qkReleaseResourceImage(r);
    }
}

// Save storage: listing, save and load transfers spread over frames, with damage checks on load.
#include "input/qiStorage.h"

#include "input/qiHost.h"
#include "kernel/qkByteOrder.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

const uint32_t qiStorageDefaultMessages[QI_STORAGE_MESSAGE_COUNT] = {
    0x161656A0, 0x2115DA8A, 0xB5669808, 0x3811010C, 0xFAD27056, 0x30671EC6, 0x4AC9C5D8, 0x10C7AE1F,
    0x09BAF90C, 0xE4753FF8, 0x521D255C, 0x118FB824, 0x430DB8BE, 0xBA4D3BFB, 0x2DACD9FC, 0x54770128,
    0x99FCE623, 0xDA6E7B5B, 0xD662506F, 0x7CDB7937, 0xEE451A1D, 0x87DACC14, 0x5CC70499, 0xC11B2AFC,
    0xD4A2FC41, 0xF8F2C0D4, 0xFA2E16CA, 0xC3C7FCE2, 0x392CFD54, 0x8F681679, 0x91CB0B29, 0xF2C5E4EA,
    0x5FEF0C73, 0x95B2FB35, 0x8D5265A7, 0x51804684, 0xB60CDE99, 0x1F5774BA, 0x3B6FCE16, 0xA3E80213,
    0x6A75BFE2, 0x2BCB0FD3, 0x5D03055B, 0xBF2D027B, 0xFDD59FD9, 0xD5C69FE2, 0xBF742283, 0x077EFF1B,
    0xAEDC977E, 0x5725E4D6, 0x4611AB80,
};

namespace
{
// Name buffers hold 64 UTF-16 units including the terminator; ValidBaseName keeps base names under
// 60 characters, so the name and its terminator always fit.
constexpr int kNameChars = 64;
constexpr int kTitleChars = 32;
constexpr int kListingEntries = 16;
constexpr int kNone = -1;

// Calendar fields as ToLocal fills them: month runs 1 to 12 and year is the full year.
struct LocalTime
{
    int second, minute, hour, day, month, year;
};

// One listing slot. Size is the whole file, header included, clamped to 32 bits; title is read
// back from the file header.
struct ListingEntry
{
    char16_t name[kNameChars];
    char16_t title[kTitleChars];
    uint32_t size;
    LocalTime created, written;
};

// The machine's whole state, in one zeroed block from qiStorageInit. Each update runs at most one
// transfer step, so a save or load is spread over frames.
struct StorageRecord
{
    int32_t transferStep;
    uint64_t startTime;
    float minimumMs;
    float secondMs;
    int32_t foundCount;
    ListingEntry listing[kListingEntries];
    FILE* openFile;

    // The machine.
    int32_t available;
    // previousState drives entry actions in qiStorageUpdate; lastReportedState keeps the reporter
    // to one call per shown state.
    int32_t state, previousState, lastReportedState;
    int32_t mode, operation;
    uint32_t flags;
    int32_t updatesInState;
    int32_t lastNotified;
    int32_t status;
    // serviced is set by qiStorageService and makes each later update call it first. freshListing
    // marks a listing whose found file must be confirmed before a silent save overwrites it.
    bool serviced, freshListing;
    int32_t chosenEntry;
    char16_t currentName[kNameChars];
    char16_t chosenName[kNameChars];
    char16_t title[kTitleChars];
    QiStorageRequest request;
    void* data;
    uint32_t size;
};

// Null until qiStorageInit succeeds; every public call checks it first.
StorageRecord* g_rec = nullptr;
std::string g_folder;
// Only this string tracks the file, so RemoveTempFile can unlink it after a failure or cancel.
std::string g_tempPath; // the temporary file of the save in progress, empty when none
QiStringFinder g_findText = nullptr;
QiTextPrinter g_printText = nullptr;

// Display ids of one step; -1 for none.
struct Display
{
    int ids[3] = {kNone, kNone, kNone};
};

size_t WideLength(const char16_t* s)
{
    size_t n = 0;
    while (s && s[n])
        ++n;
    return n;
}

void WideCopy(char16_t* dst, const char16_t* src, int count)
{
    int i = 0;
    for (; src && i < count - 1 && src[i]; ++i)
        dst[i] = src[i];
    for (; i < count; ++i)
        dst[i] = 0;
}

// Each unit keeps only its low byte. Names that qiStorageStart built from bytes therefore come
// back exactly.
std::string Narrow(const char16_t* s)
{
    std::string out;
    for (size_t i = 0; s && s[i]; ++i)
        out.push_back(char(s[i] & 0xFF));
    return out;
}

std::string PathOf(const char16_t* name)
{
    return g_folder + Narrow(name);
}

bool WideEqual(const char16_t* a, const char16_t* b)
{
    size_t i = 0;
    for (; a[i] && a[i] == b[i]; ++i)
    {
    }
    // Both strings end together only when every unit matched, so a prefix such as "save" against
    // "save2" answers false.
    return a[i] == b[i];
}

// A base name must stay inside the save folder: no separators, not empty, not "." or "..".
bool ValidBaseName(const char* name)
{
    if (!name || !name[0])
        return false;
    const size_t n = std::strlen(name);
    // A 59-character name passes; a 60-character one is refused.
    if (n >= size_t(kNameChars) - 4)
        return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c == '\\' || c < 0x20 || c == ':')
            return false;
    }
    return true;
}

void CloseFile()
{
    if (g_rec && g_rec->openFile)
    {
        std::fclose(g_rec->openFile);
        g_rec->openFile = nullptr;
    }
}

uint64_t MsToTicks(float ms)
{
    // Zero, negative or NaN times give 0 ticks, so MinimumTimePassed is true at once.
    if (!(ms > 0))
        return 0;
    // Example: 1000 ms at 1,000,000 ticks per second gives 1,000,000 ticks.
    return uint64_t(double(ms) * double(qiTicksPerSecond()) / 1000.0);
}

bool MinimumTimePassed()
{
    // The transfer's last step waits here, so success is not shown before minimumMs has passed
    // since the transfer began.
    return qiGetTicks() - g_rec->startTime >= MsToTicks(g_rec->minimumMs);
}

LocalTime ToLocal(time_t t)
{
    tm parts{};
    localtime_r(&t, &parts);
    return LocalTime{parts.tm_sec,  parts.tm_min,     parts.tm_hour,
                     parts.tm_mday, parts.tm_mon + 1, parts.tm_year + 1900};
}

int64_t FreeSpace()
{
    struct statvfs fs
    {
    };
    if (statvfs(g_folder.c_str(), &fs) != 0)
        return -1;
    const unsigned long long bytes = (unsigned long long)fs.f_bavail * fs.f_frsize;
    // Clamped so the value fits an int32 comparison; -1 is kept only for statvfs failing.
    return bytes > 2147483647ull ? 2147483647 : int64_t(bytes);
}

// Setting both together resets the transfer to the step its new state expects.
void SetState(int state, int step)
{
    g_rec->state = state;
    g_rec->transferStep = step;
}

// Listing: the save file is matched by its exact name only.
void RunListing()
{
    if (g_rec->transferStep != 0)
        return;
    StorageRecord& r = *g_rec;
    r.freshListing = true; // a silent save asks before replacing a file this listing found
    // Cleared first so a file missing this time leaves no entry from an earlier listing.
    r.foundCount = 0;
    std::memset(r.listing, 0, sizeof(r.listing));
    const std::string path = PathOf(r.currentName);
    struct stat st
    {
    };
    const bool found = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const int64_t freeBytes = FreeSpace();
    if (!found)
    {
        // Load wants an existing file. A save or check needs the data size plus the 80-byte header
        // free: 1000 bytes of data need 1080 free bytes.
        if (r.operation == QI_STORAGE_LOAD)
            SetState(23, 0);
        else if (freeBytes < 0)
            SetState(20, 0); // no folder to measure: a file error, not a full disk
        else if (freeBytes < int64_t(r.size) + QI_SAVE_HEADER_SIZE)
            SetState(13, 0);
        else
            SetState(17, 4);
        return;
    }
    ListingEntry& e = r.listing[0];
    WideCopy(e.name, r.currentName, kNameChars);
    // Larger files report 0xFFFFFFFF rather than wrapping.
    e.size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(st.st_size);
    e.created = ToLocal(st.st_ctime);
    e.written = ToLocal(st.st_mtime);
    if (FILE* f = std::fopen(path.c_str(), "rb"))
    {
        uint8_t header[QI_SAVE_HEADER_SIZE];
        // Title units are stored little-endian at bytes 12 to 75. A header that cannot be read
        // leaves the title zeroed.
        if (std::fread(header, 1, sizeof(header), f) == sizeof(header))
        {
            for (int i = 0; i < kTitleChars; ++i)
                e.title[i] = char16_t(header[12 + 2 * i] | (header[13 + 2 * i] << 8));
            // Forces a terminator even when all 32 stored units are non-zero.
            e.title[kTitleChars - 1] = 0;
        }
        std::fclose(f);
    }
    r.foundCount = 1;
    // Step 1 and step 4 are the first steps RunLoadStep and RunSaveStep expect.
    if (r.operation == QI_STORAGE_LOAD)
        SetState(22, 1);
    else
        SetState(17, 4);
}

// The name's storage goes too: the string outlives the heaps the save ran in.
void ForgetTempPath()
{
    // Swapping with an empty string frees the buffer; clear() could keep its capacity.
    std::string().swap(g_tempPath);
}

void RemoveTempFile()
{
    if (!g_tempPath.empty())
        ::unlink(g_tempPath.c_str());
    ForgetTempPath();
}

// The temporary file beside the save, always made new (O_EXCL) and never through a link: a stale
// file or link of a candidate name is removed first (unlinking never follows), and a name held by
// anything else passes to the next candidate.
FILE* CreateTempFile()
{
    // Drops any temporary file this module still tracks before making a new one.
    RemoveTempFile();
    const std::string base = PathOf(g_rec->chosenName) + ".tmp";
    for (int attempt = 0; attempt < QI_SAVE_TEMP_NAMES; ++attempt)
    {
        // Candidates run "<name>.tmp", "<name>.tmp1" up to "<name>.tmp7".
        const std::string path = attempt ? base + std::to_string(attempt) : base;
        struct stat st
        {
        };
        if (::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
            ::unlink(path.c_str());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            // A name still taken, a link or a folder moves on to the next candidate. Any other
            // error ends the save.
            if (errno == EEXIST || errno == ELOOP || errno == EISDIR)
                continue;
            return nullptr;
        }
        // Recorded before fdopen so a failing fdopen can still unlink the file it just made.
        g_tempPath = path;
        if (FILE* f = ::fdopen(fd, "wb"))
            return f;
        ::close(fd);
        RemoveTempFile();
        return nullptr;
    }
    // All eight names were held: the save fails like any other open error.
    return nullptr;
}

// A save cut short leaves neither an open file nor a partial temporary file behind.
void AbandonTransfer()
{
    CloseFile();
    RemoveTempFile();
}

void FailSave()
{
    CloseFile();
    RemoveTempFile();
    // State 20 shows the file-error prompt and sets status FILE_ERROR unless a status is already
    // set.
    SetState(20, 0);
}

// Save: written to a temporary file beside the old one, flushed, then renamed over it, so the
// previous save stays whole until the new one is complete.
void RunSaveStep()
{
    StorageRecord& r = *g_rec;
    // Steps 4/0, then 5, 6 and 7, one per call. Step 6 does the whole write in one frame.
    switch (r.transferStep)
    {
    case 0:
    case 4:
        r.startTime = qiGetTicks();
        r.transferStep = 5;
        break;
    case 5:
        CloseFile();
        r.openFile = CreateTempFile();
        if (!r.openFile)
            FailSave();
        else
            r.transferStep = 6;
        break;
    case 6:
    {
        // Header layout: version at 0, data size at 4, data CRC at 8, 32 title units at 12 to 75,
        // header CRC at 76, 80 bytes in all.
        uint8_t header[QI_SAVE_HEADER_SIZE] = {};
        qkStoreU32(header + 0, QI_SAVE_VERSION);
        qkStoreU32(header + 4, r.size);
        qkStoreU32(header + 8, qkCrc32(r.data, r.size, 0));
        for (int i = 0; i < kTitleChars; ++i)
        {
            header[12 + 2 * i] = uint8_t(r.title[i]);
            header[13 + 2 * i] = uint8_t(r.title[i] >> 8);
        }
        // This CRC covers bytes 0 to 75, so a change to version, size, data CRC or title is caught
        // on load.
        qkStoreU32(header + 76, qkCrc32(header, 76, 0));
        bool ok = std::fwrite(header, 1, sizeof(header), r.openFile) == sizeof(header);
        ok = ok && (r.size == 0 || std::fwrite(r.data, 1, r.size, r.openFile) == r.size);
        ok = ok && std::fflush(r.openFile) == 0 && ::fsync(fileno(r.openFile)) == 0;
        // fclose runs even when a write failed, so the stream never outlives this step; openFile
        // is cleared so CloseFile cannot close it twice.
        const bool closed = std::fclose(r.openFile) == 0;
        r.openFile = nullptr;
        // Renaming only after a clean flush, fsync and close means the old file is replaced only
        // by a complete one.
        ok = ok && closed && std::rename(g_tempPath.c_str(), PathOf(r.chosenName).c_str()) == 0;
        if (!ok)
        {
            FailSave();
        }
        else
        {
            // After the rename the temporary name no longer exists, so only the string is dropped;
            // unlinking it would remove nothing of this save.
            ForgetTempPath();
            r.transferStep = 7;
        }
        break;
    }
    case 7:
        // CloseFile here finds nothing open; the file was closed in step 6.
        if (MinimumTimePassed())
        {
            CloseFile();
            SetState(19, 0);
        }
        break;
    default:
        break;
    }
}

void RunLoadStep()
{
    StorageRecord& r = *g_rec;
    switch (r.transferStep)
    {
    case 0:
    case 1:
    {
        r.startTime = qiGetTicks();
        bool listed = false;
        // Only a name matched in this operation's listing is opened. An empty chosen name never
        // matches.
        for (int i = 0; i < r.foundCount && i < kListingEntries && !listed; ++i)
            listed = r.chosenName[0] && WideEqual(r.listing[i].name, r.chosenName);
        if (!listed)
            SetState(23, 0);
        else
            r.transferStep = 2;
        break;
    }
    case 2:
        CloseFile();
        r.openFile = std::fopen(PathOf(r.chosenName).c_str(), "rb");
        // qiStorageSetResult closes any file and moves to state 26, the load file error.
        if (!r.openFile)
            qiStorageSetResult(26, 0);
        else
            r.transferStep = 3;
        break;
    case 3:
    {
        FILE* f = r.openFile;
        long size = -1;
        if (std::fseek(f, 0, SEEK_END) == 0)
            size = std::ftell(f);
        // The data part must fit the caller's buffer. With a 100-byte buffer, a 200-byte file has
        // 120 data bytes and is refused.
        if (size < long(QI_SAVE_HEADER_SIZE) || uint64_t(size) - QI_SAVE_HEADER_SIZE > r.size ||
            std::fseek(f, 0, SEEK_SET) != 0)
        {
            qiStorageSetResult(26, 0);
            break;
        }
        const uint32_t dataSize = uint32_t(size - long(QI_SAVE_HEADER_SIZE));
        // Read and checked aside: a refused file never reaches the caller's buffer.
        std::vector<uint8_t> scratch;
        uint8_t header[QI_SAVE_HEADER_SIZE];
        bool read = std::fread(header, 1, sizeof(header), f) == sizeof(header);
        if (read && dataSize)
        {
            try
            {
                scratch.resize(dataSize);
            }
            catch (const std::bad_alloc&)
            {
                read = false;
            }
            // A null data pointer counts as a failed read whenever the file carries data.
            read = read && r.data && std::fread(scratch.data(), 1, dataSize, f) == dataSize;
        }
        if (!read)
        {
            qiStorageSetResult(26, 0);
            break;
        }
        // Version, size field, header CRC and data CRC must all agree. Any mismatch leads to state
        // 27, which sets status DAMAGED.
        const bool valid = qkLoadU32(header) == QI_SAVE_VERSION && qkLoadU32(header + 4) == dataSize &&
                           qkLoadU32(header + 76) == qkCrc32(header, 76, 0) &&
                           qkLoadU32(header + 8) == qkCrc32(scratch.data(), dataSize, 0);
        if (!valid)
        {
            qiStorageSetResult(27, 0);
            break;
        }
        // Only now does the caller's buffer change.
        if (dataSize)
            std::memcpy(r.data, scratch.data(), dataSize);
        CloseFile();
        r.transferStep = 7;
        break;
    }
    case 7:
        if (MinimumTimePassed())
            SetState(25, 0);
        break;
    default:
        break;
    }
}

// Only states 1, 18 and 24 have file work; the other states only wait for answers.
void RunFileWork()
{
    switch (g_rec->state)
    {
    case 1:
        RunListing();
        break;
    case 18:
        RunSaveStep();
        break;
    case 24:
        RunLoadStep();
        break;
    default:
        break;
    }
}

// lastNotified is updated even without a notifier, so OnEnterState and qiStorageGetLastMessage see
// every code raised.
void Notify(int code)
{
    g_rec->lastNotified = code;
    if (g_rec->request.notifier)
        g_rec->request.notifier(code, g_rec->request.notifierContext);
}

// Maps each entered state to a notification code (3 working, 1 success, 2 failure, 0 idle) and
// sets status. Unlisted states raise nothing.
void OnEnterState(int state)
{
    StorageRecord& r = *g_rec;
    int code = 0;
    switch (state)
    {
    case 0:
        code = 0;
        break;
    case 1:
    case 17:
    case 18:
    case 22:
    case 24:
        code = 3;
        break;
    case 13:
        code = 3;
        r.status = QI_STORAGE_STATUS_NO_ROOM;
        break;
    case 19:
    case 25:
        code = 1;
        r.status = QI_STORAGE_STATUS_OK;
        break;
    case 20:
    case 26:
        code = 2;
        // An earlier status survives. State 13 sets NO_ROOM, and the cancel that follows (21)
        // keeps NO_ROOM instead of CANCELLED.
        if (r.status == 0)
            r.status = QI_STORAGE_STATUS_FILE_ERROR;
        break;
    case 21:
    case 29:
        code = 2;
        if (r.status == 0)
            r.status = QI_STORAGE_STATUS_CANCELLED;
        break;
    case 23:
        code = 2;
        r.status = QI_STORAGE_STATUS_NO_FILE;
        break;
    case 27:
        code = 2;
        r.status = QI_STORAGE_STATUS_DAMAGED;
        break;
    default:
        return;
    }
    // Repeated codes are raised once: states 1, 17 and 18 give one 3. After Notify(4) on a
    // confirm, entering 18 raises 3 again.
    if (code != r.lastNotified)
        Notify(code);
}

// Leaves the machine idle. The next update, finding state 0, answers QI_STORAGE_FAILED.
int Finish(int result)
{
    g_rec->mode = kNone;
    g_rec->state = 0;
    return result;
}

// Raises 5 now; entering the cancel state next update raises 2 and sets status CANCELLED if none
// is set, then the state finishes with 2.
void Cancel(int cancelState)
{
    g_rec->chosenEntry = kNone;
    Notify(5);
    g_rec->state = cancelState;
}

// Clearing freshListing means a later pass through state 17 no longer asks about replacing.
void ChooseCurrent()
{
    WideCopy(g_rec->chosenName, g_rec->currentName, kNameChars);
    g_rec->chosenEntry = 0;
    g_rec->freshListing = false;
}

// Answers 0 while running, else Finish's result. Fills d with message, label 1 and label 2 ids. In
// prompt states answer1 acts on label 1 and answer2 on label 2.
int HandleState(int answer1, int answer2, Display& d)
{
    StorageRecord& r = *g_rec;
    const bool silent = (r.flags & QI_STORAGE_SILENT) != 0;
    const bool save = r.operation == QI_STORAGE_SAVE;
    switch (r.state)
    {
    case 1:
        d.ids[0] = 0;
        return 0;
    case 13:
        d = Display{{save ? 7 : 21, kNone, 25}};
        if (answer2)
            Cancel(21);
        return 0;
    case 17:
        if (r.operation == QI_STORAGE_CHECK)
        {
            r.state = 21;
            return Finish(1);
        }
        d = Display{{r.foundCount == 0 ? 8 : 9, 23, 25}};
        // A silent save goes straight on, without drawing, unless this listing found the file;
        // then it asks like a normal save.
        if (silent && !(r.freshListing && r.foundCount > 0))
        {
            ChooseCurrent();
            r.state = 18;
            d = Display{};
        }
        else if (answer1)
        {
            Notify(4);
            ChooseCurrent();
            r.state = 18;
        }
        else if (answer2)
            Cancel(21);
        return 0;
    case 18:
        d.ids[0] = 10;
        return 0;
    case 19:
        if (silent)
            return Finish(1);
        d = Display{{11, 24, kNone}};
        if (answer1)
        {
            Notify(4);
            return Finish(1);
        }
        return 0;
    case 20:
        d = Display{{12, kNone, 25}};
        if (answer2)
            Cancel(21);
        return 0;
    case 21:
        return Finish(2);
    case 22:
        // Load needs no confirmation: the listed name becomes the chosen one and the transfer
        // starts next update.
        WideCopy(r.chosenName, r.currentName, kNameChars);
        r.state = 24;
        return 0;
    case 23:
        d = Display{{19, kNone, 27}};
        if (answer2)
            Cancel(29);
        return 0;
    case 24:
        d.ids[0] = 16;
        return 0;
    case 25:
        if (silent)
            return Finish(1);
        d = Display{{17, 24, kNone}};
        if (answer1)
        {
            Notify(4);
            return Finish(1);
        }
        return 0;
    case 26:
        d = Display{{18, kNone, 27}};
        if (answer2)
            Cancel(29);
        return 0;
    case 27:
        d = Display{{39, kNone, 27}};
        // Damage ends without a cancel state, so status stays DAMAGED.
        if (answer2)
        {
            Notify(5);
            return Finish(2);
        }
        return 0;
    case 29:
        return Finish(2);
    default:
        return Finish(2); // a state no operation reaches
    }
}

void DefaultDrawer(int, const char16_t* text, const QiRect* rect, int, int, void* context)
{
    // Draws only when a printer is set, with 127 for each colour component and the font as
    // context.
    if (text && g_printText)
        g_printText(context, text, int(WideLength(text)), rect, 127, 127, 127, 127);
}

void ShowDisplay(const Display& d, int stateShown)
{
    StorageRecord& r = *g_rec;
    const QiStorageRequest& q = r.request;
    // Slot order matches Display ids: message, label 1, label 2.
    const QiRect* rects[3] = {&q.messageRect, &q.label1Rect, &q.label2Rect};
    QiStorageReport report{};
    report.context = q.reporterContext;
    report.updatesInState = r.updatesInState;
    report.state = stateShown;
    for (int slot = 0; slot < 3; ++slot)
    {
        report.texts[slot].rect = rects[slot];
        const int id = d.ids[slot];
        // Slots with no id are neither drawn nor looked up, leaving null text and hash 0 in the
        // report.
        if (id < 0 || id >= QI_STORAGE_MESSAGE_COUNT)
            continue;
        // The id indexes the request's table, else the default table, which gives a name hash for
        // the string finder.
        const uint32_t hash = (q.messageTable ? q.messageTable : qiStorageDefaultMessages)[id];
        const char16_t* text = g_findText ? g_findText(q.stringTable, hash) : nullptr;
        report.texts[slot].text = text;
        report.texts[slot].hash = hash;
        if (q.drawer)
            q.drawer(slot, text, rects[slot], 0, r.updatesInState, q.drawerContext);
        else
            DefaultDrawer(slot, text, rects[slot], 0, r.updatesInState, const_cast<void*>(q.font));
    }
    // Starts clear lastReportedState to 0, so the first shown state of each operation is always
    // reported.
    if (stateShown != r.lastReportedState)
    {
        r.lastReportedState = stateShown;
        if (q.reporter)
            q.reporter(&report);
    }
}
} // namespace

int qiStorageInit()
{
    // Restarting frees any earlier record and its open transfer first.
    qiStorageFree();
    const AllocDesc desc{nullptr, qkGetAllocCategory(), QK_ALLOC_LOCK, 0xFF, QK_PLACE_AUTO, nullptr};
    void* block = qkAllocate(sizeof(StorageRecord), &desc, QK_KIND_RAW, 4);
    if (!block)
        return 0;
    std::memset(block, 0, sizeof(StorageRecord));
    g_rec = static_cast<StorageRecord*>(block);
    // Both times default to one second.
    g_rec->minimumMs = 1000;
    g_rec->secondMs = 1000;
    g_rec->mode = kNone;
    g_rec->chosenEntry = kNone;
    return 1;
}

void qiStorageFree()
{
    if (!g_rec)
        return;
    // Abandoning first leaves no open file or partial temporary file behind.
    AbandonTransfer();
    qkFree(g_rec);
    g_rec = nullptr;
}

void qiStorageSetFolder(const char* folder)
{
    if (!folder)
    {
        // An empty folder makes qiStorageStart refuse every request.
        std::string().swap(g_folder); // no folder: its storage goes too
        return;
    }
    g_folder = folder;
    // Example: "saves\\game" becomes "saves/game/".
    for (char& c : g_folder)
    {
        if (c == '\\')
            c = '/';
    }
    if (!g_folder.empty() && g_folder.back() != '/')
        g_folder.push_back('/');
}

const char* qiStorageGetFolder()
{
    return g_folder.c_str();
}

// available only gates silent saves in qiStorageStart; the second argument is not used.
void qiStorageSetDevice(int available, int)
{
    if (g_rec)
        g_rec->available = available;
}

void qiStorageSetTimes(float minimumMs, float secondMs)
{
    if (!g_rec)
        return;
    g_rec->minimumMs = minimumMs;
    g_rec->secondMs = secondMs;
}

int qiStorageStart(int type, const QiStorageRequest* request, uint32_t flags)
{
    // Every refusal answers 0 before anything changes, so a running operation continues.
    if (!g_rec || !request || type < QI_STORAGE_LOAD || type > QI_STORAGE_CHECK)
        return 0;
    if ((flags & QI_STORAGE_SILENT) && type == QI_STORAGE_SAVE && !g_rec->available)
        return 0;
    if (g_folder.empty())
    {
        qkLog("qiStorageStart: ERROR - No save folder\n");
        return 0;
    }
    if (!ValidBaseName(request->baseName))
    {
        qkLog("qiStorageStart: ERROR - Bad save name\n");
        return 0;
    }
    if (type == QI_STORAGE_SAVE && request->size && !request->data)
        return 0;
    StorageRecord& r = *g_rec;
    // Accepted: any earlier transfer is dropped before the request is copied.
    AbandonTransfer();
    r.request = *request;
    r.flags = flags;
    r.chosenEntry = kNone;
    for (int i = 0; i < kNameChars; ++i)
        r.currentName[i] = 0;
    // ValidBaseName has already bounded the name, so the zeroed buffer keeps a terminator.
    for (int i = 0; request->baseName[i]; ++i)
        r.currentName[i] = char16_t(static_cast<unsigned char>(request->baseName[i]));
    r.lastNotified = 0;
    r.lastReportedState = 0;
    r.status = 0;
    if (type != QI_STORAGE_LOAD)
    {
        WideCopy(r.title, request->title, kTitleChars);
        for (int i = 0; request->ints && i < request->intCount; ++i)
            request->ints[i] = 0;
    }
    r.transferStep = 0;
    r.state = 1;
    r.mode = type == QI_STORAGE_LOAD ? 0 : 1;
    r.data = request->data;
    r.size = request->size;
    std::memset(r.chosenName, 0, sizeof(r.chosenName));
    r.operation = type;
    // -1 differs from state 1, so the first update runs the entry actions for the listing.
    r.previousState = kNone;
    r.updatesInState = 0;
    r.serviced = false;
    r.freshListing = false;
    return 1;
}

int qiStorageUpdate(int answer1, int answer2, int, int, int)
{
    if (!g_rec)
        return QI_STORAGE_FAILED;
    StorageRecord& r = *g_rec;
    // Once serviced, each update runs the service path first, which may drop the operation to
    // idle.
    if (r.serviced)
        qiStorageService();
    // File work runs before entry actions, so a state chosen by a transfer is entered in the same
    // update.
    RunFileWork();
    ++r.updatesInState;
    if (r.state != r.previousState)
    {
        OnEnterState(r.state);
        r.updatesInState = 0;
        // Leaving the listing marks it fresh; ChooseCurrent clears the mark again.
        if (r.previousState == 1)
            r.freshListing = true;
        r.previousState = r.state;
    }
    if (r.state == 0)
        return QI_STORAGE_FAILED;
    // Captured before HandleState, which may finish and set state 0, so the display shows the
    // state it handled.
    const int shown = r.state;
    Display d;
    const int result = HandleState(answer1, answer2, d);
    ShowDisplay(d, shown);
    return result;
}

void qiStorageService()
{
    if (!g_rec)
        return;
    RunFileWork();
    g_rec->serviced = true;
    const int s = g_rec->state;
    // Outside the file-work states the operation ends silently. With serviced set this runs on
    // every update, so a serviced operation drops at its first prompt or result.
    if (s != 1 && s != 18 && s != 24)
    {
        // Dropped: no result and no notification.
        g_rec->serviced = false;
        CloseFile();
        g_rec->mode = kNone;
        g_rec->state = 0;
    }
}

int qiStorageGetStatus()
{
    return g_rec ? g_rec->status : 0;
}

uint32_t qiStorageGetFileSize()
{
    if (!g_rec || g_rec->size == 0)
        return 0;
    // Example: 1000 bytes of data give 1080.
    return g_rec->size + QI_SAVE_HEADER_SIZE;
}

void qiStorageSetResult(int state, int step)
{
    if (!g_rec)
        return;
    // Closing first leaves no load file open when the result state is set.
    CloseFile();
    SetState(state, step);
}

int qiStorageGetState()
{
    return g_rec ? g_rec->state : 0;
}

void qiStorageSetStringFinder(QiStringFinder finder)
{
    g_findText = finder;
}

void qiStorageSetTextPrinter(QiTextPrinter printer)
{
    g_printText = printer;
}

void qiStorageCancel()
{
    // Transfers in progress (states 18 and 24) cannot be cancelled; idle has nothing to cancel.
    if (!g_rec || g_rec->state == 0 || g_rec->state == 18 || g_rec->state == 24)
        return;
    AbandonTransfer();
    g_rec->serviced = false;
    g_rec->mode = kNone;
    g_rec->state = 0;
}

int qiStorageGetLastMessage()
{
    return g_rec ? g_rec->lastNotified : 0;
}

uint32_t qiStorageGetRequiredSize()
{
    return qiStorageGetFileSize();
}

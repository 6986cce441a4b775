// Save storage: a state machine that lists, saves, loads and checks one save file in the save folder.
#pragma once

#include <cstdint>

struct QiRect
{
    float x, y, width, height;
};

// Slot 0 message, 1 label 1, 2 label 2.
using QiStorageDrawer = void (*)(int slot, const char16_t* text, const QiRect* rect, int zero,
                                 int updatesInState, void* context);
using QiStorageNotifier = void (*)(int code, void* context);

struct QiStorageText
{
    const char16_t* text; // null where the step shows none
    const QiRect* rect;
    int zero;
    uint32_t hash; // the message's name hash (0 where the step shows none), for callers with own texts
};

struct QiStorageReport
{
    void* context;
    int updatesInState;
    int state;
    QiStorageText texts[3];
};
using QiStorageReporter = void (*)(const QiStorageReport* report);

// Read only while qiStorageStart runs, except data, which a transfer reads or fills later.
struct QiStorageRequest
{
    const char* baseName;         // file name inside the save folder (no folders)
    void* data;                   // block to write, or buffer to read into
    uint32_t size;                // data size for a save, buffer size for a load
    const char16_t* title;        // written into the header
    const void* stringTable;      // where message texts are found
    const uint32_t* messageTable; // 51 name hashes by message id; null: the default table
    const void* font;             // for the default drawer
    QiRect messageRect, label1Rect, label2Rect;
    QiStorageDrawer drawer; // null: the default drawer
    void* drawerContext;
    QiStorageNotifier notifier;
    void* notifierContext;
    QiStorageReporter reporter;
    void* reporterContext;
    int32_t* ints; // cleared by a save or check start
    int32_t intCount;
};

enum : int
{
    QI_STORAGE_LOAD = 0,
    QI_STORAGE_SAVE = 1,
    QI_STORAGE_CHECK = 2,
};
constexpr uint32_t QI_STORAGE_SILENT = 4;

// Results of qiStorageUpdate.
enum : int
{
    QI_STORAGE_RUNNING = 0,
    QI_STORAGE_DONE = 1,
    QI_STORAGE_FAILED = 2,
};

// Status codes.
enum : int
{
    QI_STORAGE_STATUS_OK = 0,
    QI_STORAGE_STATUS_NO_ROOM = 6,
    QI_STORAGE_STATUS_CANCELLED = 7,
    QI_STORAGE_STATUS_NO_FILE = 8,
    QI_STORAGE_STATUS_DAMAGED = 9,
    QI_STORAGE_STATUS_FILE_ERROR = 13,
};

constexpr int QI_STORAGE_MESSAGE_COUNT = 51;
extern const uint32_t qiStorageDefaultMessages[QI_STORAGE_MESSAGE_COUNT];
constexpr uint32_t QI_SAVE_VERSION = 6;
constexpr uint32_t QI_SAVE_HEADER_SIZE = 80;
// A save is written to "<name>.tmp", else "<name>.tmp1" ... while a name is held by a folder.
constexpr int QI_SAVE_TEMP_NAMES = 8;

// Main thread only, as is every call here.
int qiStorageInit();
void qiStorageFree();
// The save folder, ending in '/' (one is added when missing). Copied.
void qiStorageSetFolder(const char* folder);
const char* qiStorageGetFolder();
void qiStorageSetDevice(int available, int second);
void qiStorageSetTimes(float minimumMs, float secondMs);
int qiStorageStart(int type, const QiStorageRequest* request, uint32_t flags);
int qiStorageUpdate(int answer1, int answer2, int answer3, int next, int previous);
void qiStorageService();
int qiStorageGetStatus();
uint32_t qiStorageGetFileSize();
void qiStorageSetResult(int state, int step);
// The machine's state (0 idle), for callers that follow its progress.
int qiStorageGetState();
// Ends the running operation and returns to idle, except while a file is being written or read (those
// steps finish first). No result and no notification follow.
void qiStorageCancel();
// The last notification code the machine raised (0 none).
int qiStorageGetLastMessage();
// The current operation's data size plus the header, or 0 when none set one.
uint32_t qiStorageGetRequiredSize();

// Text look-up in a string table by name hash, and the printer the default drawer uses.
using QiStringFinder = const char16_t* (*)(const void* stringTable, uint32_t hash);
using QiTextPrinter = void (*)(const void* font, const char16_t* text, int length, const QiRect* rect, int r,
                               int g, int b, int a);
void qiStorageSetStringFinder(QiStringFinder finder);
void qiStorageSetTextPrinter(QiTextPrinter printer);

// The lobby list: the search with its filters, the entries read from other processes' lobby data (outside
// input: parsed with bounds, names bounded and terminated), and the records the menus show.
#include "online/qOnlineLobby.h"

#include "kernel/qkStringTable.h"
#include "kernel/services/qkLog.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineSlots.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
// The one current list: create destroys any earlier one, and destroy clears this only for the same
// object.
OnlineLobbyList* g_list = nullptr;

// A C integer with base detection; missing or malformed text gives 0, the result kept within [lo, hi].
int32_t ParseBounded(const char* text, int32_t lo, int32_t hi)
{
    if (!text || !text[0])
        return 0;
    errno = 0;
    char* end = nullptr;
    // Base 0 accepts hex and octal prefixes, and trailing text is ignored. For example, "0x10"
    // gives 16, "12abc" gives 12 and "abc" gives 0. Empty text gives 0 even when lo is above 0.
    const long long v = std::strtoll(text, &end, 0);
    if (end == text)
        return 0;
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return int32_t(v);
}

// Copies at most size - 1 bytes and always terminates, so size must be at least 1. A null text
// gives an empty string.
void CopyName(char* out, size_t size, const char* text)
{
    size_t n = 0;
    while (text && n + 1 < size && text[n])
    {
        out[n] = text[n];
        ++n;
    }
    out[n] = '\0';
}

// Reads one entry from its lobby's data; false when the lobby has no name yet.
bool ReadEntry(LobbyListEntry* entry, uint64_t lobbyId)
{
    ISteamMatchmaking* mm = qOnlineMatchmaking();
    // The ID is stored even on failure; a false result leaves every other field as it was.
    entry->lobbyId = lobbyId;
    if (!mm)
        return false;
    char name[ONLINE_LOBBY_NAME_SIZE];
    CopyName(name, sizeof(name), mm->GetLobbyData(lobbyId, "name"));
    if (!name[0])
        return false;
    std::memcpy(entry->name, name, sizeof(name));
    entry->maxPlayers = ParseBounded(mm->GetLobbyData(lobbyId, "maxplayers"), 0, ONLINE_MAX_PLAYERS);
    // Clamped to the maxPlayers read just above, so playerCount never exceeds it.
    entry->playerCount = ParseBounded(mm->GetLobbyData(lobbyId, "noofplayers"), 0, entry->maxPlayers);
    entry->attributesChanged = 0;
    for (int32_t n = 1; n <= ONLINE_ATTRIBUTES; ++n)
    {
        char key[16];
        std::snprintf(key, sizeof(key), "Attr%d", int(n));
        entry->attributes[n - 1] = ParseBounded(mm->GetLobbyData(lobbyId, key), INT32_MIN, INT32_MAX);
    }
    return true;
}

// Records start empty (kind 0) with a placeholder of 1 player out of the default maximum.
void ClearDisplayRecords(OnlineLobbyList* list)
{
    const OnlineState* st = qOnlineGetOnlineState();
    for (LobbyDisplayRecord& r : list->displayRecords)
    {
        r = LobbyDisplayRecord{};
        r.playerCount = 1;
        r.maxPlayers = st ? st->defaultMaxPlayers : 1;
    }
}

void OnMatchList(void* owner, const void* payload, bool ioFailure)
{
    OnlineLobbyList* list = static_cast<OnlineLobbyList*>(owner);
    const LobbyMatchList_t* result = static_cast<const LobbyMatchList_t*>(payload);
    // An I/O failure or null payload gives an empty list that still completes the request. Lobbies
    // beyond ONLINE_LIST_ENTRIES are dropped. An unnamed lobby gets a placeholder and a data
    // request.
    uint32_t count = ioFailure || !result ? 0 : result->lobbiesMatching;
    if (count > uint32_t(ONLINE_LIST_ENTRIES))
    {
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE,
                   "online: %u lobbies found; the first %d are listed\n", unsigned(count),
                   int(ONLINE_LIST_ENTRIES));
        count = ONLINE_LIST_ENTRIES;
    }
    list->count = int32_t(count);
    ISteamMatchmaking* mm = qOnlineMatchmaking();
    for (int32_t i = 0; i < list->count; ++i)
    {
        LobbyListEntry& entry = list->entries[i];
        entry = LobbyListEntry{};
        const uint64_t id = mm ? mm->GetLobbyByIndex(i) : 0;
        if (ReadEntry(&entry, id))
            continue;
        if (mm)
            mm->RequestLobbyData(id);
        std::snprintf(entry.name, sizeof(entry.name), "Pending:%d", int(int32_t(uint32_t(id))));
    }
    OnlineSession* s = qOnlineGetSession();
    // Clearing listShown makes the next publish rebuild the records. State 5 follows a search with
    // customList 0; state 4 follows any other.
    if (s)
        s->listShown = 0;
    list->listState = s && !s->customList ? 5 : 4;
}

// OnlineListener::Run calls this only with a non-null payload. Each entry with the ID is refreshed
// through a copy, so a failed read keeps the placeholder.
void OnDataUpdate(void* owner, const void* payload)
{
    OnlineLobbyList* list = static_cast<OnlineLobbyList*>(owner);
    const LobbyDataUpdate_t* update = static_cast<const LobbyDataUpdate_t*>(payload);
    for (int32_t i = 0; i < list->count; ++i)
        if (list->entries[i].lobbyId == update->lobbyId)
        {
            LobbyListEntry fresh = list->entries[i];
            if (ReadEntry(&fresh, update->lobbyId))
                list->entries[i] = fresh;
        }
    if (OnlineSession* s = qOnlineGetSession())
        s->listShown = 0;
}

// Unregisters only a call that has not fired yet.
void CancelList(OnlineListener* listener)
{
    if (listener->pendingCall)
        SteamAPI_UnregisterCallResult(listener, listener->pendingCall);
    listener->pendingCall = 0;
}

// "%S %2d / %2d" and "%S %d" with the text of a key (empty when the table has none).
const char16_t* PoolText(uint32_t key, int32_t a, int32_t b, bool two)
{
    const StringTableEntry* entry = qOnlineFindStringEntry(key);
    const char16_t* label = entry && entry->text ? entry->text : u"";
    char numbers[32];
    if (two)
        std::snprintf(numbers, sizeof(numbers), " %2d / %2d", int(a), int(b));
    else
        std::snprintf(numbers, sizeof(numbers), " %d", int(a));
    char16_t text[160];
    size_t n = 0;
    for (; label[n] && n < 120; ++n)
        text[n] = label[n];
    for (size_t k = 0; numbers[k] && n + 1 < 160; ++k)
        text[n++] = char16_t(uint8_t(numbers[k]));
    text[n] = 0;
    return qOnlineAddPoolText(text);
}
} // namespace

OnlineLobbyList* qOnlineGetLobbyList()
{
    return g_list;
}

// Replaces any current list. The match-list listener gets only its ID here and is registered per
// request; the data listener stays registered until destroy.
OnlineLobbyList* qOnlineLobbyListCreate()
{
    if (g_list)
        qOnlineLobbyListDestroy(g_list);
    OnlineLobbyList* list = new (std::nothrow) OnlineLobbyList();
    if (!list)
        return nullptr;
    list->listResult.callbackId = LobbyMatchList_t::callbackId;
    qOnlineListen(&list->dataListener, LobbyDataUpdate_t::callbackId, list, OnDataUpdate);
    list->listState = 1;
    list->requestState = 0;
    if (OnlineState* st = qOnlineGetOnlineState())
        st->listCount = 0;
    ClearDisplayRecords(list);
    g_list = list;
    return list;
}

// Menu record pointers are cleared first because they point into this object's displayRecords.
// Both listeners are released before the object is freed.
void qOnlineLobbyListDestroy(OnlineLobbyList* list)
{
    if (!list)
        return;
    OnlineState* st = qOnlineGetOnlineState();
    if (st)
    {
        st->listCount = 0;
        for (const LobbyDisplayRecord*& r : st->listRecords)
            r = nullptr;
    }
    if (list->requestState == 1)
    {
        list->count = 0;
        list->requestState = 0;
        list->listState = 1;
    }
    qOnlineStopListening(&list->dataListener);
    CancelList(&list->listResult);
    if (g_list == list)
        g_list = nullptr;
    delete list;
}

// Returns 1 only when a search call was made. Refused with 0 when there is no list or matchmaking,
// or while an in-flight search has no result yet. The old count is cleared only after a finished
// or arrived request.
int qOnlineLobbyListRequest(OnlineLobbyList* list)
{
    ISteamMatchmaking* mm = qOnlineMatchmaking();
    // A request whose list has arrived is over, quick match's too: searching again must not be refused.
    const bool arrived = list && list->requestState == 1 && (list->listState == 4 || list->listState == 5);
    if (!list || !mm || (list->requestState == 1 && !arrived))
        return 0;
    if (list->requestState == 4 || arrived)
    {
        list->count = 0;
        if (OnlineState* st = qOnlineGetOnlineState())
            st->listCount = 0;
    }
    // Filters are added before RequestLobbyList: insession against 0, then each attribute whose
    // descriptor byte 1 is set, against its current value.
    mm->AddRequestLobbyListNumericalFilter("insession", 0, 0);
    if (const OnlineState* st = qOnlineGetOnlineState())
        for (int32_t n = 1; n <= ONLINE_ATTRIBUTES; ++n)
        {
            if (!st->attributeDescriptors[n - 1][1])
                continue;
            char key[16];
            std::snprintf(key, sizeof(key), "Attr%d", int(n));
            mm->AddRequestLobbyListNumericalFilter(key, st->attributes[n - 1], 0);
        }
    const uint64_t call = mm->RequestLobbyList();
    if (call == 0)
        return 0;
    // The previous call is released only once the new call exists. A failed request therefore
    // leaves the listener, listState and requestState as they were.
    CancelList(&list->listResult);
    list->listResult.owner = list;
    list->listResult.resultHandler = OnMatchList;
    list->listResult.pendingCall = call;
    SteamAPI_RegisterCallResult(&list->listResult, call);
    list->listState = 3;
    list->requestState = 1;
    return 1;
}

// Returns 1 while idle or waiting. A quick-match result (5) is returned at once, with requestState
// still 1. A finished list takes two calls: the first sets requestState to 4 and returns 1, the
// second returns 4.
int32_t qOnlineLobbyListState(OnlineLobbyList* list)
{
    if (!list || list->requestState == 0)
        return 1;
    if (list->requestState == 1)
    {
        if (list->listState == 5)
            return 5;
        if (list->listState == 4)
            list->requestState = 4;
        return 1;
    }
    return list->listState;
}

// Records are rebuilt only when listShown is 0, which the list and data callbacks set. The detail
// texts are rebuilt on every call.
void qOnlineLobbyListPublish()
{
    OnlineSession* s = qOnlineGetSession();
    OnlineState* st = qOnlineGetOnlineState();
    OnlineLobbyList* list = g_list;
    if (!s || !st)
        return;
    const int32_t count = list ? list->count : 0;
    if (list && !s->listShown)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            const LobbyListEntry& e = list->entries[i];
            LobbyDisplayRecord& r = list->displayRecords[i];
            r.kind = 3;
            r.playerCount = e.playerCount;
            r.maxPlayers = e.maxPlayers;
            // Record names keep 67 characters. Wide names turn each byte of up to 127 into one
            // character.
            CopyName(r.name, sizeof(r.name), e.name);
            size_t n = 0;
            for (; n + 1 < 128 && e.name[n]; ++n)
                list->wideNames[i][n] = char16_t(uint8_t(e.name[n]));
            list->wideNames[i][n] = 0;
            list->wideNamePointers[i] = list->wideNames[i];
            st->listRecords[i] = &r;
        }
        st->listCount = count;
        s->listShown = 1;
        s->statusTimer = {};
    }
    if (count == 0 || !list)
    {
        qOnlineSetStatusTimer(0, ONLINE_TEXT_NO_LOBBIES);
        return;
    }
    // Display slot 4's selection picks the lobby whose details are shown; out of range, it falls
    // back to the first.
    int32_t selected = st->displaySlots[4].selection;
    if (selected < 0 || selected >= count)
        selected = 0;
    const LobbyListEntry& e = list->entries[selected];
    qOnlineClearTextPool();
    // The slot keeps the pointer: the texts live in the list object, not on this stack.
    const char16_t** texts = list->detailTexts;
    int32_t n = 0;
    texts[n++] = PoolText(ONLINE_TEXT_LOBBY_PLAYERS, e.playerCount, e.maxPlayers, true);
    // Match type (Attr2) and Attr6 lines appear only for kind 3 records, which every rebuilt
    // record is.
    if (list->displayRecords[selected].kind == 3)
    {
        texts[n++] = PoolText(ONLINE_TEXT_LOBBY_MATCH_TYPE, e.attributes[1], 0, false);
        texts[n++] = PoolText(ONLINE_TEXT_LOBBY_ATTRIBUTE_6, e.attributes[5], 0, false);
    }
    qOnlineSetSlotList(5, 0, n, texts, 0, 0);
    qOnlineSetSlotList(4, 0, count, list->wideNamePointers, selected, 0);
}

int32_t qOnlineGetListRecordKind(int32_t index)
{
    if (!g_list || index < 0 || index >= g_list->count)
        return 0;
    return g_list->displayRecords[index].kind;
}

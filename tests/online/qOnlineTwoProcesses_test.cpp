// Two processes meet over the local store service: this test binary runs twice more as an online driver,
// one process hosting and one quick-matching; both reach the lobby and the game, a replicated value set on
// the host arrives at the client, and both leave cleanly. Bounded polling only.
#include "OnlineTestSupport.h"

#include "kernel/qkMemory.h"
#include "online/qNetReplication.h"
#include "online/qNetSession.h"
#include "online/qOnlineLobby.h"
#include "online/qOnlineLobbyHooks.h"
#include "online/qOnlineMachine.h"
#include "support/WaitUntil.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fstream>
#include <sstream>

// The parent's environment, copied into each spawned driver's environment.
extern char** environ;

namespace onlinetest
{
namespace
{
// Bound in seconds on each of a driver's waits. The parent waits twice this plus 30 for both
// children.
constexpr int kDriverBoundSeconds = 60;

// Null in the parent run. In a child, "host" selects the host side, and any other value selects
// the client side.
const char* DriverRole()
{
    return std::getenv("KORVO_ONLINE_DRIVER");
}

// Installed as the online sleep hook; it ignores the requested time and returns at once.
void NoSleep(uint32_t) {}

// One role's per-process data: the state record it attaches with, how many times the game-start
// callback ran, the replicated value and the scratch folder holding the store configuration.
struct Driver
{
    OnlineState state{};
    int32_t started = 0;
    int32_t value = 0; // the replicated value
    std::string folder;

    static void Started(void* user) { ++static_cast<Driver*>(user)->started; }

    // Both children receive the same base from the parent, so their store services use the same
    // ports and can find each other. qNetStart runs only if the network is not yet started.
    void Start(uint16_t base)
    {
        folder = MakeScratchFolder();
        PlStoreConfig config;
        config.appId = 480;
        plStoreSetConfigFolder(&config, folder.c_str());
        config.portBase = base;
        config.listWaitMs = 100;
        plStoreConfigure(config);
        qOnlineSetSleepHook(NoSleep);
        qOnlineInstallLobbyLayer();
        if (!qNetIsStarted())
            qNetStart(0);
        state.gameStartedCallback = Started;
        state.user = this;
        state.defaultMaxPlayers = 4;
        state.attributes[1] = 1;
        state.identityGameId = 77;
        state.identityVersion = 3;
    }
    // The transport sessions are updated before the online machine in every frame.
    static void Frame()
    {
        qNetUpdateAllSessions();
        qOnlineUpdate();
    }
    // One frame runs before every check, and the polling is bounded by kDriverBoundSeconds.
    static bool FramesUntil(const std::function<bool()>& done)
    {
        return WaitUntil(
            [&]
            {
                Frame();
                return done();
            },
            kDriverBoundSeconds);
    }
    static OnlineSession& S() { return *qOnlineGetSession(); }
    static bool At(int32_t state, int32_t subState)
    {
        return Driver::S().state == state && S().subState == subState;
    }
    // The value rides on a host-owned object (id 2) that both machines register alike, so that their
    // checksums agree; each then announces its objects.
    void ShareValue()
    {
        NetReplicationState* rep = qNetReplicationState();
        ReplicationPlayer* own = qNetReplicationPlayer(0);
        ASSERT_NE(rep, nullptr);
        ASSERT_NE(own, nullptr);
        ASSERT_NE(own->objects, nullptr);
        // The object gets its id from the counter in rep->words[41], which is then advanced.
        auto* world = new (qkNewTagged(sizeof(ReplicatedObject), "driver", 0, 0, 0, 0)) ReplicatedObject();
        world->objectId = uint8_t(rep->words[41]++);
        world->objectFlags = 0x13;
        world->owner = 0;
        // The object is appended at the tail of this machine's object list. The walk needs a
        // non-empty list, which the assert above checks.
        ReplicatedObject* last = own->objects;
        while (last->next)
            last = last->next;
        last->next = world;
        // The value is registered as one 32-bit integer before the objects are announced.
        ASSERT_NE(world->AddValue(&value, 1, REP_I32, 0), nullptr);
        qNetReplicationAnnounce();
    }
};

// Text added to failed asserts. std::dec restores decimal output after the hex flags, so the
// replication numbers print in decimal.
std::string Describe()
{
    std::ostringstream out;
    if (OnlineSession* s = qOnlineGetSession())
        out << "state " << s->state << " sub-state " << s->subState << " flags 0x" << std::hex << s->flags
            << " message 0x" << s->message.textKey;
    if (NetReplicationState* rep = qNetReplicationState())
        out << std::dec << " replication " << rep->words[146] << " mask " << qNetReplicationReadyMask()
            << " checksum " << qNetReplicationChecksum();
    return out.str();
}

// Runs only in a child. The parent run skips it because no role is set.
TEST(OnlineDriver, Run)
{
    const char* role = DriverRole();
    if (!role)
        GTEST_SKIP() << "runs as a child of the two-process test";
    const char* baseText = std::getenv("KORVO_ONLINE_DRIVER_BASE");
    ASSERT_NE(baseText, nullptr);
    Driver d;
    d.Start(uint16_t(std::atoi(baseText)));
    // The store must initialise and the attach must succeed. After the refresh, there must be
    // exactly one local player.
    ASSERT_EQ(qOnlineSteamInit(), 1);
    ASSERT_EQ(qOnlineAttach(&d.state), 1);
    qOnlineRefreshLocalPlayer();
    OnlineSession& s = Driver::S();
    ASSERT_EQ(s.localPlayerCount, 1);

    // The host waits for a record that has joined (joinState 4), belongs to another machine
    // (peerIndex not 0) and is ready. Only then does it start the game.
    if (std::string(role) == "host")
    {
        qOnlineSetState(63, 5);
        ASSERT_TRUE(Driver::FramesUntil([] { return Driver::At(7, 164); })) << Describe();
        ASSERT_NE(qOnlineGetLobby(), nullptr);
        // The client joins and says it is ready; then the host starts.
        ASSERT_TRUE(Driver::FramesUntil(
            [&]
            {
                for (int i = 1; i < ONLINE_MAX_PLAYERS; ++i)
                    if (s.tableA[i].joinState == 4 && s.tableA[i].peerIndex != 0 && s.tableA[i].ready)
                        return true;
                return false;
            }))
            << Describe();
        ASSERT_EQ(qOnlineHostStartGame(), 1);
        ASSERT_TRUE(Driver::FramesUntil([] { return Driver::At(8, 185); })) << Describe();
        EXPECT_EQ(d.started, 1);
        EXPECT_STREQ(plStoreCurrent()->GetLobbyData(qOnlineGetLobby()->lobbyId, "insession"), "1");
        // The host's value is set before it shares the object, so the client can poll for 4242.
        d.value = 4242;
        d.ShareValue();
        // The client leaves: the game ends with the all-left message, which the host cancels back to
        // its lobby, and then leaves the lobby too.
        ASSERT_TRUE(Driver::FramesUntil([] { return Driver::S().subState == ONLINE_SUBSTATE_MESSAGE; }))
            << Describe();
        EXPECT_EQ(s.message.textKey, ONLINE_TEXT_ALL_LEFT);
        qOnlineMessageCancel();
        ASSERT_TRUE(Driver::FramesUntil([] { return Driver::At(7, 164); })) << Describe();
        ASSERT_EQ(qOnlineHostLeaveLobby(), 1);
        ASSERT_TRUE(Driver::FramesUntil([] { return Driver::S().state == 3; })) << Describe();
    }
    else
    {
        // Sub-state 57 of state 9 starts the quick match.
        qOnlineSetState(57, 9);
        // Quick match until the host's lobby is found: an empty list shows its dialog at 55, whose retry
        // (56) searches again.
        bool inLobby = false;
        ASSERT_TRUE(Driver::FramesUntil(
            [&]
            {
                if (Driver::At(9, 55))
                    qOnlineSetState(56, 9);
                inLobby = inLobby || Driver::At(7, 173);
                return inLobby;
            }))
            << Describe();
        // The client's own record carries its own index as peerIndex.
        EXPECT_EQ(s.tableA[s.ownIndex].peerIndex, s.ownIndex);
        qOnlineSetReady(s.ownIndex);
        ASSERT_TRUE(Driver::FramesUntil([] { return Driver::At(8, 186); })) << Describe();
        EXPECT_EQ(d.started, 1);
        d.ShareValue();
        // Ends once replication writes the host's 4242 into this driver's value.
        ASSERT_TRUE(Driver::FramesUntil([&] { return d.value == 4242; })) << Describe();
        ASSERT_EQ(qOnlineRequestLeave(0), 1);
        // The client counts either the menu state 3 or a message as having left.
        ASSERT_TRUE(Driver::FramesUntil(
            [] { return Driver::S().state == 3 || Driver::S().subState == ONLINE_SUBSTATE_MESSAGE; }))
            << Describe();
    }
    qOnlineSteamShutdown();
    qOnlineSetSleepHook(nullptr);
    qOnlineSetLobbyHooks(nullptr);
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing.
    std::filesystem::remove_all(d.folder, ignored);
}

// Every KORVO_ONLINE_DRIVER and GTEST_ variable is dropped. The role and base are then added, so a
// child's gtest run is steered only by the filter argument. Returns -1 if the spawn fails.
pid_t SpawnDriver(const char* role, uint16_t base, const std::string& logPath)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "KORVO_ONLINE_DRIVER", 19) != 0 && std::strncmp(*e, "GTEST_", 6) != 0)
            env.emplace_back(*e);
    env.push_back(std::string("KORVO_ONLINE_DRIVER=") + role);
    env.push_back("KORVO_ONLINE_DRIVER_BASE=" + std::to_string(base));
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=OnlineDriver.Run";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout opens the log, truncated, with mode 0600. stderr is then duplicated onto
    // it, so both streams land in one file.
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Returns the whole file, or an empty string if it cannot be opened.
std::string ReadLog(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(TwoProcesses, HostAndClientMeetPlayAndLeave)
{
    if (DriverRole())
        GTEST_SKIP() << "a driver runs no parent";
    // 8000 is added to the test port base unless that would pass 64000. For example, 30000 becomes
    // 38000, while 60000 stays 60000.
    const uint16_t base = uint16_t(TestPortBase() + 8000 > 64000 ? TestPortBase() : TestPortBase() + 8000);
    const std::string folder = MakeScratchFolder();
    const std::string hostLog = folder + "/host.log", clientLog = folder + "/client.log";
    const pid_t host = SpawnDriver("host", base, hostLog);
    ASSERT_GT(host, 0);
    const pid_t client = SpawnDriver("client", base, clientLog);
    ASSERT_GT(client, 0);
    int hostStatus = -1, clientStatus = -1;
    bool hostDone = false, clientDone = false;
    // Both children are polled without blocking, for up to 2 x 60 + 30 = 150 seconds.
    const bool finished = WaitUntil(
        [&]
        {
            if (!hostDone && waitpid(host, &hostStatus, WNOHANG) == host)
                hostDone = true;
            if (!clientDone && waitpid(client, &clientStatus, WNOHANG) == client)
                clientDone = true;
            return hostDone && clientDone;
        },
        2 * kDriverBoundSeconds + 30);
    // A child still running at the bound is killed and then reaped, so no process outlives the
    // test.
    if (!finished)
    {
        if (!hostDone)
            kill(host, SIGKILL), waitpid(host, &hostStatus, 0);
        if (!clientDone)
            kill(client, SIGKILL), waitpid(client, &clientStatus, 0);
    }
    EXPECT_TRUE(finished);
    // On failure, each side's log is printed with its check.
    EXPECT_TRUE(WIFEXITED(hostStatus) && WEXITSTATUS(hostStatus) == 0) << ReadLog(hostLog);
    EXPECT_TRUE(WIFEXITED(clientStatus) && WEXITSTATUS(clientStatus) == 0) << ReadLog(clientLog);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
} // namespace
} // namespace onlinetest

// tests/app/single_instance_test.cpp - the single-instance rule with real
// processes under a display: instance_peer programs (tests/app/instance_peer.cpp)
// in a temporary home, each with its own runtime, data and config folders.
#include "app/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/instance_socket.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

// Runs real processes against each other and judges them by their exit codes and printed lines.
// Peer starts one process with its output in a pipe, and WaitFor, Exit and Navigations all drain
// that pipe into the same list of lines. The fixture points the environment at a temporary home,
// and each Peer copies that environment when it starts, so all peers of a test meet at one socket.
// Most tests wait until the first peer is up, start others against it, and then compare what the
// first was told to open. The last test calls SingleInstance directly, without processes or a
// display.
extern char** environ;

namespace qv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::HandOffResult;
using test::ScopedEnv;
using test::TempDir;

// Exit codes of instance_peer.
constexpr int kDelivered = 10 + static_cast<int>(HandOffResult::kDelivered);
// A peer ends with 10 plus the number of the hand-off result, so a result numbered 2 would be seen
// as exit code 12.
constexpr int kRefused = 10 + static_cast<int>(HandOffResult::kRefused);
constexpr int kTimedOut = 10 + static_cast<int>(HandOffResult::kTimedOut);

// One instance_peer process and what it printed.
class Peer {
public:
    // Starts the process at once. If the pipe or the spawn fails, pid_ stays or becomes -1,
    // nothing is thrown, and the test notices when its first WaitFor returns false.
    Peer(const std::vector<std::string>& args, const std::string& cwd, const std::vector<std::string>& extraEnv = {},
         const char* program = QV_INSTANCE_PEER) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        // The pointers refer into the strings of argv, so argv must be complete before this loop;
        // adding to it later could move the strings. The environment below is built the same way.
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        // The extra settings go before the inherited ones because a lookup takes the first match:
        // "DISPLAY=" in front hides the real DISPLAY that follows.
        std::vector<std::string> env = extraEnv;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        std::vector<char*> cenv;
        for (std::string& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // Both output streams go into the one pipe, so error messages count as lines too. The
        // copies survive the exec, while the original ends are closed by O_CLOEXEC.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        // Relative arguments are resolved from this folder. The change happens before the exec, so
        // a relative program path would be looked up from here as well.
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        if (posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its writing end, or the pipe would never report its end after
        // the child has gone.
        close(out[1]);
        fd_ = out[0];
    }
    ~Peer() {
        // Once exit_ is set the process has been reaped and its number may belong to another one,
        // so no signal may be sent. Otherwise it is killed, even if a test left it stopped, and
        // waited for so that no zombie stays.
        if (pid_ > 0 && !exit_) {
            kill(pid_, SIGCONT);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    pid_t pid() const { return pid_; }

    // Reads until a line equal to `line` has come; false when the limit
    // passes or the output ends first.
    bool WaitFor(const std::string& line, std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // The search goes on after the last match, so successive waits also check the order:
            // waiting for "first" and then "ready" fails if they were printed the other way round.
            for (std::size_t i = seen_; i < lines_.size(); ++i)
                if (lines_[i] == line) {
                    seen_ = i + 1;
                    return true;
                }
            // Lines passed over without a match are not looked at again by later waits, though
            // Lines and Navigations still include them.
            seen_ = lines_.size();
            if (!ReadSome(deadline)) return false;
        }
    }

    // The exit code; nullopt when the limit passes first.
    std::optional<int> Exit(std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Waiting and reading take turns, because a child that fills the pipe would block in its
        // write and never exit. A finished child is reaped just once, and later calls return the
        // stored code.
        while (!exit_ && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // Death by any signal becomes 128, which no test here expects as a result.
            if (waitpid(pid_, &status, WNOHANG) == pid_) exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            else ReadSome(std::chrono::steady_clock::now() + 20ms);
        }
        // Collects what the process wrote just before it ended, so Lines is complete once Exit has
        // returned a code.
        while (exit_ && ReadSome(std::chrono::steady_clock::now())) {
        }
        return exit_;
    }

    // Every "navigate" payload printed so far, in order.
    std::vector<json> Navigations() {
        // A single read without waiting. Callers therefore first wait for the last navigation they
        // expect, which brings in the earlier ones.
        ReadSome(std::chrono::steady_clock::now());
        std::vector<json> found;
        for (const std::string& line : lines_)
            if (line.rfind("navigate ", 0) == 0) found.push_back(json::parse(line.substr(9)));
        return found;
    }
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    // One read of what is there (waiting up to the deadline); false at the
    // end of the output or the deadline.
    bool ReadSome(std::chrono::steady_clock::time_point deadline) {
        // The wait is clamped to zero, since poll takes a negative timeout as "for ever". With a
        // deadline already past, ReadSome still takes what is ready, which Exit and Navigations
        // rely on.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count()))) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) return false;
        // A read may end in the middle of a line. The rest is kept until its newline comes: "rea"
        // followed by "dy\n" gives one line, "ready".
        partial_.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = partial_.find('\n')) != std::string::npos; partial_.erase(0, end + 1))
            lines_.push_back(partial_.substr(0, end));
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    // Set once the process has been reaped; the destructor and Exit both go by it.
    std::optional<int> exit_;
    std::string partial_;
    std::vector<std::string> lines_;
    // Index of the first line WaitFor has not looked at yet.
    std::size_t seen_ = 0;
};

// What a peer should print after "navigate " for an address. Keys are sorted in the dump, so its
// text can be compared with a printed line as a whole.
json Subscribe(const std::string& url) { return {{"action", "subscribe"}, {"url", url}}; }
json Import(const std::string& path) { return {{"action", "importIcs"}, {"path", path}}; }

// A temporary home for the peers: runtime, data, config and cache folders.
class SingleInstanceProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        // Checked before anything is changed, so a machine without a display skips these tests
        // with its environment untouched.
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
        for (const char* sub : {"/run", "/home"}) mkdir((home_.path() + sub).c_str(), 0700);
        // Changes this test program's own environment, which the peers then inherit.
        env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", home_.path() + "/run"));
        env_.push_back(std::make_unique<ScopedEnv>("HOME", home_.path() + "/home"));
        env_.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", home_.path() + "/home/data"));
        env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", home_.path() + "/home/config"));
        env_.push_back(std::make_unique<ScopedEnv>("XDG_CACHE_HOME", home_.path() + "/home/cache"));
    }
    std::string Socket() const { return home_.path() + "/run/quorvanta/instance.sock"; }
    const std::string& Dir() const { return home_.path(); }

    TempDir home_;
    // Declared after home_ and so destroyed before it: the variables are restored before the
    // folder goes.
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(SingleInstanceProcesses, SecondStartHandsItsArgumentsOverAndEnds) {
    Peer first({Dir() + "/first.ics"}, Dir());
    ASSERT_TRUE(first.WaitFor("first"));
    ASSERT_TRUE(first.WaitFor("ready"));

    struct stat st {};
    ASSERT_EQ(lstat((Dir() + "/run/quorvanta").c_str(), &st), 0);
    // The folder that holds the socket must be open to its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat(Socket().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    // A relative path is the second start's own: it arrives absolute.
    Peer second({"--startup", "plan.ics", "webcals://Example.TEST/Cal?K=AbC"}, Dir());
    // Each start is waited for before the next begins, which fixes the order in which their
    // arguments reach the first.
    EXPECT_EQ(second.Exit(), kDelivered);
    Peer third({}, Dir());  // no arguments: only brings the window forward
    EXPECT_EQ(third.Exit(), kDelivered);
    Peer fourth({"quorvanta://new"}, Dir());
    EXPECT_EQ(fourth.Exit(), kDelivered);

    ASSERT_TRUE(first.WaitFor("navigate {\"action\":\"newEvent\"}"));
    // Four navigations from all the starts: --startup is an option and opens nothing, the bare
    // start adds none, and the address keeps its upper and lower case.
    EXPECT_EQ(first.Navigations(), (std::vector<json>{Import(Dir() + "/first.ics"), Import(Dir() + "/plan.ics"),
                                                      Subscribe("webcals://Example.TEST/Cal?K=AbC"),
                                                      {{"action", "newEvent"}}}));
    // first.ics, plan.ics, the address, the bare start, the new event.
    EXPECT_EQ(std::count(first.Lines().begin(), first.Lines().end(), "show"), 5);

    // A polite end gives code 0 and removes the socket, unlike the SIGKILL of the crash test.
    kill(first.pid(), SIGTERM);
    EXPECT_EQ(first.Exit(), 0);
    EXPECT_NE(lstat(Socket().c_str(), &st), 0) << "socket left behind";
}

TEST_F(SingleInstanceProcesses, SecondStartDuringASlowInitIsNotLost) {
    // The first peer holds before its Init until this file exists, which makes the slow start last
    // exactly as long as the test needs.
    const std::string go = Dir() + "/go";
    Peer first({"quorvanta://event/E1"}, Dir(), {"QV_PEER_HOLD=" + go});
    ASSERT_TRUE(first.WaitFor("first"));

    // Answered while the first is still before its Init.
    Peer second({"webcal://example.test/during-init"}, Dir());
    EXPECT_EQ(second.Exit(), kDelivered);
    EXPECT_EQ(std::count(first.Lines().begin(), first.Lines().end(), "ready"), 0);

    // Creating the file is the signal; it stays empty.
    close(open(go.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    ASSERT_TRUE(first.WaitFor("ready"));
    ASSERT_TRUE(first.WaitFor("navigate " + Subscribe("webcal://example.test/during-init").dump()));
    // The first start's own argument first, then what was handed over.
    EXPECT_EQ(first.Navigations(), (std::vector<json>{{{"action", "openEvent"}, {"id", "E1"}},
                                                      Subscribe("webcal://example.test/during-init")}));
}

TEST_F(SingleInstanceProcesses, PeerOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "changing the user needs root";
    Peer first({}, Dir());
    ASSERT_TRUE(first.WaitFor("ready"));

    Peer foreign({"--foreign-send", "65534", Socket(), "webcal://example.test/foreign"}, Dir());
    EXPECT_EQ(foreign.Exit(), kRefused);

    Peer own({"webcal://example.test/own"}, Dir());
    EXPECT_EQ(own.Exit(), kDelivered);
    // This start came after the refused one, so once its address has arrived, a wrongly accepted
    // foreign one would be in the list as well.
    ASSERT_TRUE(first.WaitFor("navigate " + Subscribe("webcal://example.test/own").dump()));
    EXPECT_EQ(first.Navigations(), (std::vector<json>{Subscribe("webcal://example.test/own")}));
}

TEST_F(SingleInstanceProcesses, HungInstanceMakesTheSecondGiveUp) {
    Peer first({}, Dir());
    ASSERT_TRUE(first.WaitFor("ready"));
    // A stopped process keeps its listening socket, and the system still takes connections for it.
    // The second start thus gets through but hears no answer, which is a timeout and not a missing
    // instance.
    kill(first.pid(), SIGSTOP);

    Peer second({"webcal://example.test/hung"}, Dir());
    // The limit has to be longer than the peer's own patience, or Exit would return nothing
    // instead of the timeout code.
    EXPECT_EQ(second.Exit(10s), kTimedOut);

    // Awake again, it serves the next start, and not the one that gave up.
    kill(first.pid(), SIGCONT);
    Peer third({"webcal://example.test/after"}, Dir());
    EXPECT_EQ(third.Exit(), kDelivered);
    ASSERT_TRUE(first.WaitFor("navigate " + Subscribe("webcal://example.test/after").dump()));
    EXPECT_EQ(first.Navigations(), (std::vector<json>{Subscribe("webcal://example.test/after")}));
}

TEST_F(SingleInstanceProcesses, CrashedInstanceLeavesNothingInTheWay) {
    {
        Peer crashed({}, Dir());
        ASSERT_TRUE(crashed.WaitFor("ready"));
        // SIGKILL leaves no chance to clean up. The Exit that follows reaps the process, so it is
        // truly gone before the next one starts.
        kill(crashed.pid(), SIGKILL);
        crashed.Exit();
    }
    struct stat st {};
    ASSERT_EQ(lstat(Socket().c_str(), &st), 0) << "the stale socket this test is about";

    Peer next({}, Dir());
    // Printing "first" shows that the new start took the place over instead of trying to hand its
    // arguments to the dead socket.
    ASSERT_TRUE(next.WaitFor("first"));
    ASSERT_TRUE(next.WaitFor("ready"));
    Peer second({"/abs/x.ics"}, Dir());
    EXPECT_EQ(second.Exit(), kDelivered);
    ASSERT_TRUE(next.WaitFor("navigate " + Import("/abs/x.ics").dump()));
}

// The program itself, as scripts/run starts it: a second start hands over and
// ends at once; without a display it says so in one line.
TEST_F(SingleInstanceProcesses, TheProgramHandsOverToItself) {
    Peer program({}, Dir(), {}, QV_PROGRAM);
    struct stat st {};
    // The socket's appearance is the sign of readiness here, instead of a printed line: up to 200
    // tries 50 ms apart, about 10 seconds.
    for (int i = 0; i < 200 && lstat(Socket().c_str(), &st) != 0; ++i) usleep(50 * 1000);
    ASSERT_EQ(lstat(Socket().c_str(), &st), 0) << "the program never listened";

    Peer second({"webcal://example.test/p", "/abs/p.ics"}, Dir(), {}, QV_PROGRAM);
    // The program reports a successful hand-over as plain 0, not with the peer's codes from 10
    // upwards.
    EXPECT_EQ(second.Exit(), 0);
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.Exit(), 0);

    // The empty display settings override the inherited ones, and LC_ALL=C keeps the message in
    // English for the comparison below.
    Peer blind({}, Dir(), {"DISPLAY=", "WAYLAND_DISPLAY=", "LC_ALL=C"}, QV_PROGRAM);
    EXPECT_EQ(blind.Exit(), 1);
    ASSERT_EQ(blind.Lines().size(), 1u);
    EXPECT_EQ(blind.Lines()[0].rfind("Quorvanta cannot start: no display", 0), 0u) << blind.Lines()[0];
}

// The folder is given as a symbolic link to a real one, which Begin does not accept. It still lets
// the start go on, alone, instead of failing.
TEST(SingleInstanceRule, UnusableFolderRunsWithoutTheRule) {
    TempDir dir;
    const std::string link = dir.File("link");
    ASSERT_EQ(symlink(dir.path().c_str(), link.c_str()), 0);
    SingleInstance instance;
    EXPECT_EQ(instance.Begin({}, link), SingleInstance::Role::kAlone);
}

}  // namespace
}  // namespace qv

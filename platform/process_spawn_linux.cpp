// platform/process_spawn_linux.cpp - SpawnDetached over posix_spawnp.
#include "platform/process_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <future>
#include <thread>

extern char** environ;

namespace qv::platform {
namespace {

pid_t Spawn(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Whatever this process has open (a sign-in's listener among them) stays
    // out of the child, close-on-exec or not.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);  // ignored in this process for the HTTP client
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    if (posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args) {
    // The reaper exists before the child does, so a failure to start a thread
    // cannot leave a child that nobody waits for.
    std::promise<pid_t> started;
    std::future<pid_t> child = started.get_future();
    std::thread reaper([child = std::move(child)]() mutable {
        const pid_t pid = child.get();
        if (pid <= 0) return;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    });
    pid_t pid = -1;
    try {
        pid = Spawn(program, args);
    } catch (...) {
        started.set_value(-1);
        reaper.detach();
        throw;
    }
    started.set_value(pid);
    reaper.detach();
    return pid > 0;
}

}  // namespace qv::platform

// tests/support/child_process.cpp - StartWithPipes, ReadLine, WaitOrKill.
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

// Runs a program with its standard input and output joined to pipes, reads its output line by line
// under a time limit, and reaps it by pid. The caller owns the pid and both descriptors once the
// start succeeds, and passes the same carry-over string to each read of one child.
extern char** environ;

namespace qv::test {

PipedChild StartWithPipes(const std::vector<std::string>& args, const std::string& what) {
    int in[2], out[2];
    // The child keeps only the copies made on 0 and 1, which do not inherit the close-on-exec
    // flag. If it also held the writing end of its own input, it would never see that input end.
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error(what + ": pipe failed");
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        throw std::runtime_error(what + ": pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    PipedChild child;
    const int rc = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While a copy of out[1] stayed open here, reading would never reach the end of the output.
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        throw std::runtime_error(what + ": cannot start " + args[0]);
    }
    child.inFd = in[1];
    child.outFd = out[0];
    return child;
}

std::string ReadLine(int fd, std::string& buffered, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Buffered text is served first: after reading "a\nb\nc", two calls return "a" and "b"
        // without touching fd, and "c" waits for its newline.
        const size_t end = buffered.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered.substr(0, end);
            buffered.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than a millisecond left rounds down to zero and counts as expired. A partial line
        // stays in buffered for the next call.
        if (left.count() <= 0) return {};
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        char chunk[4096];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        buffered.append(chunk, static_cast<size_t>(n));
    }
}

void WaitOrKill(pid_t pid, std::chrono::milliseconds grace) {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends and leaves no zombie.
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace qv::test

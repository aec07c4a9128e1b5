// tests/support/child_process.h - the child processes the test servers run
// as: started with pipes on their standard input and output, read a line at
// a time, and ended by their pid.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace qv::test {

struct PipedChild {
    pid_t pid = -1;
    int inFd = -1;   // our end of its standard input
    int outFd = -1;  // our end of its standard output
};

// Starts args (the program looked up on PATH) with both pipes. Throws
// std::runtime_error "<what>: pipe failed" or "<what>: cannot start <program>".
PipedChild StartWithPipes(const std::vector<std::string>& args, const std::string& what);

// The next line from fd without its newline, reading on into buffered; empty
// when limit passes or the output ends first.
std::string ReadLine(int fd, std::string& buffered, std::chrono::milliseconds limit);

// Waits for pid to end and reaps it; kills it once grace has passed.
void WaitOrKill(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(5));

}  // namespace qv::test

// platform/instance_socket.h - the hand-off of a second start's arguments to
// the running instance over a Unix stream socket in the instance folder
// (platform/instance_lock.h). A path in a 0700 folder, never an abstract
// socket, so only this user can reach it.
//
// Wire format, one message per connection:
//   "QRVA", the length N of the rest (32 bits, big-endian), then N bytes: each
//   argument as its length (32 bits, big-endian) and its bytes.
// The whole message is at most kMaxHandOffBytes. The listener answers "QRVA"
// once it has taken the arguments; anything else it refuses by closing the
// connection unanswered.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::platform {

inline constexpr char kHandOffTag[] = "QRVA";
inline constexpr std::size_t kMaxHandOffBytes = 256 * 1024;

// The message for args; nullopt when it would exceed kMaxHandOffBytes.
std::optional<std::string> EncodeHandOff(const std::vector<std::string>& args);
// The arguments of a whole message; nullopt for another tag, a length that
// disagrees with the bytes, an oversized message or an argument holding NUL
// (no argument vector can).
std::optional<std::vector<std::string>> DecodeHandOff(const std::string& message);

struct HandOffTiming {
    int attempts = 20;     // connection attempts while nobody listens yet
    int intervalMs = 100;  // pause between attempts
    int timeoutMs = 3000;  // from connecting to the answer
};

enum class HandOffResult {
    kDelivered,   // the running instance took the arguments
    kNoInstance,  // nobody listened after every attempt
    kRefused,     // closed unanswered, a listener of another user, or too large
    kTimedOut,    // no answer within the time-out (a hung instance)
};

// Connects to the socket at path and hands args over. Blocks for at most
// attempts x intervalMs plus timeoutMs.
HandOffResult SendHandOff(const std::string& path, const std::vector<std::string>& args,
                          const HandOffTiming& timing = {});

// The running instance's side: accepts one connection at a time on a thread of
// its own, so a second start is answered also while the user-interface thread
// is busy (in a slow start-up, say).
class InstanceListener {
public:
    // Runs on the listener thread with each accepted message's arguments,
    // after the answer reached the sender.
    using Receiver = std::function<void(std::vector<std::string> args)>;

    InstanceListener() = default;
    ~InstanceListener() { Stop(); }
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    // Removes whatever socket is left at path (the caller holds the instance
    // lock, so it is stale), binds a new one with mode 0600, listens and
    // starts the thread. A connection is taken only from a peer of this
    // process's user (SO_PEERCRED), whose whole message arrives within
    // readTimeoutMs and decodes. False when the socket cannot be set up.
    bool Start(const std::string& path, Receiver receiver, int readTimeoutMs = 3000);
    // Ends and joins the thread, closes the socket and removes its file.
    void Stop();
    bool Listening() const { return fd_ >= 0; }

private:
    void Run();
    void Serve(int connection);

    std::string path_;
    Receiver receiver_;
    int readTimeoutMs_ = 3000;
    int fd_ = -1;
    int wake_[2] = {-1, -1};  // a pipe whose closing ends the thread
    std::thread thread_;
};

}  // namespace qv::platform

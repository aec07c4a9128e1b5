// app/single_instance.h - SingleInstance: one running program per user. The
// first start takes the instance lock and at once listens for later starts; a
// later start hands its arguments over and ends.
//
// Arguments handed over before the main page is ready (during the first
// start's Init, say) are kept, in arrival order, and given to the receiver
// once it is set; later ones reach it as they come. The listener answers on a
// thread of its own, so a second start is never kept waiting by a busy
// user-interface thread.
//
// Threads: Begin, Deliver and Stop on the user-interface thread; the
// receiver runs there too (through PostToUi once the main window exists).
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/instance_lock.h"
#include "platform/instance_socket.h"

namespace qv {

// Hand-offs kept before the receiver is set; later ones are dropped.
inline constexpr std::size_t kMaxKeptHandOffs = 64;

class SingleInstance {
public:
    enum class Role {
        kFirst,   // holds the lock and listens: the program runs
        kAlone,   // the instance folder or lock cannot be used: runs without the rule
        kSecond,  // another instance runs: this start has handed over (see HandOff) and ends
    };

    using Receiver = std::function<void(const std::vector<std::string>& args)>;

    static SingleInstance& Instance();  // the program's; never destroyed

    SingleInstance() = default;
    ~SingleInstance() { Stop(); }
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Prepares the folder, takes the lock and binds the socket right after
    // it, or, when the lock is held, hands args over (20 attempts 100 ms
    // apart, 3000 ms for the answer).
    Role Begin(const std::vector<std::string>& args, const std::string& folder = platform::InstanceFolder(),
               const platform::HandOffTiming& timing = {});
    // What the hand-off of a kSecond start came to.
    platform::HandOffResult HandOff() const { return handOff_; }

    // The main page is ready: the kept hand-offs go to receiver now, in
    // order, and every later one in a later turn of the loop. Only the first
    // call sets the receiver.
    void Deliver(Receiver receiver);

    // Stops listening, removes the socket and releases the lock.
    void Stop();

private:
    void OnHandOff(std::vector<std::string> args);  // listener thread
    void Flush();                                   // user-interface thread

    platform::InstanceLock lock_;
    platform::InstanceListener listener_;
    platform::HandOffResult handOff_ = platform::HandOffResult::kNoInstance;

    // (1) mutex_ guards kept_, receiver_ and flushPosted_; the receiver is
    //     never called under it.
    std::mutex mutex_;
    std::deque<std::vector<std::string>> kept_;
    Receiver receiver_;
    bool flushPosted_ = false;
};

}  // namespace qv

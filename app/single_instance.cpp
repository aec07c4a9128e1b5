// app/single_instance.cpp - the single-instance rule and the kept hand-offs.
#include "app/single_instance.h"

#include "app/post_to_ui.h"

namespace qv {

SingleInstance& SingleInstance::Instance() {
    // Leaked: its listener thread is joined by Stop, never by static destruction.
    static auto* instance = new SingleInstance;
    return *instance;
}

SingleInstance::Role SingleInstance::Begin(const std::vector<std::string>& args, const std::string& folder,
                                           const platform::HandOffTiming& timing) {
    if (!platform::PrepareInstanceFolder(folder)) return Role::kAlone;
    switch (lock_.TryTake(folder + "/instance.lock")) {
        case platform::InstanceLock::State::kFailed: return Role::kAlone;
        case platform::InstanceLock::State::kHeld:
            handOff_ = platform::SendHandOff(folder + "/instance.sock", args, timing);
            return Role::kSecond;
        case platform::InstanceLock::State::kTaken: break;
    }
    // Bound before anything slow runs, so a second start finds the socket
    // within its attempts. When it cannot be bound the program still runs;
    // later starts then give up after their attempts.
    listener_.Start(folder + "/instance.sock", [this](std::vector<std::string> handed) { OnHandOff(std::move(handed)); });
    return Role::kFirst;
}

void SingleInstance::OnHandOff(std::vector<std::string> args) {
    std::lock_guard lock(mutex_);
    if (!receiver_ && kept_.size() >= kMaxKeptHandOffs) return;
    kept_.push_back(std::move(args));
    if (!receiver_ || flushPosted_) return;
    flushPosted_ = true;
    PostToUi([this] { Flush(); });
}

void SingleInstance::Deliver(Receiver receiver) {
    {
        std::lock_guard lock(mutex_);
        if (receiver_ || !receiver) return;
        receiver_ = std::move(receiver);
    }
    Flush();
}

void SingleInstance::Flush() {
    std::deque<std::vector<std::string>> due;
    Receiver receiver;
    {
        std::lock_guard lock(mutex_);
        due.swap(kept_);
        receiver = receiver_;
        flushPosted_ = false;
    }
    for (const std::vector<std::string>& args : due) {
        try {
            receiver(args);
        } catch (...) {
            // One hand-off that fails must not cost the ones after it.
        }
    }
}

void SingleInstance::Stop() {
    listener_.Stop();
    lock_.Release();
    std::lock_guard lock(mutex_);
    kept_.clear();
}

}  // namespace qv

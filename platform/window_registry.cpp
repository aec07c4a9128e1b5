// platform/window_registry.cpp - the registry of live windows.
#include "platform/window_registry.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace qv::platform {
namespace {

struct Registry {
    // (1) Holds exactly the live windows; an id leaves it once and never returns.
    // (2) nextId only grows, so ids are never reused.
    // (3) The mutex is a leaf lock: no handler runs and no other lock is taken under it.
    std::mutex mutex;
    WindowId nextId = 1;
    std::map<WindowId, std::shared_ptr<const PostedJsonHandler>> live;
};

Registry& TheRegistry() {
    // Leaked on purpose: windows may still be looked up during static destruction.
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

WindowId RegisterWindow(PostedJsonHandler onPostedJson) {
    auto handler = std::make_shared<const PostedJsonHandler>(std::move(onPostedJson));
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    const WindowId id = r.nextId++;
    r.live.emplace(id, std::move(handler));
    return id;
}

void UnregisterWindow(WindowId window) {
    std::shared_ptr<const PostedJsonHandler> released;  // destroyed after the lock
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.live.find(window);
    if (it == r.live.end()) return;
    released = std::move(it->second);
    r.live.erase(it);
}

bool IsWindowLive(WindowId window) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return r.live.count(window) != 0;
}

PostedJsonHandler PostedJsonHandlerOf(WindowId window) {
    std::shared_ptr<const PostedJsonHandler> handler;
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        auto it = r.live.find(window);
        if (it == r.live.end()) return {};
        handler = it->second;
    }
    return *handler;
}

}  // namespace qv::platform

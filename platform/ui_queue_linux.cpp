// platform/ui_queue_linux.cpp - the posted-work queue on a GLib idle source.
//
// g_main_context_invoke is deliberately not used: called on the thread that
// owns the context it runs the closure at once, which would let an answer
// overtake the request that caused it and destroy a window inside its own
// signal handler.
#include "platform/ui_queue.h"

#include <glib.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <variant>

namespace qv::platform {
namespace {

struct Item {
    std::uint64_t seq = 0;  // order of arrival, from 1
    WindowId window = kNoWindow;
    std::variant<std::string, std::function<void()>> work;
};

struct Queue {
    // (1) items is in ascending seq.
    // (2) sourceAttached is true exactly while an idle source is attached to
    //     the default context for this queue; items is never non-empty with it
    //     false except inside Post between push and attach.
    // (3) Leaf lock: nothing is run, destroyed or attached under it except
    //     g_idle_add, which takes only GLib's own context lock.
    std::mutex mutex;
    std::deque<Item> items;
    std::uint64_t nextSeq = 1;
    bool sourceAttached = false;
};

Queue& TheQueue() {
    // Leaked on purpose: closures still queued at exit must not run or be
    // destroyed during static destruction.
    static Queue* queue = new Queue;
    return *queue;
}

gboolean Drain(gpointer);

void Push(WindowId window, std::variant<std::string, std::function<void()>> work) {
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    q.items.push_back(Item{q.nextSeq++, window, std::move(work)});
    if (!q.sourceAttached) {
        q.sourceAttached = true;
        // Default priority, like posted window messages: ahead of redraws.
        g_idle_add_full(G_PRIORITY_DEFAULT, Drain, nullptr, nullptr);
    }
}

// Takes the front item when it arrived before limit.
bool TakeFront(std::uint64_t limit, Item& out) {
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    if (q.items.empty() || q.items.front().seq >= limit) return false;
    out = std::move(q.items.front());
    q.items.pop_front();
    return true;
}

void Run(Item& item) {
    if (auto* json = std::get_if<std::string>(&item.work)) {
        PostedJsonHandler handler = PostedJsonHandlerOf(item.window);
        if (handler) handler(item.window, std::move(*json));
        return;
    }
    auto& task = std::get<std::function<void()>>(item.work);
    if (!IsWindowLive(item.window) || !task) return;
    try {
        task();
    } catch (...) {
        // A posted closure's failure ends with the closure.
    }
}

gboolean Drain(gpointer) {
    std::uint64_t limit;
    {
        Queue& q = TheQueue();
        std::lock_guard lock(q.mutex);
        limit = q.nextSeq;
    }
    // Items taken one at a time, so that a drop during this drain (a window
    // being destroyed by an earlier item) still removes the later ones.
    for (;;) {
        Item item;
        if (!TakeFront(limit, item)) break;
        Run(item);
    }  // each item is destroyed here, outside the lock
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    if (q.items.empty()) {
        q.sourceAttached = false;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;  // what arrived meanwhile waits for the next turn
}

template <typename Pred>
void DropWhere(Pred pred) {
    std::deque<Item> dropped;  // destroyed after the lock
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    for (auto it = q.items.begin(); it != q.items.end();) {
        if (pred(*it)) {
            dropped.push_back(std::move(*it));
            it = q.items.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

bool PostJsonToWindow(WindowId window, std::string json) {
    if (!IsWindowLive(window)) return false;
    Push(window, std::move(json));
    return true;
}

bool PostTaskToWindow(WindowId window, std::function<void()> task) {
    if (!IsWindowLive(window)) return false;  // task destroyed by the caller's frame
    Push(window, std::move(task));
    return true;
}

void DropPendingJson(WindowId window) {
    DropWhere([window](const Item& item) {
        return item.window == window && std::holds_alternative<std::string>(item.work);
    });
}

void DropPendingTasks(WindowId window) {
    DropWhere([window](const Item& item) {
        return item.window == window && !std::holds_alternative<std::string>(item.work);
    });
}

}  // namespace qv::platform

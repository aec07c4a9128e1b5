// app/bridge.h - Bridge: the one channel between the windows' pages and the
// native side.
//
// A page sends requests that name a method; the bridge looks the method up,
// runs it on one of four workers or on the user-interface thread, and posts
// one reply back to the sending window. Events pushed by any thread reach one
// window or every attached window. All traffic to a window travels through
// the posted-work queue (platform/ui_queue.h) and reaches the page through
// Deliver, on the user-interface thread.
//
// Threads: OnMessage, Deliver, AttachWindow, DetachWindow, DropPendingPosts
// and Register run on the user-interface thread; PostResult, PostError,
// EmitTo and Emit on any thread. Nothing is logged: failures are reported
// only to the page that asked.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/bridge_target.h"
#include "app/page_host.h"
#include "app/rpc_handler.h"
#include "platform/window_registry.h"

namespace qv {

class Bridge {
public:
    static constexpr int kWorkerCount = 4;

    // The process-wide bridge, built on first use and never destroyed.
    static Bridge& Instance();

    // A bridge of its own, for tests and benchmarks; its destructor stops it.
    // Windows must be detached from it before it goes.
    Bridge();
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Stores or replaces a method. Only during start-up: the table is frozen
    // from the first AttachWindow or OnMessage on, and registering later is a
    // programming error (an assertion; ignored in release builds).
    void Register(const std::string& method, RpcHandler handler, bool runOnUiThread = false);

    // Clears the stop flag and starts the four workers (nothing when running).
    void StartWorkers();

    // Destroys the queued calls unrun, sets the stop flag, lets each worker
    // finish its current call and joins them. Calls accepted afterwards are
    // destroyed unrun.
    void Stop();

    void AttachWindow(WindowId window, PageHost* host, std::string kind, std::string widgetId);
    void DetachWindow(WindowId window);  // nothing when not attached

    // Frees, unread, every message still queued for the window. Called while
    // the window is destroyed, after DetachWindow.
    void DropPendingPosts(WindowId window);

    // One text from the window's page. A request nested deeper than
    // kJsonNestingLimit is answered, whatever its id, with the error
    // "request nested too deeply" and its handler never runs.
    void OnMessage(WindowId window, const std::string& text);

    void PostResult(WindowId window, const nlohmann::json& id, const nlohmann::json& result);
    void PostError(WindowId window, const nlohmann::json& id, const std::string& message);
    void EmitTo(WindowId window, const std::string& event, const nlohmann::json& data);

    // To every attached window whose kind equals kindFilter (all when empty),
    // in ascending window id; serialised once.
    void Emit(const std::string& event, const nlohmann::json& data,
              const std::string& kindFilter = "");

    // A message posted to the window has arrived (its posted-JSON handler):
    // to the page, or parked in the host's pending list, or dropped.
    void Deliver(WindowId window, std::string json);

private:
    struct Method {
        RpcHandler handler;
        bool runOnUiThread = false;
    };

    void WorkerLoop();
    void Enqueue(std::function<void()> call);
    void PostText(WindowId window, std::string text);

    // Written only before the first window or message (frozen_), then read
    // without a lock.
    std::map<std::string, Method> methods_;
    bool frozen_ = false;  // user-interface thread only

    // (1) windowsMutex_ guards windows_ only; queueMutex_ guards calls_ and
    //     stopped_. The two are never held together, and neither is held
    //     while a handler runs, a message is posted or a host is used.
    std::map<WindowId, BridgeTarget> windows_;
    std::mutex windowsMutex_;

    std::vector<std::thread> workers_;  // StartWorkers and Stop only
    std::deque<std::function<void()>> calls_;
    std::mutex queueMutex_;
    std::condition_variable queueCv_;
    bool stopped_ = false;
};

}  // namespace qv

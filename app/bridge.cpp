// app/bridge.cpp - the request registry, the workers and the delivery to pages.
#include "app/bridge.h"

#include <cassert>
#include <utility>

#include "app/bridge_call.h"
#include "app/bridge_wire.h"
#include "app/post_to_ui.h"
#include "foundation/translations.h"
#include "platform/ui_queue.h"

namespace qv {

using nlohmann::json;

Bridge& Bridge::Instance() {
    // Leaked on purpose: its workers are joined by Stop at shutdown, never by
    // static destruction.
    static Bridge* bridge = new Bridge;
    return *bridge;
}

Bridge::Bridge() = default;

Bridge::~Bridge() { Stop(); }

void Bridge::Register(const std::string& method, RpcHandler handler, bool runOnUiThread) {
    assert(!frozen_ && "bridge methods are registered before any window or message");
    if (frozen_) return;  // workers read the table without a lock
    methods_[method] = Method{std::move(handler), runOnUiThread};
}

void Bridge::StartWorkers() {
    if (!workers_.empty()) return;
    {
        std::lock_guard lock(queueMutex_);
        stopped_ = false;
    }
    for (int i = 0; i < kWorkerCount; ++i) workers_.emplace_back([this] { WorkerLoop(); });
}

void Bridge::Stop() {
    {
        std::deque<std::function<void()>> unrun;  // destroyed after the lock is released
        std::lock_guard lock(queueMutex_);
        unrun.swap(calls_);
        stopped_ = true;
    }
    queueCv_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
}

void Bridge::WorkerLoop() {
    for (;;) {
        std::function<void()> call;
        {
            std::unique_lock lock(queueMutex_);
            queueCv_.wait(lock, [this] { return stopped_ || !calls_.empty(); });
            if (calls_.empty()) return;  // stopped
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        try {
            call();
        } catch (...) {
            // A call's failure ends with the call; the worker goes on.
        }
    }  // the call is destroyed here, outside the lock
}

void Bridge::Enqueue(std::function<void()> call) {
    {
        std::lock_guard lock(queueMutex_);
        if (!stopped_) {
            calls_.push_back(std::move(call));
            call = nullptr;
        }
    }
    if (call) return;  // shutting down: destroyed unrun, outside the lock
    queueCv_.notify_one();
}

void Bridge::AttachWindow(WindowId window, PageHost* host, std::string kind, std::string widgetId) {
    frozen_ = true;
    std::lock_guard lock(windowsMutex_);
    windows_[window] = BridgeTarget{host, std::move(kind), std::move(widgetId)};
}

void Bridge::DetachWindow(WindowId window) {
    std::lock_guard lock(windowsMutex_);
    windows_.erase(window);
}

void Bridge::DropPendingPosts(WindowId window) { platform::DropPendingJson(window); }

void Bridge::OnMessage(WindowId window, const std::string& text) {
    frozen_ = true;
    std::optional<BridgeRequest> request = ParseBridgeRequest(text);
    if (!request) return;  // not a request: no reply, no trace
    if (request->tooDeep) {
        PostError(window, request->id, Tr("bridge.tooDeep", "request nested too deeply"));
        return;
    }

    RpcContext ctx;
    ctx.window = window;
    {
        std::lock_guard lock(windowsMutex_);
        if (auto it = windows_.find(window); it != windows_.end()) {
            ctx.host = it->second.host;
            ctx.kind = it->second.kind;
            ctx.widgetId = it->second.widgetId;
        }
    }

    auto method = methods_.find(request->method);
    if (method == methods_.end()) {
        // Answered even without an id, so the page can see what it got wrong.
        PostError(window, request->id, "unknown method: " + request->method);
        return;
    }

    BridgeCall call{this,
                    method->second.handler,
                    method->second.runOnUiThread,
                    std::move(request->params),
                    std::move(ctx),
                    std::move(request->id),
                    std::move(request->method)};
    auto closure = [call = std::move(call)] { call.Run(); };
    if (method->second.runOnUiThread) {
        PostToUi(std::move(closure));
    } else {
        Enqueue(std::move(closure));
    }
}

void Bridge::PostText(WindowId window, std::string text) {
    // Fails when the window is gone; the text is then freed and the message lost.
    platform::PostJsonToWindow(window, std::move(text));
}

void Bridge::PostResult(WindowId window, const json& id, const json& result) {
    PostText(window, FormatBridgeResult(id, result));
}

void Bridge::PostError(WindowId window, const json& id, const std::string& message) {
    PostText(window, FormatBridgeError(id, message));
}

void Bridge::EmitTo(WindowId window, const std::string& event, const json& data) {
    PostText(window, FormatBridgeEvent(event, data));
}

void Bridge::Emit(const std::string& event, const json& data, const std::string& kindFilter) {
    const std::string text = FormatBridgeEvent(event, data);
    std::vector<WindowId> targets;
    {
        std::lock_guard lock(windowsMutex_);
        for (const auto& [window, target] : windows_)
            if (kindFilter.empty() || target.kind == kindFilter) targets.push_back(window);
    }
    for (WindowId window : targets) PostText(window, text);
}

void Bridge::Deliver(WindowId window, std::string json) {
    PageHost* host = nullptr;
    {
        std::lock_guard lock(windowsMutex_);
        if (auto it = windows_.find(window); it != windows_.end()) host = it->second.host;
    }
    if (!host) return;
    if (host->HasView() && host->IsPageLoaded()) {
        host->PostJsonToPage(json);
        return;
    }
    std::vector<std::string>& pending = host->PendingMessages();
    if (pending.size() < kMaxPendingMessages) pending.push_back(std::move(json));
}

}  // namespace qv

// app/app_methods.h - AppMethods: the bridge methods of the areas "app",
// "window", "widgets", "reminders" and "print".
//
// Each member is the body of one qv::RpcHandler (app/rpc_handlers.h gives
// them their names and threads). The window methods act on the main window
// whichever window called, and do nothing without one; the view methods act
// on the caller's view, the widget methods on the controller's widget
// windows. Methods that would destroy the calling window ("app.exit",
// "widgets.close") answer first and act through the posted-work queue.
//
// Params follow the bridge's rule: a member read with a default gives the
// default when absent; present with the wrong JSON type (null included), or
// params that are no object, fail with the JSON library's message.
//
// Threads: Info, SetNativeStrings, Ping, OpenExternal, OpenDataFolder,
// WidgetsList and WidgetsSelf run on bridge workers and touch only the
// database, the string table and the desktop's opener; the rest run on the
// user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/rpc_context.h"

namespace qv {

class AppController;
class Bridge;
class Db;
class EventService;
class ReminderEngine;

namespace platform {
class Desktop;
}

// "app.setNativeStrings" refuses a table larger than this (its JSON text).
inline constexpr std::size_t kMaxNativeStringsBytes = 1 << 20;
// "reminders.snooze" keeps its minutes between 1 and one year.
inline constexpr int64_t kMaxSnoozeMinutes = 366 * 24 * 60;

struct AppMethodServices {
    AppController& controller;
    Db& db;
    EventService& events;
    ReminderEngine& reminders;
    Bridge& bridge;
    platform::Desktop& desktop;
    std::function<int64_t()> now;  // Unix seconds; empty: the system clock
};

// True for an address the page may have opened outside: "http://",
// "https://" or "mailto:" at its start, letters in any case.
bool IsAllowedExternalAddress(const std::string& url);

class AppMethods {
public:
    explicit AppMethods(AppMethodServices services) : s_(std::move(services)) {}

    // The process-wide services.
    static AppMethods& Instance();

    using Json = nlohmann::json;

    // "app"
    Json Info(const Json& params, const RpcContext& ctx);
    Json SetNativeStrings(const Json& params, const RpcContext& ctx);
    Json Ping(const Json& params, const RpcContext& ctx);
    Json OpenExternal(const Json& params, const RpcContext& ctx);
    Json OpenDataFolder(const Json& params, const RpcContext& ctx);
    Json ShowMain(const Json& params, const RpcContext& ctx);
    Json HideMain(const Json& params, const RpcContext& ctx);
    Json Exit(const Json& params, const RpcContext& ctx);
    Json DevTools(const Json& params, const RpcContext& ctx);
    Json Reload(const Json& params, const RpcContext& ctx);
    Json CopyText(const Json& params, const RpcContext& ctx);

    // "window" (the main window)
    Json WindowMinimize(const Json& params, const RpcContext& ctx);
    Json WindowToggleMaximize(const Json& params, const RpcContext& ctx);
    Json WindowClose(const Json& params, const RpcContext& ctx);
    Json WindowBeginMove(const Json& params, const RpcContext& ctx);
    Json WindowBeginResize(const Json& params, const RpcContext& ctx);
    Json WindowState(const Json& params, const RpcContext& ctx);

    // "widgets"
    Json WidgetsList(const Json& params, const RpcContext& ctx);
    Json WidgetsSelf(const Json& params, const RpcContext& ctx);
    Json WidgetsAdd(const Json& params, const RpcContext& ctx);
    Json WidgetsUpdate(const Json& params, const RpcContext& ctx);
    Json WidgetsClose(const Json& params, const RpcContext& ctx);
    Json WidgetsBeginMove(const Json& params, const RpcContext& ctx);
    Json WidgetsBeginResize(const Json& params, const RpcContext& ctx);
    Json WidgetsShowAll(const Json& params, const RpcContext& ctx);

    // "reminders"
    Json RemindersPending(const Json& params, const RpcContext& ctx);
    Json RemindersDismiss(const Json& params, const RpcContext& ctx);
    Json RemindersSnooze(const Json& params, const RpcContext& ctx);

    // "print"
    Json PrintShow(const Json& params, const RpcContext& ctx);
    Json PrintPdf(const Json& params, const RpcContext& ctx);

private:
    int64_t Now() const;
    AppMethodServices s_;
};

}  // namespace qv

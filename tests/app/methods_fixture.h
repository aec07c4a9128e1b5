// tests/app/methods_fixture.h - what the tests of the file, task and backup
// methods share: the methods registered on a bridge of the test's own under
// their names and threads, one attached main window with a recording page,
// the recording desktop, and services over the process-wide database opened
// on a file in a temporary home (the backup functions work on that one), a
// sync scheduler on a clock the test moves and scripted providers.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/backup_methods.h"
#include "app/bridge.h"
#include "app/data_change.h"
#include "app/file_methods.h"
#include "app/granted_paths.h"
#include "app/post_to_ui.h"
#include "app/task_methods.h"
#include "calendar/event_service.h"
#include "foundation/db.h"
#include "foundation/protected_value.h"
#include "foundation/translations.h"
#include "platform/data_protection.h"
#include "platform/ui_queue.h"
#include "support/recording_desktop.h"
#include "support/recording_page.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/ui_loop.h"
#include "sync/network_monitor.h"
#include "sync/provider.h"
#include "sync/sync_scheduler.h"
#include "sync/sync_scheduler_fixture.h"

namespace qv::test {

// The methods under test with the thread the method table gives each.
inline void RegisterDataMethods(Bridge& bridge) {
    const struct {
        const char* name;
        RpcHandler handler;
        bool ui;
    } kMethods[] = {
        {"events.exportInvite", EventsExportInvite, true},
        {"events.exportList", EventsExportList, true},
        {"events.exportIcs", EventsExportIcs, true},
        {"ics.pickFile", IcsPickFile, true},
        {"ics.preview", IcsPreview, false},
        {"ics.import", IcsImport, false},
        {"tasks.lists", TasksLists, false},
        {"tasks.list", TasksList, false},
        {"tasks.save", TasksSave, false},
        {"tasks.delete", TasksDelete, false},
        {"tasks.createList", TasksCreateList, false},
        {"tasks.updateList", TasksUpdateList, false},
        {"tasks.deleteList", TasksDeleteList, false},
        {"backup.list", BackupList, false},
        {"backup.run", BackupRun, false},
        {"backup.restore", BackupRestore, false},
        {"backup.delete", BackupDelete, false},
        {"backup.pickDir", BackupPickDir, true},
        {"backup.pickFile", BackupPickFile, true},
    };
    for (const auto& m : kMethods) bridge.Register(m.name, m.handler, m.ui);
}

// The recording desktop that also keeps every dialog request whole (filters,
// folder, proposed name). Dialogs run on the user-interface thread only.
class CapturingDesktop : public RecordingDesktop {
public:
    std::vector<std::string> OpenFiles(const platform::FileDialogRequest& request) override {
        requests.push_back(request);
        return RecordingDesktop::OpenFiles(request);
    }
    std::optional<std::string> PickFolder(const platform::FileDialogRequest& request) override {
        requests.push_back(request);
        return RecordingDesktop::PickFolder(request);
    }
    std::optional<std::string> SaveFile(const platform::FileDialogRequest& request) override {
        requests.push_back(request);
        return RecordingDesktop::SaveFile(request);
    }

    std::vector<platform::FileDialogRequest> requests;
};

class MethodsTest : public ::testing::Test {
protected:
    static constexpr int64_t kStart = 1'780'000'000;

    MethodsTest()
        : dataHome_("XDG_DATA_HOME", home.File("data")),
          configHome_("XDG_CONFIG_HOME", home.File("config")),
          clock(kStart),
          network(60'000, 10),
          scheduler(db, network, clock),
          events(db),
          services{db, events, scheduler, bridge},
          scopedDesktop_(desktop) {}

    void SetUp() override {
        qv::testing::SetProtectionKeyDir(home.File("keys"));
        ProtectHook = nullptr;
        UnprotectHook = nullptr;
        ClearDecryptedValueCache();
        SetTranslations(nlohmann::json::object());
        db.Open(home.File("quorvanta.db"));
        qv::testing::SetMethodServices(&services);
        GrantedPaths::Instance().Clear();
        GrantedPaths::Backups().Clear();
        script.clock = &clock;
        script.scheduler = &scheduler;
        qv::testing::SetProviderFactory([this](const std::string&) -> std::unique_ptr<IProvider> {
            return std::make_unique<ScriptedProvider>(script);
        });
        RegisterDataMethods(bridge);
        bridge.StartWorkers();
        window = platform::RegisterWindow([this](WindowId w, std::string text) { bridge.Deliver(w, std::move(text)); });
        bridge.AttachWindow(window, &page, "main", "");
        SetUiTaskWindow(window);
    }

    void TearDown() override {
        bridge.Stop();
        scheduler.Stop();
        scheduler.Join();
        SetUiTaskWindow(kNoWindow);
        bridge.DetachWindow(window);
        bridge.DropPendingPosts(window);
        platform::DropPendingTasks(window);
        platform::UnregisterWindow(window);
        RunPending();
        qv::testing::SetProviderFactory(nullptr);
        qv::testing::SetMethodServices(nullptr);
        GrantedPaths::Instance().Clear();
        GrantedPaths::Backups().Clear();
        db.Close();
        qv::testing::SetProtectionKeyDir("");
    }

    // One request from the main window; its whole reply ({"id", "result"} or
    // {"id", "error"}).
    nlohmann::json Call(const std::string& method, const nlohmann::json& params = nlohmann::json::object()) {
        const int id = ++lastId_;
        bridge.OnMessage(window, nlohmann::json{{"id", id}, {"method", method}, {"params", params}}.dump());
        nlohmann::json reply;
        const bool answered = RunUntil([&] {
            for (const nlohmann::json& m : page.received)
                if (m.contains("id") && m.at("id") == id) {
                    reply = m;
                    return true;
                }
            return false;
        });
        EXPECT_TRUE(answered) << method;
        return reply;
    }
    // The result of a call that must succeed.
    nlohmann::json Result(const std::string& method, const nlohmann::json& params = nlohmann::json::object()) {
        const nlohmann::json reply = Call(method, params);
        EXPECT_FALSE(reply.contains("error")) << method << ": " << reply.dump();
        return reply.value("result", nlohmann::json());
    }
    // The error message of a call that must fail.
    std::string Error(const std::string& method, const nlohmann::json& params = nlohmann::json::object()) {
        const nlohmann::json reply = Call(method, params);
        EXPECT_TRUE(reply.contains("error")) << method << ": " << reply.dump();
        return reply.contains("error") ? reply.at("error").value("message", std::string()) : std::string();
    }

    // The names of the events the page received, in order.
    std::vector<std::string> EventNames() const {
        std::vector<std::string> names;
        for (const nlohmann::json& m : page.received)
            if (m.contains("event")) names.push_back(m.at("event").get<std::string>());
        return names;
    }
    // Lets every event posted so far reach the page.
    void Settle() {
        bool done = false;
        PostToUi([&] { done = true; });
        ASSERT_TRUE(RunUntil([&] { return done; }));
    }

    Account AddAccount(const std::string& id, const std::string& provider, const std::string& name = "") {
        Account account;
        account.id = id;
        account.provider = provider;
        account.name = name.empty() ? id : name;
        account.lastSync = kStart;
        db.SaveAccount(account);
        return account;
    }
    TaskList AddList(const std::string& id, const std::string& accountId, int32_t order = 0) {
        TaskList list;
        list.id = id;
        list.accountId = accountId;
        list.name = id;
        list.order = order;
        db.SaveTaskList(list);
        return list;
    }
    void AddCalendar(const std::string& id, const std::string& accountId) {
        Calendar calendar;
        calendar.id = id;
        calendar.accountId = accountId;
        calendar.name = id;
        db.SaveCalendar(calendar);
    }

    TempDir home;

private:
    ScopedEnv dataHome_;
    ScopedEnv configHome_;

protected:
    Db& db = Db::Instance();
    ManualClock clock;
    NetworkMonitor network;  // not started: connected until told otherwise
    ProviderScript script;
    SyncScheduler scheduler;
    EventService events;
    Bridge bridge;
    DataServices services;
    CapturingDesktop desktop;
    RecordingPage page;
    WindowId window = kNoWindow;

private:
    RecordingDesktop::Scoped scopedDesktop_;
    int lastId_ = 0;
};

}  // namespace qv::test

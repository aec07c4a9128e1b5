// tests/e2e/e2e_program.cpp - what the end-to-end build of the program adds
// to app/main.cpp: the HTTP client's test routes, read from the environment,
// and a scripted desktop whose dialogs the test answers.
//
// QUORVANTA_E2E_SERVICES names the fake services' https base
// ("https://127.0.0.1:PORT") and QUORVANTA_E2E_CA its authority's PEM file.
// QUORVANTA_E2E_DIALOGS names a folder: every dialog, opened address and
// print dialog appends one JSON line to asked.jsonl there and takes its answer
// from the first line of answers.jsonl (which it removes); without one it is
// cancelled. Nothing is ever launched: an opened address is only written down.
// The network counts as up: the walk runs where only loopback exists, and
// every service it reaches is there.
#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/desktop.h"
#include "platform/desktop_gtk.h"
#include "platform/network_probe.h"
#include "sync/http_test_hook.h"

namespace {

using nlohmann::json;
using qv::platform::Desktop;
using qv::platform::GtkDesktop;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

json FiltersJson(const std::vector<qv::platform::FileFilter>& filters) {
    json out = json::array();
    for (const auto& f : filters) out.push_back({{"name", f.name}, {"patterns", f.patterns}});
    return out;
}

json RequestJson(const char* kind, const qv::platform::FileDialogRequest& r) {
    return {{"kind", kind}, {"title", r.title}, {"filters", FiltersJson(r.filters)},
            {"folder", r.folder}, {"fileName", r.fileName}, {"multiple", r.multiple}};
}

class ScriptedDesktop final : public Desktop {
public:
    // Writes the line and takes the next answer; null when there is none.
    json Ask(json line) {
        std::lock_guard lock(mutex_);
        const std::string dir = Env("QUORVANTA_E2E_DIALOGS");
        if (dir.empty()) return nullptr;
        json answer = nullptr;
        const std::string answers = dir + "/answers.jsonl";
        std::ifstream in(answers);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            if (!l.empty()) lines.push_back(l);
        in.close();
        if (!lines.empty()) {
            answer = json::parse(lines.front(), nullptr, false);
            if (answer.is_discarded()) answer = nullptr;
            std::ofstream rest(answers, std::ios::trunc);
            for (size_t i = 1; i < lines.size(); ++i) rest << lines[i] << '\n';
        }
        line["answer"] = answer;
        std::ofstream(dir + "/asked.jsonl", std::ios::app) << line.dump() << '\n';
        return answer;
    }

    std::vector<std::string> OpenFiles(const qv::platform::FileDialogRequest& request) override {
        const json a = Ask(RequestJson("openFiles", request));
        std::vector<std::string> paths;
        if (a.is_string()) paths.push_back(a.get<std::string>());
        if (a.is_array())
            for (const auto& p : a)
                if (p.is_string()) paths.push_back(p.get<std::string>());
        return paths;
    }
    std::optional<std::string> PickFolder(const qv::platform::FileDialogRequest& request) override {
        const json a = Ask(RequestJson("pickFolder", request));
        if (a.is_string()) return a.get<std::string>();
        return std::nullopt;
    }
    std::optional<std::string> SaveFile(const qv::platform::FileDialogRequest& request) override {
        const json a = Ask(RequestJson("saveFile", request));
        if (a.is_string()) return a.get<std::string>();
        return std::nullopt;
    }
    void ShowMessage(qv::WindowId, qv::platform::MessageKind kind, const std::string& title,
                     const std::string& text) override {
        Ask({{"kind", "message"}, {"level", static_cast<int>(kind)}, {"title", title}, {"text", text}});
    }
    bool AskYesNo(qv::WindowId, const std::string& title, const std::string& text) override {
        return Ask({{"kind", "yesNo"}, {"title", title}, {"text", text}}) == true;
    }
    bool OpenUri(const std::string& uri) override {
        Ask({{"kind", "openUri"}, {"uri", uri}});
        return true;
    }
    void PrintWindow(qv::WindowId window, const qv::platform::PrintRequest& request,
                     std::function<void(bool)> done) override {
        if (!request.pdfPath.empty()) return GtkDesktop().PrintWindow(window, request, std::move(done));
        Ask({{"kind", "print"}, {"landscape", request.landscape}, {"marginMm", request.marginMm}});
        // Completed as if the dialog had printed, later on the loop as a real one would be.
        auto* pending = new std::function<void(bool)>(std::move(done));
        g_idle_add(
            [](gpointer data) -> gboolean {
                auto* callback = static_cast<std::function<void(bool)>*>(data);
                if (*callback) (*callback)(true);
                delete callback;
                return G_SOURCE_REMOVE;
            },
            pending);
    }

    // Everything else is the GTK desktop's.
    void SetClipboardText(const std::string& text) override { GtkDesktop().SetClipboardText(text); }
    std::string ClipboardText() override { return GtkDesktop().ClipboardText(); }
    void Beep() override { GtkDesktop().Beep(); }
    bool Notify(const std::string& title, const std::string& body, std::function<void()> onClick) override {
        return GtkDesktop().Notify(title, body, std::move(onClick));
    }
    bool SetTrayIcon(const qv::platform::TrayIcon& icon) override { return GtkDesktop().SetTrayIcon(icon); }
    void RemoveTrayIcon() override { GtkDesktop().RemoveTrayIcon(); }
    std::vector<qv::platform::Rect> MonitorWorkAreas() override { return GtkDesktop().MonitorWorkAreas(); }
    void ShowWindow(qv::WindowId w, qv::platform::ShowMode mode) override { GtkDesktop().ShowWindow(w, mode); }
    void PresentWindow(qv::WindowId w) override { GtkDesktop().PresentWindow(w); }
    void MoveWindow(qv::WindowId w, int x, int y) override { GtkDesktop().MoveWindow(w, x, y); }
    void ResizeWindow(qv::WindowId w, int width, int height) override {
        GtkDesktop().ResizeWindow(w, width, height);
    }
    void SetKeepAbove(qv::WindowId w, bool above) override { GtkDesktop().SetKeepAbove(w, above); }
    void SetMaximized(qv::WindowId w, bool maximized) override { GtkDesktop().SetMaximized(w, maximized); }
    qv::platform::WindowState GetWindowState(qv::WindowId w) override { return GtkDesktop().GetWindowState(w); }
    void WatchShowingDesktop(std::function<void(bool)> onChange) override {
        GtkDesktop().WatchShowingDesktop(std::move(onChange));
    }
    void StopWatchingShowingDesktop() override { GtkDesktop().StopWatchingShowingDesktop(); }

private:
    std::mutex mutex_;
};

// In place before main runs, so the program never sees the GTK desktop's dialogs.
[[maybe_unused]] const bool kInstalled = [] {
    static ScriptedDesktop* desktop = new ScriptedDesktop;  // used until the process ends
    qv::platform::testing::SetDesktop(desktop);
    qv::testing::SetNetworkProbe([] { return qv::NetworkState{true, true}; });
    return true;
}();

}  // namespace

namespace qv::testing {

HttpTestRoutes CurrentHttpTestRoutes() {
    // Without the variable every base is a port that refuses.
    static const HttpTestRoutes routes = [] {
        std::string base = Env("QUORVANTA_E2E_SERVICES");
        if (base.empty()) base = "https://127.0.0.1:9";
        return HttpTestRoutesOn(base, Env("QUORVANTA_E2E_CA"));
    }();
    return routes;
}

}  // namespace qv::testing

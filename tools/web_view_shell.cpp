// tools/web_view_shell.cpp - a main window and optional widget windows over the
// embedded document, on the program's own web view host.
//
//   web_view_shell [--automation] [--widgets N] [--data DIR] [--separate-processes]
//                  [--browser-cache] [--hardware-acceleration] [--memory-limit MB]
//                  [--exit-on-load]
//
// Prints "loaded <ms>" once every view has loaded (milliseconds since the
// process started, from /proc/self/stat), then runs until it is ended, or exits
// at once with --exit-on-load. --automation lets WebKitWebDriver drive the
// main view; WebKitWebDriver itself adds that flag when it starts the program.
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/language.h"
#include "app/web_view_host.h"
#include "foundation/files.h"

namespace {

// Milliseconds since this process started (field 22 of /proc/self/stat, in
// clock ticks since boot).
double MillisecondsSinceStart() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;
    const double startSeconds = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (now.tv_sec + now.tv_nsec / 1e9 - startSeconds) * 1000.0;
}

struct Shell {
    std::vector<std::unique_ptr<qv::WebViewHost>> hosts;
    int loadedCount = 0;
    bool reported = false;
    bool exitOnLoad = false;
};

}  // namespace

int main(int argc, char** argv) {
    qv::WebEnvironmentOptions options;
    std::string data;
    int widgets = 0;
    Shell shell;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--automation") options.automation = true;
        else if (arg == "--widgets") widgets = std::atoi(next().c_str());
        else if (arg == "--data") data = next();
        else if (arg == "--separate-processes") options.sharedWebProcess = false;
        else if (arg == "--browser-cache") options.documentViewerCache = false;
        else if (arg == "--hardware-acceleration") options.hardwareAcceleration = true;
        else if (arg == "--memory-limit") options.memoryLimitMb = static_cast<unsigned>(std::atoi(next().c_str()));
        else if (arg == "--exit-on-load") shell.exitOnLoad = true;
    }
    // Started by a driver or a measuring script: never outlive it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "web_view_shell: no display\n");
        return 2;
    }
    qv::DetectLanguage("system");
    if (!qv::WebViewHost::InitEnvironment(data.empty() ? qv::GetAppDataDir() : data, options)) return 1;

    const int total = 1 + widgets;
    for (int i = 0; i < total; ++i) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), i == 0 ? 1000 : 320, i == 0 ? 700 : 320);
        g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
        auto host = std::make_unique<qv::WebViewHost>();
        host->onLoaded = [&shell, total] {
            if (++shell.loadedCount < total || shell.reported) return;
            shell.reported = true;
            std::printf("loaded %.0f\n", MillisecondsSinceStart());
            std::fflush(stdout);
            if (shell.exitOnLoad) gtk_main_quit();
        };
        const std::string route = i == 0 ? "/main" : "/widget/miniMonth?id=w" + std::to_string(i);
        host->Create(window, route, false, {244, 243, 239}, i == 0);
        gtk_widget_show(window);
        shell.hosts.push_back(std::move(host));
    }
    gtk_main();
    shell.hosts.clear();
    return 0;
}

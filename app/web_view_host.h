// app/web_view_host.h - WebViewHost: one window's web view showing the
// interface document, and the one web context of the process.
//
// The host creates its view inside a GTK container the window gives it, serves
// the embedded document on the program's own scheme (web_view_policy.h), lets
// only the program's pages load and post messages, hands page messages to its
// window through onMessage, parks messages for the page until the page has
// loaded (the bridge fills PendingMessages), and offers the view operations the
// rest of the shell needs. It knows nothing of the bridge or the controller:
// the window wires them in.
//
// Page side, injected at document start into the program's pages only:
//   window.chrome.webview.postMessage(obj)            -> onMessage(JSON of obj)
//   window.chrome.webview.addEventListener("message", e => e.data)
//   window.chrome.webview.postMessageWithAdditionalObjects(obj, files)
//       -> onFilesDropped(paths of the latest GTK drop on the view, JSON of obj),
//          or onMessage when onFilesDropped is not set
//
// Threads: everything on the user-interface thread. Close must not run inside
// one of the view's own signals; post it (platform::PostTaskToWindow).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/page_host.h"
#include "platform/desktop_appearance.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace qv {

// How the process's web context is made; chosen once, before the first view.
struct WebEnvironmentOptions {
    // End-to-end tests only: WebKitWebDriver may drive the main view.
    bool automation = false;
    // Every later view shares the first live view's web process.
    bool sharedWebProcess = true;
    // The document-viewer cache model (small caches, no page cache) instead
    // of the web browser's.
    bool documentViewerCache = true;
    // Off: WebKit never composites on the GPU (much less memory per process).
    bool hardwareAcceleration = false;
    // Web-process memory limit in MB for WebKit's memory-pressure handling;
    // 0 keeps WebKit's own.
    unsigned memoryLimitMb = 0;
    // The web context's preferred language ("ko-KR"); "" for the system's.
    std::string language;
};

class WebViewHost final : public PageHost {
public:
    // Creates the process-wide web context with its data under
    // dataFolder + "/WebKit" (cache in "WebKit/Cache") and the document
    // scheme. A second call keeps the first context. True when one exists.
    static bool InitEnvironment(const std::string& dataFolder, const WebEnvironmentOptions& options = {});
    static bool HasEnvironment();
    static WebKitWebContext* Context();  // null before InitEnvironment

    WebViewHost();
    ~WebViewHost();  // Close
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    // Slots, set by the window before Create. onMessage: one page message (UTF-8
    // JSON). onFilesDropped: only the main window sets it. onLoaded: after every
    // completed navigation of the main frame. onOpenOutside: an http, https or
    // mailto address the page may not load itself (default: the desktop
    // seam's OpenUri: the opener with one argument, no shell).
    std::function<void(const std::string& json)> onMessage;
    std::function<void(const std::vector<std::string>& paths, const std::string& json)> onFilesDropped;
    std::function<void()> onLoaded;
    std::function<void(const std::string& uri)> onOpenOutside;

    // Stores the values and, when the environment exists, creates the view in
    // parent (a GtkContainer), shows it and starts loading
    // StartUrl(route, DevUrl(), InterfaceQuery()). Without an environment the
    // window stays without a view and messages wait in PendingMessages.
    // mainView: the view automation drives and the one that receives drops.
    void Create(GtkWidget* parent, const std::string& route, bool transparent,
                platform::Rgb background, bool mainView = false);

    // Destroys the view (no later signal reaches the host); safe twice. Pending
    // messages and the loaded flag stay as they are.
    void Close();

    // PageHost
    bool HasView() const override;
    bool IsPageLoaded() const override { return loaded_; }
    std::vector<std::string>& PendingMessages() override { return pending_; }
    // The text goes to the page as an argument of a function call, never as
    // script; the page's "message" listeners get JSON.parse of it.
    void PostJsonToPage(const std::string& json) override;

    // Not loaded, then the start address of the host's route again (after a
    // change of interface language) / the current page again ("app.reload").
    void NavigateToStart();
    void Reload();

    void SetBackground(bool transparent, platform::Rgb color);
    void SetColorScheme(int kind);  // 0 the desktop's, 1 light, 2 dark (every view)
    // Low while the window is hidden or minimised: the shared memory cache is
    // dropped. WebKitGTK has no per-view memory target.
    void SetMemoryUsageLow(bool low);

    // A4 landscape, 1 cm margins, backgrounds, no header or footer, to path
    // (UTF-8, absolute). done(true) only when the file was written; every
    // failure, one at once included, ends in done(false), exactly once.
    void PrintToPdf(const std::string& path, std::function<void(bool ok)> done);
    void OpenDevTools();     // only when developer tools are on (development address)
    void Focus();

    const std::string& route() const { return route_; }
    WebKitWebView* view() const { return view_; }  // null without a view

    // The paths a GTK drop on the view delivered; called by the view's drop
    // handler (and tests). The next message with additional objects takes them.
    void RecordDroppedUris(const std::vector<std::string>& uris);

private:
    struct Signals;
    void Setup();
    void OnScriptMessage(const std::string& text, bool withFiles);
    void OnLoadFinished();

    GtkWidget* parent_ = nullptr;
    std::string route_;
    bool transparent_ = false;
    platform::Rgb background_{255, 255, 255};
    bool mainView_ = false;

    WebKitWebView* view_ = nullptr;        // a reference of our own while the view exists
    std::vector<unsigned long> handlers_;  // signal handlers on the view and its content manager
    std::vector<std::string> pending_;     // at most kMaxPendingMessages, oldest first
    std::vector<std::string> droppedPaths_;
    bool loaded_ = false;                  // true from the first completed navigation
    bool closed_ = false;
};

}  // namespace qv

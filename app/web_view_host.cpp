// app/web_view_host.cpp - WebViewHost on WebKitGTK.
//
// (1) One WebKitWebContext per process, made by InitEnvironment and never
//     replaced; the document scheme is registered on it once.
// (2) A page's messages carry no frame or origin, so three things together
//     keep foreign content away from the bridge: the document is served with
//     "frame-src 'none'", every navigation (main frame and sub-frames) passes
//     DecideNavigation, and every message is checked against the view's
//     current address.
// (3) Signal handlers connected by a host are disconnected by its Close, so no
//     signal reaches a host that is gone.
#include "app/web_view_host.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "app/language.h"
#include "app/ui_document.h"
#include "app/web_view_policy.h"
#include "foundation/text.h"
#include "platform/desktop.h"

namespace qv {
namespace {

// Hosts a WebKitGTK view that shows the embedded document and carries messages between the page
// and the program. InitEnvironment must succeed before Create can make a view; Create then
// installs the bridge script, connects the signals and starts the first load. Page messages arrive
// through the Signals trampolines in OnScriptMessage, which checks the page's address before
// calling the owner's callbacks, and PostJsonToPage carries answers back as events. The
// process-wide Environment holds the shared context and the list of live views, and Close undoes
// what Create connected.
constexpr const char* kMessageHandler = "qv";
constexpr const char* kFilesHandler = "qvfiles";

// The page's side of the channel. Only this script talks to the message
// handlers; the page sees window.chrome.webview alone.
constexpr const char* kBridgeScript = R"JS(
(() => {
  if (window.chrome && window.chrome.webview) return;
  const handlers = window.webkit.messageHandlers;
  const channel = handlers.qv, files = handlers.qvfiles;
  const events = new EventTarget();
  const webview = Object.freeze({
    postMessage(message) { channel.postMessage(JSON.stringify(message)); },
    postMessageWithAdditionalObjects(message, objects) {
      files.postMessage(JSON.stringify(message));
    },
    addEventListener: events.addEventListener.bind(events),
    removeEventListener: events.removeEventListener.bind(events),
    dispatchEvent: events.dispatchEvent.bind(events),
  });
  window.chrome = window.chrome || {};
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });
})();
)JS";

// The one native-to-page call; `text` arrives as an argument.
constexpr const char* kDeliverBody =
    "window.chrome.webview.dispatchEvent(new MessageEvent('message', {data: JSON.parse(text)}));";

struct Environment {
    WebKitWebContext* context = nullptr;
    WebEnvironmentOptions options;
    // Plain pointers that hold no reference. ForgetView removes an entry when its view goes, so
    // the front one can be used as a related view without a further check.
    std::vector<WebKitWebView*> liveViews;  // creation order; each removed when destroyed
    WebKitWebView* automationView = nullptr;
};

Environment& Env() {
    static Environment* env = new Environment;  // leaked: WebKit may call back during exit
    return *env;
}

// A weak-reference callback: the object is already being disposed of, so the pointer serves only
// for comparing addresses and must not be used as a view.
void ForgetView(gpointer, GObject* gone) {
    Environment& env = Env();
    auto* view = reinterpret_cast<WebKitWebView*>(gone);
    std::erase(env.liveViews, view);
    if (env.automationView == view) env.automationView = nullptr;
}

// Answers with a status and no body. The response and the stream are released here once the
// request has been finished with them.
void FinishEmpty(WebKitURISchemeRequest* request, int status, const char* reason) {
    GInputStream* empty = g_memory_input_stream_new();
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(empty);
}

// Every request is finished exactly once, so no load ever hangs.
void ServeDocument(WebKitURISchemeRequest* request, gpointer) {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // The scheme handler is called for every host under the scheme, so the origin is compared too.
    // The added slash keeps out a host whose name merely begins with the same text.
    const bool own = StartsWith(uri, std::string(kAppOrigin) + "/");
    GBytes* bytes = own && path && IsDocumentPath(path) ? UiDocumentBytes() : nullptr;
    if (!bytes || g_bytes_get_size(bytes) == 0) {
        if (bytes) g_bytes_unref(bytes);
        FinishEmpty(request, 404, "Not Found");
        return;
    }
    // The size is read while this function still holds its reference. After the stream is made it
    // keeps the bytes alive by itself, which is why they can be released before the response is
    // sent.
    const gint64 size = static_cast<gint64>(g_bytes_get_size(bytes));
    GInputStream* body = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, size);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "text/html; charset=utf-8");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    soup_message_headers_append(headers, "Content-Security-Policy", "frame-src 'none'");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(body);
}

// Automation is given the main view that already exists instead of a new one; the answer is null
// while there is no such view.
WebKitWebView* OnAutomationCreateView(WebKitAutomationSession*, gpointer) {
    return Env().automationView;
}

void OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Quorvanta");
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(OnAutomationCreateView), nullptr);
}

std::string UserScriptPattern(const std::string& origin) {
    // Match patterns name no port; the host's own check of every message
    // compares the whole origin.
    const std::size_t hostBegin = origin.find("://") + 3;
    std::string host = origin.substr(hostBegin);
    // A bracketed IPv6 host has colons of its own, so it is cut after the bracket: "[::1]:5173"
    // becomes "[::1]", where a cut at the first colon would leave only "[".
    if (host.starts_with('[')) host = host.substr(0, host.find(']') + 1);
    else host = host.substr(0, host.find(':'));
    return origin.substr(0, hostBegin) + host + "/*";
}

// Anything but a string gives "", which OnScriptMessage drops. The bridge script always posts the
// output of JSON.stringify, so its normal messages are strings.
std::string ReadScriptString(WebKitJavascriptResult* result) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return "";
    char* text = jsc_value_to_string(value);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

NavigationKind KindOf(WebKitPolicyDecisionType type, WebKitNavigationAction* action) {
    // Tested before the navigation type, so a clicked link that asks for a new window counts as
    // NewWindow and not as Link.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return NavigationKind::NewWindow;
    return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
               ? NavigationKind::Link
               : NavigationKind::Other;
}

}  // namespace

// The static signal trampolines; friends of the host through this struct.
struct WebViewHost::Signals {
    static void ScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
        static_cast<WebViewHost*>(self)->OnScriptMessage(ReadScriptString(result), false);
    }
    static void FilesMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
        static_cast<WebViewHost*>(self)->OnScriptMessage(ReadScriptString(result), true);
    }
    static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self) {
        // Returning FALSE leaves response decisions to WebKit. The cast below is valid only for
        // the navigation and new-window types, so this test has to come first.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        auto* host = static_cast<WebViewHost*>(self);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* rawUri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string uri = rawUri ? rawUri : "";
        switch (DecideNavigation(uri, KindOf(type, action), DevOrigin(DevUrl()))) {
            case Navigation::Load:
                webkit_policy_decision_use(decision);
                return TRUE;
            case Navigation::OpenOutside:
                if (host->onOpenOutside) host->onOpenOutside(uri);
                break;
            case Navigation::Refuse:
                break;
        }
        // Reached for both OpenOutside and Refuse: the view stays on its page even when the
        // address is passed on. TRUE tells WebKit that the decision has been made.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    static void LoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        if (event == WEBKIT_LOAD_FINISHED) static_cast<WebViewHost*>(self)->OnLoadFinished();
    }
    static gboolean ContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
        // TRUE suppresses the menu, so it appears only when a development address is set.
        return DevUrl().empty();  // the built-in menu only while developing
    }
    // Connected handlers run before the widget's own handling of this signal, so the paths are
    // stored by the time the page learns of the drop and posts its files message. A drop without
    // addresses passes an empty list, which clears what an earlier drop left.
    static void DragDataReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                 gpointer self) {
        std::vector<std::string> uris;
        if (gchar** list = gtk_selection_data_get_uris(data)) {
            for (gchar** it = list; *it; ++it) uris.emplace_back(*it);
            g_strfreev(list);
        }
        static_cast<WebViewHost*>(self)->RecordDroppedUris(uris);  // WebKit then handles the drop itself
    }
};

bool WebViewHost::InitEnvironment(const std::string& dataFolder, const WebEnvironmentOptions& options) {
    Environment& env = Env();
    // A later call changes nothing and its options are ignored. After a failed attempt the context
    // is still null, so the next call tries again.
    if (env.context) return true;
    env.options = options;

    const std::string base = dataFolder + "/WebKit";
    g_mkdir_with_parents(base.c_str(), 0700);
    WebKitWebsiteDataManager* data = WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", base.c_str(), "base-cache-directory",
                     (base + "/Cache").c_str(), nullptr));
    // Stays null when no limit is set, and the context is then built with WebKit's defaults. The
    // settings can only be given at construction, so they are prepared before the context.
    WebKitMemoryPressureSettings* pressure = nullptr;
    if (options.memoryLimitMb > 0) {
        pressure = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(pressure, options.memoryLimitMb);
    }
    env.context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "memory-pressure-settings", pressure, nullptr));
    if (pressure) webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data);
    if (!env.context) return false;

    webkit_web_context_set_cache_model(env.context, options.documentViewerCache ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER
                                                                                : WEBKIT_CACHE_MODEL_WEB_BROWSER);
    if (!options.language.empty()) {
        const gchar* languages[] = {options.language.c_str(), nullptr};
        webkit_web_context_set_preferred_languages(env.context, languages);
    }
    // Registered before a view can exist, because Create refuses to work without the context; the
    // first load of the document therefore finds its handler.
    webkit_web_context_register_uri_scheme(env.context, kAppScheme, ServeDocument, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(env.context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);

    webkit_web_context_set_automation_allowed(env.context, options.automation);
    if (options.automation)
        g_signal_connect(env.context, "automation-started", G_CALLBACK(OnAutomationStarted), nullptr);
    platform::RefreshDesktopAppearance();
    return true;
}

bool WebViewHost::HasEnvironment() { return Env().context != nullptr; }

WebKitWebContext* WebViewHost::Context() { return Env().context; }

WebViewHost::WebViewHost() {
    // The default handler filters the address once more before the desktop opens it. An owner that
    // sets its own onOpenOutside replaces this check along with the action.
    onOpenOutside = [](const std::string& uri) {
        if (IsOutsideAddress(uri)) platform::Desktop::Instance().OpenUri(uri);
    };
}

WebViewHost::~WebViewHost() { Close(); }

// Both parts are needed: Close sets closed_ while view_ still points at the view, so calls that
// come in during the teardown are turned away.
bool WebViewHost::HasView() const { return view_ != nullptr && !closed_; }

void WebViewHost::Create(GtkWidget* parent, const std::string& route, bool transparent, platform::Rgb background,
                         bool mainView) {
    parent_ = parent;
    route_ = route;
    transparent_ = transparent;
    background_ = background;
    mainView_ = mainView;
    Environment& env = Env();
    // The arguments are stored before this test. Nothing is created without an environment or a
    // parent, after Close, or when a view already exists, so a second call does not make a second
    // view.
    if (!env.context || closed_ || view_ || !parent_) return;

    const std::string devUrl = DevUrl();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, !devUrl.empty());
    webkit_settings_set_hardware_acceleration_policy(settings, env.options.hardwareAcceleration
                                                                   ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND
                                                                   : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_print_backgrounds(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::vector<std::string> patterns = {std::string(kAppOrigin) + "/*"};
    if (!devUrl.empty()) patterns.push_back(UserScriptPattern(DevOrigin(devUrl)));
    // Holds pointers into the strings of patterns, so patterns must be complete before this loop
    // and outlive the script's creation. WebKit finds the end of the list by the closing null.
    std::vector<const gchar*> allow;
    for (const std::string& p : patterns) allow.push_back(p.c_str());
    allow.push_back(nullptr);
    WebKitUserScript* script =
        webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    // With a shared web process, a new view is tied to the oldest live one and runs in its
    // process. It takes its context from that view, so "web-context" is passed only in the other
    // branch.
    WebKitWebView* related = env.options.sharedWebProcess && !env.liveViews.empty() ? env.liveViews.front() : nullptr;
    const bool automated = env.options.automation && mainView_;
    GObject* object = related
        ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings,
                                "user-content-manager", content, "is-controlled-by-automation", automated, nullptr))
        : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", env.context, "settings", settings,
                                "user-content-manager", content, "is-controlled-by-automation", automated, nullptr));
    // The view now holds its own references to both objects, so content stays valid for the calls
    // below.
    g_object_unref(settings);
    g_object_unref(content);
    // A new widget starts with a floating reference. Sinking it makes the host an owner, so view_
    // stays valid apart from its container until Close releases it.
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(object));
    env.liveViews.push_back(view_);
    g_object_weak_ref(G_OBJECT(view_), ForgetView, nullptr);
    if (automated) env.automationView = view_;

    // The part after "::" must equal the handler name registered below and the name the bridge
    // script uses; a change to one has to be made in all of them. The signals are connected before
    // registration so that no message can arrive unheard.
    handlers_.push_back(g_signal_connect(content, "script-message-received::qv", G_CALLBACK(Signals::ScriptMessage), this));
    handlers_.push_back(
        g_signal_connect(content, "script-message-received::qvfiles", G_CALLBACK(Signals::FilesMessage), this));
    webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);
    webkit_user_content_manager_register_script_message_handler(content, kFilesHandler);
    Setup();
}

// Finishes what Create began, with the first navigation last: by then the policy handler is
// connected, so even the initial load passes DecideNavigation, and its finish reaches
// OnLoadFinished.
void WebViewHost::Setup() {
    SetBackground(transparent_, background_);
    handlers_.push_back(g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::DecidePolicy), this));
    handlers_.push_back(g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::LoadChanged), this));
    handlers_.push_back(g_signal_connect(view_, "context-menu", G_CALLBACK(Signals::ContextMenu), this));
    handlers_.push_back(g_signal_connect(view_, "drag-data-received", G_CALLBACK(Signals::DragDataReceived), this));
    gtk_container_add(GTK_CONTAINER(parent_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    NavigateToStart();
}

void WebViewHost::Close() {
    if (closed_) return;
    // Set before any teardown, so a nested or repeated call returns at once. A host closed before
    // it had a view stays closed, and Create then does nothing.
    closed_ = true;
    if (!view_) return;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    // The ids belong to two objects, the view and its content manager, and the list does not say
    // which. Handler ids are unique across the process, so asking each object finds the owner.
    // This has to happen while the view still exists, since it keeps the manager alive.
    for (unsigned long id : handlers_) {
        if (g_signal_handler_is_connected(view_, id)) g_signal_handler_disconnect(view_, id);
        else if (g_signal_handler_is_connected(content, id)) g_signal_handler_disconnect(content, id);
    }
    handlers_.clear();
    webkit_user_content_manager_unregister_script_message_handler(content, kMessageHandler);
    webkit_user_content_manager_unregister_script_message_handler(content, kFilesHandler);
    gtk_widget_destroy(GTK_WIDGET(view_));
    // Drops the reference taken in Create, after the widget has been removed from its container.
    g_object_unref(view_);
    view_ = nullptr;
}

// The JSON travels as the argument "text" and is not pasted into the script, so quotes and line
// breaks in it need no escaping. Without a view it is dropped, not queued. No callback is given,
// so a failure in the page is not reported.
void WebViewHost::PostJsonToPage(const std::string& json) {
    if (!HasView()) return;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "text", "s", json.c_str());
    webkit_web_view_call_async_javascript_function(view_, kDeliverBody, -1, g_variant_dict_end(&args), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

void WebViewHost::OnScriptMessage(const std::string& text, bool withFiles) {
    if (text.empty()) return;
    // The address is read when the message is handled, so the test applies to the page the view
    // holds now. view_ needs no test because Close disconnects the message signals before it
    // clears the pointer.
    const char* current = webkit_web_view_get_uri(view_);
    if (!current || !IsOwnPage(current, DevOrigin(DevUrl()))) return;  // (2)
    // The paths of the last drop are handed over once and then forgotten, so a second files
    // message gets an empty list. Without an onFilesDropped callback the text goes to onMessage
    // like any other message and the paths stay stored.
    if (withFiles && onFilesDropped) {
        std::vector<std::string> paths = std::move(droppedPaths_);
        droppedPaths_.clear();
        auto slot = onFilesDropped;
        slot(paths, text);
        return;
    }
    if (onMessage) {
        // A copy is called, so the callback may replace or clear onMessage without destroying the
        // function that is running.
        auto slot = onMessage;
        slot(text);
    }
}

void WebViewHost::OnLoadFinished() {
    loaded_ = true;
    // The waiting texts are moved out first, so the loop does not run over a list that may change.
    // They go to the page in their stored order, ahead of onLoaded, so whatever that callback
    // posts comes after them.
    std::vector<std::string> pending = std::move(pending_);
    pending_.clear();
    for (const std::string& text : pending) PostJsonToPage(text);
    if (onLoaded) {
        auto slot = onLoaded;
        slot();
    }
}

void WebViewHost::RecordDroppedUris(const std::vector<std::string>& uris) {
    // Each drop replaces the one before, so paths from different drops do not mix.
    droppedPaths_.clear();
    for (const std::string& uri : uris) {
        // Local files only; anything else a drop carries is not a path.
        if (gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr)) {
            droppedPaths_.emplace_back(path);
            g_free(path);
        }
    }
}

// Builds the start address anew from the stored route, the development address and the current
// interface query. Reload, by contrast, loads again whatever address the view already has.
void WebViewHost::NavigateToStart() {
    if (!HasView()) return;
    loaded_ = false;
    webkit_web_view_load_uri(view_, StartUrl(route_, DevUrl(), InterfaceQuery()).c_str());
}

void WebViewHost::Reload() {
    if (!HasView()) return;
    loaded_ = false;
    webkit_web_view_reload(view_);
}

void WebViewHost::SetBackground(bool transparent, platform::Rgb color) {
    transparent_ = transparent;
    background_ = color;
    if (!HasView()) return;
    // Channels are scaled from 0..255 to 0..1, so 31 becomes about 0.12. The divisor is a
    // floating-point number because integer division would turn every value below 255 into 0.
    const GdkRGBA rgba{color.red / 255.0, color.green / 255.0, color.blue / 255.0, transparent ? 0.0 : 1.0};
    webkit_web_view_set_background_color(view_, &rgba);
}

void WebViewHost::SetColorScheme(int kind) {
    if (!HasView()) return;
    // The call names no view: the scheme is set through the platform layer, and this host only
    // decides whether the call is made.
    platform::SetPageColorScheme(kind);
}

void WebViewHost::SetMemoryUsageLow(bool low) {
    // Only the change to low does anything; there is nothing to undo when the need has passed.
    if (!HasView() || !low) return;
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(Env().context);
    // The time span 0 means all entries, whatever their age. Only the memory cache is named, so
    // data on disk stays.
    webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr, nullptr, nullptr);
}

namespace {

// Lives on the heap because printing goes on after PrintToPdf has returned. Both signal handlers
// share it, and OnPrintFinished deletes it.
struct PrintJob {
    std::string path;
    std::function<void(bool)> done;
    bool failed = false;
};

void OnPrintFailed(WebKitPrintOperation*, GError*, gpointer data) { static_cast<PrintJob*>(data)->failed = true; }

// "finished" follows "failed" as well; the file itself is the proof of success.
void OnPrintFinished(WebKitPrintOperation* operation, gpointer data) {
    // The program's view can report "finished" a second time; the job is gone by then.
    g_signal_handlers_disconnect_by_data(operation, data);
    auto* job = static_cast<PrintJob*>(data);
    struct stat st {};
    // Success needs all of it: no reported failure, and a regular file at the path that is not
    // empty. A file of 0 bytes counts as a failure.
    const bool ok = !job->failed && stat(job->path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    // Moved out so that the job and the operation are released before the callback runs; the
    // callback may then start another print.
    auto done = std::move(job->done);
    delete job;
    g_object_unref(operation);
    if (done) done(ok);
}

}  // namespace

void WebViewHost::PrintToPdf(const std::string& path, std::function<void(bool ok)> done) {
    // An address can be made only from an absolute path, so a relative one leaves uri null and
    // ends in the failure branch. There done(false) runs before PrintToPdf returns; otherwise the
    // answer comes from OnPrintFinished.
    gchar* uri = g_path_is_absolute(path.c_str()) ? g_filename_to_uri(path.c_str(), nullptr, nullptr) : nullptr;
    if (!HasView() || !uri) {
        g_free(uri);
        if (done) done(false);
        return;
    }
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set_orientation(settings, GTK_PAGE_ORIENTATION_LANDSCAPE);
    gtk_print_settings_set_scale(settings, 100.0);
    g_free(uri);

    GtkPageSetup* setup = gtk_page_setup_new();
    GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    gtk_page_setup_set_paper_size(setup, a4);
    gtk_paper_size_free(a4);
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_LANDSCAPE);
    // The four setters share one signature. A landscape A4 page of 297 by 210 mm keeps 277 by 190
    // mm for the content.
    for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin, gtk_page_setup_set_left_margin,
                     gtk_page_setup_set_right_margin})
        set(setup, 10.0, GTK_UNIT_MM);

    WebKitPrintOperation* operation = webkit_print_operation_new(view_);
    webkit_print_operation_set_print_settings(operation, settings);
    webkit_print_operation_set_page_setup(operation, setup);
    g_object_unref(settings);
    g_object_unref(setup);
    // From here the job owns the callback and the operation's own reference is kept; both are
    // given up in OnPrintFinished, so they are not released here.
    auto* job = new PrintJob{path, std::move(done)};
    g_signal_connect(operation, "failed", G_CALLBACK(OnPrintFailed), job);
    g_signal_connect(operation, "finished", G_CALLBACK(OnPrintFinished), job);
    webkit_print_operation_print(operation);
}

void WebViewHost::OpenDevTools() {
    if (!HasView()) return;
    // The setting was fixed when the view was created, from whether a development address was set,
    // so the inspector stays closed in a normal run.
    if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view_))) return;
    webkit_web_inspector_show(webkit_web_view_get_inspector(view_));
}

void WebViewHost::Focus() {
    if (HasView()) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

}  // namespace qv

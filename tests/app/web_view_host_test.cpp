// tests/app/web_view_host_test.cpp - real web views under Xvfb: the embedded
// document, the page channel with the bridge, the navigation rules, printing
// and the colour scheme. Skips without a display.
#include "app/web_view_host.h"

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/bridge.h"
#include "app/language.h"
#include "app/post_to_ui.h"
#include "app/theme.h"
#include "app/web_environment.h"
#include "app/web_view_policy.h"
#include "foundation/db.h"
#include "platform/ui_queue.h"
#include "platform/window_registry.h"
#include "support/recording_desktop.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "app/web_page_fixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using namespace test::page;

// Opens real windows with web views, connects each to a bridge and checks the outcome from both
// ends: the state of the C++ objects, and values read back by scripts run in the page. A
// ViewWindow registers a window id, attaches its host to the bridge and then creates the view; the
// fixture owns the bridge, so it outlives the windows a test holds. Loads, replies and callbacks
// arrive while the loop turns, so tests wait with RunUntil for something to happen and with Drain
// to show that nothing more does. PageJson reports text that is not JSON, such as the message of a
// failed script, as a test failure.
json PageJson(WebKitWebView* view, const std::string& body) {
    const std::string text = PageValue(view, body);
    json value = json::parse(text, nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << text;
    return value;
}

// A loopback development server: every GET gets the test document.
class DevServer {
public:
    // Port 0 lets the kernel choose a free port, which getsockname can tell only after the bind.
    // The thread starts last because Serve uses both the socket and the body.
    DevServer() {
        std::ifstream file(QV_SOURCE_DIR "/resources/test/index.html");
        std::stringstream text;
        text << file.rdbuf();
        body_ = text.str();
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 8);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // The order matters: the flag ends the loop, shutdown wakes a thread blocked in accept, and
    // the descriptor is closed only after the join, so its number cannot be reused while the
    // thread still works with it.
    ~DevServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int requests() const { return requests_; }

private:
    // Serves one connection at a time. The request is read but not looked at, so whatever path is
    // asked for, the answer is the same document.
    void Serve() {
        while (!stop_) {
            const int client = accept(fd_, nullptr, nullptr);
            // A failed accept ends the thread; this is how the shutdown in the destructor gets
            // through.
            if (client < 0) return;
            char buffer[4096];
            (void)!read(client, buffer, sizeof buffer);
            ++requests_;
            // The length is counted in bytes, as the header requires, so text outside ASCII in the
            // document is not cut short.
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                      std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
            (void)!write(client, reply.data(), reply.size());
            close(client);
        }
    }
    std::string body_;
    int fd_ = -1;
    int port_ = 0;
    // Written by the thread that destroys the server while the serving thread reads it, hence
    // atomic.
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// A window with a view, wired to a bridge the way every window with a page is.
struct ViewWindow {
    // Registration comes first because everything after it needs the id. The slots are filled
    // before Create, so no message or load of the page can come before someone listens.
    ViewWindow(Bridge& bridge, const std::string& route, const std::string& kind, bool main)
        : bridge(bridge) {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
        // The lambda holds the bridge by reference, so the bridge must live until the window is
        // unregistered.
        id = platform::RegisterWindow(
            [&bridge](WindowId w, std::string text) { bridge.Deliver(w, std::move(text)); });
        bridge.AttachWindow(id, &host, kind, main ? "" : "w1");
        // The slots capture this, so a ViewWindow must not move once it is built.
        host.onMessage = [this](const std::string& text) { this->bridge.OnMessage(id, text); };
        host.onOpenOutside = [this](const std::string& uri) { openedOutside.push_back(uri); };
        host.onLoaded = [this] { ++loads; };
        host.Create(window, route, false, kLightBackground, main);
        gtk_widget_show(window);
    }
    // Undoes the constructor from the outside in: the bridge forgets the window first, then posts
    // and tasks still queued for the id are dropped so none of them runs against a dead window,
    // and the host closes before its GTK parent is destroyed.
    ~ViewWindow() {
        bridge.DetachWindow(id);
        bridge.DropPendingPosts(id);
        platform::DropPendingTasks(id);
        platform::UnregisterWindow(id);
        host.Close();
        gtk_widget_destroy(window);
    }
    // Returns at once when the page is already there; otherwise waits for a load that finishes
    // after the call. The answer is false when the time limit of RunUntil passes first.
    bool WaitLoaded() {
        const int before = loads;
        return host.IsPageLoaded() || RunUntil([&] { return loads > before; });
    }
    WebKitWebView* view() const { return host.view(); }

    Bridge& bridge;
    GtkWidget* window = nullptr;
    WindowId id = kNoWindow;
    WebViewHost host;
    std::vector<std::string> openedOutside;
    // Goes up with every finished load, reloads included, which lets a test count them.
    int loads = 0;
};

class WebViewHostTest : public WebPageTest {
protected:
    void SetUp() override {
        // The skip leaves SetUp at once, so neither the methods nor the workers exist after it.
        if (!HaveDisplay()) GTEST_SKIP() << "no display";
        // The last argument keeps this method on the user-interface thread, where replies follow
        // the order of the requests. test.kind is registered without it, so its reply may come at
        // any point among them.
        bridge.Register("test.echo", [](const json& params, const RpcContext&) { return params; }, true);
        bridge.Register("test.kind", [](const json&, const RpcContext& ctx) { return json(ctx.kind); });
        bridge.StartWorkers();
    }

    // Runs after a skipped set-up too, so Stop also meets a bridge whose workers were never
    // started. The short drain lets work already queued on the loop run out before the next test.
    void TearDown() override {
        bridge.Stop();
        SetUiTaskWindow(kNoWindow);
        Drain(50ms);
    }

    // Only a main window becomes the target of user-interface tasks; a widget opened beside it
    // leaves that role alone. The window lives on the heap because its slots keep its address.
    std::unique_ptr<ViewWindow> Open(const std::string& route = "/main", bool main = true) {
        auto w = std::make_unique<ViewWindow>(bridge, route, main ? "main" : "widget", main);
        if (main) SetUiTaskWindow(w->id);
        return w;
    }

    Bridge bridge;
};

TEST_F(WebViewHostTest, LoadsTheDocumentWithTheBridgeScript) {
    auto w = Open("/widget/miniMonth?id=w1", false);
    ASSERT_TRUE(w->WaitLoaded());
    // The route is read both from the text the document shows and from the address, so the test
    // sees that it reached the page's own script too.
    const json page = PageJson(w->view(),
                               "return {status: document.getElementById('status').textContent,"
                               " route: document.getElementById('route').textContent, href: location.href,"
                               " secure: isSecureContext, origin: location.origin};");
    EXPECT_EQ(page["status"], "ready");
    EXPECT_EQ(page["route"], "/widget/miniMonth?id=w1");
    EXPECT_EQ(page["href"], StartUrl("/widget/miniMonth?id=w1", "", InterfaceQuery()));
    // A page on a custom scheme counts as a secure context only if the scheme is registered as
    // secure.
    EXPECT_EQ(page["secure"], true);
    EXPECT_EQ(page["origin"], kAppOrigin);
    EXPECT_FALSE(webkit_web_context_is_automation_allowed(WebViewHost::Context())) << "automation is opt-in";
}

TEST_F(WebViewHostTest, DevelopmentAddressServesThePagesWithTheChannel) {
    // Declared before the window, so it is destroyed after it and keeps answering as long as the
    // view exists.
    DevServer server;
    test::ScopedEnv dev("QUORVANTA_DEV_URL", server.Origin() + "/ui/?mock=1");
    auto w = Open();
    ASSERT_TRUE(w->WaitLoaded());
    // The address already has a query, so the interface's own part is joined with "&" and not with
    // a second "?"; the route follows as the fragment.
    EXPECT_EQ(webkit_web_view_get_uri(w->view()), server.Origin() + "/ui/?mock=1&" + InterfaceQuery() + "#/main");
    // PageValue returns JSON text, so a string arrives with its quotes.
    EXPECT_EQ(PageValue(w->view(), "return document.getElementById('status').textContent;"), "\"ready\"");
    EXPECT_TRUE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(w->view())));
    PageValue(w->view(), "window.qvTest.send({id: 1, method: 'test.kind'}); return 0;");
    // Each poll runs a fresh script in the page, because the reply reaches the page in a later
    // turn of the loop.
    ASSERT_TRUE(RunUntil([&] { return PageValue(w->view(), "return window.qvTest.received.length;") == "1"; }));
    EXPECT_EQ(PageValue(w->view(), "return window.qvTest.received[0].result;"), "\"main\"");
}

TEST_F(WebViewHostTest, ServesOnlyTheDocumentPaths) {
    auto w = Open();
    ASSERT_TRUE(w->WaitLoaded());
    // The query and the fragment play no part in the match, while near misses such as a shortened
    // extension or an added folder do not find the document.
    const struct {
        const char* path;
        const char* status;
    } kCases[] = {
        {"/", "200 OK"},
        {"/index.html", "200 OK"},
        {"/index.html?lang=ko#x", "200 OK"},
        {"/index.htm", "404 Not Found"},
        {"/app.js", "404 Not Found"},
        {"/ui/index.html", "404 Not Found"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        // A path alone resolves against the page's own origin, so the request goes to the
        // program's scheme. got[0] is the status line and got[1] the policy header.
        const json got = PageJson(w->view(), std::string("const r = await fetch('") + c.path +
                                                 "'); return [r.status + ' ' + r.statusText,"
                                                 " r.headers.get('content-security-policy')];");
        EXPECT_EQ(got[0], c.status);
        if (std::string(c.status) == "200 OK") {
            EXPECT_EQ(got[1], "frame-src 'none'");
        }
    }
    // Another host name on the program's scheme is not the program's origin.
    EXPECT_EQ(PageValue(w->view(), "try { const r = await fetch('qvapp://other/index.html'); return r.status; }"
                                   " catch (e) { return 'refused'; }"),
              "\"refused\"");
}

TEST_F(WebViewHostTest, MessagesBeforeLoadArriveInOrderAndAtMostFiveHundred) {
    auto w = Open();
    // The loop has not turned since the window opened, so the page cannot have loaded and every
    // message below has to wait.
    ASSERT_FALSE(w->host.IsPageLoaded());
    // Sends 0 to 500, one more than the queue holds. The page ends up with 0 to 499, so it is the
    // newest message that is dropped, not the oldest.
    for (int i = 0; i < 501; ++i) bridge.EmitTo(w->id, "test.tick", i);
    ASSERT_TRUE(w->WaitLoaded());
    ASSERT_TRUE(RunUntil([&] {
        return PageValue(w->view(), "return window.qvTest.received.length;") == "500";
    }));
    const json got = PageJson(w->view(), "return window.qvTest.received.map(m => m.data);");
    ASSERT_EQ(got.size(), 500u);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(got[i], i);
    EXPECT_EQ(PageValue(w->view(), "return window.qvTest.received[0].event;"), "\"test.tick\"");
}

TEST_F(WebViewHostTest, RequestsRoundTripInOrderWithTheBridge) {
    auto w = Open();
    ASSERT_TRUE(w->WaitLoaded());
    // Text that would break out of a script if it were pasted into one.
    PageValue(w->view(),
              "for (let i = 1; i <= 300; i++) window.qvTest.send({id: i, method: 'test.echo',"
              " params: {n: i, s: \"'\\\"</script>\\u2028\"}});"
              " window.qvTest.send({id: 'k', method: 'test.kind'}); return 0;");
    // 300 echoes and one test.kind make 301 replies.
    ASSERT_TRUE(RunUntil([&] {
        return PageValue(w->view(), "return window.qvTest.received.length;") == "301";
    }));
    const json got = PageJson(w->view(), "return window.qvTest.received;");
    int next = 1;
    for (const json& reply : got) {
        // This reply comes from a worker, so it is taken out wherever it turns up and does not
        // disturb the count of the echoes.
        if (reply["id"] == "k") {
            EXPECT_EQ(reply["result"], "main");
            continue;
        }
        ASSERT_EQ(reply["id"], next) << "replies of the user-interface thread keep the page's order";
        // The quote, the backslash escape, the closing tag and the line separator must come back
        // as the same characters, which shows that the text travelled as data.
        ASSERT_EQ(reply["result"]["s"], "'\"</script>\u2028");
        ++next;
    }
    // next starts at 1 and moves on once for each echo, so 301 means that all 300 came.
    EXPECT_EQ(next, 301);
}

TEST_F(WebViewHostTest, ForeignNavigationIsRefusedAndOnlyWebLinksLeave) {
    auto w = Open();
    ASSERT_TRUE(w->WaitLoaded());
    const std::string home = webkit_web_view_get_uri(w->view());
    // The scheme is compared as a whole and without regard to case: "HTTP" is accepted and comes
    // out in lower case, as the page's URL parser writes it, while "httpx" is refused although it
    // begins like a web address.
    const struct {
        const char* href;
        const char* opened;  // nullptr: refused, opened nowhere
    } kLinks[] = {
        {"https://127.0.0.1:8/a", "https://127.0.0.1:8/a"},
        {"HTTP://127.0.0.1:8/b", "http://127.0.0.1:8/b"},
        {"mailto:someone@example.invalid", "mailto:someone@example.invalid"},
        {"httpx://127.0.0.1:8/c", nullptr},
        {"file:///etc/hostname", nullptr},
        {"qvapp://other/index.html", nullptr},
    };
    for (const auto& link : kLinks) {
        SCOPED_TRACE(link.href);
        w->openedOutside.clear();
        PageValue(w->view(), std::string("const a = document.createElement('a'); a.href = '") + link.href +
                                 "'; document.body.append(a); a.click(); a.remove(); return 0;");
        // A refused link gives no signal to wait for, so a fixed span has to do.
        Drain(150ms);
        EXPECT_EQ(webkit_web_view_get_uri(w->view()), home);
        if (link.opened) {
            EXPECT_EQ(w->openedOutside, std::vector<std::string>{link.opened});
        } else {
            EXPECT_TRUE(w->openedOutside.empty());
        }
    }
    // Without a slot of the window's own, the address goes to the desktop's opener.
    test::RecordingDesktop desktop;
    test::RecordingDesktop::Scoped useDesktop(desktop);
    // A fresh host supplies the default slot, replacing the recording one that ViewWindow
    // installed.
    w->host.onOpenOutside = WebViewHost().onOpenOutside;
    PageValue(w->view(), "const a = document.createElement('a'); a.href = 'mailto:x@example.invalid';"
                         " document.body.append(a); a.click(); a.remove(); return 0;");
    ASSERT_TRUE(RunUntil([&] { return !desktop.CallsStartingWith("open ").empty(); }));
    EXPECT_EQ(desktop.CallsStartingWith("open "), std::vector<std::string>{"open mailto:x@example.invalid"});
    // The recording slot goes back in, since the next part proves its point by openedOutside
    // staying empty.
    w->host.onOpenOutside = [&](const std::string& uri) { w->openedOutside.push_back(uri); };

    // A script that sends the page elsewhere is refused and opens nothing.
    w->openedOutside.clear();
    // The same kind of address would be opened outside if a link to it were clicked; here the
    // navigation comes from a script without a click.
    PageValue(w->view(), "location.href = 'http://127.0.0.1:8/away'; return 0;");
    Drain(200ms);
    EXPECT_EQ(webkit_web_view_get_uri(w->view()), home);
    EXPECT_TRUE(w->openedOutside.empty());
    // The document still answers with its own status, so the refusal left the page in place and
    // running.
    EXPECT_EQ(PageValue(w->view(), "return document.getElementById('status').textContent;"), "\"ready\"");
}

TEST_F(WebViewHostTest, ForeignIframeNeverLoads) {
    // A loopback listener that would see the frame's request.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/frame";

    auto w = Open();
    ASSERT_TRUE(w->WaitLoaded());
    // The listener for violations is added before the frames, or their reports could be lost. One
    // frame points to the loopback server and one carries its document in a data address; both
    // must be stopped.
    PageValue(w->view(),
              "window.violations = []; document.addEventListener('securitypolicyviolation',"
              " e => window.violations.push(e.effectiveDirective));"
              " for (const src of ['" + url + "', 'data:text/html,<p>x</p>']) {"
              " const f = document.createElement('iframe'); f.src = src; document.body.append(f); } return 0;");
    ASSERT_TRUE(RunUntil([&] { return PageValue(w->view(), "return window.violations.length;") == "2"; }));
    // A request on its way gets time to arrive; without the pause, an empty listener would prove
    // little.
    Drain(300ms);
    EXPECT_EQ(accept(listener, nullptr, nullptr), -1) << "the frame's request reached the server";
    EXPECT_EQ(PageValue(w->view(), "return window.violations;"), R"(["frame-src","frame-src"])");
    EXPECT_TRUE(w->openedOutside.empty());
    close(listener);
}

TEST_F(WebViewHostTest, DroppedFilesGoToTheFilesHandlerOnlyInTheMainWindow) {
    auto main = Open();
    std::vector<std::string> paths;
    std::string dropText;
    // Only the main window gets this slot; the widget further down is left without one.
    main->host.onFilesDropped = [&](const std::vector<std::string>& p, const std::string& text) {
        paths = p;
        dropText = text;
    };
    ASSERT_TRUE(main->WaitLoaded());
    // Takes the place of a real drop: the host holds the addresses until the page's message asks
    // for them. Of the three only the two file addresses become paths, with "%20" decoded to a
    // space.
    main->host.RecordDroppedUris({"file:///tmp/a%20b.ics", "https://127.0.0.1/x.ics", "file:///tmp/c.ics"});
    PageValue(main->view(), "window.chrome.webview.postMessageWithAdditionalObjects({kind: 'drop'}, []); return 0;");
    // The text is set after the paths in the slot, so once it is there the paths are too.
    ASSERT_TRUE(RunUntil([&] { return !dropText.empty(); }));
    EXPECT_EQ(dropText, R"({"kind":"drop"})");
    EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/a b.ics", "/tmp/c.ics"}));

    // In a widget the same message is an ordinary one; the bridge ignores it
    // (no method) and a real request still gets its answer.
    auto widget = Open("/widget/miniMonth?id=w1", false);
    ASSERT_TRUE(widget->WaitLoaded());
    PageValue(widget->view(),
              "window.chrome.webview.postMessageWithAdditionalObjects({id: 1, method: 'test.kind'}, []); return 0;");
    ASSERT_TRUE(RunUntil([&] { return PageValue(widget->view(), "return window.qvTest.received.length;") == "1"; }));
    EXPECT_EQ(PageValue(widget->view(), "return window.qvTest.received[0].result;"), "\"widget\"");
}

TEST_F(WebViewHostTest, PrintsAnA4LandscapePdf) {
    auto w = Open();
    ASSERT_TRUE(w->WaitLoaded());
    test::TempDir out;
    const struct {
        std::string path;
        bool ok;
    } kCases[] = {
        {out.File("month.pdf"), true},
        {out.File("missing-folder/month.pdf"), false},  // fails inside the print operation
        {"relative.pdf", false},                        // fails at once
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        int calls = 0;
        // Starts as the opposite of what is expected, so a callback that leaves it alone cannot
        // pass.
        bool ok = !c.ok;
        w->host.PrintToPdf(c.path, [&](bool result) {
            ++calls;
            ok = result;
        });
        // The callback may already have run inside PrintToPdf, as with a path that fails at once;
        // the condition then holds straight away.
        ASSERT_TRUE(RunUntil([&] { return calls > 0; }, 20000ms));
        // Leaves time for a second callback, which the count of exactly 1 would reveal.
        Drain(100ms);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(ok, c.ok);
    }
    std::string info;
    // Error output is joined to the normal output, so the failure text also shows when the tool
    // itself could not run.
    if (FILE* pipe = popen(("pdfinfo '" + out.File("month.pdf") + "' 2>&1").c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) info += buffer;
        pclose(pipe);
    }
    EXPECT_NE(info.find("Pages:"), std::string::npos) << info;
    // The width comes first: 297 mm is about 842 points and 210 mm about 595, at 72 points to the
    // inch. Portrait would read 595 x 842.
    EXPECT_NE(info.find("842 x 595 pts (A4)"), std::string::npos) << info;

    // A page whose only content is fixed has no pages: the view reports the
    // failure and "finished" more than once, and the answer still comes once.
    PageValue(w->view(), "document.body.innerHTML = '<div style=\"position: fixed; inset: 0\">x</div>'; return 0;");
    int calls = 0;
    bool ok = true;
    w->host.PrintToPdf(out.File("empty.pdf"), [&](bool result) {
        ++calls;
        ok = result;
    });
    ASSERT_TRUE(RunUntil([&] { return calls > 0; }, 20000ms));
    Drain(300ms);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(ok);

    WebViewHost noView;  // never created: reports false at once
    // Both start as the opposite of the expected result and are checked without turning the loop,
    // so the answer has to come inside the call.
    bool answered = false, result = true;
    noView.PrintToPdf(out.File("x.pdf"), [&](bool r) { answered = true; result = r; });
    EXPECT_TRUE(answered);
    EXPECT_FALSE(result);
}

TEST_F(WebViewHostTest, ThemeSwitchesThePageSchemeAndTellsEveryPage) {
    test::TempDir dir;
    Db db;
    db.Open(dir.File("quorvanta.db"));
    auto w = Open();
    auto widget = Open("/widget/week?id=w2", false);
    std::vector<bool> mainWindowDark;
    // Declared after the windows and so destroyed before them, because its slots hand out pointers
    // to their hosts. The third slot is empty here, whereas the language test fills it with one
    // that returns no view.
    ShellTheme theme(db, bridge,
                     {[&] { return &w->host; }, [&] { return std::vector<WebViewHost*>{&widget->host}; },
                      nullptr, [&](bool dark) { mainWindowDark.push_back(dark); }});
    ASSERT_TRUE(w->WaitLoaded());
    ASSERT_TRUE(widget->WaitLoaded());
    // The expected result of the ill-typed setting depends on the machine, so it is read from the
    // desktop and not written down.
    const bool desktopDark = platform::CurrentDesktopAppearance().prefersDark;
    const struct {
        json setting;
        bool dark;
    } kCases[] = {{"dark", true}, {"light", false}, {42, desktopDark}, {"dark", true}};  // 42: ill-typed, "system"
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.setting.dump());
        db.SetSetting("theme", c.setting);
        // Follows the stored setting at once, before ApplyTheme has passed it on to any view.
        EXPECT_EQ(theme.IsDarkTheme(), c.dark);
        theme.ApplyTheme();
        // Read without turning the loop, so the main window must be told during ApplyTheme itself.
        EXPECT_EQ(mainWindowDark.back(), c.dark);
        for (ViewWindow* v : {w.get(), widget.get()}) {
            // The colour scheme and the event reach the page by separate ways and in no fixed
            // order, so each is waited for on its own.
            ASSERT_TRUE(RunUntil([&] {
                return PageValue(v->view(), "return window.qvTest.dark();") == (c.dark ? "true" : "false");
            }));
            ASSERT_TRUE(RunUntil([&] {
                // A page that has received nothing yet yields null, which is valid JSON; without
                // the fallback, PageJson would report a failure instead of letting the poll go on.
                const json last = PageJson(v->view(), "return window.qvTest.received.at(-1) || null;");
                return last.is_object() && last["event"] == "theme.changed" && last["data"]["dark"] == c.dark;
            }));
        }
        const json data = PageJson(w->view(), "return window.qvTest.received.at(-1).data;");
        EXPECT_EQ(data["accent"], GetAccentColorHex());
    }
    db.SetSetting("theme", "system");
    theme.ApplyTheme();
}

TEST_F(WebViewHostTest, LanguageReloadCarriesTheNewQuery) {
    test::TempDir dir;
    Db db;
    db.Open(dir.File("quorvanta.db"));
    auto w = Open();
    auto widget = Open("/widget/week?id=w2", false);
    ShellTheme theme(db, bridge,
                     {[&] { return &w->host; }, [&] { return std::vector<WebViewHost*>{&widget->host}; },
                      [] { return static_cast<WebViewHost*>(nullptr); }, nullptr});
    ASSERT_TRUE(w->WaitLoaded());
    ASSERT_TRUE(widget->WaitLoaded());
    // Taken after both first loads are done, so any higher number later means a reload.
    const int mainLoads = w->loads, widgetLoads = widget->loads;
    db.SetSetting("language", "ko-KR");
    theme.ReloadLanguage();
    // The host counts as not loaded as soon as the reload is asked for; otherwise the message
    // below would go to the old page and vanish with it.
    EXPECT_FALSE(w->host.IsPageLoaded());
    bridge.EmitTo(w->id, "test.queued", 1);  // waits for the new page
    ASSERT_TRUE(RunUntil([&] { return w->loads > mainLoads && widget->loads > widgetLoads; }));
    for (ViewWindow* v : {w.get(), widget.get()}) {
        const std::string href = PageJson(v->view(), "return location.href;").get<std::string>();
        // The new language has to stand in the address itself, and the fragment checked next shows
        // that each view kept its own route.
        EXPECT_NE(href.find("?lang=ko-KR&sys="), std::string::npos) << href;
        EXPECT_TRUE(href.ends_with("#" + v->host.route())) << href;
    }
    // The list of received messages starts anew with the document, so a length of 1 means that the
    // new page got the queued message, and got it once.
    ASSERT_TRUE(RunUntil([&] { return PageValue(w->view(), "return window.qvTest.received.length;") == "1"; }));
    // A second reload would need a moment to finish, so the count is compared only after a pause.
    Drain(100ms);
    EXPECT_EQ(w->loads, mainLoads + 1) << "one reload per view";
    // The detected language belongs to the process and not to this test's database, so it is set
    // back to what the suite's set-up chose.
    DetectLanguage("system");
}

TEST_F(WebViewHostTest, EnvironmentCompletesInALaterTurn) {
    WebKitEnvironment environment;
    EXPECT_TRUE(environment.RuntimeAvailable());
    // The major number decides first: 3.0 passes although its minor number is below 40, while 2.38
    // falls short.
    EXPECT_TRUE(IsWebKitVersionSupported(2, 40));
    EXPECT_TRUE(IsWebKitVersionSupported(3, 0));
    EXPECT_FALSE(IsWebKitVersionSupported(2, 38));
    auto w = Open();  // PostToUi needs the main window
    int calls = 0;
    bool ok = false;
    std::string code = "unset";
    ASSERT_TRUE(environment.Create("/nonexistent-unused", [&](bool result, const std::string&) {
        ++calls;
        ok = result;
    }, code));
    // The callback must not run inside Create, so that a caller can finish its own set-up before
    // the answer arrives on the loop.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(RunUntil([&] { return calls == 1; }));
    EXPECT_TRUE(ok);  // the process's context already exists and is kept
    EXPECT_EQ(code, "");
}

}  // namespace
}  // namespace qv

// tests/app/bridge_test.cpp - the bridge end to end on a plain GLib loop (no
// display): request text in, exact reply text out at a recording page host.
#include "app/bridge.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/bridge_wire.h"
#include "app/post_to_ui.h"
#include "foundation/rpc_failure.h"
#include "platform/ui_queue.h"
#include "platform/window_registry.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Stands in for the web view host: records what reaches the page and keeps
// the pending list a host keeps while its page loads.
class RecordingHost : public PageHost {
public:
    bool HasView() const override { return hasView; }
    bool IsPageLoaded() const override { return loaded; }
    std::vector<std::string>& PendingMessages() override { return pending; }
    void PostJsonToPage(const std::string& text) override { received.push_back(text); }

    void FinishLoading() {  // what the host does when its page has loaded
        loaded = true;
        for (auto& text : pending) received.push_back(std::move(text));
        pending.clear();
    }

    bool hasView = true;
    bool loaded = true;
    std::vector<std::string> pending;
    std::vector<std::string> received;
};

// Turns the default GLib loop on the calling thread until the predicate holds. Each turn is
// non-blocking, with a 1 millisecond sleep when nothing was ready, so changes made by worker
// threads are noticed too. The predicate is tried before the deadline, and false means the time
// ran out.
template <typename Pred>
bool RunUntil(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A window that hands its posted texts to the bridge, as every window with a page does.
struct TestWindow {
    // arrivals, if given, notes every text the window queue hands over, even for a window that is
    // not attached and whose delivery finds no host.
    TestWindow(Bridge& bridge, const std::string& kind, const std::string& widgetId, bool attach = true,
               std::vector<WindowId>* arrivals = nullptr)
        : bridge(bridge) {
        id = platform::RegisterWindow([&bridge, arrivals](WindowId w, std::string text) {
            if (arrivals) arrivals->push_back(w);
            bridge.Deliver(w, std::move(text));
        });
        if (attach) bridge.AttachWindow(id, &host, kind, widgetId);
    }
    ~TestWindow() { Destroy(); }
    void Destroy() {  // the order a window follows while it is destroyed
        if (id == kNoWindow) return;
        // Detaching comes first so no further events are addressed to the window; then what is
        // already queued is dropped, and the id is given up last. The guard above makes a second
        // call, as from the destructor, do nothing.
        bridge.DetachWindow(id);
        bridge.DropPendingPosts(id);
        platform::DropPendingTasks(id);
        platform::UnregisterWindow(id);
        id = kNoWindow;
    }
    Bridge& bridge;
    RecordingHost host;
    WindowId id = kNoWindow;
};

class BridgeTest : public ::testing::Test {
protected:
    // The fixture is built on the thread that later turns the loop, so this id tells handlers on
    // it from those on a worker. Methods are registered before the workers start and before the
    // first window is attached, since attaching closes the table.
    BridgeTest() : uiThread(std::this_thread::get_id()) {
        bridge.Register("app.ping", [this](const json& params, const RpcContext& ctx) {
            std::lock_guard lock(mutex);
            seenParams = params;
            seenCtx = ctx;
            return json("pong");
        });
        bridge.Register("echo", [](const json& params, const RpcContext&) { return params; });
        bridge.Register("fail.rpc", [](const json&, const RpcContext&) -> json {
            throw RpcFailure("캘린더를 찾을 수 없습니다");
        });
        bridge.Register("fail.int", [](const json&, const RpcContext&) -> json { throw 42; });
        bridge.Register("fail.json", [](const json& params, const RpcContext&) -> json {
            return params.at("calendarId").get<std::string>();
        });
        // The literal is split because the b would otherwise count as a further hex digit of the
        // escape.
        bridge.Register("bad.utf8", [](const json&, const RpcContext&) { return json("a\xff" "b"); });
        bridge.Register("thread", [this](const json&, const RpcContext&) {
            return json(std::this_thread::get_id() == uiThread ? "ui" : "worker");
        });
        bridge.Register("ui.thread", [this](const json&, const RpcContext&) {
            return json(std::this_thread::get_id() == uiThread ? "ui" : "worker");
        }, /*runOnUiThread=*/true);
        bridge.Register("ui.count", [this](const json&, const RpcContext&) {
            ++uiCount;
            return json(true);
        }, /*runOnUiThread=*/true);
        // Holds its worker until the test fulfils the promise; waiting is raised first, so the
        // test can tell how many calls are under way.
        bridge.Register("wait", [this](const json&, const RpcContext&) {
            ++waiting;
            release.wait();
            return json("done");
        });
        // Each copy of this handler carries its own reference to the token, so countToken's use
        // count shows how many copies are alive, queued calls included.
        bridge.Register("count", [this, token = countToken](const json&, const RpcContext&) {
            ++count;
            return json(true);
        });
        bridge.StartWorkers();
        main = std::make_unique<TestWindow>(bridge, "main", "");
        SetUiTaskWindow(main->id);
    }
    ~BridgeTest() override {
        // A call still blocked in wait would keep Stop from finishing, so it is let go first. A
        // promise can be fulfilled once: a test that has already done so must put a fresh one in
        // its place.
        releasePromise.set_value();
        bridge.Stop();
        main.reset();
        SetUiTaskWindow(kNoWindow);
        RunUntil([] { return !g_main_context_pending(nullptr); });
    }

    // Sends one request from the main window and waits for n texts at its page.
    std::vector<std::string> Ask(const std::string& text, std::size_t n = 1) {
        // Clears earlier texts, so the result holds what arrived since this request; on a timeout
        // it is returned short after the failure is noted.
        main->host.received.clear();
        bridge.OnMessage(main->id, text);
        EXPECT_TRUE(RunUntil([&] { return main->host.received.size() >= n; })) << text;
        return main->host.received;
    }

    // Every item posted so far, to any window, has been handled.
    void Settle() {
        bool done = false;
        // The marker is queued behind what was posted before it, so once it has run the earlier
        // items are done.
        PostToUi([&] { done = true; });
        ASSERT_TRUE(RunUntil([&] { return done; }));
    }

    Bridge bridge;
    std::thread::id uiThread;
    std::unique_ptr<TestWindow> main;
    std::mutex mutex;
    json seenParams;
    RpcContext seenCtx;
    int uiCount = 0;
    std::atomic<int> count{0};
    std::shared_ptr<int> countToken = std::make_shared<int>(0);  // one copy per live "count" handler
    std::atomic<int> waiting{0};
    std::promise<void> releasePromise;
    // Made from releasePromise, so it has to be declared after it. It stays tied to that first
    // promise: replacing releasePromise later leaves an already released wait released.
    std::shared_future<void> release = releasePromise.get_future().share();
};

TEST_F(BridgeTest, RepliesByteExact) {
    // The expected text for a missing member is taken from the JSON library itself, so the case
    // does not depend on its wording.
    const std::string exception = [] {
        try {
            (void)json::object().at("calendarId");
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    }();
    // Each reply is given in full. Keys come out sorted, so error stands before id and id before
    // result, whatever the order in the request. An unknown method is answered even without an id,
    // using null, whereas a registered one called that way gets no answer.
    const struct {
        const char* name;
        std::string request;
        std::string reply;
    } kCases[] = {
        {"integer id, no params", R"({"id":7,"method":"app.ping"})", R"({"id":7,"result":"pong"})"},
        {"string id echoed", R"({"method":"app.ping","id":"req-1","params":null})",
         R"({"id":"req-1","result":"pong"})"},
        {"object id echoed", R"({"id":{"n":1},"method":"app.ping"})", R"({"id":{"n":1},"result":"pong"})"},
        {"unknown method with id", R"({"id":3,"method":"nope"})",
         R"({"error":{"message":"unknown method: nope"},"id":3})"},
        {"unknown method without id", R"({"method":"nope.never"})",
         R"({"error":{"message":"unknown method: nope.never"},"id":null})"},
        {"translated failure", R"({"id":4,"method":"fail.rpc"})",
         R"({"error":{"message":"캘린더를 찾을 수 없습니다"},"id":4})"},
        {"not a std::exception", R"({"id":5,"method":"fail.int"})",
         R"({"error":{"message":"internal error in fail.int"},"id":5})"},
        {"missing member", R"({"id":6,"method":"fail.json","params":{}})",
         FormatBridgeError(6, exception)},
        {"invalid UTF-8 replaced", R"({"id":8,"method":"bad.utf8"})",
         "{\"id\":8,\"result\":\"a\xEF\xBF\xBD" "b\"}"},
        {"keys sorted, raw UTF-8, compact", R"({"id":9,"method":"echo","params":{"z":1, "a":[true,"ü\u00e9"]}})",
         R"({"id":9,"result":{"a":[true,"üé"],"z":1}})"},
        {"params not an object", R"({"id":10,"method":"echo","params":[1,2]})", R"({"id":10,"result":[1,2]})"},
        {"worker method runs on a worker", R"({"id":11,"method":"thread"})", R"({"id":11,"result":"worker"})"},
        {"ui method runs on the loop thread", R"({"id":12,"method":"ui.thread"})", R"({"id":12,"result":"ui"})"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ask(c.request), std::vector<std::string>{c.reply});
    }
}

TEST_F(BridgeTest, HandlerSeesEmptyParamsAndItsSender) {
    Ask(R"({"id":1,"method":"app.ping"})");
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(seenParams, json::object());
        EXPECT_EQ(seenCtx.window, main->id);
        EXPECT_EQ(seenCtx.host, &main->host);
        EXPECT_EQ(seenCtx.kind, "main");
    }

    // A sender that is not attached still gets its reply, with an empty context.
    TestWindow stray(bridge, "", "", /*attach=*/false);
    bridge.OnMessage(stray.id, R"({"id":2,"method":"app.ping"})");
    // The reply has no attached host to land at, so the recorded context is the sign that the
    // handler ran.
    EXPECT_TRUE(RunUntil([&] {
        std::lock_guard lock(mutex);
        return seenCtx.window == stray.id;
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seenCtx.host, nullptr);
    EXPECT_EQ(seenCtx.kind, "");
    EXPECT_EQ(seenCtx.widgetId, "");
}

TEST_F(BridgeTest, WhatIsNotARequestOrWantsNoReplyGetsNothing) {
    // None of these counts as a request: the text does not parse strictly, is no object, or has no
    // method that is a string. An id in it brings no answer either.
    const char* kIgnored[] = {
        "not json", "", R"([1,2])", R"({"id":1})", R"({"id":1,"method":5})", R"({"id":1,"method":null})",
        R"({"id":1,"method":"app.ping"} // comment)", R"(/* c */ {"id":1,"method":"app.ping"})",
        "{\"id\":1,\"method\":\"app.\xff\"}",
    };
    for (const char* text : kIgnored) bridge.OnMessage(main->id, text);

    // Registered calls without an id, or with a null one, run but are not answered.
    bridge.OnMessage(main->id, R"({"method":"ui.count"})");
    bridge.OnMessage(main->id, R"({"id":null,"method":"ui.count"})");
    bridge.OnMessage(main->id, R"({"id":null,"method":"fail.int"})");
    bridge.OnMessage(main->id, R"({"method":"fail.rpc"})");
    EXPECT_EQ(uiCount, 0) << "the loop thread only queues";
    // UI methods run in the order they were queued, so when 99 is answered the two ui.count calls
    // before it have run as well: 2 + 1 = 3.
    EXPECT_EQ(Ask(R"({"id":99,"method":"ui.count"})"), std::vector<std::string>{R"({"id":99,"result":true})"});
    EXPECT_EQ(uiCount, 3);

    // Worker calls without an id: nothing arrives, not even after they finish.
    bridge.OnMessage(main->id, R"({"method":"count"})");
    ASSERT_TRUE(RunUntil([&] { return count == 1; }));
    // count rises inside the handler, before the bridge has its result, so a wrongly sent reply
    // could still be on its way; the pause and Settle let it arrive.
    std::this_thread::sleep_for(20ms);
    Settle();
    EXPECT_EQ(main->host.received, std::vector<std::string>{R"({"id":99,"result":true})"});
}

// "[[...]]" nested levels deep.
std::string Nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST_F(BridgeTest, RequestsNestedTooDeepAreRefusedWithAnError) {
    // At the limit the handler runs; one level more is refused before it.
    EXPECT_EQ(Ask(R"({"id":1,"method":"echo","params":)" + Nested(255) + "}"),
              std::vector<std::string>{R"({"id":1,"result":)" + Nested(255) + "}"});
    // The request object is a level of its own: 255 levels of params make 256 in total and pass,
    // 256 make 257 and are refused. The id here is shallow and can still be echoed.
    EXPECT_EQ(Ask(R"({"id":2,"method":"echo","params":)" + Nested(256) + "}"),
              std::vector<std::string>{R"({"error":{"message":"request nested too deeply"},"id":2})"});
    // An id past the limit cannot be echoed.
    EXPECT_EQ(Ask(R"({"id":)" + Nested(256) + R"(,"method":"echo"})"),
              std::vector<std::string>{R"({"error":{"message":"request nested too deeply"},"id":null})"});
}

TEST_F(BridgeTest, EventsReachEveryAttachedWindowInIdOrder) {
    std::vector<WindowId> order;
    TestWindow widget(bridge, "widget", "w1", /*attach=*/false, &order);
    TestWindow popup(bridge, "popup", "reminder-popup", /*attach=*/false, &order);
    TestWindow unattached(bridge, "", "", /*attach=*/false, &order);
    const WindowId widgetId = widget.id, popupId = popup.id;
    // Attached in reverse, so the table's order, not the attach order, shows.
    bridge.AttachWindow(popupId, &popup.host, "popup", "reminder-popup");
    bridge.AttachWindow(widgetId, &widget.host, "widget", "w1");

    bridge.Emit("events.changed", json{{"calendarId", "c1"}});
    Settle();
    const std::string text = R"({"data":{"calendarId":"c1"},"event":"events.changed"})";
    EXPECT_EQ(main->host.received, std::vector<std::string>{text});
    EXPECT_EQ(widget.host.received, std::vector<std::string>{text});
    EXPECT_EQ(popup.host.received, std::vector<std::string>{text});
    EXPECT_TRUE(unattached.host.received.empty());
    ASSERT_LT(widgetId, popupId);
    EXPECT_EQ(order, (std::vector<WindowId>{widgetId, popupId}));

    // The third argument limits the event to windows of that kind, and EmitTo addresses a single
    // window, so the main page stays at one text.
    bridge.Emit("widgets.changed", json::object(), "widget");
    bridge.EmitTo(popupId, "reminders.updated", json::array());
    Settle();
    EXPECT_EQ(main->host.received.size(), 1u);
    EXPECT_EQ(widget.host.received.back(), R"({"data":{},"event":"widgets.changed"})");
    EXPECT_EQ(popup.host.received.back(), R"({"data":[],"event":"reminders.updated"})");
}

TEST(BridgeAlone, EmitWithNoWindowReachesNobody) {
    Bridge bridge;
    // There are no expectations here: the test passes if posting with no window attached, to
    // kNoWindow and to an unknown id simply returns.
    bridge.Emit("day.changed", json::object());
    bridge.EmitTo(kNoWindow, "day.changed", json::object());
    bridge.PostResult(123456789, 1, true);
}

TEST_F(BridgeTest, UnloadedPageKeepsTheFirst500InOrder) {
    for (bool hasView : {false, true}) {
        SCOPED_TRACE(hasView ? "view, page loading" : "no view yet");
        TestWindow w(bridge, "widget", "w1");
        w.host.hasView = hasView;
        w.host.loaded = false;
        // Posts 0 to 599 against a limit of 500: 0 to 499 are kept and the later 100 are dropped,
        // not the oldest ones.
        for (int i = 0; i < 600; ++i) bridge.EmitTo(w.id, "n", i);
        Settle();
        EXPECT_TRUE(w.host.received.empty());
        ASSERT_EQ(w.host.pending.size(), kMaxPendingMessages);
        w.host.hasView = true;
        w.host.FinishLoading();
        // Sent once the page is loaded, so it goes straight there, behind the kept 500; that makes
        // 501 in all.
        bridge.EmitTo(w.id, "n", 600);
        Settle();
        ASSERT_EQ(w.host.received.size(), 501u);
        for (int i = 0; i < 500; ++i) ASSERT_EQ(w.host.received[i], FormatBridgeEvent("n", i));
        EXPECT_EQ(w.host.received.back(), FormatBridgeEvent("n", 600));
    }
}

TEST_F(BridgeTest, MessagesForAGoneWindowAreFreedUnread) {
    // Queued, then the window goes: never delivered.
    auto w = std::make_unique<TestWindow>(bridge, "widget", "w1");
    RecordingHost& host = w->host;
    const WindowId id = w->id;
    bridge.EmitTo(id, "a", 1);
    bridge.PostResult(id, 1, true);
    // Unregistered on its own, without Destroy, so that the two posts are still queued when the
    // window is gone.
    platform::UnregisterWindow(id);
    Settle();
    EXPECT_TRUE(host.received.empty());

    // Dropped while detaching: not delivered even if the window came back.
    TestWindow v(bridge, "widget", "w2");
    bridge.EmitTo(v.id, "b", 2);
    bridge.DetachWindow(v.id);
    bridge.DropPendingPosts(v.id);
    // The same id and host are attached again; had the post not been dropped, it would now be
    // delivered.
    bridge.AttachWindow(v.id, &v.host, "widget", "w2");
    Settle();
    EXPECT_TRUE(v.host.received.empty());

    // Detached but live: delivery finds no host.
    bridge.DetachWindow(v.id);
    bridge.EmitTo(v.id, "c", 3);
    Settle();
    EXPECT_TRUE(v.host.received.empty());
    w.reset();
}

TEST_F(BridgeTest, ReplyOfACallWhoseWindowWentIsDropped) {
    auto w = std::make_unique<TestWindow>(bridge, "widget", "w1");
    RecordingHost* host = &w->host;
    bridge.OnMessage(w->id, R"({"id":1,"method":"wait"})");
    ASSERT_TRUE(RunUntil([&] { return waiting == 1; }));
    w->Destroy();  // detached, dropped, unregistered while the call runs
    releasePromise.set_value();
    releasePromise = std::promise<void>();
    std::this_thread::sleep_for(20ms);
    Settle();
    EXPECT_TRUE(host->received.empty());
}

TEST_F(BridgeTest, FourCallsRunAtOnceAndStopDropsTheQueuedOnes) {
    // The four blocked calls take up the workers, so the three count calls after them have to stay
    // queued.
    for (int i = 0; i < 4; ++i)
        bridge.OnMessage(main->id, R"({"id":)" + std::to_string(i) + R"(,"method":"wait"})");
    ASSERT_TRUE(RunUntil([&] { return waiting == 4; })) << "four workers";
    for (int i = 0; i < 3; ++i) bridge.OnMessage(main->id, R"({"id":"q","method":"count"})");

    ASSERT_EQ(countToken.use_count(), 2 + 3) << "ours, the table's and one per queued call";
    // Stop waits for the running calls, which the test lets go later, so it needs a thread of its
    // own; here it would block for good.
    std::thread stopper([&] { bridge.Stop(); });
    // The queued calls are destroyed before the running ones are let go.
    const bool droppedFirst = RunUntil([&] { return countToken.use_count() == 2; });
    releasePromise.set_value();
    releasePromise = std::promise<void>();
    stopper.join();
    EXPECT_TRUE(droppedFirst);
    // After Stop a request is neither run nor answered, so late is missing from the replies below.
    bridge.OnMessage(main->id, R"({"id":"late","method":"count"})");
    Settle();
    std::this_thread::sleep_for(20ms);
    Settle();
    EXPECT_EQ(count, 0) << "queued calls never run";
    std::vector<std::string> replies = main->host.received;
    std::sort(replies.begin(), replies.end());
    EXPECT_EQ(replies, (std::vector<std::string>{R"({"id":0,"result":"done"})", R"({"id":1,"result":"done"})",
                                                 R"({"id":2,"result":"done"})", R"({"id":3,"result":"done"})"}));
}

// Stop destroys the unrun calls after releasing the queue lock: a call whose
// destruction sends another request does not deadlock.
TEST(BridgeAlone, StopDestroysQueuedCallsOutsideTheLock) {
    Bridge bridge;
    struct ReentersOnDestroy {
        Bridge* bridge;
        std::shared_ptr<std::atomic<bool>> armed;
        // Sends one more request the first time a copy is destroyed while the flag is set.
        // exchange clears the flag in the same step, so the other copies, and the table's own at
        // the end, send nothing.
        ~ReentersOnDestroy() {
            if (armed && armed->exchange(false)) bridge->OnMessage(kNoWindow, R"({"method":"m"})");
        }
    };
    auto armed = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> ran{0};
    bridge.Register("m", [&ran, guard = ReentersOnDestroy{&bridge, armed}](const json&, const RpcContext&) {
        ++ran;
        return json();
    });
    // No workers: the calls stay queued.
    bridge.OnMessage(kNoWindow, R"({"method":"m"})");
    bridge.OnMessage(kNoWindow, R"({"method":"m"})");
    // Set only now, because registering and queueing may destroy temporary copies, which would use
    // up the one request too early.
    armed->store(true);
    bridge.Stop();
    EXPECT_FALSE(armed->load()) << "a queued call was destroyed";
    EXPECT_EQ(ran, 0);
}

TEST(BridgeAlone, RegisteringAfterTheFirstWindowIsAProgrammingError) {
    Bridge bridge;
    bridge.Register("early", [](const json&, const RpcContext&) { return json(1); });
    const WindowId w = platform::RegisterWindow({});
    RecordingHost host;
    bridge.AttachWindow(w, &host, "main", "");
    // A debug build runs this in a child process that has to die with the message; a release build
    // runs it here and goes on, which the part under NDEBUG then checks.
    EXPECT_DEBUG_DEATH(bridge.Register("late", [](const json&, const RpcContext&) { return json(2); }),
                       "registered before any window");
#ifdef NDEBUG
    // Release builds ignore it: the table stays as it was.
    std::vector<std::string> seen;
    const WindowId sender = platform::RegisterWindow([&](WindowId, std::string t) { seen.push_back(t); });
    bridge.OnMessage(sender, R"({"id":1,"method":"late"})");
    bool done = false;
    // A task on another window, queued after the reply, marks the point where the reply has been
    // handed over. No workers are needed, as an unknown method is answered without them.
    const WindowId ui = platform::RegisterWindow({});
    platform::PostTaskToWindow(ui, [&] { done = true; });
    ASSERT_TRUE(RunUntil([&] { return done; }));
    EXPECT_EQ(seen, std::vector<std::string>{R"({"error":{"message":"unknown method: late"},"id":1})"});
    platform::UnregisterWindow(sender);
    platform::UnregisterWindow(ui);
#endif
    bridge.DetachWindow(w);
    platform::UnregisterWindow(w);
}

TEST(PostToUi, WithoutAMainWindowTheClosureIsDestroyedUnrun) {
    SetUiTaskWindow(kNoWindow);
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    bool ran = false;
    // The closure holds the last reference to the token, so an expired watch shows that the
    // closure has been destroyed.
    PostToUi([&ran, t = std::move(token)] { ran = true; });
    EXPECT_TRUE(watch.expired());

    // Queued for a main window that is then destroyed: destroyed unrun too.
    const WindowId mainWindow = platform::RegisterWindow({});
    SetUiTaskWindow(mainWindow);
    token = std::make_shared<int>(0);
    watch = token;
    PostToUi([&ran, t = std::move(token)] { ran = true; });
    platform::DropPendingTasks(mainWindow);
    platform::UnregisterWindow(mainWindow);
    EXPECT_TRUE(watch.expired());
    // The UI task window still names the id that was just unregistered, so this closure has
    // nowhere to run either.
    PostToUi([&ran] { ran = true; });
    RunUntil([] { return !g_main_context_pending(nullptr); }, 200ms);
    EXPECT_FALSE(ran);
    SetUiTaskWindow(kNoWindow);
}

}  // namespace
}  // namespace qv

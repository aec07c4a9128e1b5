// tests/platform/ui_queue_test.cpp - the posted-work queue on a plain GLib loop
// (no display): order, "after the current message", windows that are gone,
// dropping, and posting from other threads.
#include "platform/ui_queue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qv::platform {
namespace {

using namespace std::chrono_literals;

// Turns the default main context (this thread is the user-interface thread)
// until pred holds or five seconds pass.
template <typename Pred>
bool RunUntil(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The predicate is tested before the deadline, so a condition that already holds succeeds
    // without turning the loop.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The turn does not block, so the deadline is looked at regularly; the short sleep keeps
        // an idle wait from spinning.
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Lets every item queued so far run: a task posted last runs after them.
void Settle(WindowId window) {
    bool done = false;
    // A refused post fails here at once, so the window passed in must still be registered.
    ASSERT_TRUE(PostTaskToWindow(window, [&] { done = true; }));
    ASSERT_TRUE(RunUntil([&] { return done; }));
}

class UiQueueTest : public ::testing::Test {
protected:
    // Windows made here share one log, with the window id in front of each text, so a test can
    // check the order across windows as well as within one. The id is also kept for TearDown.
    WindowId Window() {
        WindowId id = RegisterWindow([this](WindowId w, std::string json) {
            log.push_back(std::to_string(w) + ":" + json);
        });
        windows.push_back(id);
        return id;
    }
    void TearDown() override {
        // The handlers capture this fixture, so they are unregistered before it is destroyed. A
        // window the test has already unregistered may be listed too, since doing it twice is
        // harmless.
        for (WindowId w : windows) UnregisterWindow(w);
        // The default context outlives the test, so leftover work is run off here and does not
        // reach the next one.
        RunUntil([] { return !g_main_context_pending(nullptr); });
    }
    std::vector<std::string> log;
    std::vector<WindowId> windows;
};

TEST_F(UiQueueTest, RunsTextsAndTasksInArrivalOrder) {
    const WindowId a = Window(), b = Window();
    ASSERT_TRUE(PostJsonToWindow(a, "1"));
    ASSERT_TRUE(PostTaskToWindow(b, [&] { log.push_back("task"); }));
    ASSERT_TRUE(PostJsonToWindow(b, "2"));
    ASSERT_TRUE(PostJsonToWindow(a, "3"));
    // Only this thread turns the loop, and it has not done so yet, so an entry here could come
    // only from the posting calls themselves.
    EXPECT_TRUE(log.empty()) << "posting never runs anything at once";
    Settle(a);
    const std::string sa = std::to_string(a), sb = std::to_string(b);
    // Texts and tasks for two windows come out interleaved exactly as posted, which a separate
    // queue per window or per kind would not ensure.
    EXPECT_EQ(log, (std::vector<std::string>{sa + ":1", "task", sb + ":2", sa + ":3"}));
}

TEST_F(UiQueueTest, PostFromTheLoopThreadRunsInALaterTurn) {
    const WindowId w = Window();
    // Minus one means "has not run"; real turns count from 1.
    int turn = 0, innerRanInTurn = -1, outerRanInTurn = -1;
    ASSERT_TRUE(PostTaskToWindow(w, [&] {
        outerRanInTurn = turn;
        // Both closures refer to the test's own locals, which outlive them, so the inner task can
        // still write its result after the outer closure is destroyed.
        PostTaskToWindow(w, [&] { innerRanInTurn = turn; });
    }));
    // The counter names the turn in progress. An outer task run in turn 1 and an inner one in turn
    // 2 pass; if both ran in turn 1 the values would be equal and the check below would fail. The
    // cap of 100 ends the loop if the inner task never runs.
    for (turn = 1; turn <= 100 && innerRanInTurn < 0; ++turn) g_main_context_iteration(nullptr, FALSE);
    ASSERT_GE(innerRanInTurn, 1);
    EXPECT_GT(innerRanInTurn, outerRanInTurn);
}

TEST_F(UiQueueTest, ItemsForAGoneWindowAreFreedUnread) {
    const WindowId live = Window(), gone = Window();
    auto token = std::make_shared<int>(0);
    // The closure will hold the only strong reference, so this weak pointer expires exactly when
    // the closure is destroyed, run or not.
    std::weak_ptr<int> watch = token;
    bool ran = false;
    ASSERT_TRUE(PostJsonToWindow(gone, "lost"));
    ASSERT_TRUE(PostTaskToWindow(gone, [&ran, t = std::move(token)] { ran = true; }));
    // Both items are already queued at this point, so they must be discarded later by the queue,
    // unlike the posts below, which are refused on entry.
    UnregisterWindow(gone);
    EXPECT_FALSE(IsWindowLive(gone));
    EXPECT_FALSE(PostJsonToWindow(gone, "refused"));

    auto refused = std::make_shared<int>(0);
    std::weak_ptr<int> watchRefused = refused;
    EXPECT_FALSE(PostTaskToWindow(gone, [r = std::move(refused)] {}));
    EXPECT_TRUE(watchRefused.expired()) << "a refused task is destroyed at once";

    // Settling needs a live window, because a post to the gone one is refused. Its task was queued
    // after the gone window's items, so they have been dealt with once it runs.
    Settle(live);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watch.expired()) << "the queued task was destroyed unrun";
}

TEST_F(UiQueueTest, DropRemovesOnlyTheWindowsItemsOfThatKind) {
    const WindowId a = Window(), b = Window();
    std::vector<std::string> ran;
    PostJsonToWindow(a, "a-json");
    PostTaskToWindow(a, [&] { ran.push_back("a-task"); });
    PostJsonToWindow(b, "b-json");
    PostTaskToWindow(b, [&] { ran.push_back("b-task"); });

    // The two drops cross over: one takes window a's text and leaves its task, the other takes
    // window b's task and leaves its text. A drop that ignored either the window or the kind would
    // remove too much.
    DropPendingJson(a);
    DropPendingTasks(b);
    Settle(a);
    EXPECT_EQ(log, std::vector<std::string>{std::to_string(b) + ":b-json"});
    EXPECT_EQ(ran, std::vector<std::string>{"a-task"});
}

// A closure destroyed unrun may post again from its destructor: nothing is
// destroyed under the queue's lock.
TEST_F(UiQueueTest, DestructorOfADroppedTaskMayPost) {
    const WindowId w = Window();
    // The declared destructor suppresses the implicit move, so passing the closure along copies
    // this struct, and the copies share one flag.
    struct PostsOnDestroy {
        WindowId window;
        std::shared_ptr<bool> armed;
        ~PostsOnDestroy() {
            // The flag is cleared before posting, so however many copies are destroyed, just one
            // of them posts.
            if (armed && *armed) {
                *armed = false;
                PostJsonToWindow(window, "from-destructor");
            }
        }
    };
    auto armed = std::make_shared<bool>(false);
    // Posted while the flag is still false, so temporary copies destroyed on the way into the
    // queue stay silent.
    PostTaskToWindow(w, [p = PostsOnDestroy{w, armed}] {});
    *armed = true;
    // Runs the destructor, which calls back into the queue on this same thread; a non-recursive
    // lock held here would deadlock.
    DropPendingTasks(w);
    Settle(w);
    EXPECT_EQ(log, std::vector<std::string>{std::to_string(w) + ":from-destructor"});
}

TEST_F(UiQueueTest, ThrowingTaskIsSwallowedAndTheNextRuns) {
    const WindowId w = Window();
    bool next = false;
    // An int is not a std::exception, so a handler for that type alone would miss this one; the
    // next task covers the ordinary kind.
    PostTaskToWindow(w, [] { throw 1; });
    PostTaskToWindow(w, [] { throw std::runtime_error("x"); });
    PostTaskToWindow(w, [&] { next = true; });
    EXPECT_TRUE(RunUntil([&] { return next; }));
}

TEST_F(UiQueueTest, PostsFromOtherThreadsWakeTheLoopAndKeepEachThreadsOrder) {
    const WindowId w = Window();
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([w, t] {
            // The number carries both the thread and the position: item 57 of thread 2 is 2057,
            // which splits back into 2057 / 1000 = 2 and 2057 % 1000 = 57. This holds while kEach
            // stays at or below 1000.
            for (int i = 0; i < kEach; ++i) PostJsonToWindow(w, std::to_string(t * 1000 + i));
        });
    // All 800 texts are queued before the late thread starts, so its text must come last. The loop
    // is not turning during the join, so posting must not wait for it.
    for (auto& th : threads) th.join();
    // A blocking turn must be woken by posts from another thread.
    std::thread late([w] {
        std::this_thread::sleep_for(20ms);
        PostJsonToWindow(w, "late");
    });
    const std::size_t all = kThreads * kEach + 1;
    ASSERT_TRUE(RunUntil([&] {
        // The size is checked first so that the loop does not block once everything has arrived.
        // RunUntil looks at its deadline only between turns, so a blocking turn relies on being
        // woken.
        if (log.size() < all) g_main_context_iteration(nullptr, TRUE);
        return log.size() == all;
    }));
    late.join();
    const std::string prefix = std::to_string(w) + ":";
    std::vector<int> last(kThreads, -1);
    // Stops one short of the end, because the last entry is "late" and std::stoi would throw on
    // it.
    for (std::size_t i = 0; i + 1 < log.size(); ++i) {
        const int v = std::stoi(log[i].substr(prefix.size()));
        // Strictly rising numbers rule out both reordering and duplicates within a thread, while
        // threads may interleave freely. Starting from -1 lets item 0 pass.
        EXPECT_GT(v % 1000, last[v / 1000]);
        last[v / 1000] = v % 1000;
    }
    EXPECT_EQ(log.back(), prefix + "late");
}

TEST(WindowRegistry, IdsAreNeverReused) {
    const WindowId a = RegisterWindow({});
    UnregisterWindow(a);
    UnregisterWindow(a);  // twice is harmless
    const WindowId b = RegisterWindow({});
    EXPECT_NE(a, kNoWindow);
    EXPECT_GT(b, a);
    EXPECT_TRUE(IsWindowLive(b));
    EXPECT_FALSE(IsWindowLive(a));
    EXPECT_FALSE(IsWindowLive(kNoWindow));
    // The result says that the window is live and the item was queued, not that anything will read
    // it.
    EXPECT_TRUE(PostJsonToWindow(b, "no handler: freed unread"));
    UnregisterWindow(b);
}

}  // namespace
}  // namespace qv::platform

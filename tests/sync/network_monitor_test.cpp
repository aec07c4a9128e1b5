#include "sync/network_monitor.h"

#include <condition_variable>
#include <ctime>
#include <sched.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/network_probe.h"

namespace qv {
namespace {

// Records onChange calls and lets a test wait for the next ones.
class ChangeLog {
public:
    void Attach(NetworkMonitor& monitor) {
        monitor.onChange = [this](bool online) {
            std::lock_guard lock(mutex_);
            calls_.push_back(online);
            changed_.notify_all();
        };
    }
    bool WaitForCount(size_t count, int seconds = 6) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(seconds),
                                 [&] { return calls_.size() >= count; });
    }
    std::vector<bool> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> calls_;
};

class ScriptedNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        testing::SetNetworkProbe([this] {
            std::lock_guard lock(mutex_);
            return state_;
        });
    }
    void TearDown() override { testing::SetNetworkProbe(nullptr); }
    void Set(bool connected, bool internet) {
        std::lock_guard lock(mutex_);
        state_ = {connected, internet};
    }

    std::mutex mutex_;
    NetworkState state_{true, true};
};

TEST_F(ScriptedNetwork, StartsOnlineAndLocalNetworkCountsAsOnline) {
    NetworkMonitor monitor(50, 10);
    const int64_t before = std::time(nullptr);
    Set(true, false);  // a local network without internet access
    monitor.Start();
    monitor.Start();  // a second start does nothing
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const nlohmann::json status = monitor.StatusJson();
    EXPECT_EQ(status["online"], true);
    EXPECT_EQ(status["connected"], true);
    EXPECT_EQ(status["internet"], false);
    EXPECT_EQ(status["reason"], "");
    EXPECT_GE(status["since"].get<int64_t>(), before);
    EXPECT_LE(status["since"].get<int64_t>(), before + 2);
    monitor.Stop();
}

TEST_F(ScriptedNetwork, ReachabilityAndNetworkTransitions) {
    NetworkMonitor monitor(50, 10);
    ChangeLog log;
    log.Attach(monitor);
    monitor.Start();

    monitor.SetReachable(false);  // a pass that reached no server
    EXPECT_EQ(monitor.StatusJson()["reason"], "unreachable");
    EXPECT_EQ(monitor.StatusJson()["online"], false);
    monitor.SetReachable(false);  // the same value: nothing happens
    monitor.SetReachable(true);
    ASSERT_EQ(log.Calls(), (std::vector<bool>{false, true}));

    monitor.SetReachable(false);
    Set(false, false);  // unplugged
    ASSERT_TRUE(log.WaitForCount(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(monitor.StatusJson()["reason"], "noNetwork");
    EXPECT_FALSE(monitor.IsConnected());
    // unreachable -> noNetwork is no change of the online state: no call
    EXPECT_EQ(log.Calls(), (std::vector<bool>{false, true, false}));

    Set(true, true);  // plugged in again: reachable is forced back to true
    ASSERT_TRUE(log.WaitForCount(4));
    EXPECT_EQ(monitor.StatusJson()["online"], true);
    EXPECT_EQ(log.Calls().back(), true);
    monitor.Stop();
}

TEST_F(ScriptedNetwork, ThrowingListenerAndStopWithinASecond) {
    NetworkMonitor monitor;  // the program's intervals: stop must not wait for the poll
    monitor.onChange = [](bool) { throw std::runtime_error("listener failed"); };
    monitor.Start();
    EXPECT_NO_THROW(monitor.SetReachable(false));
    const auto begin = std::chrono::steady_clock::now();
    monitor.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
    EXPECT_FALSE(monitor.onChange);
}

// The real probe and netlink, in a network namespace of the test's own with a
// veth pair and nothing else, so nothing can leave the machine.
class NamespacedNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespaces here";
        if (!Ip("link set lo up") || !Ip("link add qv0 type veth peer name qv1"))
            GTEST_SKIP() << "cannot make a veth pair";
    }
    static bool Ip(const std::string& args) {
        return std::system(("ip " + args + " >/dev/null 2>&1").c_str()) == 0;
    }
};

TEST_F(NamespacedNetwork, FollowsLinksAddressesAndRoutes) {
    NetworkMonitor monitor(10000, 300);  // changes must come from netlink, not the poll
    ChangeLog log;
    log.Attach(monitor);
    monitor.Start();
    ASSERT_TRUE(log.WaitForCount(1));  // only loopback: no network
    EXPECT_EQ(monitor.StatusJson()["reason"], "noNetwork");

    ASSERT_TRUE(Ip("addr add 192.0.2.1/24 dev qv0") && Ip("link set qv1 up") &&
                Ip("link set qv0 up"));
    ASSERT_TRUE(log.WaitForCount(2));
    EXPECT_EQ(monitor.StatusJson()["online"], true);
    EXPECT_EQ(monitor.StatusJson()["internet"], false);  // no default route yet

    ASSERT_TRUE(Ip("route add default via 192.0.2.2 dev qv0"));
    for (int i = 0; i < 50 && monitor.StatusJson()["internet"] != true; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(monitor.StatusJson()["internet"], true);

    monitor.SetReachable(false);
    ASSERT_TRUE(log.WaitForCount(3));
    ASSERT_TRUE(Ip("link set qv1 down"));  // the peer goes away: no carrier on qv0
    for (int i = 0; i < 50 && monitor.IsConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(monitor.StatusJson()["reason"], "noNetwork");

    ASSERT_TRUE(Ip("link set qv1 up"));
    ASSERT_TRUE(log.WaitForCount(4));
    EXPECT_EQ(monitor.StatusJson()["online"], true);  // reachable again with the network
    EXPECT_EQ(log.Calls(), (std::vector<bool>{false, true, false, true}));
    monitor.Stop();
}

}  // namespace
}  // namespace qv

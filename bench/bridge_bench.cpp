// bench/bridge_bench.cpp - calls per second through the bridge: a request
// text in on the loop thread, the handler on a worker, the reply back through
// the posted-work queue to a recording page host. Batch 1 measures one round
// trip; larger batches keep all four workers busy.
#include <glib.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/bridge.h"
#include "platform/ui_queue.h"
#include "platform/window_registry.h"

namespace {

using nlohmann::json;

class CountingHost : public qv::PageHost {
public:
    bool HasView() const override { return true; }
    bool IsPageLoaded() const override { return true; }
    std::vector<std::string>& PendingMessages() override { return pending; }
    void PostJsonToPage(const std::string& text) override {
        ++received;
        bytes += text.size();
    }
    std::vector<std::string> pending;
    long long received = 0;
    long long bytes = 0;
};

void BM_BridgeRoundTrip(benchmark::State& state) {
    const int batch = static_cast<int>(state.range(0));
    qv::Bridge bridge;
    bridge.Register("events.list", [](const json& params, const qv::RpcContext&) {
        json out = json::array();
        for (int i = 0; i < 5; ++i)
            out.push_back({{"id", "0123456789abcdef0123456789abcdef"}, {"title", "회의"}, {"n", i},
                           {"from", params.value("from", "")}});
        return out;
    });
    bridge.StartWorkers();
    CountingHost host;
    const qv::WindowId window = qv::platform::RegisterWindow(
        [&bridge](qv::WindowId w, std::string text) { bridge.Deliver(w, std::move(text)); });
    bridge.AttachWindow(window, &host, "main", "");

    const std::string request =
        R"({"id":17,"method":"events.list","params":{"from":"2024-05-01","to":"2024-06-01"}})";
    for (auto _ : state) {
        const long long target = host.received + batch;
        for (int i = 0; i < batch; ++i) bridge.OnMessage(window, request);
        while (host.received < target) g_main_context_iteration(nullptr, TRUE);
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["reply_bytes"] = static_cast<double>(host.bytes) / static_cast<double>(host.received);

    bridge.Stop();
    bridge.DetachWindow(window);
    qv::platform::UnregisterWindow(window);
}
BENCHMARK(BM_BridgeRoundTrip)->Arg(1)->Arg(16)->Arg(256)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

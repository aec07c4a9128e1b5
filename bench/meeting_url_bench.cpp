// The meeting-link scanner against the equivalent std::regex, on an event
// description with the link at the end. The expression only runs at sizes it
// survives; the scanner also runs at a mebibyte to show it stays linear.
#include <regex>
#include <string>

#include <benchmark/benchmark.h>

#include "foundation/meeting_url.h"

namespace {

std::string Description(size_t size) {
    std::string text;
    while (text.size() < size) text += "Agenda: review zoom.us notes, see https://example.org/doc\n";
    return text + "Join: https://us02web.zoom.us/j/123456?pwd=abc\n";
}

void BM_MeetingUrl_Scanner(benchmark::State& state) {
    const std::string text = Description(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(qv::ExtractMeetingUrl(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MeetingUrl_Scanner)->RangeMultiplier(8)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);

void BM_MeetingUrl_Regex(benchmark::State& state) {
    static const std::regex expression(
        R"(https?://(?:[\w-]+\.)?(?:teams\.microsoft\.com|teams\.live\.com|meet\.google\.com|)"
        R"((?:[\w-]+\.)?zoom\.us|[\w-]+\.webex\.com)/[^\s<>"']+)",
        std::regex::ECMAScript | std::regex::icase);
    const std::string text = Description(static_cast<size_t>(state.range(0)));
    std::smatch m;
    for (auto _ : state) benchmark::DoNotOptimize(std::regex_search(text, m, expression));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MeetingUrl_Regex)->RangeMultiplier(8)->Range(1 << 10, 1 << 16);

}  // namespace

BENCHMARK_MAIN();

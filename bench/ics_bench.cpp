// Reading a 100,000-event iCalendar file: our reader against libical's
// icalparser on the same text in the same run.
//
// The file is written by our own writer: one event in ten a weekly series in
// Asia/Seoul (TZID, local times, an exclusion), the rest single events in UTC;
// descriptions that fold, alarms on every other event, attendees on one in five.
//
// Time comes from Google Benchmark. Peak memory cannot: each side is run once
// more in a forked child of a parent that holds only the text, and the child's
// ru_maxrss after reading (result still alive) is its peak. The child starts
// with the parent's resident set, so both the whole peak and the growth over
// that start are printed, with the ratios.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/ics_bench_document.h"
#include "calendar/ics_reader.h"
#include "calendar/ics_writer.h"
#include "foundation/civil_time.h"

#ifdef QV_HAVE_LIBICAL
#include <libical/ical.h>
#endif

namespace {

constexpr int kEvents = qv::bench::kIcsBenchEvents;

const std::string& Document() { return qv::bench::IcsBenchDocument(); }

size_t ReadWithQv(const std::string& text) {
    qv::IcsCalendar cal = qv::IcsParseCalendar(text);
    return cal.events.size();
}

#ifdef QV_HAVE_LIBICAL
size_t ReadWithLibical(const std::string& text) {
    icalcomponent* root = icalparser_parse_string(text.c_str());
    size_t n = root ? static_cast<size_t>(icalcomponent_count_components(root, ICAL_VEVENT_COMPONENT)) : 0;
    icalcomponent_free(root);
    return n;
}
#endif

void BM_IcsRead_Qv(benchmark::State& state) {
    const std::string& text = Document();
    for (auto _ : state) benchmark::DoNotOptimize(ReadWithQv(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IcsRead_Qv)->Unit(benchmark::kMillisecond)->MinTime(3.0);

#ifdef QV_HAVE_LIBICAL
void BM_IcsRead_Libical(benchmark::State& state) {
    const std::string& text = Document();
    for (auto _ : state) benchmark::DoNotOptimize(ReadWithLibical(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IcsRead_Libical)->Unit(benchmark::kMillisecond)->MinTime(3.0);
#endif

struct Measured {
    long startKb = 0;  // resident set inherited at fork
    long peakKb = 0;   // ru_maxrss with the result alive
    double seconds = 0;
    size_t events = 0;
};

long MaxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs one read in a child process; the result stays alive until the peak is read.
template <typename Read>
Measured MeasureInChild(Read read) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Measured m;
        m.startKb = MaxRssKb();
        auto t0 = std::chrono::steady_clock::now();
        m.events = read(Document(), m);
        m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (write(fds[1], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Measured m;
    if (::read(fds[0], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) m = {};
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return m;
}

void PrintMemory() {
    const std::string& text = Document();
    malloc_trim(0);
    std::printf("document: %d events, %.1f MB\n", kEvents, text.size() / 1e6);
    Measured qv = MeasureInChild([](const std::string& t, Measured& m) {
        qv::IcsCalendar cal = qv::IcsParseCalendar(t);
        m.peakKb = MaxRssKb();
        return cal.events.size();
    });
    std::printf("qv      : %zu events, %.3f s, peak %ld MB (+%ld MB over the %ld MB start)\n", qv.events, qv.seconds,
                qv.peakKb / 1024, (qv.peakKb - qv.startKb) / 1024, qv.startKb / 1024);
#ifdef QV_HAVE_LIBICAL
    Measured ical = MeasureInChild([](const std::string& t, Measured& m) {
        icalcomponent* root = icalparser_parse_string(t.c_str());
        m.peakKb = MaxRssKb();
        size_t n = root ? static_cast<size_t>(icalcomponent_count_components(root, ICAL_VEVENT_COMPONENT)) : 0;
        icalcomponent_free(root);
        return n;
    });
    std::printf("libical : %zu events, %.3f s, peak %ld MB (+%ld MB over the %ld MB start)\n", ical.events,
                ical.seconds, ical.peakKb / 1024, (ical.peakKb - ical.startKb) / 1024, ical.startKb / 1024);
    if (ical.seconds > 0 && ical.peakKb > ical.startKb)
        std::printf("ratios qv/libical: time %.2f (one cold read each), peak %.2f, growth %.2f\n",
                    qv.seconds / ical.seconds, double(qv.peakKb) / double(ical.peakKb),
                    double(qv.peakKb - qv.startKb) / double(ical.peakKb - ical.startKb));
#endif
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    PrintMemory();  // before the timed runs, so the parent's resident set is only the text
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// OpenUrlInBrowser against a stand-in xdg-open found first in PATH: the text
// arrives as one argument, untouched by any shell, the opener is not waited
// for, and only its own child is reaped.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/encoding.h"
#include "sync/open_url.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class OpenUrlInBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qv-opener-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        out_ = dir_ / "out";
        // Writes its pid, its argument count and each argument on its own line.
        const fs::path opener = dir_ / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\n"
                                 "{ echo $$; echo $#; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
                                 "> \"$QV_OPENER_OUT.tmp\"\n"
                                 "mv \"$QV_OPENER_OUT.tmp\" \"$QV_OPENER_OUT\"\n";
        fs::permissions(opener, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
        setenv("QV_OPENER_OUT", out_.c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", oldPath_.c_str(), 1);
        fs::remove_all(dir_);
    }
    // The stand-in's report, once it has written it.
    std::string WaitForReport() {
        for (int i = 0; i < 500 && !fs::exists(out_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(out_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_, out_;
    std::string oldPath_;
};

TEST_F(OpenUrlInBrowserTest, TextIsOneArgumentNeverAShellCommand) {
    const std::string pwned = (dir_ / "pwned").string();
    const std::string text = "https://example.test/a b?q=\"1\";$(touch " + pwned + ") 'x' `touch " +
                             pwned + "` & | > é";
    // A child of the test's own, which the opener's reaper must leave alone.
    const pid_t mine = fork();
    ASSERT_GE(mine, 0);
    if (mine == 0) {
        pause();
        _exit(0);
    }

    OpenUrlInBrowser(Utf8ToWide(text));
    const std::string report = WaitForReport();
    std::istringstream lines(report);
    std::string pid, count, argument;
    std::getline(lines, pid);
    std::getline(lines, count);
    std::getline(lines, argument);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(argument, text);
    EXPECT_FALSE(fs::exists(pwned));

    // The opener is reaped: no zombie is left behind.
    const fs::path proc = "/proc/" + pid;
    for (int i = 0; i < 300 && fs::exists(proc); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(proc)) << "opener " << pid << " not reaped";

    // Our own child is still ours to wait for.
    int status = 0;
    EXPECT_EQ(waitpid(mine, &status, WNOHANG), 0);
    kill(mine, SIGKILL);
    EXPECT_EQ(waitpid(mine, &status, 0), mine);
}

TEST_F(OpenUrlInBrowserTest, MissingOpenerIsNoFailure) {
    setenv("PATH", (dir_ / "empty").c_str(), 1);
    EXPECT_NO_THROW(OpenUrlInBrowser(u"https://example.test/"));
}

}  // namespace
}  // namespace qv

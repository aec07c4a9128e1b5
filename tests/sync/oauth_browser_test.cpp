// The sign-in through the real opener: xdg-open, with no desktop to ask,
// starts $BROWSER, a stand-in that writes the address down and lists what it
// has open; the test hands the address to the fake's browser.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "oauth_fixture.h"
#include "support/scoped_env.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string ReadWhenThere(const fs::path& path, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SignInBrowserTest : public test::OAuthTest {};

TEST_F(SignInBrowserTest, OpenerHandsTheAddressOverAndInheritsNoSocket) {
    test::TempDir bin;
    const fs::path out = fs::path(bin.path()) / "url";
    const fs::path standIn = fs::path(bin.path()) / "browser";
    std::ofstream(standIn) << "#!/bin/sh\n"
                              "ls -l /proc/$$/fd > \"$QV_BROWSER_OUT.fds\"\n"
                              "printf '%s' \"$1\" > \"$QV_BROWSER_OUT.tmp\"\n"
                              "mv \"$QV_BROWSER_OUT.tmp\" \"$QV_BROWSER_OUT\"\n";
    fs::permissions(standIn, fs::perms::owner_all);
    // No desktop, so the opener goes straight to $BROWSER.
    test::ScopedEnv env[] = {{"BROWSER", standIn.string()}, {"QV_BROWSER_OUT", out.string()},
                             {"DISPLAY", ""},              {"WAYLAND_DISPLAY", ""},
                             {"XDG_CURRENT_DESKTOP", ""},  {"DESKTOP_SESSION", ""},
                             {"KDE_FULL_SESSION", ""},     {"GNOME_DESKTOP_SESSION_ID", ""}};

    // A socket some other part of the process left inheritable.
    const int leaky = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(leaky, 0);

    nlohmann::json browse;
    std::thread browser([&] {
        const std::string url = ReadWhenThere(out, std::chrono::seconds(15));
        if (url.empty()) return;
        browse = fake.Call({{"cmd", "browse"}, {"url", url}});
    });
    SignInOptions options;
    options.timeoutMs = 15000;
    std::string error;
    try {
        AuthorizeInteractive(GoogleOAuthConfig(), options);
    } catch (const std::exception& e) {
        error = e.what();
    }
    browser.join();
    close(leaky);

    EXPECT_EQ(error, "");
    EXPECT_EQ(browse.value("status", 0), 200);
    const std::string fds = ReadWhenThere(out.string() + ".fds", std::chrono::seconds(1));
    EXPECT_NE(fds, "");
    EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
}

}  // namespace
}  // namespace qv

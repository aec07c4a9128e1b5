// sync/api_base.cpp - the compiled API base addresses.
#include "sync/api_base.h"

#include "sync/http_test_hook.h"

namespace qv {

// Chooses at each call between a compiled-in address and one supplied by a linked test hook. Each
// function asks HttpTestHookLinked() first and, when it is true, returns its own field of
// CurrentHttpTestRoutes() as it stands, so an empty route comes back empty instead of falling back
// to the literal. The functions keep nothing between calls, so the routes are read afresh for
// every address asked for.
std::string GoogleCalendarApiBase() {
    if (testing::HttpTestHookLinked()) return testing::CurrentHttpTestRoutes().googleCalendarApiBase;
    return "https://www.googleapis.com/calendar/v3";
}

std::string GoogleTasksApiBase() {
    if (testing::HttpTestHookLinked()) return testing::CurrentHttpTestRoutes().googleTasksApiBase;
    return "https://tasks.googleapis.com/tasks/v1";
}

std::string GraphApiBase() {
    if (testing::HttpTestHookLinked()) return testing::CurrentHttpTestRoutes().graphApiBase;
    return "https://graph.microsoft.com/v1.0";
}

std::string GoogleAuthBase() {
    if (testing::HttpTestHookLinked()) return testing::CurrentHttpTestRoutes().googleAuthBase;
    return "https://accounts.google.com";
}

std::string GoogleTokenBase() {
    if (testing::HttpTestHookLinked()) return testing::CurrentHttpTestRoutes().googleTokenBase;
    return "https://oauth2.googleapis.com";
}

std::string GoogleUserinfoBase() {
    if (testing::HttpTestHookLinked()) return testing::CurrentHttpTestRoutes().googleUserinfoBase;
    return "https://openidconnect.googleapis.com";
}

std::string MicrosoftLoginBase() {
    if (testing::HttpTestHookLinked()) return testing::CurrentHttpTestRoutes().microsoftLoginBase;
    return "https://login.microsoftonline.com";
}

}  // namespace qv

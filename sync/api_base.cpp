// sync/api_base.cpp - the compiled API base addresses.
#include "sync/api_base.h"

#include "sync/http_test_hook.h"

namespace qv {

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

}  // namespace qv

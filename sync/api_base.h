// sync/api_base.h - the base addresses of the cloud calendar APIs and of
// their sign-in. Compiled in; nothing the program reads can change them (only
// a test binary's hook, sync/http_test_hook.h). Each ends without a slash:
// append paths that begin with "/".
#pragma once

#include <string>

namespace qv {

std::string GoogleCalendarApiBase();  // "https://www.googleapis.com/calendar/v3"
std::string GoogleTasksApiBase();     // "https://tasks.googleapis.com/tasks/v1"
std::string GraphApiBase();           // "https://graph.microsoft.com/v1.0"

// The sign-in hosts, without a path.
std::string GoogleAuthBase();         // "https://accounts.google.com" (authorization)
std::string GoogleTokenBase();        // "https://oauth2.googleapis.com" (token)
std::string GoogleUserinfoBase();     // "https://openidconnect.googleapis.com" (userinfo)
std::string MicrosoftLoginBase();     // "https://login.microsoftonline.com"

}  // namespace qv

// foundation/meeting_url.h - ExtractMeetingUrl: the first online-meeting link
// (Microsoft Teams, Google Meet, Zoom, Webex) in free text such as an event's
// location and notes.
//
// A single left-to-right scan, linear in the text: descriptions come from
// outside (invitations, feeds) and may be megabytes long.
#pragma once

#include <string>

namespace qv {

// The first "http://" or "https://" link (either case) whose host is
//   [label.]teams.microsoft.com  [label.]teams.live.com  [label.]meet.google.com
//   [label.][label.]zoom.us      [label.]label.webex.com
// (a label is letters, digits, "_" and "-"), followed by "/" and at least one
// character up to whitespace, "<", ">", '"' or "'". "" when there is none.
std::string ExtractMeetingUrl(const std::string& text);

}  // namespace qv

// sync/google_sharing.h - the access control list (ACL) of a Google
// calendar: its address and the role names between the interface ("owner",
// "write", "read", "freeBusy") and the service ("owner", "writer", "reader",
// "freeBusyReader"). The operations are GoogleProvider's (google_provider.h).
#pragma once

#include <string>

#include "foundation/records.h"

namespace qv {

// GoogleCalendarApiBase() + "/calendars/" + encoded remoteId + "/acl".
std::string GoogleAclUrl(const Calendar& calendar);

// "write" -> "writer", "read" -> "reader", anything else -> "freeBusyReader".
std::string GoogleAclRole(const std::string& role);

// "writer" -> "write", "reader" -> "read", "owner" -> "owner", anything else
// (a missing role included) -> "freeBusy".
std::string RoleFromGoogleAcl(const std::string& aclRole);

}  // namespace qv

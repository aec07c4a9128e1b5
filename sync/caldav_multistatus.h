// sync/caldav_multistatus.h - reading the properties of one "response" of a
// WebDAV multistatus reply.
#pragma once

#include <string>
#include <string_view>

#include "sync/xml_reader.h"

namespace qv {

// The first element of this local name below a propstat of response whose
// status is 2xx; null when there is none. A property answered only in
// another propstat does not count: radicale and xandikos send unsupported
// properties as empty elements under a 404.
const XmlNode* FindDavProperty(const XmlNode& response, std::string_view localName);

// The code of a status line such as "HTTP/1.1 207 Multi-Status"; 0 when unreadable.
int DavStatusCode(const std::string& statusLine);

}  // namespace qv

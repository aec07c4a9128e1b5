// sync/caldav_multistatus.cpp - FindDavProperty, DavStatusCode.
#include "sync/caldav_multistatus.h"

#include <vector>

#include "foundation/text.h"

namespace qv {

// Looks up a property in a multistatus response by walking its propstat elements in document
// order, passing over those whose status line does not parse to a 2xx code, and returning the
// first element with the wanted name.
int DavStatusCode(const std::string& statusLine) {
    const std::string line = Trim(statusLine);
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return 0;
    int code = 0;
    std::size_t i = space + 1, digits = 0;
    // Reads at most three digits after the first space: "HTTP/1.1 207 Multi-Status" gives 207,
    // while "HTTP/1.1 20" stops after two digits and gives 0.
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 3; ++i, ++digits)
        code = code * 10 + (line[i] - '0');
    return digits == 3 ? code : 0;
}

namespace {

// The propstat's own status, not an element of that name inside a property.
std::string OwnStatus(const XmlNode& propstat) {
    for (const auto& child : propstat.children)
        if (child->name == "status") return child->text;
    return {};
}

}  // namespace

const XmlNode* FindDavProperty(const XmlNode& response, std::string_view localName) {
    std::vector<const XmlNode*> propstats;
    response.FindAll("propstat", propstats);
    for (const XmlNode* propstat : propstats) {
        const int code = DavStatusCode(OwnStatus(*propstat));
        // A propstat without a readable status has code 0 and is passed over here too.
        if (code < 200 || code > 299) continue;
        if (const XmlNode* prop = propstat->Find(localName)) return prop;
    }
    return nullptr;
}

}  // namespace qv

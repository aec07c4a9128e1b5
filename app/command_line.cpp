// app/command_line.cpp - HandleArgs and the controller's command line.
#include "app/command_line.h"

#include "foundation/text.h"

namespace qv {

using nlohmann::json;

namespace {

// An array and not a pointer, so that sizeof gives its length with the closing NUL: 13 bytes, of
// which Decide skips 12.
constexpr const char kOwnScheme[] = "quorvanta://";

// Asks for at least one byte before the ending: "a.ICS" passes, a bare ".ics" does not. The length
// test also keeps the substr start from wrapping below zero.
bool EndsWithIcs(const std::string& text) {
    return text.size() >= 5 && ToLower(text.substr(text.size() - 4)) == ".ics";
}

bool IsScheme(const std::string& arg, const char* scheme) { return StartsWithNoCase(arg, scheme); }

bool IsAddress(const std::string& arg) {
    return IsScheme(arg, "webcal://") || IsScheme(arg, "webcals://") || IsScheme(arg, kOwnScheme) ||
           IsScheme(arg, "file:");
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// What one argument asks for: a payload, null (show only), or nothing.
enum class Match { kNone, kShow, kNavigate };

Match Decide(const std::string& arg, json& payload) {
    if (arg.empty() || arg[0] == '-') return Match::kNone;
    if (IsScheme(arg, "webcal://") || IsScheme(arg, "webcals://")) {
        payload = {{"action", "subscribe"}, {"url", arg}};
        return Match::kNavigate;
    }
    if (IsScheme(arg, kOwnScheme)) {
        const std::string rest = arg.substr(sizeof kOwnScheme - 1);
        if (StartsWith(rest, "event/")) {
            payload = {{"action", "openEvent"}, {"id", rest.substr(6)}};
            return Match::kNavigate;
        }
        if (StartsWith(rest, "new")) {
            payload = {{"action", "newEvent"}};
            return Match::kNavigate;
        }
        return Match::kShow;
    }
    // A file URI that cannot be turned into a local path gives "", which fails the ending test and
    // so is ignored.
    const std::string path = IsScheme(arg, "file:") ? LocalPathFromFileUri(arg) : arg;
    if (EndsWithIcs(path)) {
        payload = {{"action", "importIcs"}, {"path", path}};
        return Match::kNavigate;
    }
    return Match::kNone;
}

}  // namespace

std::string LocalPathFromFileUri(const std::string& uri) {
    if (!StartsWithNoCase(uri, "file:")) return "";
    std::string rest = uri.substr(5);
    if (StartsWith(rest, "//")) {
        const std::size_t slash = rest.find('/', 2);
        if (slash == std::string::npos) return "";
        const std::string host = ToLower(rest.substr(2, slash - 2));
        // A file on another machine is not one this program can read.
        if (!host.empty() && host != "localhost") return "";
        rest = rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/') return "";
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '?' || rest[i] == '#') break;  // not part of the path
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Both digits must exist before they are read. A cut-off or malformed escape leaves low at
        // -1, and the whole URI is refused.
        const int high = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(rest[i + 2]) : -1;
        if (low < 0) return "";
        // "%41" gives 4 * 16 + 1 = 65, the letter A.
        const char c = static_cast<char>(high * 16 + low);
        if (c == '\0') return "";
        path += c;
        i += 2;
    }
    return path;
}

std::vector<json> HandleArgs(const std::vector<std::string>& args, bool activate) {
    std::vector<json> navigations;
    bool handled = false;
    for (const std::string& arg : args) {
        json payload;
        switch (Decide(arg, payload)) {
            // Continues the loop over the arguments, not just the switch, so handled stays false
            // for an ignored argument.
            case Match::kNone: continue;
            case Match::kShow: navigations.push_back(nullptr); break;
            case Match::kNavigate: navigations.push_back(std::move(payload)); break;
        }
        handled = true;
    }
    // With only options given, activate yields one null entry; without activate the list is empty.
    if (!handled && activate) navigations.push_back(nullptr);
    return navigations;
}

std::vector<std::string> AbsoluteIcsPaths(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> out;
    out.reserve(args.size());
    for (const std::string& arg : args) {
        const bool relativeFile = !arg.empty() && arg[0] != '/' && arg[0] != '-' && !IsAddress(arg);
        if (relativeFile && EndsWithIcs(arg) && !cwd.empty()) {
            // Avoids a doubled slash: "/" and "a.ics" give "/a.ics", "/home" and "a.ics" give
            // "/home/a.ics".
            const bool slash = cwd.back() == '/';
            out.push_back(cwd + (slash ? "" : "/") + arg);
        } else {
            out.push_back(arg);
        }
    }
    return out;
}

void AppCommandLine::HandleCommandLine(const std::vector<std::string>& args, bool activate) {
    for (const json& navigation : HandleArgs(args, activate)) {
        // The object test must come first, because value() throws on the null that means show
        // only. The path is granted before the navigation that leads to its import.
        if (grantPath && navigation.is_object() && navigation.value("action", "") == "importIcs")
            grantPath(navigation["path"].get<std::string>());
        if (showAndNavigate) showAndNavigate(navigation);
    }
}

}  // namespace qv

// tests/support/dav_servers.h - DavServer: a real CalDAV server (radicale or
// xandikos, both from Debian) run as a child process for the life of one
// object, on a free 127.0.0.1 port with its own temporary storage and
// configuration, ended by its pid.
//
// Starting one links the HTTP client's test hook, so every request of the
// binary stays on loopback. Peer() is "another device": one request sent
// with Python's urllib (dav_peer.py), never through the code under test.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace qv::test {

struct PeerReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    double seconds = 0;                          // the exchange alone, as Python timed it
    std::string Header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class DavServer {
public:
    enum class Kind { Radicale, Xandikos };

    struct Options {
        std::string user = "user";          // radicale only: htpasswd with a plain password
        std::string password = "s3cret";
        // Collections made under /user/ before the start (radicale), which the
        // user may read but not write.
        std::vector<std::string> readOnlyCollections;
        // Calendars written straight into radicale's storage before the start
        // (name -> resource file name -> iCalendar text): thousands of items
        // without thousands of PUTs.
        std::map<std::string, std::map<std::string, std::string>> presetCalendars;
    };

    // Throws std::runtime_error when the server does not come up.
    explicit DavServer(Kind kind, Options options);
    explicit DavServer(Kind kind) : DavServer(kind, Options()) {}
    ~DavServer();
    DavServer(const DavServer&) = delete;
    DavServer& operator=(const DavServer&) = delete;

    Kind kind() const { return kind_; }
    int Port() const { return port_; }
    pid_t Pid() const { return pid_; }
    const std::string& User() const { return options_.user; }
    const std::string& Password() const { return options_.password; }
    // "http://127.0.0.1:PORT" + path.
    std::string Url(const std::string& path) const;

    // One request with the good credentials (none for xandikos). headers are
    // "Name: value" lines; a body without Content-Type is labelled
    // text/calendar for PUT and application/xml otherwise.
    PeerReply Peer(const std::string& method, const std::string& path, const std::string& body = "",
                   const std::vector<std::string>& headers = {}) const;

    // MKCALENDAR of path with a display name, and a colour and component set
    // when given (e.g. {"VTODO"}). Returns the status.
    int MakeCalendar(const std::string& path, const std::string& displayName, const std::string& color = "",
                     const std::vector<std::string>& components = {}) const;

    // The user's CPU seconds (user + system) the server process has used.
    double CpuSeconds() const;

private:
    void Start();
    void Stop();

    Kind kind_;
    Options options_;
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A minimal iCalendar document holding the given VEVENT lines (each a
// complete content line without CRLF) between BEGIN:VEVENT and END:VEVENT.
std::string IcsWith(const std::vector<std::vector<std::string>>& events);

}  // namespace qv::test

// tests/support/dav_servers.cpp - DavServer: spawns radicale or xandikos and
// waits until its port accepts a connection.
#include "support/dav_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/test_server.h"
#include "sync/http_test_hook.h"

// Runs a real calendar server as a child process and sends it requests from a separate Python
// process. Construction writes the configuration and any preset storage, picks a port, spawns the
// server and polls until that very process is listening; destruction ends it. Each peer request
// travels through a body file and an output file in the server's temporary folder, and its answer
// comes back as JSON. Creating a calendar is such a request with an XML body built here.
extern char** environ;

namespace qv::test {
namespace {

std::string SupportFile(const char* name) { return std::string(QV_TEST_SUPPORT_DIR) + "/" + name; }

void WriteFile(const std::string& path, const std::string& text) {
    // An output stream creates a missing file but not its missing folders, and the storage paths
    // are several levels deep.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // Copied to the end of the stream rather than by size, because files under /proc report a size
    // of zero. An unreadable file gives an empty string, which the callers here treat as no data.
    s << in.rdbuf();
    return s.str();
}

bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// True when the process itself has a socket listening on 127.0.0.1:port. A
// port found free may be taken by another test's server before ours binds
// it; answering connections alone would then not prove the server is ours.
bool ListensOn(pid_t pid, int port) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::set<std::string> inodes;
    std::istringstream table(ReadFile("/proc/net/tcp"));
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // State 0A means listening. The inode is stored in the form a descriptor link has under
        // /proc, such as "socket:[12345]", so the two compare as plain text.
        if (address == local && state == "0A") inodes.insert("socket:[" + inode + "]");
    }
    if (inodes.empty()) return false;
    std::error_code error;
    // With the error code, a process that has already gone gives an empty listing, and the answer
    // is false.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), linkError);
        // A descriptor can close between being listed and being read, so a failed link is passed
        // over.
        if (!linkError && inodes.count(target.string())) return true;
    }
    return false;
}

// Runs argv with stdout and stderr into outFile; returns the pid.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Has to follow the opening of 1. Sharing one open file also shares the write position, so
    // output and errors do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself. On success the caller must wait for the pid.
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

std::string RadicaleRights(const std::vector<std::string>& readOnly) {
    std::string rights =
        "[root]\nuser: .+\ncollection:\npermissions: R\n\n"
        "[principal]\nuser: .+\ncollection: {user}\npermissions: RW\n\n";
    // These sections come before [own], whose pattern matches the same folders, because radicale
    // applies the first section that fits. The names are inserted as patterns, so characters
    // special to regular expressions would act as such.
    for (std::size_t i = 0; i < readOnly.size(); ++i)
        rights += "[readonly" + std::to_string(i) + "]\nuser: .+\ncollection: {user}/" + readOnly[i] +
                  "\npermissions: Rr\n\n";
    rights += "[own]\nuser: .+\ncollection: {user}/[^/]+\npermissions: rw\n";
    return rights;
}

std::string XmlEscape(const std::string& text) {
    std::string out;
    // Each source character is handled once, so ampersands brought in by a replacement are not
    // escaped again. Quotes are left alone, which suits element text but not attribute values.
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

}  // namespace

DavServer::DavServer(Kind kind, Options options) : kind_(kind), options_(std::move(options)) {
    // The tests speak to loopback only; no proxy from the environment.
    setenv("no_proxy", "*", 1);
    setenv("NO_PROXY", "*", 1);
    // Linking the routes keeps the client on loopback.
    (void)qv::testing::CurrentHttpTestRoutes();
    // The destructor does not run for an object whose constructor throws, so Start itself stops
    // the child of a failed attempt before it reports the failure.
    Start();
}

DavServer::~DavServer() { Stop(); }

void DavServer::Start() {
    const std::string log = dir_.File("server.log");
    if (kind_ == Kind::Radicale) {
        WriteFile(dir_.File("users"), options_.user + ":" + options_.password + "\n");
        // Radicale knows a calendar by the properties file in its folder, so writing that file
        // creates one without a request. The user could not create these over HTTP, since the
        // rights below deny writing to them.
        for (const std::string& name : options_.readOnlyCollections)
            WriteFile(dir_.File("store/collection-root/" + options_.user + "/" + name + "/.Radicale.props"),
                      nlohmann::json{{"tag", "VCALENDAR"}, {"D:displayname", name}}.dump());
        for (const auto& [name, items] : options_.presetCalendars) {
            const std::string folder = dir_.File("store/collection-root/" + options_.user + "/" + name);
            WriteFile(folder + "/.Radicale.props",
                      nlohmann::json{{"tag", "VCALENDAR"}, {"D:displayname", name}}.dump());
            for (const auto& [file, text] : items) WriteFile(folder + "/" + file, text);
        }
        const bool fromFile = !options_.readOnlyCollections.empty();
        if (fromFile) WriteFile(dir_.File("rights"), RadicaleRights(options_.readOnlyCollections));
    }
    // A port found free may be taken before the server binds it: try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Chosen afresh for each attempt; the configuration, which contains the port, is therefore
        // written inside the loop as well.
        port_ = UnusedLoopbackPort();
        std::vector<std::string> args;
        if (kind_ == Kind::Radicale) {
            // The same test that decided whether the rights file was written, so the configuration
            // refers to it only when it exists.
            const bool fromFile = !options_.readOnlyCollections.empty();
            WriteFile(dir_.File("config"),
                      "[server]\nhosts = 127.0.0.1:" + std::to_string(port_) +
                          "\n[auth]\ntype = htpasswd\nhtpasswd_filename = " + dir_.File("users") +
                          "\nhtpasswd_encryption = plain\ndelay = 0\n[rights]\ntype = " +
                          (fromFile ? "from_file\nfile = " + dir_.File("rights") : std::string("owner_only")) +
                          "\n[storage]\nfilesystem_folder = " + dir_.File("store") +
                          "\n[web]\ntype = none\n[logging]\nlevel = warning\n");
            args = {"radicale", "--config", dir_.File("config")};
        } else {
            args = {"xandikos", "--defaults", "-d", dir_.File("store"), "-l", "127.0.0.1", "-p",
                    std::to_string(port_)};
        }
        // Spawn truncates the log, so the error at the end quotes the output of the last attempt
        // only.
        pid_ = Spawn(args, log);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // The server ended by itself, for instance because it lost the port. It has been
            // reaped here, so the pid is forgotten at once; otherwise Stop could signal an
            // unrelated process that was given the same number.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            // The cheap connection test goes first and spares the walk through /proc until
            // something answers.
            if (Accepts(port_) && ListensOn(pid_, port_)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        // Reached after an early exit, where it does nothing, or after 20 seconds without an
        // answer, where the child is still running and must go before the next attempt.
        Stop();
    }
    throw std::runtime_error(std::string(kind_ == Kind::Radicale ? "radicale" : "xandikos") +
                             " did not start: " + ReadFile(log));
}

void DavServer::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Gives the server the default five seconds to act on SIGTERM before it is killed.
    WaitOrKill(pid_);
    pid_ = -1;
}

std::string DavServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

PeerReply DavServer::Peer(const std::string& method, const std::string& path, const std::string& body,
                          const std::vector<std::string>& headers) const {
    // Shared by all servers in the process and not synchronised, so peer requests are meant to
    // come from one thread.
    static int counter = 0;
    std::string bodyFile = "-";
    if (!body.empty()) {
        bodyFile = dir_.File("peer-body-" + std::to_string(++counter));
        WriteFile(bodyFile, body);
    }
    const bool auth = kind_ == Kind::Radicale;
    std::vector<std::string> args = {"python3", SupportFile("dav_peer.py"), method, Url(path),
                                     auth ? options_.user : "", auth ? options_.password : "", bodyFile};
    args.insert(args.end(), headers.begin(), headers.end());
    // One fixed name per server, so two peer requests to the same server must not overlap.
    const std::string out = dir_.File("peer-out");
    const pid_t pid = Spawn(args, out);
    int status = 0;
    // The output file is read only after the process has ended, so the reply is complete.
    waitpid(pid, &status, 0);
    if (bodyFile != "-") std::filesystem::remove(bodyFile);
    const std::string text = ReadFile(out);
    // Parsing without exceptions yields a discarded value for bad input. Errors go to the same
    // file, so a Python traceback fails this check and its text ends up in the exception.
    const nlohmann::json reply = nlohmann::json::parse(text, nullptr, false);
    if (!reply.is_object()) throw std::runtime_error("dav_peer.py failed: " + text);
    PeerReply result;
    result.status = reply.at("status").get<int>();
    for (const auto& [name, value] : reply.at("headers").items()) result.headers[name] = value.get<std::string>();
    result.body = reply.at("body").get<std::string>();
    result.seconds = reply.at("seconds").get<double>();
    return result;
}

int DavServer::MakeCalendar(const std::string& path, const std::string& displayName, const std::string& color,
                            const std::vector<std::string>& components) const {
    std::string prop = "<d:displayname>" + XmlEscape(displayName) + "</d:displayname>";
    if (!color.empty()) prop += "<ic:calendar-color>" + XmlEscape(color) + "</ic:calendar-color>";
    if (!components.empty()) {
        prop += "<c:supported-calendar-component-set>";
        // Component names go into the attribute unescaped, so they must be plain names such as
        // VTODO.
        for (const std::string& comp : components) prop += "<c:comp name=\"" + comp + "\"/>";
        prop += "</c:supported-calendar-component-set>";
    }
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<c:mkcalendar xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\" "
        "xmlns:ic=\"http://apple.com/ns/ical/\"><d:set><d:prop>" +
        prop + "</d:prop></d:set></c:mkcalendar>";
    return Peer("MKCALENDAR", path, body).status;
}

double DavServer::CpuSeconds() const {
    // Fields 14 and 15 of /proc/PID/stat, after the command in parentheses.
    const std::string stat = ReadFile("/proc/" + std::to_string(pid_) + "/stat");
    // The command name may itself contain spaces and parentheses, so the last closing one marks
    // where it ends.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    // Skips the parenthesis and the space after it, which puts the stream at field 3; the count
    // below starts there.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    // Both times are in clock ticks: 150 and 50 at 100 ticks a second make 2.0 seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string IcsWith(const std::vector<std::vector<std::string>>& events) {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//peer//test//EN\r\n";
    for (const auto& lines : events) {
        text += "BEGIN:VEVENT\r\n";
        // Lines go in unchanged, without escaping or folding, and no UID or DTSTAMP is added, so
        // the caller's lines must supply what the server requires.
        for (const std::string& line : lines) text += line + "\r\n";
        text += "END:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

}  // namespace qv::test

// LoopbackListener and LoopbackConnection over real loopback sockets: both
// address families on one port, how much of a request is read, and replies
// to a peer that has gone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/loopback_listener.h"

namespace qv::platform {
namespace {

// A connected client socket, or -1.
int Connect(int family, int port) {
    // SOCK_CLOEXEC keeps the descriptor out of any program this process starts; a copy held there
    // would keep the connection open after close().
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int rc = -1;
    if (family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // A refused connect gives the descriptor back before returning, so a caller that gets -1 has
    // nothing to close.
    if (rc != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void SendAll(int fd, const std::string& bytes) {
    // MSG_NOSIGNAL turns a vanished peer into a failed assertion instead of a SIGPIPE. ASSERT_EQ
    // leaves only this helper, so the calling test carries on after a failure.
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

TEST(LoopbackListener, BothFamiliesOnOnePort) {
    LoopbackListener listener;
    ASSERT_TRUE(listener.Open(4));
    ASSERT_GT(listener.Port(), 0);
    EXPECT_FALSE(listener.Accept(20).IsOpen());  // nothing waiting

    // The kernel completes the handshake from the listen backlog, so connect returns before Accept
    // is called and one thread can play both sides.
    const int v4 = Connect(AF_INET, listener.Port());
    ASSERT_GE(v4, 0);
    EXPECT_TRUE(listener.Accept(1000).IsOpen());
    close(v4);
    if (listener.HasIpv6()) {
        const int v6 = Connect(AF_INET6, listener.Port());
        ASSERT_GE(v6, 0);
        EXPECT_TRUE(listener.Accept(1000).IsOpen());
        close(v6);
    }
    // Taken before Close so that the last check dials the port just given up, whatever Port()
    // reports afterwards.
    const int port = listener.Port();
    listener.Close();
    EXPECT_LT(Connect(AF_INET, port), 0);
}

TEST(LoopbackConnection, ReadsTheHeadUntilBlankLineCloseOrLimit) {
    const std::string head = "GET /?code=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const struct {
        const char* name;
        std::string sent;
        bool peerCloses;
        // The bounds allow for overshoot: with 66000 bytes sent and a limit of 65536, the result
        // must hold at least 65537 bytes, which shows that reading stops only after the limit is
        // passed.
        std::size_t atLeast, atMost;
    } kCases[] = {
        {"blank line", head, false, head.size(), head.size()},
        {"peer closes early", "GET /?co", true, 8, 8},
        {"over the limit", std::string(66000, 'x'), false, 65537, 65536 + 4096},
        {"silence", "", false, 0, 0},
    };
    LoopbackListener listener;
    ASSERT_TRUE(listener.Open(4));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const int client = Connect(AF_INET, listener.Port());
        ASSERT_GE(client, 0);
        LoopbackConnection connection = listener.Accept(1000);
        ASSERT_TRUE(connection.IsOpen());
        // The 66000-byte send may block until the other side reads, so it needs its own thread.
        // Capturing by reference works because the thread is joined within the same loop pass.
        std::thread writer([&] {
            if (!c.sent.empty()) SendAll(client, c.sent);
            // Shutting down only the sending half gives the reader its end of input while the
            // client descriptor stays valid for the close below.
            if (c.peerCloses) shutdown(client, SHUT_WR);
        });
        // In the silence case nothing is sent and nothing is closed, so only the 300 limit can end
        // the read.
        const std::string got = connection.ReadRequestHead(300, 65536);
        writer.join();
        EXPECT_GE(got.size(), c.atLeast);
        EXPECT_LE(got.size(), c.atMost);
        // substr stops at the end of the sent text, so this also fails if more comes back than was
        // sent.
        EXPECT_EQ(got, c.sent.substr(0, got.size()));
        close(client);
    }
}

TEST(LoopbackConnection, ReplyToAGonePeerDoesNotEndTheProcess) {
    LoopbackListener listener;
    ASSERT_TRUE(listener.Open(4));
    const int client = Connect(AF_INET, listener.Port());
    ASSERT_GE(client, 0);
    LoopbackConnection connection = listener.Accept(1000);
    ASSERT_TRUE(connection.IsOpen());
    // Lingering switched on with a time of zero makes close() drop the connection with a reset
    // instead of the usual orderly end.
    linger hard{1, 0};
    setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(client);  // reset: later sends fail with EPIPE
    // Even with SIGPIPE back at its default, the reply only fails.
    const auto old = signal(SIGPIPE, SIG_DFL);
    // The first send after a reset may report the reset itself; it is a later one that meets the
    // broken pipe and could raise SIGPIPE, hence the repeats.
    for (int i = 0; i < 3; ++i) connection.Send(std::string(100000, 'p'));
    // The disposition belongs to the whole process, so it is put back for the tests that follow.
    signal(SIGPIPE, old);
    connection.Close();
    EXPECT_FALSE(connection.IsOpen());
}

}  // namespace
}  // namespace qv::platform

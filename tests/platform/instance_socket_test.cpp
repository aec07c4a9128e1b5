// tests/platform/instance_socket_test.cpp - the instance folder, the lock, the
// hand-off's wire format and the listener's refusals, in one process.
#include "platform/instance_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/instance_lock.h"
#include "support/temp_dir.h"

namespace qv::platform {
namespace {

using test::TempDir;

TEST(HandOffMessage, RoundTripAndRefusals) {
    // Covers an empty argument, one with a space and a long one, since each is carried by its
    // length and not by a separator.
    const std::vector<std::string> args = {"", "webcal://h/a b", "/tmp/x.ics", std::string(1000, 'z')};
    const std::optional<std::string> message = EncodeHandOff(args);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->substr(0, 4), "QRVA");
    EXPECT_EQ(DecodeHandOff(*message), args);
    // No arguments is a valid message: the result holds an empty vector, unlike the empty optional
    // of a refusal.
    EXPECT_EQ(DecodeHandOff(*EncodeHandOff({})), std::vector<std::string>{});

    // Overwrites bytes in place, keeping the message size. The tag is at 0, the total length at 4
    // and the first argument's length at 8. That argument is empty, so the second one's length is
    // at 12 and its text starts at 16. Lengths are big-endian: "\0\0\xff\xff" announces 65535
    // bytes, far more than the message holds.
    auto with = [&](std::size_t at, const std::string& bytes) {
        std::string m = *message;
        return m.replace(at, bytes.size(), bytes);
    };
    const struct {
        const char* name;
        std::string message;
    } kBad[] = {
        {"another tag", with(0, "QRVB")},
        {"length too long", with(4, std::string("\0\0\xff\xff", 4))},
        {"cut short", message->substr(0, message->size() - 1)},
        {"argument past the end", with(8, std::string("\0\0\xff\xff", 4))},
        {"NUL inside an argument", with(16, std::string(1, '\0'))},
        {"header only half there", "QRVA\0\0"},
    };
    for (const auto& c : kBad) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DecodeHandOff(c.message));
    }
    // One argument as long as the cap leaves no room for its own length field.
    EXPECT_FALSE(EncodeHandOff({std::string(kMaxHandOffBytes, 'x')}));
}

// Writes raw bytes to the socket and reports whether "QRVA" came back.
bool RawExchange(const std::string& path, const std::string& bytes) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds; the zeroed address supplies the final
    // NUL.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return false;
    }
    // If the listener has already closed, MSG_NOSIGNAL makes this an error return; a SIGPIPE would
    // end the test process.
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char answer[4] = {};
    // Waits for all four bytes or the end of the connection. A refusal closes without the tag, so
    // n stays below 4.
    const ssize_t n = recv(fd, answer, 4, MSG_WAITALL);
    close(fd);
    return n == 4 && std::memcmp(answer, "QRVA", 4) == 0;
}

TEST(InstanceListener, RefusesBadMessagesAndStaysUsable) {
    TempDir dir;
    const std::string path = dir.File("instance.sock");
    std::vector<std::vector<std::string>> received;
    std::mutex mutex;
    InstanceListener listener;
    // The silent and cut-short peers keep their connection open while waiting for an answer, so
    // only the read timeout ends them. 300 ms keeps those cases brief.
    ASSERT_TRUE(listener.Start(path, [&](std::vector<std::string> args) {
        std::lock_guard lock(mutex);
        received.push_back(std::move(args));
    }, /*readTimeoutMs=*/300));
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string oversized = "QRVA";
    oversized += std::string("\x00\x10\x00\x00", 4);  // 1 MiB announced
    const struct {
        const char* name;
        std::string bytes;
    } kRefused[] = {
        {"another tag", "QRVB" + std::string("\0\0\0\0", 4)},
        {"announced size over the cap", oversized},
        {"silent peer", ""},
        {"message cut short", EncodeHandOff({"/tmp/a.ics"})->substr(0, 10)},
    };
    for (const auto& c : kRefused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(RawExchange(path, c.bytes));
    }
    // After four refusals the same listener still serves a good message.
    EXPECT_TRUE(RawExchange(path, *EncodeHandOff({"/tmp/a.ics"})));
    EXPECT_EQ(SendHandOff(path, {"webcal://h/x"}), HandOffResult::kDelivered);
    listener.Stop();
    // Stop also removes the socket file, so a later sender finds nothing to connect to.
    EXPECT_NE(lstat(path.c_str(), &st), 0);
    // Only the two good messages reached the callback, in the order sent. Reading without the
    // mutex relies on Stop having ended the callbacks.
    EXPECT_EQ(received, (std::vector<std::vector<std::string>>{{"/tmp/a.ics"}, {"webcal://h/x"}}));
    EXPECT_EQ(SendHandOff(path, {"x"}, {2, 10, 100}), HandOffResult::kNoInstance);
}

TEST(InstanceFolder, UnusableFoldersAreRefused) {
    TempDir dir;
    const std::string wide = dir.File("wide");
    mkdir(wide.c_str(), 0755);
    EXPECT_TRUE(PrepareInstanceFolder(wide));  // an own folder is narrowed
    struct stat st {};
    ASSERT_EQ(stat(wide.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string link = dir.File("link");
    ASSERT_EQ(symlink(wide.c_str(), link.c_str()), 0);
    // The link leads to the folder just accepted, so the link itself is the reason for refusal.
    EXPECT_FALSE(PrepareInstanceFolder(link));
    const std::string file = dir.File("file");
    close(open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    EXPECT_FALSE(PrepareInstanceFolder(file));
    // The parent "new" does not exist yet, so missing parents are created as well.
    EXPECT_TRUE(PrepareInstanceFolder(dir.File("new/quorvanta")));
}

TEST(InstanceLock, OneHolderAtATime) {
    TempDir dir;
    const std::string path = dir.File("instance.lock");
    InstanceLock first, second;
    EXPECT_EQ(first.TryTake(path), InstanceLock::State::kTaken);
    EXPECT_EQ(second.TryTake(path), InstanceLock::State::kHeld);  // flock is per open file
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    first.Release();
    // The earlier kHeld leaves second reusable: the same object takes the lock once first lets go.
    EXPECT_EQ(second.TryTake(path), InstanceLock::State::kTaken);

    const std::string target = dir.File("elsewhere");
    const std::string link = dir.File("linked.lock");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // The target does not exist, so opening the link with creation allowed would make it; the
    // check below shows that nothing was created.
    EXPECT_EQ(InstanceLock().TryTake(link), InstanceLock::State::kFailed);
    EXPECT_NE(access(target.c_str(), F_OK), 0) << "followed the link";
}

}  // namespace
}  // namespace qv::platform

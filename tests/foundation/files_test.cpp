/*
 * Checks reading, writing, deleting and data-folder lookup on real paths, nearly all inside a
 * temporary directory that each test makes for itself. A helper turns a failed read into its
 * message text. The tests that compare this text first call SetTranslations(nullptr), as they
 * expect the English wording.
 */
#include "foundation/files.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/rpc_failure.h"
#include "foundation/translations.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

namespace qv {
namespace {

// A read that succeeds gives "no failure", so a wrongly accepted file shows up as a text mismatch.
// Exceptions other than RpcFailure pass through.
std::string FailureText(const std::string& path) {
    try {
        ReadFileLimited(path);
    } catch (const RpcFailure& e) {
        return e.what();
    }
    return "no failure";
}

TEST(Files, ReadLimitIsInclusive) {
    test::TempDir dir;
    const std::string exact = dir.File("exact");
    const std::string over = dir.File("over");
    // truncate needs an existing file, so the comma operator writes one byte first, then the file
    // is stretched with zero bytes to the size wanted.
    ASSERT_EQ(truncate((WriteFileAll(exact, "x"), exact.c_str()), kMaxReadFileSize), 0);
    ASSERT_EQ(truncate((WriteFileAll(over, "x"), over.c_str()), kMaxReadFileSize + 1), 0);
    EXPECT_EQ(ReadFileLimited(exact).size(), static_cast<size_t>(kMaxReadFileSize));
    SetTranslations(nullptr);
    EXPECT_EQ(FailureText(over), "The file is too large");
}

TEST(Files, OnlyRegularFilesAreRead) {
    test::TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    SetTranslations(nullptr);
    // A FIFO with no writer would block a plain open for ever.
    EXPECT_EQ(FailureText(fifo), "Cannot open the file: " + fifo);
    EXPECT_EQ(FailureText(dir.path()), "Cannot open the file: " + dir.path());
    EXPECT_EQ(FailureText(dir.File("missing")), "Cannot open the file: " + dir.File("missing"));
    // A character device that never reaches end of file, so reading until the end would not stop.
    EXPECT_EQ(FailureText("/dev/zero"), "Cannot open the file: /dev/zero");
}

TEST(Files, WriteTruncatesAndDeleteIsSilent) {
    test::TempDir dir;
    const std::string path = dir.File("a.ics");
    ASSERT_TRUE(WriteFileAll(path, "long content"));
    ASSERT_TRUE(WriteFileAll(path, "short"));
    EXPECT_EQ(ReadFileLimited(path), "short");
    ASSERT_TRUE(WriteFileAll(path, ""));
    EXPECT_EQ(ReadFileLimited(path), "");
    EXPECT_FALSE(WriteFileAll(dir.File("no/such/folder"), "x"));
    DeleteFileUtf8(path);
    // Nothing is left to remove the second time, and that must not throw.
    DeleteFileUtf8(path);
    EXPECT_EQ(access(path.c_str(), F_OK), -1);
}

TEST(Files, DataFolderIsPrivate) {
    test::TempDir dir;
    setenv("XDG_DATA_HOME", dir.File("share").c_str(), 1);
    EXPECT_EQ(GetAppDataDir(), dir.File("share") + "/Quorvanta");
    EXPECT_EQ(GetDefaultBackupDir(), dir.File("share") + "/Quorvanta/Backup");
    struct stat st {};
    ASSERT_EQ(stat(GetAppDataDir().c_str(), &st), 0);
    // The mask drops the file-type bits, leaving owner-only access.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A relative XDG_DATA_HOME is passed over and the folder under HOME is used.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", dir.path().c_str(), 1);
    EXPECT_EQ(GetAppDataDir(), dir.path() + "/.local/share/Quorvanta");
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace qv

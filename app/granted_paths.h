// app/granted_paths.h - GrantedPaths: the files the user handed to the
// program in this run, the only ones a bridge method may read on the page's
// say-so.
//
// The page names files by path, and a page is not trusted to name any file
// it likes. So a path becomes readable only when the native side itself
// learned it from the user: a file chosen in a dialog, a path on the command
// line or from a second start, a file dropped on a view. The page sends back
// exactly the path it was given, so paths are compared as they stand, byte
// for byte. Grants last until the process ends.
//
// Two sets: iCalendar files to preview and import ("ics.preview",
// "ics.import"), and backup files to restore ("backup.restore"); a grant for
// one use is none for the other.
//
// THREAD SAFETY: any thread; one leaf mutex per set.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace qv {

class GrantedPaths {
public:
    // iCalendar files: granted by "ics.pickFile", the command line and
    // dropped files.
    static GrantedPaths& Instance();
    // Backup files: granted by "backup.pickFile".
    static GrantedPaths& Backups();

    GrantedPaths() = default;
    GrantedPaths(const GrantedPaths&) = delete;
    GrantedPaths& operator=(const GrantedPaths&) = delete;

    // An empty path grants nothing.
    void Grant(const std::string& path);
    bool IsGranted(const std::string& path) const;
    // Throws RpcFailure "err.fileNotGranted" unless the path is granted.
    void Require(const std::string& path) const;
    void Clear();  // tests

private:
    mutable std::mutex mutex_;
    std::set<std::string> paths_;
};

}  // namespace qv

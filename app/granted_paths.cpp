// app/granted_paths.cpp - GrantedPaths.
#include "app/granted_paths.h"

#include "foundation/rpc_failure.h"
#include "foundation/translations.h"

namespace qv {

// Holds the paths granted in this run, in two separate process-wide sets created on first use.
// Grant adds to a set and Require turns a missing entry into an error for the page, with each
// access to paths_ under that set's mutex.
GrantedPaths& GrantedPaths::Instance() {
    static auto* paths = new GrantedPaths;  // leaked: bridge workers may still ask at exit
    return *paths;
}

GrantedPaths& GrantedPaths::Backups() {
    static auto* paths = new GrantedPaths;  // leaked, likewise
    return *paths;
}

void GrantedPaths::Grant(const std::string& path) {
    if (path.empty()) return;
    std::lock_guard lock(mutex_);
    paths_.insert(path);
}

bool GrantedPaths::IsGranted(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return paths_.count(path) != 0;
}

// Leaves the locking to IsGranted; std::mutex is not recursive, so holding it here would deadlock.
void GrantedPaths::Require(const std::string& path) const {
    if (!IsGranted(path))
        throw RpcFailure(Tr("err.fileNotGranted", "This file was not chosen in Quorvanta. Choose it again."));
}

void GrantedPaths::Clear() {
    std::lock_guard lock(mutex_);
    paths_.clear();
}

}  // namespace qv

// foundation/scope_exit.h - ScopeExit: runs a callable when the scope ends,
// for cleanup that has no owner type of its own.
#pragma once

#include <utility>

namespace qv {

template <typename F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() {
        if (armed_) f_();
    }
    void Release() { armed_ = false; }

private:
    F f_;
    bool armed_ = true;
};

}  // namespace qv

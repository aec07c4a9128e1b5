// tests/support/recording_page.h - RecordingPage: a loaded page that keeps
// every message the bridge hands it, parsed, for assertions on the events a
// window received.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/page_host.h"

namespace qv::test {

class RecordingPage : public PageHost {
public:
    bool HasView() const override { return true; }
    bool IsPageLoaded() const override { return true; }
    std::vector<std::string>& PendingMessages() override { return pending_; }
    void PostJsonToPage(const std::string& text) override { received.push_back(nlohmann::json::parse(text)); }

    // The data of every event of that name, in arrival order.
    std::vector<nlohmann::json> Events(const std::string& name) const {
        std::vector<nlohmann::json> found;
        for (const nlohmann::json& m : received)
            if (m.value("event", "") == name) found.push_back(m.at("data"));
        return found;
    }

    std::vector<nlohmann::json> received;

private:
    std::vector<std::string> pending_;
};

}  // namespace qv::test

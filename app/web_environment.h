// app/web_environment.h - WebKitEnvironment: the controller's web environment
// (app/shell_interfaces.h) on WebKitGTK, through WebViewHost::InitEnvironment.
#pragma once

#include <functional>
#include <string>

#include "app/shell_interfaces.h"
#include "app/web_view_host.h"

namespace qv {

// Oldest WebKitGTK the program runs on.
inline constexpr unsigned kMinWebKitMajor = 2;
inline constexpr unsigned kMinWebKitMinor = 40;

bool IsWebKitVersionSupported(unsigned major, unsigned minor);

class WebKitEnvironment final : public WebEnvironment {
public:
    // options.language is replaced by WebViewLanguage() when Create runs.
    explicit WebKitEnvironment(WebEnvironmentOptions options = {}) : options_(std::move(options)) {}

    // The WebKitGTK the process runs with is new enough.
    bool RuntimeAvailable() override;

    // Creates the web context at once; done(true, "") or done(false, code)
    // follows in a later turn of the user-interface loop (PostToUi). code is
    // "webkit-context" when WebKit gives no context.
    bool Create(const std::string& dataFolder, std::function<void(bool ok, const std::string& code)> done,
                std::string& code) override;

private:
    WebEnvironmentOptions options_;
};

}  // namespace qv

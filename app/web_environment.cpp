// app/web_environment.cpp - WebKitEnvironment.
#include "app/web_environment.h"

#include <webkit2/webkit2.h>

#include "app/language.h"
#include "app/post_to_ui.h"

namespace qv {

bool IsWebKitVersionSupported(unsigned major, unsigned minor) {
    return major > kMinWebKitMajor || (major == kMinWebKitMajor && minor >= kMinWebKitMinor);
}

bool WebKitEnvironment::RuntimeAvailable() {
    return IsWebKitVersionSupported(webkit_get_major_version(), webkit_get_minor_version());
}

bool WebKitEnvironment::Create(const std::string& dataFolder,
                               std::function<void(bool ok, const std::string& code)> done, std::string& code) {
    options_.language = WebViewLanguage();
    const bool ok = WebViewHost::InitEnvironment(dataFolder, options_);
    code = ok ? "" : "webkit-context";
    // The controller expects the completion after the call, as with an
    // environment made in the background.
    PostToUi([done = std::move(done), ok, code] {
        if (done) done(ok, code);
    });
    return true;
}

}  // namespace qv

// tests/app/web_page_fixture.h - what the tests of windows with real web
// views share: the display check, a fixture whose suite starts the web
// environment, and turning the loop until a page has done something.
#pragma once

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>
#include <utility>

#include "app/language.h"
#include "app/web_view_host.h"
#include "support/temp_dir.h"
#include "support/ui_loop.h"

namespace qv::test::page {

// test::RunUntil with more time by default: pages load and answer slower
// than the rest of the loop's work.
template <typename Pred>
bool RunUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    return test::RunUntil(std::move(pred), limit);
}

// Runs the loop for a while, so that anything the page started has its chance
// to happen (used only to show that something does not happen).
inline void Drain(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    RunUntil([&] { return std::chrono::steady_clock::now() >= until; }, span + std::chrono::milliseconds(1000));
}

// The JSON text of what an async function body returns in the page; "error: "
// and the message when the script fails.
inline std::string PageValue(WebKitWebView* view, const std::string& body) {
    struct Wait {
        bool done = false;
        std::string text;
    } wait;
    const std::string wrapped = "return JSON.stringify(await (async () => { " + body + " })());";
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* w = static_cast<Wait*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                char* text = jsc_value_to_string(value);
                w->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            } else {
                w->text = std::string("error: ") + (error ? error->message : "?");
                g_clear_error(&error);
            }
            w->done = true;
        },
        &wait);
    EXPECT_TRUE(RunUntil([&] { return wait.done; })) << body;
    return wait.text;
}

inline bool HaveDisplay() {
    static const bool ok = gtk_init_check(nullptr, nullptr);
    return ok;
}

// A suite of tests with web views: with a display, its set-up starts the web
// environment of the binary, in a data folder that outlives every view.
// Each test still skips itself without a display.
class WebPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!HaveDisplay()) return;
        static TempDir* data = new TempDir;
        DetectLanguage("system");
        ASSERT_TRUE(WebViewHost::InitEnvironment(data->path()));
    }
};

}  // namespace qv::test::page

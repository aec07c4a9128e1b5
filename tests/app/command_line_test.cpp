// tests/app/command_line_test.cpp - HandleArgs as the navigations it asks for,
// the file: URI reading, relative ".ics" paths made absolute for a hand-off,
// and the command line acting through its two slots.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv {
namespace {

using nlohmann::json;

// Checks how command-line arguments become JSON navigations, how file: URIs become local paths,
// and how relative ".ics" names are made absolute. The small builders here make the payloads that
// the HandleArgs table expects. The last test joins the parts: AppCommandLine turns its arguments
// into calls on two slots, one granting a path and one showing the window with a payload.
json Subscribe(const char* url) { return {{"action", "subscribe"}, {"url", url}}; }
json Import(const char* path) { return {{"action", "importIcs"}, {"path", path}}; }
json OpenEvent(const char* id) { return {{"action", "openEvent"}, {"id", id}}; }
// The inner pair starts with a string, so nlohmann::json reads the braces as an object with one
// member, not as an array.
const json kNewEvent = {{"action", "newEvent"}};
// A null payload asks for the window to be shown without going anywhere.
const json kShow = nullptr;

TEST(HandleArgs, NavigationsPerArgument) {
    // The activate flag adds a plain show only when no argument gave a navigation:
    // "/tmp/notes.txt" with true gives one show, and a webcal link with true gives just its
    // subscription. Links of the own scheme always give something, so an unknown one shows the
    // window even with false. Schemes and the ".ics" ending match in either case, but the "event/"
    // part must be in small letters, and the text of a link is passed on unchanged.
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool activate;
        std::vector<json> navigations;
    } kCases[] = {
        {"no arguments, a second start", {}, true, {kShow}},
        {"no arguments, the first start's page", {}, false, {}},
        {"--startup only shows", {"--startup"}, true, {kShow}},
        {"--startup alone acts on nothing", {"--startup"}, false, {}},
        {"empty argument skipped", {""}, true, {kShow}},
        {"webcal", {"webcal://example.test/a.ics"}, false, {Subscribe("webcal://example.test/a.ics")}},
        {"webcals unchanged, not lower-cased", {"webcals://Example.TEST/Cal?K=AbC"}, true,
         {Subscribe("webcals://Example.TEST/Cal?K=AbC")}},
        {"scheme in capitals", {"WEBCAL://h/x"}, false, {Subscribe("WEBCAL://h/x")}},
        {"own scheme: event", {"quorvanta://event/ab12@1700000000"}, false, {OpenEvent("ab12@1700000000")}},
        {"own scheme in capitals", {"QUORVANTA://event/E1"}, false, {OpenEvent("E1")}},
        {"Event/ with a capital E only shows", {"quorvanta://Event/E1"}, false, {kShow}},
        {"own scheme: new", {"quorvanta://new"}, false, {kNewEvent}},
        {"own scheme: a rest beginning with new", {"quorvanta://new?date=2026-01-02"}, false, {kNewEvent}},
        {"own scheme: anything else shows", {"quorvanta://settings"}, true, {kShow}},
        {"own scheme: nothing after it", {"quorvanta://"}, false, {kShow}},
        {".ics path", {"/home/u/Work plan.ics"}, false, {Import("/home/u/Work plan.ics")}},
        {".ICS in capitals", {"/tmp/HOLIDAYS.ICS"}, false, {Import("/tmp/HOLIDAYS.ICS")}},
        {"exactly .ics is ignored", {".ics"}, true, {kShow}},
        {"shortest name", {"a.ics"}, false, {Import("a.ics")}},
        {"other file ignored", {"/tmp/notes.txt"}, true, {kShow}},
        {"a dash switch ending .ics", {"--x.ics"}, false, {}},
        {"file: URI", {"file:///home/u/My%20Cal%2B1.ics"}, false, {Import("/home/u/My Cal+1.ics")}},
        {"file: URI with localhost, scheme in capitals", {"FILE://localhost/tmp/a.ics"}, false,
         {Import("/tmp/a.ics")}},
        {"file: URI of another host ignored", {"file://elsewhere/tmp/a.ics"}, true, {kShow}},
        {"file: URI not .ics ignored", {"file:///tmp/a.txt"}, false, {}},
        {"several, in order", {"--startup", "webcal://h/1", "/tmp/b.ics", "quorvanta://new"}, true,
         {Subscribe("webcal://h/1"), Import("/tmp/b.ics"), kNewEvent}},
        {"/startup matches nothing", {"/startup"}, true, {kShow}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Compares whole lists, so an extra show, a missing navigation or a changed order fails
        // the row.
        EXPECT_EQ(HandleArgs(c.args, c.activate), c.navigations);
    }
}

TEST(LocalPathFromFileUri, Refusals) {
    // An empty path means the URI was refused. The query and fragment are cut off, and escapes
    // become raw bytes, so %E1%84%80 gives the three bytes of one UTF-8 character. Refused are a
    // relative path, a URI with no path, another scheme, a cut-off or non-hex escape, and %00,
    // which would end the path early for C functions.
    const struct {
        const char* uri;
        const char* path;
    } kCases[] = {
        {"file:///a/b.ics", "/a/b.ics"},
        {"file:/a/b.ics", "/a/b.ics"},
        {"file:///a/b.ics?x=1#f", "/a/b.ics"},
        {"file:///%E1%84%80.ics", "/\xE1\x84\x80.ics"},
        {"file://", ""},
        {"file:relative.ics", ""},
        {"file:///a%00.ics", ""},
        {"file:///a%2.ics", ""},
        {"file:///a%zz.ics", ""},
        {"http:///a.ics", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(LocalPathFromFileUri(c.uri), c.path);
    }
}

TEST(AbsoluteIcsPaths, OnlyRelativeIcsPathsChange) {
    // The list keeps its length and order, and switches, URIs, absolute paths and other files pass
    // through untouched. The folder is simply put in front: "../e.ics" becomes "/home/u/../e.ics",
    // with the dots left in.
    EXPECT_EQ(AbsoluteIcsPaths({"a.ics", "sub/B.ICS", "/abs/c.ics", "--startup", "webcal://h/x.ics",
                                "file:///d.ics", "notes.txt", "../e.ics"},
                               "/home/u"),
              (std::vector<std::string>{"/home/u/a.ics", "/home/u/sub/B.ICS", "/abs/c.ics", "--startup",
                                        "webcal://h/x.ics", "file:///d.ics", "notes.txt", "/home/u/../e.ics"}));
    // A folder that already ends in a slash must not produce "//a.ics".
    EXPECT_EQ(AbsoluteIcsPaths({"a.ics"}, "/"), (std::vector<std::string>{"/a.ics"}));
}

TEST(AppCommandLine, GrantsEachImportBeforeItsNavigation) {
    // Both slots write to one log, which makes the order between a grant and a navigation visible.
    std::vector<std::string> calls;
    AppCommandLine line;
    line.grantPath = [&](const std::string& path) { calls.push_back("grant " + path); };
    line.showAndNavigate = [&](const json& payload) { calls.push_back("show " + payload.dump()); };
    // Only the import names a local file, so it alone is granted, and before the page is told of
    // the path. The subscription goes straight to the page.
    line.HandleCommandLine({"/tmp/a.ics", "webcal://h/c"}, true);
    // A start without arguments still brings the window up, through a null payload.
    line.HandleCommandLine({}, true);
    // The payload text can be compared exactly because nlohmann::json keeps object keys sorted,
    // which puts "action" before "path" and "url".
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "grant /tmp/a.ics",
                         R"(show {"action":"importIcs","path":"/tmp/a.ics"})",
                         R"(show {"action":"subscribe","url":"webcal://h/c"})",
                         "show null",
                     }));
}

}  // namespace
}  // namespace qv

// app/command_line.h - what the program does with its arguments: subscribe to
// "webcal://" and "webcals://" addresses, open an event or a new one from
// "quorvanta://" addresses, import ".ics" files (plain paths or file: URIs from
// the desktop file's %u), and show the main window.
//
// HandleArgs is the pure decision: arguments in, navigations out. AppCommandLine
// is the controller's CommandLine over it. Arguments are whole strings from an
// argument vector: they are never joined, re-quoted or split again.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell_interfaces.h"

namespace qv {

// The navigations the arguments ask for, in order: each element is one call of
// AppController::ShowMainAndNavigate, with its "app.navigate" payload or null
// (show the main window only).
//
//   "webcal://..." / "webcals://..."  {"action": "subscribe", "url": the argument unchanged}
//   "quorvanta://event/<id>"          {"action": "openEvent", "id": "<id>"}
//   "quorvanta://new..."              {"action": "newEvent"}
//   "quorvanta://<anything else>"     null
//   at least 5 bytes ending ".ics"    {"action": "importIcs", "path": the argument unchanged}
//   "file://[localhost]/....ics"      {"action": "importIcs", "path": the decoded local path}
//   empty, or beginning with "-"      skipped
//   anything else                     ignored
//
// Schemes and the ".ics" ending are compared without case; the rest after
// "quorvanta://" is compared exactly ("Event/" opens nothing). When nothing
// matched and activate is set, one null navigation.
std::vector<nlohmann::json> HandleArgs(const std::vector<std::string>& args, bool activate);

// The local path of a "file:" URI: percent escapes decoded ('+' stays '+'),
// an empty or "localhost" host only. "" for anything else, for a path that is
// not absolute and for an escaped NUL.
std::string LocalPathFromFileUri(const std::string& uri);

// The arguments with every relative ".ics" path made absolute against cwd, so
// that a running instance, whose folder differs, reads the same file. Other
// arguments are unchanged.
std::vector<std::string> AbsoluteIcsPaths(const std::vector<std::string>& args, const std::string& cwd);

// The controller's command line (app/shell_interfaces.h): the navigations of
// HandleArgs, each through showAndNavigate.
class AppCommandLine final : public CommandLine {
public:
    // AppController::ShowMainAndNavigate.
    std::function<void(const nlohmann::json& payload)> showAndNavigate;
    // Told each ".ics" path before its import is asked for, so that the import
    // methods may read it; may be empty.
    std::function<void(const std::string& path)> grantPath;

    void HandleCommandLine(const std::vector<std::string>& args, bool activate) override;
};

}  // namespace qv

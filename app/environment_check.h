// app/environment_check.h - the checks that this system can draw the program
// at all, made before anything else starts: GTK 3.24 or later and WebKitGTK
// 2.40 or later at run time. No page exists yet, so the dialogs carry their
// own English and Korean texts (not the interface's string table), Korean when
// the user's interface language is Korean.
#pragma once

#include <optional>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace qv {

inline constexpr unsigned kMinGtkMajor = 3;
inline constexpr unsigned kMinGtkMinor = 24;

struct RuntimeVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned micro = 0;
};

struct RuntimeVersions {
    RuntimeVersion gtk;
    RuntimeVersion webkit;
};

// The GTK and WebKitGTK this process runs with (not those it was built with).
RuntimeVersions RunningVersions();

// "3.24.38"
std::string FormatVersion(const RuntimeVersion& version);

// The system's name for the dialogs' details: PRETTY_NAME of /etc/os-release,
// else the kernel's name and release.
std::string OperatingSystemName();

// Whether the dialogs speak Korean: the primary language of a "ko-KR" style tag
// is "ko" (any region).
bool IsKoreanLocale(const std::string& localeTag);
bool KoreanStartupTexts();  // for this process's locale (SystemUiLocale)

// What a dialog says when the program cannot start.
struct StartupProblem {
    std::string title;        // the window title
    std::string instruction;  // the main line
    std::string content;
    std::string details;      // behind the expander
    std::string detailsLabel;      // the expander, collapsed
    std::string hideDetailsLabel;  // the expander, expanded
};

// nullopt when both runtimes are new enough; GTK is checked first.
std::optional<StartupProblem> CheckRuntimeVersions(const RuntimeVersions& versions, const std::string& osName,
                                                   bool korean);

// The one line written to standard error when no display can be opened.
std::string NoDisplayText(bool korean);

// An error dialog without owner showing the problem, its details in an
// expander whose label follows its state; not shown. The caller owns it.
GtkWidget* CreateStartupDialog(const StartupProblem& problem);

// The checks on this process, after gtk_init_check succeeded: on a problem the
// dialog runs modally and the answer is false (the program ends).
bool CheckStartupEnvironment();

}  // namespace qv

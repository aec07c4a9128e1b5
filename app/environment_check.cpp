// app/environment_check.cpp - runtime version checks and their dialogs.
#include "app/environment_check.h"

#include <gtk/gtk.h>
#include <sys/utsname.h>
#include <webkit2/webkit2.h>

#include <fstream>

#include "app/language.h"
#include "app/web_environment.h"

namespace qv {
namespace {

// Compares the GTK and WebKitGTK versions of the running process with fixed minimums and, when one
// is too old, explains it in a modal dialog. CheckStartupEnvironment drives the sequence: the
// version, system name and language functions gather the inputs, CheckRuntimeVersions turns them
// into a StartupProblem or nullopt, and CreateStartupDialog builds widgets from that problem. The
// decision itself uses no widgets, so it can be made for any versions passed in. Each text is an
// English and Korean pair from which Say picks one by the bool handed down from the top.
struct Text {
    const char* english;
    const char* korean;
};

// The dialogs' own texts, in both languages.
constexpr Text kTitle{"Quorvanta cannot start", "Quorvanta를 실행할 수 없습니다"};
constexpr Text kDetails{"Details", "자세한 정보"};
constexpr Text kHideDetails{"Hide details", "자세한 정보 숨기기"};
constexpr Text kGtkInstruction{"This version of GTK is not supported", "지원하지 않는 GTK 버전입니다"};
// Both texts end in "GTK " because CheckRuntimeVersions appends the version found, giving for
// example "This system: GTK 3.22.30".
constexpr Text kGtkContent{"Quorvanta runs on GTK 3.24 or later.\n\nThis system: GTK ",
                           "Quorvanta는 GTK 3.24 이상에서 실행됩니다.\n\n현재 시스템: GTK "};
constexpr Text kGtkDetails{
    "The WebKitGTK web view that draws Quorvanta's window needs GTK 3.24 or later. Update the system's GTK 3 "
    "packages, then try again.",
    "Quorvanta 화면을 표시하는 WebKitGTK 웹 보기에는 GTK 3.24 이상이 필요합니다. 시스템의 GTK 3 패키지를 "
    "업데이트한 뒤 다시 시도하세요."};
constexpr Text kOperatingSystem{"Operating system: ", "운영체제: "};
constexpr Text kRequired{"Required WebKitGTK: ", "필요한 WebKitGTK: "};
constexpr Text kOrLater{" or later", " 이상"};
constexpr Text kInstalled{"Installed WebKitGTK: ", "설치된 WebKitGTK: "};
constexpr Text kWebKitInstruction{"The WebKitGTK runtime is too old", "WebKitGTK 런타임 버전이 너무 낮습니다"};
// The start and end texts enclose the version and carry the parentheses themselves. Korean
// attaches its particle directly to the closing one, so no space may be added when they are
// joined.
constexpr Text kWebKitContentStart{"The installed WebKitGTK (", "설치된 WebKitGTK("};
constexpr Text kWebKitContentEnd{
    ") cannot run Quorvanta. Install the latest WebKitGTK or update the system, then try again.",
    ")으로는 Quorvanta를 실행할 수 없습니다. 최신 WebKitGTK를 설치하거나 시스템을 업데이트한 뒤 다시 시도하세요."};
constexpr Text kNoDisplay{
    "Quorvanta cannot start: no display can be opened. Set DISPLAY (or WAYLAND_DISPLAY), or run it under Xvfb.",
    "Quorvanta를 실행할 수 없습니다: 디스플레이를 열 수 없습니다. DISPLAY(또는 WAYLAND_DISPLAY)를 설정하거나 "
    "Xvfb에서 실행하세요."};

std::string Say(const Text& text, bool korean) { return korean ? text.korean : text.english; }

// The minor number counts only when the majors are equal: against 3.24, both 3.24 and 4.0 pass
// while 3.22 fails. The micro number plays no part.
bool AtLeast(const RuntimeVersion& version, unsigned major, unsigned minor) {
    return version.major > major || (version.major == major && version.minor >= minor);
}

// Runs after the expander's state has changed, so open describes the new state and the label
// offers the opposite action. The pointer must be the copy owned by the dialog, because this can
// run long after CreateStartupDialog has returned.
void OnExpanded(GObject* expander, GParamSpec*, gpointer problem) {
    const auto* texts = static_cast<const StartupProblem*>(problem);
    const bool open = gtk_expander_get_expanded(GTK_EXPANDER(expander));
    gtk_expander_set_label(GTK_EXPANDER(expander),
                           (open ? texts->hideDetailsLabel : texts->detailsLabel).c_str());
}

}  // namespace

RuntimeVersions RunningVersions() {
    RuntimeVersions versions;
    // These functions ask the loaded library; the version macros of the headers would give the
    // build's numbers instead.
    versions.gtk = {gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version()};
    versions.webkit = {webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version()};
    return versions;
}

std::string FormatVersion(const RuntimeVersion& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.micro);
}

std::string OperatingSystemName() {
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        // rfind limited to position 0 is a prefix test. The 12 below is the length of
        // "PRETTY_NAME=".
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        std::string name = line.substr(12);
        // Removes one pair of matching quotes, single or double. Without the size check a lone
        // quote character would count as both ends of a pair.
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
            name = name.substr(1, name.size() - 2);
        // An empty value does not end the search; a later line may still give a name, otherwise
        // the kernel's name is used.
        if (!name.empty()) return name;
    }
    // Also reached when the file cannot be opened, since getline then fails at once. The fixed
    // "Linux" below covers a failing uname, so the result is never empty.
    utsname system{};
    if (uname(&system) == 0) return std::string(system.sysname) + " " + system.release;
    return "Linux";
}

bool IsKoreanLocale(const std::string& localeTag) {
    // Without a separator find_first_of gives npos and substr keeps the whole tag, so plain "ko"
    // matches as "ko_KR" does. Comparing the whole primary part keeps "kok-IN" from matching.
    return localeTag.substr(0, localeTag.find_first_of("-_")) == "ko";
}

bool KoreanStartupTexts() { return IsKoreanLocale(SystemUiLocale()); }

std::optional<StartupProblem> CheckRuntimeVersions(const RuntimeVersions& versions, const std::string& osName,
                                                   bool korean) {
    StartupProblem problem;
    problem.title = Say(kTitle, korean);
    problem.detailsLabel = Say(kDetails, korean);
    problem.hideDetailsLabel = Say(kHideDetails, korean);
    // Returning here means that a system with both runtimes too old hears about GTK alone; the
    // WebKitGTK problem shows on a later start, once GTK is new enough.
    if (!AtLeast(versions.gtk, kMinGtkMajor, kMinGtkMinor)) {
        problem.instruction = Say(kGtkInstruction, korean);
        problem.content = Say(kGtkContent, korean) + FormatVersion(versions.gtk);
        problem.details = Say(kGtkDetails, korean);
        return problem;
    }
    // IsWebKitVersionSupported makes the decision, while kMinWebKitMajor and kMinWebKitMinor only
    // supply the number printed below. Change them together, or the dialog will name a wrong
    // requirement.
    if (IsWebKitVersionSupported(versions.webkit.major, versions.webkit.minor)) return std::nullopt;
    const std::string installed = FormatVersion(versions.webkit);
    const std::string required = std::to_string(kMinWebKitMajor) + "." + std::to_string(kMinWebKitMinor);
    problem.instruction = Say(kWebKitInstruction, korean);
    problem.content = Say(kWebKitContentStart, korean) + installed + Say(kWebKitContentEnd, korean);
    problem.details = Say(kOperatingSystem, korean) + osName + "\n" + Say(kRequired, korean) + required +
                      Say(kOrLater, korean) + "\n" + Say(kInstalled, korean) + installed;
    return problem;
}

std::string NoDisplayText(bool korean) { return Say(kNoDisplay, korean); }

GtkWidget* CreateStartupDialog(const StartupProblem& problem) {
    // "%s" everywhere: the texts are never read as formats or markup.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                               problem.instruction.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", problem.content.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), problem.title.c_str());

    // gtk_label_new takes plain text, so characters such as "<" or "&" in the system's name show
    // as they are. Being selectable, the text can be copied into a report.
    GtkWidget* details = gtk_label_new(problem.details.c_str());
    gtk_label_set_selectable(GTK_LABEL(details), TRUE);
    gtk_label_set_line_wrap(GTK_LABEL(details), TRUE);
    gtk_label_set_xalign(GTK_LABEL(details), 0.0f);
    GtkWidget* expander = gtk_expander_new(problem.detailsLabel.c_str());
    gtk_container_add(GTK_CONTAINER(expander), details);
    // The texts live with the dialog, for the expander's label changes.
    auto* texts = new StartupProblem(problem);
    // The callback deletes the copy when the dialog is finalized. The caller's problem may
    // therefore go out of scope first, and OnExpanded still finds its strings.
    g_object_set_data_full(G_OBJECT(dialog), "qv-startup-problem", texts,
                           [](gpointer p) { delete static_cast<StartupProblem*>(p); });
    g_signal_connect(expander, "notify::expanded", G_CALLBACK(OnExpanded), texts);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_box_pack_start(GTK_BOX(area), expander, FALSE, FALSE, 0);
    // Shows the expander and the label inside it, but not the dialog, which stays hidden until it
    // is run. Without this call the expander would not appear, as gtk_dialog_run shows only the
    // dialog itself.
    gtk_widget_show_all(expander);
    return dialog;
}

bool CheckStartupEnvironment() {
    const std::optional<StartupProblem> problem =
        CheckRuntimeVersions(RunningVersions(), OperatingSystemName(), KoreanStartupTexts());
    if (!problem) return true;
    GtkWidget* dialog = CreateStartupDialog(*problem);
    // Shows the dialog and blocks in a nested main loop until it is answered or closed. The
    // response is ignored because every way out ends in false, and the dialog must be destroyed
    // separately since running it does not do so.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return false;
}

}  // namespace qv

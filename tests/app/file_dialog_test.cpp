// tests/app/file_dialog_test.cpp - the file-name and filter helpers, the
// default extension and its replace question on the recording desktop, and
// one real save dialog on the display (Xvfb under scripts/test), shown with
// the proposed name and filters and then cancelled. The last skips when there
// is no display.
#include "app/file_dialog.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/translations.h"
#include "support/recording_desktop.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/ui_loop.h"

// Under LeakSanitizer: the font and toolkit libraries keep caches for the
// life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libgtk-3.so\n"; }

namespace qv {
namespace {

using nlohmann::json;

TEST(SanitizeFileName, Table) {
    const struct {
        const char* name;
        const char* expected;
    } kCases[] = {
        {"Team: meeting", "Team_ meeting"},
        {"a/b\\c", "a_b_c"},
        {"what?*", "what__"},
        {"\"<x>|y\"", "__x__y_"},
        {"tab\there\nline", "tab_here_line"},
        {"report. . ", "report"},              // a tail of dots and blanks goes
        {"...", "calendar"},                   // nothing left
        {"", "calendar"},
        {"  lead", "  lead"},                  // only the tail is trimmed
        {"회의 일정: 3월", "회의 일정_ 3월"},  // UTF-8 bytes stay
        {"v1.2", "v1.2"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SanitizeFileName(c.name), c.expected);
    }
}

TEST(MakeFileFilter, LabelsPatternsAndTheAllFilesEntry) {
    SetTranslations(json::object());
    const std::vector<platform::FileFilter> ics =
        MakeFileFilter("file.icsFilter", "iCalendar files (*.ics)", "*.ics", true);
    ASSERT_EQ(ics.size(), 2u);
    EXPECT_EQ(ics[0].name, "iCalendar files (*.ics)");
    // GTK 3 globs are case-sensitive; the dialog must show PLAN.ICS too.
    EXPECT_EQ(ics[0].patterns, std::vector<std::string>{"*.[iI][cC][sS]"});
    EXPECT_EQ(ics[1].name, "All files (*.*)");
    EXPECT_EQ(ics[1].patterns, std::vector<std::string>{"*"});  // "*.*" would hide names without a dot

    const auto pdf = MakeFileFilter("file.pdfFilter", "PDF files (*.pdf)", "*.pdf", false);
    ASSERT_EQ(pdf.size(), 1u);
    EXPECT_EQ(pdf[0].patterns, std::vector<std::string>{"*.[pP][dD][fF]"});

    SetTranslations(json{{"file.backupFilter", "Quorvanta 백업 (*.qvbak)"}, {"file.allFiles", "모든 파일 (*.*)"}});
    const auto backup = MakeFileFilter("file.backupFilter", "Quorvanta backups (*.qvbak)", "*.qvbak", true);
    EXPECT_EQ(backup[0].name, "Quorvanta 백업 (*.qvbak)");
    EXPECT_EQ(backup[1].name, "모든 파일 (*.*)");
    SetTranslations(json::object());
}

class ShowFileDialogTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::RecordingDesktop desktop;
    test::RecordingDesktop::Scoped scoped{desktop};
    const std::vector<platform::FileFilter> filter = MakeFileFilter("file.icsFilter", "iCalendar files (*.ics)", "*.ics", true);
};

TEST_F(ShowFileDialogTest, ANameWithoutExtensionGetsTheDefaultOne) {
    const struct {
        std::string chosen;
        std::string expected;
    } kCases[] = {
        {dir.File("plan"), dir.File("plan.ics")},
        {dir.File("plan.ics"), dir.File("plan.ics")},
        {dir.File("plan.txt"), dir.File("plan.txt")},        // the user's own extension stays
        {dir.File(".hidden"), dir.File(".hidden.ics")},      // a leading dot is no extension
        {dir.File("v1.2/plan"), dir.File("v1.2/plan.ics")},  // a dot in a folder is no extension
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.chosen);
        desktop.saveFileAnswer = c.chosen;
        EXPECT_EQ(ShowFileDialog(7, false, filter, "ics", "Team.ics"), c.expected);
    }
    EXPECT_EQ(desktop.Calls().front(), "saveFile Save As | Team.ics");

    desktop.saveFileAnswer.reset();
    EXPECT_EQ(ShowFileDialog(7, false, filter, "ics", "Team.ics"), "");
    // Open dialogs answer the existing file as chosen.
    desktop.openFilesAnswer = {dir.File("feed")};
    EXPECT_EQ(ShowFileDialog(7, true, filter, "ics", ""), dir.File("feed"));
    desktop.openFilesAnswer.clear();
    EXPECT_EQ(ShowFileDialog(7, true, filter, "ics", ""), "");
}

TEST_F(ShowFileDialogTest, AnExtendedNameThatIsTakenIsNotReplacedUnasked) {
    std::ofstream(dir.File("plan.ics")) << "keep me";
    desktop.saveFileAnswer = dir.File("plan");
    desktop.askYesNoAnswer = true;
    EXPECT_EQ(ShowFileDialog(7, false, filter, "ics", "x.ics"), dir.File("plan.ics"));
    EXPECT_EQ(desktop.Calls(), (std::vector<std::string>{
                                   "saveFile Save As | x.ics",
                                   "ask Confirm Save As | plan.ics already exists.\nDo you want to replace it?"}));

    // No: the dialog again, at that name; then a cancel.
    desktop.ClearCalls();
    desktop.askYesNoAnswer = false;
    int shown = 0;
    struct Answering : test::RecordingDesktop {
        int* shown;
        std::optional<std::string> SaveFile(const platform::FileDialogRequest& request) override {
            lastFolder = request.folder;
            if ((*shown)++ == 0) return saveFileAnswer;
            return std::nullopt;
        }
        std::string lastFolder;
    } answering;
    answering.shown = &shown;
    answering.saveFileAnswer = dir.File("plan");
    test::RecordingDesktop::Scoped scope(answering);
    EXPECT_EQ(ShowFileDialog(7, false, filter, "ics", "x.ics"), "");
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(answering.lastFolder, dir.path());
    std::ifstream in(dir.File("plan.ics"));
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep me");
}

// A real dialog: found among the toplevels once it is shown, checked and
// cancelled from the loop the dialog itself runs.
struct DialogProbe {
    std::string title;
    std::string currentName;
    std::vector<std::string> filterNames;
    bool cancelled = false;
};

gboolean FindAndCancel(gpointer data) {
    auto* probe = static_cast<DialogProbe*>(data);
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it; it = it->next) {
        GtkWidget* widget = GTK_WIDGET(it->data);
        if (!GTK_IS_FILE_CHOOSER_DIALOG(widget) || !gtk_widget_get_mapped(widget)) continue;
        probe->title = gtk_window_get_title(GTK_WINDOW(widget));
        gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(widget));
        probe->currentName = name ? name : "";
        g_free(name);
        GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(widget));
        for (GSList* f = filters; f; f = f->next) probe->filterNames.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
        g_slist_free(filters);
        gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
        probe->cancelled = true;
    }
    g_list_free(toplevels);
    return probe->cancelled ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

TEST(ShowFileDialogOnDisplay, ARealSaveDialogShowsTheNameAndFiltersAndCancels) {
    test::ScopedEnv noPortal("GTK_USE_PORTAL", "0");
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    SetTranslations(json::object());
    DialogProbe probe;
    const guint source = g_timeout_add(20, FindAndCancel, &probe);
    const std::string chosen =
        ShowFileDialog(kNoWindow, false, MakeFileFilter("file.icsFilter", "iCalendar files (*.ics)", "*.ics", true),
                       "ics", SanitizeFileName("Team: meeting") + ".ics");
    if (!probe.cancelled) g_source_remove(source);
    EXPECT_TRUE(probe.cancelled);
    EXPECT_EQ(chosen, "");
    EXPECT_EQ(probe.title, "Save As");
    EXPECT_EQ(probe.currentName, "Team_ meeting.ics");
    EXPECT_EQ(probe.filterNames, (std::vector<std::string>{"iCalendar files (*.ics)", "All files (*.*)"}));
    test::RunPending();
}

}  // namespace
}  // namespace qv

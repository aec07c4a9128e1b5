// tests/app/environment_check_test.cpp - the runtime checks, the language of
// their texts (Korean under a Korean locale), and the real dialog under a
// display.
#include "app/environment_check.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "support/scoped_env.h"

namespace qv {
namespace {

using test::ScopedEnv;

// Checks the decision whether the installed GTK and WebKitGTK are new enough, the English and
// Korean texts shown when they are not, and the GTK dialog built from those texts.
// CheckRuntimeVersions takes the versions, system name and language as arguments, so most cases
// need neither a display nor an old system. The last two tests do use GTK, and skip themselves
// without a display. These two constants are versions that pass, used to keep one side out of the
// way while the other is tested.
constexpr RuntimeVersion kGtkOk{3, 24, 38};
constexpr RuntimeVersion kWebKitOk{2, 50, 6};

TEST(CheckRuntimeVersions, Boundaries) {
    // The lowest accepted versions pass themselves: 2.40.0 is enough, while 2.39.91 is not,
    // however high its last number. The major number decides first, so 3.0.0 passes although its
    // minor number is below 40. When both are too old, only the GTK problem is reported.
    const struct {
        const char* name;
        RuntimeVersions versions;
        const char* instruction;  // "" = may start
    } kCases[] = {
        {"both new", {kGtkOk, kWebKitOk}, ""},
        {"oldest WebKitGTK", {kGtkOk, {2, 40, 0}}, ""},
        {"next WebKitGTK major", {kGtkOk, {3, 0, 0}}, ""},
        {"WebKitGTK just too old", {kGtkOk, {2, 39, 91}}, "The WebKitGTK runtime is too old"},
        {"oldest GTK", {{3, 24, 0}, kWebKitOk}, ""},
        {"GTK too old", {{3, 22, 30}, kWebKitOk}, "This version of GTK is not supported"},
        {"GTK checked first", {{3, 22, 30}, {2, 38, 0}}, "This version of GTK is not supported"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto problem = CheckRuntimeVersions(c.versions, "Debian GNU/Linux 12 (bookworm)", false);
        // No problem at all is turned into an empty string, to match the rows that may start.
        EXPECT_EQ(problem ? problem->instruction : "", c.instruction);
    }
}

TEST(CheckRuntimeVersions, TextsInBothLanguages) {
    // GTK is new enough here, so the texts checked are those of the WebKitGTK problem.
    const RuntimeVersions oldWebKit{kGtkOk, {2, 38, 6}};
    const auto english = CheckRuntimeVersions(oldWebKit, "Debian 12", false);
    // Stops the test here if no problem came back, since the lines below read through it.
    ASSERT_TRUE(english);
    EXPECT_EQ(english->title, "Quorvanta cannot start");
    EXPECT_EQ(english->content,
              "The installed WebKitGTK (2.38.6) cannot run Quorvanta. Install the latest WebKitGTK or update the "
              "system, then try again.");
    // The system name appears just as it was passed in. The installed version is written with
    // three numbers, the required one with two.
    EXPECT_EQ(english->details,
              "Operating system: Debian 12\nRequired WebKitGTK: 2.40 or later\nInstalled WebKitGTK: 2.38.6");
    EXPECT_EQ(english->detailsLabel, "Details");
    EXPECT_EQ(english->hideDetailsLabel, "Hide details");

    const auto korean = CheckRuntimeVersions(oldWebKit, "Debian 12", true);
    ASSERT_TRUE(korean);
    EXPECT_EQ(korean->title, "Quorvanta를 실행할 수 없습니다");
    EXPECT_EQ(korean->instruction, "WebKitGTK 런타임 버전이 너무 낮습니다");
    EXPECT_EQ(korean->content,
              "설치된 WebKitGTK(2.38.6)으로는 Quorvanta를 실행할 수 없습니다. 최신 WebKitGTK를 설치하거나 "
              "시스템을 업데이트한 뒤 다시 시도하세요.");
    EXPECT_EQ(korean->details, "운영체제: Debian 12\n필요한 WebKitGTK: 2.40 이상\n설치된 WebKitGTK: 2.38.6");
    EXPECT_EQ(korean->detailsLabel, "자세한 정보");
    EXPECT_EQ(korean->hideDetailsLabel, "자세한 정보 숨기기");

    // The other problem has its own instruction and content, which name the required and the
    // current GTK version.
    const auto gtk = CheckRuntimeVersions({{3, 22, 30}, kWebKitOk}, "Debian 12", true);
    ASSERT_TRUE(gtk);
    EXPECT_EQ(gtk->instruction, "지원하지 않는 GTK 버전입니다");
    EXPECT_EQ(gtk->content, "Quorvanta는 GTK 3.24 이상에서 실행됩니다.\n\n현재 시스템: GTK 3.22.30");
    // Checks only that the two languages differ, not their wording.
    EXPECT_NE(NoDisplayText(true), NoDisplayText(false));
}

TEST(KoreanStartupTexts, FollowTheMessagesLocale) {
    // An empty variable counts as unset, so the first row falls through to LANG. The first
    // variable with a value decides alone: "C" in LC_ALL gives English even with a Korean LANG.
    // The language code must be exactly "ko", with or without a country; comparing two letters
    // would also accept "kok_IN".
    const struct {
        const char *lcAll, *lcMessages, *lang;
        bool korean;
    } kCases[] = {
        {"", "", "ko_KR.UTF-8", true},
        {"", "ko_KP", "en_US.UTF-8", true},
        {"ko", "", "", true},
        {"C", "", "ko_KR.UTF-8", false},          // LC_ALL comes first
        {"", "en_GB.UTF-8", "ko_KR.UTF-8", false},  // then LC_MESSAGES
        {"", "", "kok_IN", false},                // Konkani, not Korean
        {"", "", "", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.lcAll) + "|" + c.lcMessages + "|" + c.lang);
        // Sets all three for every row, so that the locale of the machine running the test cannot
        // decide the result.
        ScopedEnv all("LC_ALL", c.lcAll), messages("LC_MESSAGES", c.lcMessages), lang("LANG", c.lang);
        EXPECT_EQ(KoreanStartupTexts(), c.korean);
    }
}

// The labels of a widget tree, depth first.
void CollectLabels(GtkWidget* widget, std::vector<std::string>& out) {
    if (GTK_IS_LABEL(widget)) out.push_back(gtk_label_get_text(GTK_LABEL(widget)));
    if (GTK_IS_CONTAINER(widget)) {
        // GTK hands over the list but not the widgets in it, so only the list is freed, once the
        // recursion is done with it.
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c; c = c->next) CollectLabels(GTK_WIDGET(c->data), out);
        g_list_free(children);
    }
}

// Matches the whole text of a label; a label that merely contains the text does not count.
bool Contains(const std::vector<std::string>& labels, const std::string& text) {
    for (const std::string& label : labels)
        if (label == text) return true;
    return false;
}

TEST(StartupDialog, KoreanDialogUnderAKoreanLocale) {
    // gtk_init_check returns false without a display, where gtk_init would end the whole test
    // program.
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    // LC_ALL outranks the other two variables, so setting it alone is enough for Korean.
    ScopedEnv all("LC_ALL", "ko_KR.UTF-8");
    // The WebKitGTK version is made up, so there is a problem to show on any machine; the system
    // name is the real one.
    const auto problem = CheckRuntimeVersions({kGtkOk, {2, 38, 6}}, OperatingSystemName(), KoreanStartupTexts());
    ASSERT_TRUE(problem);
    GtkWidget* dialog = CreateStartupDialog(*problem);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Quorvanta를 실행할 수 없습니다");
    std::vector<std::string> labels;
    CollectLabels(dialog, labels);
    EXPECT_TRUE(Contains(labels, "WebKitGTK 런타임 버전이 너무 낮습니다"));
    EXPECT_TRUE(Contains(labels, problem->content));
    // The details are already in the widget tree before the expander is opened below.
    EXPECT_TRUE(Contains(labels, problem->details));

    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GList* children = gtk_container_get_children(GTK_CONTAINER(area));
    GtkExpander* expander = nullptr;
    // Looks only at direct children of the message area, so an expander nested deeper would not be
    // found.
    for (GList* c = children; c; c = c->next)
        if (GTK_IS_EXPANDER(c->data)) expander = GTK_EXPANDER(c->data);
    // Freed before the assertion, which leaves the test when it fails. The expander stays valid
    // because the dialog holds it.
    g_list_free(children);
    ASSERT_NE(expander, nullptr);
    EXPECT_STREQ(gtk_expander_get_label(expander), "자세한 정보");
    // The property change is signalled during this call, so the new label can be read at once,
    // without running a main loop.
    gtk_expander_set_expanded(expander, TRUE);
    EXPECT_STREQ(gtk_expander_get_label(expander), "자세한 정보 숨기기");
    // GTK itself keeps a reference to a top-level window, so it stays until it is destroyed
    // explicitly.
    gtk_widget_destroy(dialog);
}

TEST(StartupEnvironment, ThisMachineMayStart) {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    // Uses the versions really installed, so this fails on a machine whose GTK or WebKitGTK is too
    // old.
    EXPECT_TRUE(CheckStartupEnvironment());
    EXPECT_FALSE(OperatingSystemName().empty());
}

}  // namespace
}  // namespace qv

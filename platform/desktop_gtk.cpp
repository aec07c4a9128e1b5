// platform/desktop_gtk.cpp - the desktop over GTK 3, WebKitGTK and libnotify.
//
// The tray icon is platform/tray_icon.h's. The showing-desktop watch reads
// the window manager's _NET_SHOWING_DESKTOP on the X11 root window; on other
// displays, or under a window manager without it, it never reports.
#include "platform/desktop_gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#if __has_include(<libnotify/notify.h>)
#include <libnotify/notify.h>
// Implements the Desktop interface with modal GTK dialogs, WebKit printing and optional libnotify
// balloons, and keeps the table from WindowId to toolkit window that its window operations look
// up. AttachGtkWindow has to register a window first; with an unknown id the window operations
// change nothing and dialogs open without a parent. Desktop::Instance hands out one lasting object
// unless a replacement is set. Printing and the showing-desktop watch go on after the call that
// starts them and report through callbacks.
#define QV_HAVE_LIBNOTIFY 1
#endif

#include <atomic>
#include <map>
#include <memory>
#include <utility>

#include "platform/process_spawn.h"
#include "platform/session_bus.h"
#include "platform/tray_icon.h"

namespace qv::platform {
namespace {

// Both pointers are borrowed: no reference is taken, so an entry must leave the map when its
// window is destroyed. The view is null for a window without a page, which makes PrintWindow
// refuse it.
struct Attached {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    // Kept so that DetachGtkWindow can disconnect exactly this connection.
    gulong destroyHandler = 0;
};

// User-interface thread only.
std::map<WindowId, Attached>& AttachedWindows() {
    static auto* windows = new std::map<WindowId, Attached>;  // leaked: windows may outlive statics
    return *windows;
}

// The id travels inside the user-data pointer itself, so there is nothing to allocate or free.
// Erasing by key is harmless if the entry has already gone.
void OnAttachedDestroyed(GtkWidget*, gpointer id) {
    AttachedWindows().erase(static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(id)));
}

GtkWindow* ParentOf(WindowId id) { return GtkWindowOf(id); }

void AddFilters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const FileFilter& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const std::string& pattern : f.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
}

// Runs a native chooser modally; the chosen paths, empty when cancelled.
std::vector<std::string> RunChooser(GtkFileChooserAction action, const FileDialogRequest& request) {
    // The underscore marks the keyboard mnemonic. Picking a folder shares the "_Open" label.
    const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open";
    // A native chooser is a plain GObject, not a widget: the reference returned here is ours and
    // is dropped with g_object_unref at the end.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request.title.c_str(), ParentOf(request.parent),
                                                               action, accept, "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Multiple choice applies to opening alone, which is why PickFolder and SaveFile can simply
    // take the first path.
    if (action == GTK_FILE_CHOOSER_ACTION_OPEN) gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        // GTK asks about an existing file before the dialog accepts, so a returned save path needs
        // no second question.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!request.fileName.empty()) gtk_file_chooser_set_current_name(chooser, request.fileName.c_str());
    }
    if (!request.folder.empty()) gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
    AddFilters(chooser, request.filters);

    std::vector<std::string> chosen;
    // This runs a nested main loop until the user answers, so other events and callbacks are
    // handled before it returns.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // The list and each name in it are owned by us and freed separately: the names with g_free
        // in the loop, the nodes with g_slist_free.
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        for (GSList* it = files; it; it = it->next) {
            chosen.emplace_back(static_cast<char*>(it->data));
            g_free(it->data);
        }
        g_slist_free(files);
    }
    g_object_unref(dialog);
    return chosen;
}

GtkMessageType MessageTypeOf(MessageKind kind) {
    switch (kind) {
        case MessageKind::kInfo: return GTK_MESSAGE_INFO;
        case MessageKind::kWarning: return GTK_MESSAGE_WARNING;
        case MessageKind::kError: return GTK_MESSAGE_ERROR;
        case MessageKind::kQuestion: return GTK_MESSAGE_QUESTION;
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn about a kind left out.
    return GTK_MESSAGE_INFO;
}

// Blocks in a nested main loop and returns GTK's response code. Closing the dialog without a
// button also gives a response, different from those of the buttons.
int RunMessageDialog(WindowId parent, GtkMessageType type, GtkButtonsType buttons, const std::string& title,
                     const std::string& text) {
    // The text is an argument of "%s", never the format: it may come from the page.
    GtkWidget* dialog = gtk_message_dialog_new(ParentOf(parent), GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response;
}

// Lives on the heap from PrintWindow until OnPrintFinished, because printing usually outlasts the
// call that started it.
struct PrintJob {
    std::function<void(bool)> done;
    bool failed = false;
};

// Only notes the failure. WebKit emits "finished" after "failed" too, so freeing the job or
// reporting here would do it twice.
void OnPrintFailed(WebKitPrintOperation*, GError*, gpointer data) { static_cast<PrintJob*>(data)->failed = true; }

// The single end of a print job, reached by the signal or called directly by PrintWindow when no
// printing was started. It takes ownership of the job, and calls done last, when the operation has
// been released.
void OnPrintFinished(WebKitPrintOperation* operation, gpointer data) {
    std::unique_ptr<PrintJob> job(static_cast<PrintJob*>(data));
    // Matches on the data pointer and so removes both handlers at once; no later signal can then
    // reach the freed job.
    g_signal_handlers_disconnect_by_data(operation, data);
    g_object_unref(operation);
    if (job->done) job->done(!job->failed);
}

#ifdef GDK_WINDOWING_X11
constexpr const char kShowingDesktop[] = "_NET_SHOWING_DESKTOP";

// The root window's _NET_SHOWING_DESKTOP: a CARDINAL, 1 while shown.
bool ReadShowingDesktop(GdkWindow* root) {
    GdkAtom type = GDK_NONE;
    gint format = 0;
    gint length = 0;
    guchar* data = nullptr;
    bool shown = false;
    // GDK_NONE as the requested type accepts whatever type the property has. A missing property
    // makes the call fail, which counts as "not shown".
    if (gdk_property_get(root, gdk_atom_intern_static_string(kShowingDesktop), GDK_NONE, 0, 1, FALSE, &type,
                         &format, &length, &data) &&
        data && format == 32 && length > 0)
        shown = *reinterpret_cast<long*>(data) != 0;  // 32-bit items arrive as longs
    g_free(data);
    return shown;
}
#endif

// The object's own state is just the showing-desktop watch. Windows are looked up by id on each
// call, so a destroyed one is simply not found.
class GtkDesktopImpl final : public Desktop {
public:
    std::vector<std::string> OpenFiles(const FileDialogRequest& request) override {
        return RunChooser(GTK_FILE_CHOOSER_ACTION_OPEN, request);
    }
    std::optional<std::string> PickFolder(const FileDialogRequest& request) override {
        auto chosen = RunChooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, request);
        // An empty list means cancelled, or a choice without a local path; both become nullopt.
        if (chosen.empty()) return std::nullopt;
        return chosen.front();
    }
    std::optional<std::string> SaveFile(const FileDialogRequest& request) override {
        auto chosen = RunChooser(GTK_FILE_CHOOSER_ACTION_SAVE, request);
        if (chosen.empty()) return std::nullopt;
        return chosen.front();
    }
    void ShowMessage(WindowId parent, MessageKind kind, const std::string& title, const std::string& text) override {
        RunMessageDialog(parent, MessageTypeOf(kind), GTK_BUTTONS_OK, title, text);
    }
    bool AskYesNo(WindowId parent, const std::string& title, const std::string& text) override {
        // Only the Yes button counts as yes; Escape or closing the dialog is a no.
        return RunMessageDialog(parent, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, title, text) == GTK_RESPONSE_YES;
    }

    bool OpenUri(const std::string& uri) override { return SpawnDetached("xdg-open", {uri}); }

    void SetClipboardText(const std::string& text) override {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
        // Asks a clipboard manager to keep the text, which this process otherwise serves itself
        // and which would vanish when it exits.
        gtk_clipboard_store(clipboard);
    }
    std::string ClipboardText() override {
        // Waits in the main loop for the owner of the clipboard to answer. Null means that there
        // is no text, and the caller gets an empty string.
        gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        std::string result = text ? text : "";
        g_free(text);
        return result;
    }
    void Beep() override {
        if (GdkDisplay* display = gdk_display_get_default()) gdk_display_beep(display);
    }
    bool Notify(const std::string& title, const std::string& body, std::function<void()> onClick) override {
#ifdef QV_HAVE_LIBNOTIFY
        // Without an announced session bus GLib would try to start one.
        if (!SessionBusAnnounced()) return false;
        // Starts libnotify on first use; after a success notify_is_initted skips this, and after a
        // failure the next notification tries again.
        if (!notify_is_initted() && !notify_init("Quorvanta")) return false;
        // Servers may read the body as markup; a title or place from a remote
        // calendar must stay text.
        gchar* escaped = g_markup_escape_text(body.c_str(), -1);
        NotifyNotification* note = notify_notification_new(title.c_str(), escaped, "x-office-calendar");
        g_free(escaped);
        if (onClick) {
            // The click comes as the "default" action; the balloon lives until
            // the server closes it, and the action's data with it.
            notify_notification_add_action(
                note, "default", "Open",
                [](NotifyNotification*, char*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); },
                new std::function<void()>(std::move(onClick)),
                [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
            g_signal_connect(note, "closed", G_CALLBACK(+[](NotifyNotification* closed, gpointer) { g_object_unref(closed); }),
                             nullptr);
        }
        const gboolean shown = notify_notification_show(note, nullptr);
        // Without a click to wait for (or a balloon shown), nothing of ours
        // needs the object any more.
        if (!onClick || !shown) g_object_unref(note);
        return shown;
#else
        (void)title;
        (void)body;
        (void)onClick;
        return false;
#endif
    }

    bool SetTrayIcon(const TrayIcon& icon) override { return ShowTrayIcon(icon); }
    // The qualifier picks the free function; without it the method would call itself endlessly.
    void RemoveTrayIcon() override { platform::RemoveTrayIcon(); }

    // Lists the primary monitor first, then the others in GDK's order: with monitors 0, 1 and 2
    // and 1 as primary, the result is 1, 0, 2.
    std::vector<Rect> MonitorWorkAreas() override {
        std::vector<Rect> areas;
        GdkDisplay* display = gdk_display_get_default();
        if (display) {
            GdkMonitor* primary = gdk_display_get_primary_monitor(display);
            const int count = gdk_display_get_n_monitors(display);
            // Some displays name no primary monitor; the first one then takes its place.
            if (!primary && count > 0) primary = gdk_display_get_monitor(display, 0);
            auto add = [&](GdkMonitor* monitor) {
                GdkRectangle r;
                // The work area leaves out panels and docks where the desktop reports them, unlike
                // the monitor's full geometry.
                gdk_monitor_get_workarea(monitor, &r);
                areas.push_back({r.x, r.y, r.width, r.height});
            };
            if (primary) add(primary);
            for (int i = 0; i < count; ++i) {
                GdkMonitor* monitor = gdk_display_get_monitor(display, i);
                if (monitor && monitor != primary) add(monitor);
            }
        }
        // The result is never empty, so a caller can use the first area even without a display.
        if (areas.empty()) areas.push_back({0, 0, 1024, 768});
        return areas;
    }

    void ShowWindow(WindowId id, ShowMode mode) override {
        GtkWindow* window = GtkWindowOf(id);
        if (!window) return;
        switch (mode) {
            case ShowMode::kShow:
                // Set before showing, because the flag is read when the window is mapped.
                gtk_window_set_focus_on_map(window, TRUE);
                gtk_widget_show(GTK_WIDGET(window));
                break;
            case ShowMode::kShowNoActivate:
                // The flag stays on the window, so the other showing modes set it back to TRUE;
                // otherwise a later kShow would still ask for no focus.
                gtk_window_set_focus_on_map(window, FALSE);
                gtk_widget_show(GTK_WIDGET(window));
                break;
            case ShowMode::kRestore:
                gtk_window_set_focus_on_map(window, TRUE);
                // Called before the show, so that a hidden window which was minimized comes up
                // restored.
                gtk_window_deiconify(window);
                gtk_widget_show(GTK_WIDGET(window));
                break;
            case ShowMode::kHide:
                // The widget is hidden, not destroyed: it stays attached and a later kShow finds
                // it under the same id.
                gtk_widget_hide(GTK_WIDGET(window));
                break;
        }
    }
    void PresentWindow(WindowId id) override {
        // Goes further than kShow: it also restores a minimized window, raises it and asks for the
        // focus.
        if (GtkWindow* window = GtkWindowOf(id)) gtk_window_present(window);
    }
    void MoveWindow(WindowId id, int x, int y) override {
        // A request that the window manager may change or ignore, so GetWindowState can report
        // another position.
        if (GtkWindow* window = GtkWindowOf(id)) gtk_window_move(window, x, y);
    }
    void ResizeWindow(WindowId id, int width, int height) override {
        if (GtkWindow* window = GtkWindowOf(id)) gtk_window_resize(window, width, height);
    }
    void SetKeepAbove(WindowId id, bool above) override {
        if (GtkWindow* window = GtkWindowOf(id)) gtk_window_set_keep_above(window, above);
    }
    void SetMaximized(WindowId id, bool maximized) override {
        GtkWindow* window = GtkWindowOf(id);
        if (!window) return;
        if (maximized) gtk_window_maximize(window);
        else gtk_window_unmaximize(window);
    }
    WindowState GetWindowState(WindowId id) override {
        // For an unknown id the default state goes back untouched; exists is set only once a
        // window was found.
        WindowState state;
        GtkWindow* window = GtkWindowOf(id);
        if (!window) return state;
        state.exists = true;
        state.visible = gtk_widget_get_visible(GTK_WIDGET(window));
        state.active = gtk_window_is_active(window);
        state.maximized = gtk_window_is_maximized(window);
        // The GdkWindow exists only after the widget has been realized; until then minimized keeps
        // its default.
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window)))
            state.minimized = (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
        // Position and size are read in the same terms that gtk_window_move and gtk_window_resize
        // take, so a saved frame can be passed back to MoveWindow and ResizeWindow.
        gtk_window_get_position(window, &state.frame.x, &state.frame.y);
        gtk_window_get_size(window, &state.frame.width, &state.frame.height);
        return state;
    }

    void WatchShowingDesktop(std::function<void(bool)> onChange) override {
        // One watch at a time: the old filter has to go first, or each root event would be handled
        // twice.
        StopWatchingShowingDesktop();
        showingDesktop_ = std::move(onChange);
#ifdef GDK_WINDOWING_X11
        GdkDisplay* display = gdk_display_get_default();
        // The callback stays stored but no filter is installed, so nothing calls it.
        if (!display || !GDK_IS_X11_DISPLAY(display)) return;
        watchedRoot_ = gdk_get_default_root_window();
        // The new bit is added to the present mask; setting it alone would drop root events that
        // GDK or other code in the process relies on.
        gdk_window_set_events(watchedRoot_, static_cast<GdkEventMask>(gdk_window_get_events(watchedRoot_) |
                                                                      GDK_PROPERTY_CHANGE_MASK));
        gdk_window_add_filter(watchedRoot_, RootFilter, this);
        // Starting from false means that a desktop already being shown is reported at once, so
        // onChange can run before this method returns.
        desktopShown_ = false;
        CheckShowingDesktop();
#endif
    }
    void StopWatchingShowingDesktop() override {
#ifdef GDK_WINDOWING_X11
        // GDK finds the filter by function and data together, so both must equal those given to
        // gdk_window_add_filter.
        if (watchedRoot_) gdk_window_remove_filter(watchedRoot_, RootFilter, this);
        watchedRoot_ = nullptr;
#endif
        showingDesktop_ = nullptr;
    }

    // With an empty pdfPath the user gets the print dialog; otherwise the page goes straight to
    // that file. A non-empty done gets false at once when nothing can be printed, else its answer
    // comes from OnPrintFinished.
    void PrintWindow(WindowId id, const PrintRequest& request, std::function<void(bool)> done) override {
        auto it = AttachedWindows().find(id);
        if (it == AttachedWindows().end() || !it->second.view) {
            if (done) done(false);
            return;
        }
        WebKitPrintOperation* operation = webkit_print_operation_new(it->second.view);
        GtkPageSetup* setup = gtk_page_setup_new();
        GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
        gtk_page_setup_set_paper_size(setup, a4);
        // The page setup has made its own copy of the paper size.
        gtk_paper_size_free(a4);
        gtk_page_setup_set_orientation(setup, request.landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                                                : GTK_PAGE_ORIENTATION_PORTRAIT);
        gtk_page_setup_set_top_margin(setup, request.marginMm, GTK_UNIT_MM);
        gtk_page_setup_set_bottom_margin(setup, request.marginMm, GTK_UNIT_MM);
        gtk_page_setup_set_left_margin(setup, request.marginMm, GTK_UNIT_MM);
        gtk_page_setup_set_right_margin(setup, request.marginMm, GTK_UNIT_MM);
        webkit_print_operation_set_page_setup(operation, setup);
        g_object_unref(setup);

        auto* job = new PrintJob{std::move(done)};
        g_signal_connect(operation, "failed", G_CALLBACK(OnPrintFailed), job);
        // Both handlers are connected before printing starts, so an early end is not missed.
        g_signal_connect(operation, "finished", G_CALLBACK(OnPrintFinished), job);

        if (request.pdfPath.empty()) {
            const WebKitPrintOperationResponse response =
                webkit_print_operation_run_dialog(operation, GtkWindowOf(id));
            // A cancelled dialog starts no printing and so brings no "finished"; the job is ended
            // by hand, or it would leak and done would never run.
            if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
                job->failed = true;
                OnPrintFinished(operation, job);
            }
            return;  // printing goes on; "finished" follows
        }
        gchar* uri = g_filename_to_uri(request.pdfPath.c_str(), nullptr, nullptr);
        if (!uri) {
            job->failed = true;
            OnPrintFinished(operation, job);
            return;
        }
        GtkPrintSettings* settings = gtk_print_settings_new();
        // GTK's file printer is chosen by name; the two settings below give it the target and the
        // format that a dialog would otherwise ask for.
        gtk_print_settings_set_printer(settings, "Print to File");
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        g_free(uri);
        webkit_print_operation_set_print_settings(operation, settings);
        g_object_unref(settings);
        // Returns without waiting; the result arrives through the signals connected above.
        webkit_print_operation_print(operation);
    }

private:
#ifdef GDK_WINDOWING_X11
    // Static because GDK takes a plain function; self is the object passed to
    // gdk_window_add_filter. Other root properties change too, so the atom is compared before the
    // value is read.
    static GdkFilterReturn RootFilter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
        const auto* event = static_cast<const XEvent*>(xevent);
        if (event->type == PropertyNotify &&
            event->xproperty.atom == gdk_x11_get_xatom_by_name_for_display(gdk_display_get_default(), kShowingDesktop))
            static_cast<GtkDesktopImpl*>(self)->CheckShowingDesktop();
        // The event is only observed: GDK and other filters must still get it.
        return GDK_FILTER_CONTINUE;
    }
    // Reports changes only; the watch starts from "not shown".
    void CheckShowingDesktop() {
        if (!watchedRoot_) return;
        const bool shown = ReadShowingDesktop(watchedRoot_);
        // The property can be rewritten with the same value: readings of 0, 1, 1, 0 report true
        // once and then false once.
        if (shown == desktopShown_) return;
        // Stored before the callback runs, so a nested check from inside it does not report the
        // same change again.
        desktopShown_ = shown;
        std::function<void(bool)> report = showingDesktop_;  // it may replace the watch
        if (report) report(shown);
    }
    // Null while no X11 watch is active, which is how stopping and checking know that there is
    // nothing to do.
    GdkWindow* watchedRoot_ = nullptr;
    bool desktopShown_ = false;
#endif
    std::function<void(bool)> showingDesktop_;
};

// Not owned: whoever sets a replacement must keep it alive while it is installed.
std::atomic<Desktop*> gReplacement{nullptr};

}  // namespace

Desktop& GtkDesktop() {
    static auto* desktop = new GtkDesktopImpl;  // leaked: used until the process ends
    return *desktop;
}

Desktop& Desktop::Instance() {
    // Read on each call, so a reference kept from an earlier call does not follow a later
    // replacement. Null brings back the GTK desktop.
    Desktop* replacement = gReplacement.load();
    return replacement ? *replacement : GtkDesktop();
}

namespace testing {
void SetDesktop(Desktop* desktop) { gReplacement.store(desktop); }
}  // namespace testing

void AttachGtkWindow(WindowId id, GtkWindow* window, WebKitWebView* view) {
    // Drops an earlier window under this id together with its handler; otherwise the old window's
    // destruction would erase the new entry. With a null window the call is just a detach.
    DetachGtkWindow(id);
    if (!window) return;
    Attached entry{window, view, 0};
    entry.destroyHandler = g_signal_connect(window, "destroy", G_CALLBACK(OnAttachedDestroyed),
                                            reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id)));
    AttachedWindows()[id] = entry;
}

void DetachGtkWindow(WindowId id) {
    auto it = AttachedWindows().find(id);
    if (it == AttachedWindows().end()) return;
    // The window is still valid here, because its destruction would have removed the entry.
    // Disconnecting comes first, since the handler id is stored in that entry.
    g_signal_handler_disconnect(it->second.window, it->second.destroyHandler);
    AttachedWindows().erase(it);
}

// On false x and y are left as they were. The display, seat and pointer are each checked, since a
// session can lack one of them.
bool PointerRootPosition(int& x, int& y) {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return true;
}

GtkWindow* GtkWindowOf(WindowId id) {
    // Uses find because operator[] would insert an empty entry for each unknown id.
    auto it = AttachedWindows().find(id);
    return it == AttachedWindows().end() ? nullptr : it->second.window;
}

}  // namespace qv::platform

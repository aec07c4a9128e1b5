// platform/desktop_gtk.h - the GTK desktop behind platform/desktop.h, and how
// the shell's windows make themselves known to it.
//
// A window created by the shell is attached under its WindowId (with its web
// view, when it has one, for printing); it is forgotten again when the
// toolkit window is destroyed or detached. User-interface thread only.
#pragma once

#include "platform/desktop.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace qv::platform {

// The process-wide GTK desktop (what Desktop::Instance answers by default).
// It needs gtk_init (or gtk_init_check) to have succeeded before a window,
// dialog, clipboard or monitor operation is used.
Desktop& GtkDesktop();

void AttachGtkWindow(WindowId id, GtkWindow* window, WebKitWebView* view = nullptr);
void DetachGtkWindow(WindowId id);
GtkWindow* GtkWindowOf(WindowId id);  // nullptr when not attached

// The pointer's position on the screen (for drags the page starts); false
// without a display or a pointer.
bool PointerRootPosition(int& x, int& y);

}  // namespace qv::platform

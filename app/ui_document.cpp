// app/ui_document.cpp - the embedded document, reached through the resource
// bundle the build generates from QV_UI_DOCUMENT.
#include "app/ui_document.h"

#include <gio/gio.h>

extern "C" {
GResource* qv_ui_get_resource(void);
void qv_ui_register_resource(void);
}

namespace qv {

GBytes* UiDocumentBytes() {
    static const bool registered = (qv_ui_register_resource(), true);  // once, thread-safe
    (void)registered;
    GResource* bundle = qv_ui_get_resource();
    if (!bundle) return nullptr;
    return g_resource_lookup_data(bundle, "/quorvanta/index.html", G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
}

}  // namespace qv

// app/ui_document.h - the interface document embedded in the program (one
// UTF-8 HTML file, chosen at build time).
#pragma once

#include <glib.h>

namespace qv {

// The document's bytes (a new reference; the caller unrefs it), or null when
// the program carries none.
GBytes* UiDocumentBytes();

}  // namespace qv

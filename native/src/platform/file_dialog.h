// The system's open, save and folder dialogs (GTK's native file chooser, through the desktop portal where
// there is one).
#pragma once

#include <string>

#include "bridge.h"

typedef struct _GtkWindow GtkWindow;

namespace vemo {

void show_file_dialog(GtkWindow* parent, const DialogRequest& request, const std::string& documents, DialogDone done);

}  // namespace vemo

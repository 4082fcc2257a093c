// The GTK 3 + WebKitGTK backend of the shell.
#pragma once

#include "config.h"

namespace vemo {

// Runs the application until it exits; returns the process exit code.
int run_gtk_shell(const AppConfig& config, int argc, char** argv);

}  // namespace vemo

// Program entry: build the compiled-in configuration on its own thread, then run the shell.
#include "config.h"
#include "platform/gtk_shell.h"

int main(int argc, char** argv) {
  const vemo::AppConfig config = vemo::build_config_on_thread();
  return vemo::run_gtk_shell(config, argc, argv);
}

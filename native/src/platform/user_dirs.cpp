/*
 * Names folders by joining GLib's per-user base paths with the identifier; it creates none of
 * them.
 */
#include "platform/user_dirs.h"

#include <glib.h>

namespace vemo {

std::string config_folder(const std::string& identifier) {
  return std::string(g_get_user_config_dir()) + "/" + identifier;
}

std::string data_folder(const std::string& identifier) { return std::string(g_get_user_data_dir()) + "/" + identifier; }

std::string documents_folder() {
  const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  // Null when the user's setup names no documents folder.
  if (docs) return docs;
  return std::string(g_get_home_dir()) + "/Documents";
}

}  // namespace vemo

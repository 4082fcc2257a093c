// The program's per-user folders (XDG), named by the application identifier.
#pragma once

#include <string>

namespace vemo {

std::string config_folder(const std::string& identifier);  // .window-state.json, .persisted-scope
std::string data_folder(const std::string& identifier);    // web view storage, the database's file store
std::string documents_folder();

}  // namespace vemo

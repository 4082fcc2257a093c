/*
 * Checks a device command's name and its text arguments, gathers them into a request and hands
 * that to platform_side. Since that routine refuses everything here, a well-formed call ends in
 * "only on Android", while an unknown command or a bad argument gets its own answer earlier.
 */
#include "device_plugin.h"

#include <algorithm>
#include <string>

namespace vemo {
namespace {

constexpr std::array<std::string_view, 7> kCommands = {"share",       "read_file",   "write_file",  "list_files",
                                                       "delete_file", "pick_folder", "android_call"};

// Each key listed is a required text. An empty list, as for pick_folder, means no argument is
// looked at and the request stays an empty object.
std::vector<const char*> text_args(std::string_view command) {
  if (command == "share") return {"name", "data", "mime", "title"};
  if (command == "read_file" || command == "delete_file") return {"folder", "name"};
  if (command == "write_file") return {"folder", "name", "data"};
  if (command == "list_files") return {"folder"};
  if (command == "android_call") return {"name"};
  return {};
}

}  // namespace

bool DevicePlugin::has(std::string_view command) {
  return std::find(kCommands.begin(), kCommands.end(), command) != kCommands.end();
}

CallResult DevicePlugin::platform_side(std::string_view, const json&) { return CallResult::failure("only on Android"); }

CallResult DevicePlugin::run(std::string_view command, const json& raw) const {
  const std::string name(command);
  if (!has(command))
    return CallResult::failure("plugin " + std::string(kDevicePluginName) + " command " + name + " not found",
                               kCodeUnknown);
  Args args(name, raw);
  if (auto bad = args.not_an_object()) return *bad;
  json request = json::object();
  for (const char* key : text_args(command)) {
    const auto value = args.text(key);
    // This has to precede *value: text() returns an empty optional on failure, and for a required
    // key only then.
    if (args.failed()) return args.error();
    request[key] = *value;
  }
  if (command == "android_call") {
    const std::string action = request["name"].get<std::string>();
    if (std::find(kAndroidActions.begin(), kAndroidActions.end(), action) == kAndroidActions.end())
      return CallResult::failure("not allowed");
    // A payload that is missing or null becomes an empty object; any other JSON value is passed on
    // as it is.
    request = args.has("payload") ? args.any("payload") : json::object();
  }
  (void)state_.app;  // read before the platform side, as the plugin's commands always do
  return platform_side(command, request);
}

}  // namespace vemo

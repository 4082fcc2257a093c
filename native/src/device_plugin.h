// The `vemo-device` plugin: a fixed command surface for services that exist only on a phone. On this
// program every command refuses with "only on Android"; `android_call` first checks the action name.
#pragma once

#include <array>
#include <string_view>

#include "call_result.h"

namespace vemo {

inline constexpr std::string_view kDevicePluginName = "vemo-device";

inline constexpr std::array<std::string_view, 14> kAndroidActions = {
    "takeAction",  "setLabels",    "overlayStatus",     "overlayRequest", "bubbleStart",
    "bubbleStop",  "widgetUpdate", "liveTimerShow",     "liveTimerHide",  "alarmSchedule",
    "alarmCancel", "alarmStatus",  "exactAlarmRequest", "batterySettings"};

// The plugin's state: on this platform it holds nothing the commands use.
struct VemoDevice {
  const void* app = nullptr;
};

class DevicePlugin {
 public:
  explicit DevicePlugin(VemoDevice state) : state_(state) {}

  static bool has(std::string_view command);
  // Checks the arguments, builds the request and hands it to the platform side. Safe on any thread.
  CallResult run(std::string_view command, const json& args) const;

 private:
  // The platform side: one routine for every command, which on this platform refuses them all.
  static CallResult platform_side(std::string_view command, const json& request);

  VemoDevice state_;
};

}  // namespace vemo

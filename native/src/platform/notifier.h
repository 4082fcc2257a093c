// Desktop notifications through libnotify (the freedesktop notification service).
#pragma once

#include <string>

#include "call_result.h"

namespace vemo {

void init_notifications(const std::string& app_name);
// Whether a notification service answers: on this desktop that is what "permission granted" means.
bool notifications_available();
CallResult send_notification(const std::string& title, const std::string& body, const std::string& icon_path);

}  // namespace vemo

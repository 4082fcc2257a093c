/*
 * Turns a command name and its raw JSON into a call on the window host or the tray, and answers
 * with a CallResult. AppCommands::run tests the name first, then the arguments, and only then
 * touches a window or a label. mini_window_spec maps a kind to a size and a label, and that label
 * is the key by which the host finds the window again. The object stores nothing but references to
 * the host, the tray and the shortcut flag, so all three must outlive it.
 */
#include "app_commands.h"

#include <map>

namespace vemo {

std::optional<MiniWindowSpec> mini_window_spec(std::string_view kind, bool on_top) {
  MiniWindowSpec s;
  if (kind == "log") {
    s.width = 400;
    s.height = 620;
  } else if (kind == "timer") {
    s.width = 320;
    s.height = 220;
  } else if (kind == "todo") {
    s.width = 340;
    s.height = 440;
  } else {
    return std::nullopt;
  }
  s.kind = std::string(kind);
  s.label = "mini-" + s.kind;
  s.on_top = on_top;
  return s;
}

// The first setting wins over the other two: any text but empty, "0" or "false" means yes, so "1"
// and also "FALSE" count. Driver names are compared exactly, and the render node matters only when
// neither variable has decided.
bool software_rendering(const char* always_software, const char* gallium_driver, bool has_render_node) {
  const std::string_view forced = always_software ? always_software : "";
  if (!forced.empty() && forced != "0" && forced != "false") return true;
  const std::string_view driver = gallium_driver ? gallium_driver : "";
  if (driver == "llvmpipe" || driver == "softpipe" || driver == "swr") return true;
  return !has_render_node;
}

// Keep this list in step with the branches of run(): its last branch has no test of its own, so a
// name added here without a branch there would quit the program.
bool AppCommands::has(std::string_view name) {
  return name == "main_show" || name == "mini_open" || name == "mini_set_on_top" || name == "tray_texts" ||
         name == "shortcut_state" || name == "render_state" || name == "app_quit";
}

CallResult AppCommands::run(std::string_view name, const json& raw) {
  const std::string command(name);
  Args args(command, raw);
  if (!has(name)) return CallResult::failure("command " + command + " not found", kCodeUnknown);
  if (auto bad = args.not_an_object()) return *bad;

  if (name == "main_show") {
    host_.show_main();
    return CallResult::success();
  }
  if (name == "mini_open") {
    const auto kind = args.text("kind");
    const auto on_top = args.boolean("onTop");
    if (args.failed()) return args.error();
    const auto window_kind = mini_window_spec(*kind, *on_top);
    if (!window_kind) return CallResult::failure("unknown window");
    // One window per kind: asking for an open one brings it back instead of creating a second with
    // the same label.
    if (host_.has_window(window_kind->label)) {
      host_.bring_back(window_kind->label, *on_top);
      return CallResult::success();
    }
    return host_.create_mini(*window_kind);
  }
  if (name == "mini_set_on_top") {
    const auto kind = args.text("kind");
    const auto on_top = args.boolean("onTop");
    if (args.failed()) return args.error();
    const std::string label = "mini-" + *kind;
    // A window that is not open counts as success, and so does a kind outside the three known
    // ones, since the label is built without mini_window_spec.
    if (!host_.has_window(label)) return CallResult::success();
    return host_.set_on_top(label, *on_top);
  }
  if (name == "tray_texts") {
    const json& texts = args.any("texts");
    if (!args.has("texts"))
      return CallResult::failure(
          "invalid args `texts` for command `tray_texts`: missing required key texts (an object of texts)",
          kCodeInvalidArgs);
    if (!texts.is_object())
      return CallResult::failure("invalid args `texts` for command `tray_texts`: invalid type: " +
                                     json_type_text(texts) + ", expected an object of texts",
                                 kCodeInvalidArgs);
    // Gathered in full before the tray is touched, so one label of the wrong type leaves the menu
    // as it was.
    std::map<std::string, std::string> labels;
    for (const auto& [id, label] : texts.items()) {
      if (!label.is_string())
        return CallResult::failure("invalid args `texts` for command `tray_texts`: invalid type: " +
                                       json_type_text(label) + " for `" + id + "`, expected a text",
                                   kCodeInvalidArgs);
      labels[id] = label.get<std::string>();
    }
    tray_.relabel(labels);
    return CallResult::success();
  }
  if (name == "shortcut_state") {
    return CallResult::success({{"key", kShortcutText}, {"ok", shortcut_.get()}});
  }
  if (name == "render_state") {
    return CallResult::success({{"software", host_.software_rendering()}});
  }
  // app_quit
  host_.quit();
  return CallResult::success();
}

}  // namespace vemo

#include "platform/shortcut_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace vemo {
namespace {

constexpr unsigned kModifiers = ControlMask | ShiftMask;
// Caps Lock and Num Lock must not stop the shortcut.
constexpr unsigned kIgnored[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// The physical L key with evdev keycodes, for layouts that have no Latin "l" at all.
constexpr KeyCode kEvdevL = 46;

struct Grab {
  KeyCode code = 0;
  std::function<void()> pressed;
};

Grab* g_grab = nullptr;

GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer) {
  auto* ev = static_cast<XEvent*>(native);
  if (!g_grab || ev->type != KeyPress || ev->xkey.keycode != g_grab->code) return GDK_FILTER_CONTINUE;
  const unsigned state = ev->xkey.state & (ControlMask | ShiftMask | Mod1Mask | Mod4Mask);
  if (state != kModifiers) return GDK_FILTER_CONTINUE;
  if (g_grab->pressed) g_grab->pressed();
  return GDK_FILTER_REMOVE;
}

}  // namespace

bool grab_global_shortcut(std::function<void()> pressed) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const Window root = DefaultRootWindow(x);
  KeyCode code = XKeysymToKeycode(x, XK_l);
  if (code == 0) code = kEvdevL;

  gdk_x11_display_error_trap_push(display);
  for (unsigned extra : kIgnored) XGrabKey(x, code, kModifiers | extra, root, False, GrabModeAsync, GrabModeAsync);
  XSync(x, False);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    // Someone else holds (part of) it: give back whatever we did get.
    gdk_x11_display_error_trap_push(display);
    for (unsigned extra : kIgnored) XUngrabKey(x, code, kModifiers | extra, root);
    XSync(x, False);
    gdk_x11_display_error_trap_pop_ignored(display);
    return false;
  }
  g_grab = new Grab{code, std::move(pressed)};
  gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, nullptr);
  return true;
}

}  // namespace vemo

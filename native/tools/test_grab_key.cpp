// Test helper: holds Ctrl+Shift+L on the X display as another program would, until it is killed.
// Prints "held" once the grab is in place, or "refused" when someone else has it already; then
// "pressed" for each press it takes, so a test knows where a press went.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>

namespace {
bool g_refused = false;
int on_error(Display*, XErrorEvent*) {
  g_refused = true;
  return 0;
}
}  // namespace

int main() {
  Display* x = XOpenDisplay(nullptr);
  if (!x) {
    std::puts("no display");
    return 2;
  }
  XSetErrorHandler(on_error);
  const KeyCode code = XKeysymToKeycode(x, XK_l);
  const unsigned extras[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
  for (unsigned extra : extras)
    XGrabKey(x, code, ControlMask | ShiftMask | extra, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync);
  XSync(x, False);
  std::puts(g_refused ? "refused" : "held");
  std::fflush(stdout);
  for (;;) {
    XEvent ev;
    XNextEvent(x, &ev);
    if (ev.type == KeyPress) {
      std::puts("pressed");
      std::fflush(stdout);
    }
  }
}

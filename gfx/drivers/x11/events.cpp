// SPDX-License-Identifier: GPL-2.0-or-later
// The X11 events: read outside the lock, turned into the window side's calls under it, and
// the server work they ask for (ping replies, the window manager's state) done after it.
#include <X11/Xlib.h>

#include <vector>

#include "gfx/drivers/x11/x11.h"
#include "gfx/screen.h"

namespace kx::gfx {

namespace {

// Server work noted while the events are handled and done once the lock is released.
struct ServerWork {
  bool check_state;  // read _NET_WM_STATE: maximised or taken out of full screen
  bool mapped;       // the window was mapped after its making stopped waiting
  bool ping;
  XClientMessageEvent ping_event;
};
ServerWork server_work{};
// Never destroyed, as a thread left behind may use it during the exit.
std::vector<XEvent>& event_queue = *new std::vector<XEvent>;  // read outside the lock, handled under it
// The request number that comes next, as it was at the last flush: an Xlib flush also tries
// to read the socket, which the update thread's wait watches anyway, so it is done only
// when requests were made since.
unsigned long flushed_before = 0;

int ButtonBit(unsigned int button) {
  switch (button) {
    case Button1: return 1;
    case Button2: return 4;
    case Button3: return 2;
    case 8: return 8;
    case 9: return 16;
    default: return 0;
  }
}

void HandleButton(const XButtonEvent& ev, bool press) {
  const bool wheel = ev.button >= 4 && ev.button <= 7;
  PointerButton(wheel ? 0 : ButtonBit(ev.button), press, ev.x, ev.y, ev.same_screen, ev.time);
  if (wheel && press) PointerWheel(ev.button == 4 || ev.button == 7 ? 1 : -1, ev.button >= 6);
}

void HandleEvent(XEvent& ev) {
  const X11State& ws = x11;
  if (ev.type == KeymapNotify) {
    HandleKeymap(ev.xkeymap);
    return;
  }
  if (ev.xany.window != ws.window) return;  // a window of an earlier start
  if (ev.type == KeyPress || ev.type == ButtonPress) NoteUserTime(ev.xkey.time);
  if (ev.type == PropertyNotify && ev.xproperty.atom == ws.net_wm_state) NoteUserTime(ev.xproperty.time);
  switch (ev.type) {
    case KeyPress: HandleKey(ev.xkey, true); break;
    case KeyRelease: HandleKey(ev.xkey, false); break;
    case ButtonPress: HandleButton(ev.xbutton, true); break;
    case ButtonRelease: HandleButton(ev.xbutton, false); break;
    case MotionNotify:
      PointerMoved(ev.xmotion.x, ev.xmotion.y, ev.xmotion.x_root, ev.xmotion.y_root, ev.xmotion.same_screen);
      break;
    case EnterNotify:
      if (ev.xcrossing.detail != NotifyInferior) PointerEntered();
      break;
    case LeaveNotify:
      if (ev.xcrossing.detail != NotifyInferior) PointerLeft();
      break;
    case FocusIn:
    case FocusOut:
      if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab) break;
      if (ev.xfocus.detail == NotifyInferior || ev.xfocus.detail == NotifyPointer) break;
      FocusChanged(ev.type == FocusIn);
      break;
    case UnmapNotify:
      WindowHidden();
      break;
    case MapNotify:
      if (ws.map_awaited) server_work.mapped = true;
      break;
    case Expose:
      RequestPaint(ev.xexpose.x, ev.xexpose.y, ev.xexpose.width, ev.xexpose.height);
      break;
    case ClientMessage:
      if (ev.xclient.message_type == ws.wm_protocols && ev.xclient.format == 32 &&
          static_cast<Atom>(ev.xclient.data.l[0]) == ws.wm_delete_window) {
        CloseRequested();
      } else if (ev.xclient.message_type == ws.wm_protocols && ev.xclient.format == 32 &&
                 static_cast<Atom>(ev.xclient.data.l[0]) == ws.net_wm_ping) {
        // The window manager asks whether we still answer: the reply goes to the root.
        server_work.ping = true;
        server_work.ping_event = ev.xclient;
      } else if (ev.xclient.message_type == ws.net_wm_state && ev.xclient.format == 32) {
        // A state request for our window (seen on the root, where every pager, taskbar and tool
        // sends it): maximise means full screen, whatever the window manager makes of it.
        const long action = ev.xclient.data.l[0];  // 0 remove, 1 add, 2 toggle
        const bool in_full = (window_state.mode_flags & MODE_FULLSCREEN) != 0;
        for (int i = 1; i <= 2; ++i) {
          const Atom a = static_cast<Atom>(ev.xclient.data.l[i]);
          const bool max = a == ws.net_wm_state_max_vert || a == ws.net_wm_state_max_horz;
          if (a == ws.net_wm_state_fullscreen || max) {
            const bool want = action == 2 ? !in_full : action == 1;
            if (max && !want) continue;  // un-maximising a window that is not maximised
            window_requests.want_fullscreen = want ? 1 : 0;
          }
        }
      }
      break;
    case PropertyNotify:
      // Maximised from any path (title button, menu, keyboard, a tool; focused or not), or
      // taken out of full screen by the window manager: read once the lock is released.
      if (ev.xproperty.atom == ws.net_wm_state) server_work.check_state = true;
      break;
    case ConfigureNotify: {
      // A size the window manager chose (a tiling one, a forced one): the driver lays the
      // picture out anew, so that every pixel of the client area is painted.
      RequestResize(ev.xconfigure.width, ev.xconfigure.height);
      // A window manager without the state protocol maximises by resizing to the screen.
      const int sw = DisplayWidth(ws.display, ws.screen), sh = DisplayHeight(ws.display, ws.screen);
      const WindowState& w = window_state;
      if (!(w.mode_flags & MODE_FULLSCREEN) && ev.xconfigure.width >= sw && ev.xconfigure.height >= sh &&
          (w.mode_w < sw || w.mode_h < sh))
        window_requests.toggle = true;
      break;
    }
    default: break;
  }
}

}  // namespace

void ForgetEvents() {
  event_queue.clear();
  server_work = ServerWork{};
  flushed_before = 0;
}

void ReadEvents() {
  Display* d = x11.display;
  if (!d) return;
  while (XPending(d)) {
    XEvent ev;
    XNextEvent(d, &ev);
    event_queue.push_back(ev);
  }
}

int EventsFd() { return x11.display ? ConnectionNumber(x11.display) : -1; }

bool EventsWaiting() { return x11.display && XEventsQueued(x11.display, QueuedAlready) > 0; }

void HandleEvents() {
  for (XEvent& ev : event_queue) HandleEvent(ev);
  event_queue.clear();
}

void RunDeferred(bool threaded) {
  X11State& ws = x11;
  if (!ws.display) return;
  const ServerWork work = server_work;
  server_work = ServerWork{};
  if (work.ping) {
    XClientMessageEvent reply = work.ping_event;
    const Window root = RootWindow(ws.display, ws.screen);
    reply.window = root;
    XSendEvent(ws.display, root, False, SubstructureNotifyMask | SubstructureRedirectMask,
               reinterpret_cast<XEvent*>(&reply));
  }
  if (work.mapped) AfterWindowMapped();
  const bool in_fullscreen = (window_state.mode_flags & MODE_FULLSCREEN) != 0;
  if (work.check_state && ws.window) {
    bool maximised, fullscreen;
    ReadWmState(&maximised, &fullscreen);
    // Maximised, or made full screen by the window manager itself (a compositor's own key):
    // the program's full screen.
    if (!in_fullscreen && (maximised || fullscreen)) window_requests.want_fullscreen = 1;
    // Our own full-screen window carries the state from its creation: a state without it is
    // the window manager taking the window out of full screen.
    if (in_fullscreen && !fullscreen && window_state.fullscreen_seen) window_requests.want_fullscreen = 0;
    if (in_fullscreen && fullscreen) window_state.fullscreen_seen = 1;
  }
  if (!ws.window) window_requests.resize = window_requests.paint = false;  // nothing to lay out or paint
  CarryOutRequests(threaded);
  if (XNextRequest(ws.display) != flushed_before) {
    XFlush(ws.display);
    flushed_before = XNextRequest(ws.display);
  }
}

void PumpMessages() {
  ReadEvents();
  HandleEvents();
  RunDeferred(false);
}

}  // namespace kx::gfx

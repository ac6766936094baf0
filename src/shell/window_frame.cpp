/*
 * Gives a window without a system frame its resizing, moving and window buttons. Pointer handlers
 * on the web view see events before the page: inside the edge band they set a cursor or start a
 * resize, elsewhere they let the event through. A primary press outside the band is remembered in
 * the Window, and window_operation uses it when the page later asks to start a move. Size and
 * state changes reach the page through notify_resized. The handlers keep the Window's address, so
 * it must stay in place while they are connected.
 */
#include "shell/window_frame.h"

#include <gtk/gtk.h>

#include <boost/json/object.hpp>
#include <optional>

#include "shell/page_messages.h"
#include "shell/page_script.h"
#include "shell/shell_window.h"

namespace qm::shell {

namespace {

// Without a frame the window has no borders to resize it by: a thin band along the page's
// edges does that job (not while maximised, and not for windows that cannot be resized).
constexpr int kResizeBand = 4;
// Corners are tested before sides because a corner point lies in two bands. In a view of 800 by
// 600, (2, 2) is north-west, (2, 300) is west, and the right band starts at x = 796. A point
// outside the bands gives nullopt.
std::optional<GdkWindowEdge> resize_edge(Window& win, double x, double y) {
  GtkWindow* window = GTK_WINDOW(win.window);
  if (!win.spec.resizable || gtk_window_is_maximized(window)) return std::nullopt;
  const GdkWindowState state = gdk_window_get_state(gtk_widget_get_window(win.window));
  // Fullscreen and tiled windows have their edges placed by the window manager, so they get no
  // band either.
  if (state & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED)) return std::nullopt;
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(win.view));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(win.view));
  const bool left = x < kResizeBand, right = x >= width - kResizeBand;
  const bool top = y < kResizeBand, bottom = y >= height - kResizeBand;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}
const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    // East, the one edge not listed above.
    default:
      return "e-resize";
  }
}
// Returning FALSE passes the movement on to the page; TRUE keeps it from the page.
gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer window_ptr) {
  auto* win = static_cast<Window*>(window_ptr);
  // With a button held, the movement belongs to a drag or selection already under way, even when
  // it crosses the band.
  if (event->state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) return FALSE;
  const auto edge = resize_edge(*win, event->x, event->y);
  GdkWindow* target = event->window ? event->window : gtk_widget_get_window(widget);
  if (!edge) {
    // resize_cursor records that the cursor was set here, so it is reset once on leaving the band
    // and the page's own cursors are left alone after that.
    if (win->resize_cursor) {
      // Hand the pointer back to the page, which sets its own cursor on the next move.
      gdk_window_set_cursor(target, nullptr);
      win->resize_cursor = false;
    }
    return FALSE;
  }
  GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(*edge));
  gdk_window_set_cursor(target, cursor);
  // The GDK window holds its own reference, so this one can go. The cursor is null when the theme
  // lacks the name, and the window then falls back to its default cursor.
  if (cursor) g_object_unref(cursor);
  win->resize_cursor = true;
  return TRUE;  // the page would replace the cursor
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer window_ptr) {
  auto* win = static_cast<Window*>(window_ptr);
  // GDK reports a double click as an extra event of another type, which this test leaves to the
  // page.
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    if (auto edge = resize_edge(*win, event->x, event->y)) {
      // The drag is handed to the window manager, which works in screen coordinates, hence x_root
      // and y_root.
      gtk_window_begin_resize_drag(GTK_WINDOW(win->window), *edge, static_cast<gint>(event->button),
                                   static_cast<gint>(event->x_root),
                                   static_cast<gint>(event->y_root), event->time);
      return TRUE;
    }
    // The page's request to move arrives later as a message, when this event is gone. The button,
    // screen position and time are kept because gtk_window_begin_move_drag needs them.
    win->pressed = true;
    win->press_button = event->button;
    win->press_x = static_cast<gint>(event->x_root);
    win->press_y = static_cast<gint>(event->y_root);
    win->press_time = event->time;
  }
  return FALSE;
}
// After the release, a move request that comes late is refused instead of moving the window with
// no button down.
gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer window_ptr) {
  if (event->button == GDK_BUTTON_PRIMARY) static_cast<Window*>(window_ptr)->pressed = false;
  return FALSE;
}

// GTK also sends configure events for plain moves, so an unchanged size and maximised flag are
// dropped unless `force` is set.
void notify_resized(Window& win, bool force) {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(win.window), &width, &height);
  const bool maximized = gtk_window_is_maximized(GTK_WINDOW(win.window));
  if (!force && width == win.last_width && height == win.last_height &&
      maximized == win.last_maximized)
    return;
  // Stored for forced reports too, so a configure event that follows with the same values sends
  // nothing more.
  win.last_width = width;
  win.last_height = height;
  win.last_maximized = maximized;
  boost::json::object payload{{"width", width}, {"height", height}};
  emit_event(win.view, kResizedEvent, payload);
}
gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer window_ptr) {
  notify_resized(*static_cast<Window*>(window_ptr), false);
  return FALSE;
}
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer window_ptr) {
  // The maximised flag can change after the size did; the page re-reads it on this event.
  if (event->changed_mask &
      (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED))
    notify_resized(*static_cast<Window*>(window_ptr), true);
  return FALSE;
}

}  // namespace

// The pointer signals come from the view, where these handlers run before WebKit's own and can
// stop an event by returning TRUE. Size and state belong to the window itself.
void connect_window_frame(Window& win) {
  GtkWidget* view = GTK_WIDGET(win.view);
  g_signal_connect(view, "button-press-event", G_CALLBACK(&on_button_press), &win);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(&on_motion), &win);
  g_signal_connect(view, "button-release-event", G_CALLBACK(&on_button_release), &win);
  g_signal_connect(win.window, "configure-event", G_CALLBACK(&on_configure), &win);
  g_signal_connect(win.window, "window-state-event", G_CALLBACK(&on_window_state), &win);
}

// A known name gets exactly one reply, an error included, and returns true. For an unknown name
// `reply` is left untouched, so the caller can still answer it.
bool window_operation(Window& win, std::string_view name, Reply& reply) {
  GtkWindow* window = GTK_WINDOW(win.window);
  if (name == kWindowIsMaximized) {
    reply.ok(static_cast<bool>(gtk_window_is_maximized(window)));
  } else if (name == kWindowMinimize) {
    gtk_window_iconify(window);
    reply.ok();
  } else if (name == kWindowToggleMaximize) {
    if (gtk_window_is_maximized(window))
      gtk_window_unmaximize(window);
    else
      gtk_window_maximize(window);
    reply.ok();
  } else if (name == kWindowClose) {
    reply.ok();
    // Close after the answer is on its way; closing tears down the page that waits for it.
    GtkWidget* widget = win.window;
    // This reference keeps the widget's memory valid until the idle callback has run, even if the
    // window is destroyed first.
    g_object_ref(widget);
    g_idle_add(
        [](gpointer w) -> gboolean {
          gtk_window_close(GTK_WINDOW(w));
          g_object_unref(w);
          return G_SOURCE_REMOVE;
        },
        widget);
  } else if (name == kWindowStartDragging) {
    if (!win.pressed) {
      reply.error("No pointer button is down to move the window with.");
    } else {
      // One press starts at most one move. Once the window manager has taken over the drag, the
      // release may never reach the view to clear the flag.
      win.pressed = false;
      gtk_window_begin_move_drag(window, static_cast<gint>(win.press_button), win.press_x,
                                 win.press_y, win.press_time);
      reply.ok();
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace qm::shell

// A GtkScrolledWindow that logs, with CLOCK_MONOTONIC time in ms, every change
// of its vertical position and every frame of its frame clock, so that the
// apps harness can see what a wheel did on screen. What it painted is read
// from WAYLAND_DEBUG: the buffers it hands the compositor.
#include <gtk/gtk.h>
#include <stdio.h>
#include <time.h>

static GtkAdjustment* adjustment;

static double clock_ms(clockid_t id)
{
  struct timespec t;
  clock_gettime(id, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static void log_line(const char* kind)
{
  printf("%.3f %s %.3f\n", clock_ms(CLOCK_MONOTONIC), kind, gtk_adjustment_get_value(adjustment));
  fflush(stdout);
}

static void on_value_changed(GtkAdjustment* a, gpointer data)
{
  (void)a;
  (void)data;
  log_line("change");
}

static gboolean on_tick(GtkWidget* w, GdkFrameClock* clock, gpointer data)
{
  (void)w;
  (void)clock;
  (void)data;
  log_line("frame");
  return G_SOURCE_CONTINUE;
}

static void on_map(GtkWidget* window, gpointer data)
{
  (void)window;
  (void)data;
  log_line("ready");
}

static void on_activate(GtkApplication* app, gpointer data)
{
  (void)data;
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "rovelin-gtk-scroll-log");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 440);

  // A long text: a text view scrolls natively and draws only what shows.
  GString* text = g_string_new(NULL);
  for (int i = 0; i < 20000; ++i) g_string_append_printf(text, "line %d of a long page\n", i);
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  // A blinking cursor would paint on its own.
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text->str, (int)text->len);
  g_string_free(text, TRUE);

  GtkWidget* scrolled = gtk_scrolled_window_new();
  // Overlay scrollbars fade in and out on their own timers: keep them still.
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), FALSE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
  gtk_window_set_child(GTK_WINDOW(window), scrolled);

  adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
  g_signal_connect(adjustment, "value-changed", G_CALLBACK(on_value_changed), NULL);
  gtk_widget_add_tick_callback(scrolled, on_tick, NULL, NULL);
  g_signal_connect(window, "map", G_CALLBACK(on_map), NULL);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv)
{
  // Both clocks, so that WAYLAND_DEBUG's wall-clock stamps can be put on ours.
  printf("clocks %.3f %.3f\n", clock_ms(CLOCK_MONOTONIC), clock_ms(CLOCK_REALTIME));
  GtkApplication* app = gtk_application_new("org.rovelin.GtkScrollLog", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}

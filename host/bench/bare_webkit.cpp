// A bare WebKitGTK window loading an empty page and writing a snapshot once it has loaded:
// the yardstick for the host's cold start. Like the host's screenshot, the snapshot waits for
// the page's load event and the animation frame after it.
//   vexmoor-bare-webkit OUT.png
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

// Shows a window with an empty page, waits until it has loaded, takes a snapshot and exits.
// Control runs through callbacks: the finished load starts the snapshot, its completion writes the
// PNG and destroys the window, and that ends the main loop. The callbacks capture nothing, so the
// file name and the exit status travel in two globals.
static const char* outFile;
// Starts as failure, so a window closed before the PNG is written makes the program exit with 1.
static int status = 1;

static const char* const kFirstFrameScript =
    "return await new Promise((resolve) => {"
    "  const nextFrame = () => requestAnimationFrame(() => resolve(true));"
    "  if (document.readyState === 'complete') nextFrame();"
    "  else addEventListener('load', nextFrame, { once: true });"
    "});";

static void snapshot(WebKitWebView* view, gpointer window) {
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
    +[](GObject* src, GAsyncResult* res, gpointer w) {
      cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, nullptr);
      if (s) {
        status = cairo_surface_write_to_png(s, outFile) == CAIRO_STATUS_SUCCESS ? 0 : 1;
        cairo_surface_destroy(s);
      }
      gtk_widget_destroy(GTK_WIDGET(w));
    }, window);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vexmoor-bare-webkit OUT.png\n");
    return 2;
  }
  outFile = argv[1];
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer w) {
    if (e != WEBKIT_LOAD_FINISHED) return;
    webkit_web_view_call_async_javascript_function(
        v, kFirstFrameScript, static_cast<gssize>(std::strlen(kFirstFrameScript)), nullptr, nullptr, nullptr,
        nullptr,
        +[](GObject* src, GAsyncResult* res, gpointer w) {
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, nullptr);
          if (value) g_object_unref(value);
          snapshot(WEBKIT_WEB_VIEW(src), w);
        },
        w);
  }), window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>empty</title>", "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return status;
}

// The GTK 3 + WebKitGTK 4.1 backend: one window holding one web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "platform.hpp"

namespace vexmoor::platform {

namespace {

// Operator runs give up when the page has not loaded by then.
constexpr guint kOperatorLoadTimeoutMs = 60000;

struct Backend final : Dialogs {
  explicit Backend(const AppDescription& a) : app(a) {}

  const AppDescription& app;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitWebsiteDataManager* dataManager = nullptr;
  WebKitUserContentManager* contentManager = nullptr;
  bool fullscreen = false;
  bool loaded = false;
  bool operatorStarted = false;
  bool automationViewGiven = false;
  guint operatorTimeout = 0;
  int exitStatus = 0;

  void message(const std::string& text) override {
    GtkWidget* d = gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_DESTROY_WITH_PARENT,
                                          GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(d), app.window.title.c_str());
    gtk_window_set_modal(GTK_WINDOW(d), TRUE);
    g_signal_connect(d, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(d);
  }

  void confirm(const std::string& text, std::function<void(bool)> answer) override {
    GtkWidget* d = gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_DESTROY_WITH_PARENT,
                                          GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "%s",
                                          text.c_str());
    gtk_window_set_title(GTK_WINDOW(d), app.window.title.c_str());
    gtk_window_set_modal(GTK_WINDOW(d), TRUE);
    auto* held = new std::function<void(bool)>(std::move(answer));
    g_object_set_data_full(G_OBJECT(d), "vexmoor-answer", held, [](gpointer p) {
      // A dialog destroyed without an answer (the window closed) counts as "no".
      auto* f = static_cast<std::function<void(bool)>*>(p);
      if (*f) (*f)(false);
      delete f;
    });
    g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer) {
                       auto* f = static_cast<std::function<void(bool)>*>(
                           g_object_get_data(G_OBJECT(dialog), "vexmoor-answer"));
                       if (f && *f) {
                         auto call = std::move(*f);
                         *f = nullptr;
                         call(response == GTK_RESPONSE_OK);
                       }
                       gtk_widget_destroy(GTK_WIDGET(dialog));
                     }),
                     nullptr);
    gtk_widget_show(d);
  }

  void finish(int status) {
    exitStatus = status;
    if (operatorTimeout) {
      g_source_remove(operatorTimeout);
      operatorTimeout = 0;
    }
    if (window) gtk_widget_destroy(window);
  }
};

struct HandlerBinding {
  Backend* backend;
  const MessageHandler* handler;
};

void releaseBody(gpointer p) { delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(p); }

const char* reasonFor(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    default: return "Internal Server Error";
  }
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* b = static_cast<Backend*>(data);
  const std::string prefix = b->app.scheme + "://" + b->app.schemeHost + "/";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  ContentResponse r;
  if (uri && path && std::string_view(uri).starts_with(prefix)) r = b->app.content(path);
  if (!r.body) r.body = std::make_shared<const std::vector<std::uint8_t>>();
  if (r.contentType.empty()) r.contentType = "text/plain; charset=utf-8";
  auto* holder = new std::shared_ptr<const std::vector<std::uint8_t>>(r.body);
  GBytes* bytes = g_bytes_new_with_free_func(r.body->data(), r.body->size(), releaseBody, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body->size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), reasonFor(r.status));
  webkit_uri_scheme_response_set_content_type(response, r.contentType.c_str());
  // The page's fetch() sees only what is in the headers, so the type goes there too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", r.contentType.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

std::string valueText(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return "";
  gchar* s = jsc_value_to_string(value);
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* binding = static_cast<HandlerBinding*>(data);
  binding->handler->handle(valueText(webkit_javascript_result_get_js_value(result)),
                           *binding->backend, [](bool) {});
}

gboolean onScriptMessageWithReply(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer data) {
  auto* binding = static_cast<HandlerBinding*>(data);
  webkit_script_message_reply_ref(reply);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  // Exactly one answer per message, even if the handler drops the callback.
  auto state = std::make_shared<std::pair<WebKitScriptMessageReply*, JSCContext*>>(reply, js);
  struct Once {
    std::shared_ptr<std::pair<WebKitScriptMessageReply*, JSCContext*>> s;
    ~Once() { answer(false); }
    void answer(bool yes) {
      if (!s || !s->first) return;
      JSCValue* v = jsc_value_new_boolean(s->second, yes);
      webkit_script_message_reply_return_value(s->first, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(s->first);
      g_object_unref(s->second);
      s->first = nullptr;
    }
  };
  auto once = std::make_shared<Once>();
  once->s = std::move(state);
  binding->handler->handle(valueText(value), *binding->backend,
                           [once](bool yes) { once->answer(yes); });
  return TRUE;
}

gboolean onKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* b = static_cast<Backend*>(data);
  if (event->keyval == GDK_KEY_F11) {
    if (b->fullscreen) {
      gtk_window_unfullscreen(GTK_WINDOW(widget));
    } else {
      gtk_window_fullscreen(GTK_WINDOW(widget));
    }
    return TRUE;
  }
  return FALSE;
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<Backend*>(data)->fullscreen =
      (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

void onZoomChanged(WebKitWebView* view, GParamSpec*, gpointer) {
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

void takeScreenshot(Backend* b) {
  webkit_web_view_get_snapshot(
      b->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* b = static_cast<Backend*>(data);
        GError* error = nullptr;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) {
          std::cerr << "vexmoor: could not take the screenshot: "
                    << (error ? error->message : "unknown error") << "\n";
          g_clear_error(&error);
          b->finish(1);
          return;
        }
        const auto& file = *b->app.operatorRun.screenshotFile;
        const cairo_status_t status = cairo_surface_write_to_png(surface, file.c_str());
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS) {
          std::cerr << "vexmoor: could not write " << file << ": "
                    << cairo_status_to_string(status) << "\n";
          b->finish(1);
          return;
        }
        b->finish(0);
      },
      b);
}

void evaluateScript(Backend* b) {
  const auto& body = *b->app.operatorRun.evalScript;
  webkit_web_view_call_async_javascript_function(
      b->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, "vexmoor-eval",
      nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* b = static_cast<Backend*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::cerr << "vexmoor: the script failed: " << (error ? error->message : "unknown error")
                    << "\n";
          g_clear_error(&error);
          b->finish(1);
          return;
        }
        gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        std::cout << (json ? json : "null") << std::endl;
        g_free(json);
        g_object_unref(value);
        b->finish(0);
      },
      b);
}

void startOperatorRun(Backend* b) {
  if (b->operatorStarted) return;
  b->operatorStarted = true;
  g_timeout_add(static_cast<guint>(b->app.operatorRun.waitMs), +[](gpointer data) -> gboolean {
    auto* b = static_cast<Backend*>(data);
    if (b->app.operatorRun.screenshotFile) {
      takeScreenshot(b);
    } else {
      evaluateScript(b);
    }
    return G_SOURCE_REMOVE;
  }, b);
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* b = static_cast<Backend*>(data);
  if (event != WEBKIT_LOAD_FINISHED || b->loaded) return;
  b->loaded = true;
  const auto& op = b->app.operatorRun;
  if (op.screenshotFile || op.evalScript) startOperatorRun(b);
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* b = static_cast<Backend*>(data);
  const auto& op = b->app.operatorRun;
  if ((op.screenshotFile || op.evalScript) && !b->operatorStarted) {
    std::cerr << "vexmoor: could not load " << (uri ? uri : "the page") << ": "
              << (error ? error->message : "unknown error") << "\n";
    b->operatorStarted = true;
    b->finish(1);
  }
  return FALSE;
}

// A WebDriver session asks for a browsing context: it gets the window's own web view (made
// controllable by automation, with the scheme, settings, storage and injected scripts of every
// start), and the window shows now. There is one window, so a second request is refused.
WebKitWebView* onAutomationCreateWebView(WebKitAutomationSession*, gpointer data) {
  auto* b = static_cast<Backend*>(data);
  if (b->automationViewGiven || !b->window) return nullptr;
  b->automationViewGiven = true;
  gtk_widget_show_all(b->window);
  gtk_widget_grab_focus(GTK_WIDGET(b->view));
  return b->view;
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* b = static_cast<Backend*>(data);
  unsigned version[3] = {0, 0, 0};
  std::sscanf(b->app.productVersion.c_str(), "%u.%u.%u", &version[0], &version[1], &version[2]);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, b->app.window.title.c_str());
  webkit_application_info_set_version(info, version[0], version[1], version[2]);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateWebView), b);
}

}  // namespace

std::optional<int> runApplication(const AppDescription& app, std::string* error) {
  if (!gtk_init_check(nullptr, nullptr)) {
    if (error) *error = "cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)";
    return std::nullopt;
  }
  auto b = std::make_unique<Backend>(app);

  b->dataManager = webkit_website_data_manager_new("base-data-directory", app.dataDir.c_str(),
                                                   "base-cache-directory", app.cacheDir.c_str(),
                                                   nullptr);
  b->context = webkit_web_context_new_with_website_data_manager(b->dataManager);
  if (!b->context) {
    if (error) *error = "cannot create the web view's context";
    return std::nullopt;
  }
  webkit_web_context_register_uri_scheme(b->context, app.scheme.c_str(), onSchemeRequest, b.get(),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(b->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, app.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app.scheme.c_str());
  if (app.automation) {
    webkit_web_context_set_automation_allowed(b->context, TRUE);
    g_signal_connect(b->context, "automation-started", G_CALLBACK(onAutomationStarted), b.get());
  }

  b->contentManager = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(
      app.userScript.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(b->contentManager, script);
  webkit_user_script_unref(script);
  std::vector<std::unique_ptr<HandlerBinding>> bindings;
  for (const auto& h : app.handlers) {
    bindings.push_back(std::make_unique<HandlerBinding>(HandlerBinding{b.get(), &h}));
    bool ok;
    if (h.replies) {
      ok = webkit_user_content_manager_register_script_message_handler_with_reply(
          b->contentManager, h.name.c_str(), nullptr);
      g_signal_connect(b->contentManager, ("script-message-with-reply-received::" + h.name).c_str(),
                       G_CALLBACK(onScriptMessageWithReply), bindings.back().get());
    } else {
      ok = webkit_user_content_manager_register_script_message_handler(b->contentManager,
                                                                       h.name.c_str());
      g_signal_connect(b->contentManager, ("script-message-received::" + h.name).c_str(),
                       G_CALLBACK(onScriptMessage), bindings.back().get());
    }
    if (!ok) {
      if (error) *error = "cannot register the page channel " + h.name;
      return std::nullopt;
    }
  }

  b->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", b->context,
                                         "user-content-manager", b->contentManager,
                                         "is-controlled-by-automation", app.automation, nullptr));
  if (!b->view) {
    if (error) *error = "cannot create the web view";
    return std::nullopt;
  }
  WebKitSettings* settings = webkit_web_view_get_settings(b->view);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (!app.window.zoomKeys) g_signal_connect(b->view, "notify::zoom-level", G_CALLBACK(onZoomChanged), nullptr);
  g_signal_connect(b->view, "load-changed", G_CALLBACK(onLoadChanged), b.get());
  g_signal_connect(b->view, "load-failed", G_CALLBACK(onLoadFailed), b.get());

  const auto& w = app.window;
  b->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!b->window) {
    if (error) *error = "cannot create the window";
    return std::nullopt;
  }
  gtk_widget_set_name(b->window, w.label.c_str());
  gtk_window_set_role(GTK_WINDOW(b->window), w.label.c_str());
  gtk_window_set_title(GTK_WINDOW(b->window), w.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(b->window), w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.minWidth;
  hints.min_height = w.minHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(b->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (w.centred) gtk_window_set_position(GTK_WINDOW(b->window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(b->window), w.resizable);
  gtk_window_set_decorated(GTK_WINDOW(b->window), w.decorations);
  gtk_container_add(GTK_CONTAINER(b->window), GTK_WIDGET(b->view));
  g_signal_connect(b->window, "key-press-event", G_CALLBACK(onKeyPress), b.get());
  g_signal_connect(b->window, "window-state-event", G_CALLBACK(onWindowState), b.get());
  g_signal_connect(b->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* b = static_cast<Backend*>(data);
                     b->window = nullptr;
                     gtk_main_quit();
                   }),
                   b.get());

  if (app.setup) app.setup();

  if (w.fullscreen) gtk_window_fullscreen(GTK_WINDOW(b->window));
  if (app.automation) {
    // The session drives the page (WebDriver's Close Window ends the program); the window
    // shows when the session asks for it.
    g_signal_connect(b->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                       auto* b = static_cast<Backend*>(data);
                       if (b->window) gtk_widget_destroy(b->window);
                     }),
                     b.get());
  } else {
    webkit_web_view_load_uri(b->view, app.startUrl.c_str());
    gtk_widget_show_all(b->window);
    gtk_widget_grab_focus(GTK_WIDGET(b->view));
  }

  const auto& op = app.operatorRun;
  if (op.screenshotFile || op.evalScript) {
    b->operatorTimeout = g_timeout_add(kOperatorLoadTimeoutMs, +[](gpointer data) -> gboolean {
      auto* b = static_cast<Backend*>(data);
      b->operatorTimeout = 0;
      if (!b->operatorStarted) {
        std::cerr << "vexmoor: the page did not finish loading within "
                  << kOperatorLoadTimeoutMs / 1000 << " s\n";
        b->operatorStarted = true;
        b->finish(1);
      }
      return G_SOURCE_REMOVE;
    }, b.get());
  }

  gtk_main();

  // The window is gone; release the web view's context so its processes write their data
  // (local storage) out before the program ends.
  g_object_unref(b->contentManager);
  g_object_unref(b->context);
  g_object_unref(b->dataManager);
  return b->exitStatus;
}

}  // namespace vexmoor::platform

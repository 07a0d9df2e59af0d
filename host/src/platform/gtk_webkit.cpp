// The GTK 3 + WebKitGTK 4.1 backend: one window holding one web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "app/automation.hpp"
#include "app/content_answer.hpp"
#include "app/navigation.hpp"
#include "app/operator_run.hpp"
#include "app/recovery.hpp"
#include "app/reply_once.hpp"
#include "app/services.hpp"
#include "platform.hpp"

namespace vexmoor::platform {

namespace {

/** True when the machine has a GPU that WebKit could draw with (a DRM render node). */
bool hasRenderNode() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

// Without a GPU (virtual machines, containers, remote desktops) WebKit draws everything in
// software, and two of its defaults then cost more than they give: the DMA-BUF renderer hands
// each frame to the window through buffers the software GL fills and reads back, and Skia paints
// the page through that same GL emulation. Left on, the software-drawn star system ran at about
// 4 frames a second; with both off, at twice that and more, in a web process a quarter smaller.
// A value the player set in the environment is kept. Returns true when drawing is in software.
bool preferSoftwarePainting() {
  if (hasRenderNode()) return false;
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  return true;
}

// The web processes inherit this environment. glibc's allocator otherwise raises the size it
// hands to the system directly each time such a block is freed, so textures and drawing buffers
// freed and made again (a scene left, another built) end in the heap, which keeps their pages;
// and each drawing thread gets an arena of its own. See withWebProcessMallocTunables.
void limitWebProcessHeap() {
  const std::string tunables = app::withWebProcessMallocTunables(g_getenv("GLIBC_TUNABLES"));
  g_setenv("GLIBC_TUNABLES", tunables.c_str(), TRUE);
}

// WebKit names every WebGL renderer "Apple GPU", so the page cannot tell software drawing from a
// graphics card by itself; the host tells it (the 3D view then leaves out edge smoothing).
constexpr const char* kSoftwareDrawingScript =
    "Object.defineProperty(window, 'vexmoorHost', { value: Object.freeze({ softwareDrawing: true }) });";

struct Backend final : Dialogs {
  explicit Backend(const AppDescription& a)
      : app(a), navigation(app::originOf(a.startUrl)), driver(a.operatorRun, operatorPrimitives(), std::cout, std::cerr) {}

  const AppDescription& app;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitWebsiteDataManager* dataManager = nullptr;
  WebKitUserContentManager* contentManager = nullptr;
  GtkApplication* application = nullptr;
  int activations = 0;
  app::ProcessFailurePolicy failures;
  app::NavigationGate navigation;  // where the page may go: the origin of the start page
  app::OperatorDriver driver;
  bool fullscreen = false;
  bool loaded = false;
  bool automationViewGiven = false;
  int exitStatus = 0;

  std::string contentOrigin() const { return app.scheme + "://" + app.schemeHost; }
  app::OperatorPrimitives operatorPrimitives();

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
    // Return answers yes; Escape and closing the dialog answer no.
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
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
    if (window) gtk_widget_destroy(window);
  }
};

struct HandlerBinding {
  Backend* backend;
  const MessageHandler* handler;
};

void releaseBody(gpointer p) { delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(p); }

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* b = static_cast<Backend*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const app::ContentAnswer r = app::answerContent(uri ? uri : "", b->contentOrigin(), b->app.content);
  auto* holder = new std::shared_ptr<const std::vector<std::uint8_t>>(r.body);
  GBytes* bytes = g_bytes_new_with_free_func(r.body->data(), r.body->size(), releaseBody, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body->size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), r.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response, r.contentType.c_str());
  // The page's fetch() sees only what is in the headers, so the type goes there too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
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
  binding->handler->handle(valueText(value), *binding->backend, app::ReplyOnce::callback([reply, js](bool yes) {
    JSCValue* v = jsc_value_new_boolean(js, yes);
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }));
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

// The operator runs' primitives: timers of the main loop, the web view's snapshot and script
// call, a reload, and the end of the program.
app::OperatorPrimitives Backend::operatorPrimitives() {
  app::OperatorPrimitives p;
  p.after = [](int ms, std::function<void()> f) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), +[](gpointer data) -> gboolean {
      (*static_cast<std::function<void()>*>(data))();
      return G_SOURCE_REMOVE;
    }, new std::function<void()>(std::move(f)), +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  };
  p.screenshot = [this](const std::string& file, std::function<void(const std::string&)> done) {
    using Done = std::pair<std::string, std::function<void(const std::string&)>>;
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Done> d(static_cast<Done*>(data));
          GError* error = nullptr;
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!surface) {
            const std::string why = error ? error->message : "unknown error";
            g_clear_error(&error);
            return d->second(why);
          }
          const cairo_status_t status = cairo_surface_write_to_png(surface, d->first.c_str());
          cairo_surface_destroy(surface);
          d->second(status == CAIRO_STATUS_SUCCESS
                        ? std::string()
                        : "could not write " + d->first + ": " + cairo_status_to_string(status));
        },
        new Done(file, std::move(done)));
  };
  p.evaluate = [this](const std::string& body, std::function<void(std::optional<std::string>, const std::string&)> done) {
    using Done = std::function<void(std::optional<std::string>, const std::string&)>;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, "vexmoor-eval", nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Done> d(static_cast<Done*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            const std::string why = error ? error->message : "unknown error";
            g_clear_error(&error);
            return (*d)(std::nullopt, why);
          }
          gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          const std::string text = json ? json : "null";
          g_free(json);
          g_object_unref(value);
          (*d)(text, "");
        },
        new Done(std::move(done)));
  };
  p.reload = [this] { webkit_web_view_load_uri(view, app.startUrl.c_str()); };
  p.finish = [this](int status) { finish(status); };
  return p;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* b = static_cast<Backend*>(data);
  if (event != WEBKIT_LOAD_FINISHED) return;
  b->loaded = true;
  b->driver.onLoadFinished(true, b->app.startUrl);
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* b = static_cast<Backend*>(data);
  if (b->driver.active())
    std::cerr << "vexmoor: could not load " << (uri ? uri : "the page") << ": "
              << (error ? error->message : "unknown error") << "\n";
  b->driver.onLoadFinished(false, uri ? uri : "");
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

// The renderer died (a crash or too much memory): reload the page, or, after a second death
// within a minute, show a plain page that says so with a button to load the game again.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* b = static_cast<Backend*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
  if (b->failures.onFailure(app::ProcessFailure::RendererExited, g_get_monotonic_time() / 1000) ==
      app::FailureAction::Reload) {
    std::cerr << "vexmoor: the page's renderer " << why << "; reloading the page\n";
    webkit_web_view_load_uri(view, b->app.startUrl.c_str());
  } else {
    std::cerr << "vexmoor: the page's renderer " << why
              << " again within a minute; showing the recovery page\n";
    const std::string page = app::recoveryPage(b->app.startUrl);
    b->navigation.expectRecoveryPage();
    webkit_web_view_load_html(view, page.c_str(), (b->navigation.ownOrigin() + "/recovery").c_str());
  }
}

void openInBrowser(Backend* b, const std::string& uri) {
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> uri(static_cast<std::string*>(data));
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          std::cerr << "vexmoor: could not open " << *uri << " in the browser: "
                    << (error ? error->message : "no browser") << "\n";
          g_clear_error(&error);
        }
      },
      new std::string(uri));
  (void)b;
}

// The page stays on its own origin; http(s) links and window.open go to the system's browser;
// anything else is refused and logged. True when the view may go there itself.
bool navigate(Backend* b, WebKitNavigationAction* action, bool newWindow) {
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw ? raw : "";
  switch (b->navigation.decide(uri, newWindow)) {
    case app::Navigation::Stay:
      return true;
    case app::Navigation::OpenInBrowser:
      std::cerr << "vexmoor: opening " << uri << " in the browser\n";
      openInBrowser(b, uri);
      return false;
    case app::Navigation::Refuse:
      std::cerr << "vexmoor: refused to open " << (uri.size() > 200 ? uri.substr(0, 200) + "..." : uri) << "\n";
      return false;
  }
  return false;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
  auto* b = static_cast<Backend*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  // A new window (a link with a target, window.open) is decided where it would be created.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (navigate(b, action, false)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// The one window never makes another: what a new window would show goes to the browser or is
// refused.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  navigate(static_cast<Backend*>(data), action, true);
  return nullptr;
}

// The window's icon: the installed one of the application's name when the icon theme has it,
// else the page icon the program carries. Done once the window shows, so the start is not held up.
gboolean setWindowIcon(gpointer data) {
  auto* b = static_cast<Backend*>(data);
  if (!b->window) return G_SOURCE_REMOVE;
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), b->app.applicationId.c_str())) {
    gtk_window_set_icon_name(GTK_WINDOW(b->window), b->app.applicationId.c_str());
    return G_SOURCE_REMOVE;
  }
  const ContentResponse icon = b->app.content(b->app.iconPath);
  if (icon.status != 200 || !icon.body) return G_SOURCE_REMOVE;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_set_size(loader, 256, 256);
  GError* error = nullptr;
  if (gdk_pixbuf_loader_write(loader, icon.body->data(), icon.body->size(), &error) &&
      gdk_pixbuf_loader_close(loader, &error)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(GTK_WINDOW(b->window), pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
    std::cerr << "vexmoor: no window icon: " << (error ? error->message : "unreadable picture") << "\n";
  }
  g_clear_error(&error);
  g_object_unref(loader);
  return G_SOURCE_REMOVE;
}

// WebKit opens its remote inspector (the door WebDriver comes in by) on the address in these
// variables; only an automation start may have one, and only on a loopback address. Empty when
// the start may go on, else why not.
std::string gateInspector(const AppDescription& app) {
  if (!app.automation) {
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    return "";
  }
  std::string listening;
  for (const char* variable : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"}) {
    const char* address = g_getenv(variable);
    if (!address || !*address) continue;
    const std::string refusal = app::refuseNonLoopback(variable, address);
    if (!refusal.empty()) return refusal;
    listening += std::string(listening.empty() ? "" : ", ") + address;
  }
  std::cerr << "vexmoor: automation is on (--automation): a WebDriver session may drive this program"
            << (listening.empty() ? std::string(", but no inspector address is set, so nothing listens")
                                  : ", listening on " + listening)
            << "\n";
  return "";
}

// One instance per user: a second start asks the first to bring its window forward and ends.
// Runs driven by a program (operator runs, automation) stand alone. Without a session bus
// there is no way to find the first instance, so each start stands alone. Returns the exit
// status when this start is the second one (it has handed itself to the first).
std::optional<int> registerSingleInstance(Backend* b) {
  const AppDescription& app = b->app;
  const bool driven = app.automation || app.operatorRun.active();
  b->application = gtk_application_new(app.applicationId.c_str(),
                                       driven ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS);
  GError* busError = nullptr;
  if (!g_application_register(G_APPLICATION(b->application), nullptr, &busError)) {
    std::cerr << "vexmoor: no session bus, a second start will open a second window: "
              << (busError ? busError->message : "unknown error") << "\n";
    g_clear_error(&busError);
    g_object_unref(b->application);
    b->application = gtk_application_new(app.applicationId.c_str(), G_APPLICATION_NON_UNIQUE);
    g_application_register(G_APPLICATION(b->application), nullptr, nullptr);
  }
  if (!g_application_get_is_remote(G_APPLICATION(b->application))) return std::nullopt;
  std::cerr << "vexmoor: " << app.window.title << " is already running; bringing its window forward\n";
  const int status = g_application_run(G_APPLICATION(b->application), 0, nullptr);
  g_object_unref(b->application);
  return status;
}

// The web context: the per-user data and cache folders, the private scheme (secure, with CORS),
// and automation when asked for.
bool createWebContext(Backend* b, std::string* error) {
  const AppDescription& app = b->app;
  b->dataManager = webkit_website_data_manager_new("base-data-directory", app.dataDir.c_str(),
                                                   "base-cache-directory", app.cacheDir.c_str(),
                                                   nullptr);
  b->context = webkit_web_context_new_with_website_data_manager(b->dataManager);
  if (!b->context) {
    if (error) *error = "cannot create the web view's context";
    return false;
  }
  webkit_web_context_register_uri_scheme(b->context, app.scheme.c_str(), onSchemeRequest, b, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(b->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, app.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app.scheme.c_str());
  if (app.automation) {
    webkit_web_context_set_automation_allowed(b->context, TRUE);
    g_signal_connect(b->context, "automation-started", G_CALLBACK(onAutomationStarted), b);
  }
  return true;
}

// The scripts injected at document start and the page's channels to the program.
bool createContentManager(Backend* b, bool softwareDrawing, std::vector<std::unique_ptr<HandlerBinding>>* bindings,
                          std::string* error) {
  const AppDescription& app = b->app;
  b->contentManager = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(
      app.userScript.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(b->contentManager, script);
  webkit_user_script_unref(script);
  if (softwareDrawing) {
    WebKitUserScript* hint = webkit_user_script_new(kSoftwareDrawingScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(b->contentManager, hint);
    webkit_user_script_unref(hint);
  }
  for (const auto& h : app.handlers) {
    bindings->push_back(std::make_unique<HandlerBinding>(HandlerBinding{b, &h}));
    bool ok;
    if (h.replies) {
      ok = webkit_user_content_manager_register_script_message_handler_with_reply(
          b->contentManager, h.name.c_str(), nullptr);
      g_signal_connect(b->contentManager, ("script-message-with-reply-received::" + h.name).c_str(),
                       G_CALLBACK(onScriptMessageWithReply), bindings->back().get());
    } else {
      ok = webkit_user_content_manager_register_script_message_handler(b->contentManager,
                                                                       h.name.c_str());
      g_signal_connect(b->contentManager, ("script-message-received::" + h.name).c_str(),
                       G_CALLBACK(onScriptMessage), bindings->back().get());
    }
    if (!ok) {
      if (error) *error = "cannot register the page channel " + h.name;
      return false;
    }
  }
  return true;
}

// The web view and its settings and signals.
bool createWebView(Backend* b, std::string* error) {
  const AppDescription& app = b->app;
  b->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", b->context,
                                         "user-content-manager", b->contentManager,
                                         "is-controlled-by-automation", app.automation, nullptr));
  if (!b->view) {
    if (error) *error = "cannot create the web view";
    return false;
  }
  WebKitSettings* settings = webkit_web_view_get_settings(b->view);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (!app.window.zoomKeys) g_signal_connect(b->view, "notify::zoom-level", G_CALLBACK(onZoomChanged), nullptr);
  g_signal_connect(b->view, "load-changed", G_CALLBACK(onLoadChanged), b);
  g_signal_connect(b->view, "load-failed", G_CALLBACK(onLoadFailed), b);
  g_signal_connect(b->view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), b);
  g_signal_connect(b->view, "decide-policy", G_CALLBACK(onDecidePolicy), b);
  g_signal_connect(b->view, "create", G_CALLBACK(onCreate), b);
  return true;
}

// The window: its name, title, sizes, the web view inside, F11 and its full-screen state.
bool createWindow(Backend* b, std::string* error) {
  const auto& w = b->app.window;
  b->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!b->window) {
    if (error) *error = "cannot create the window";
    return false;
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
  g_signal_connect(b->window, "key-press-event", G_CALLBACK(onKeyPress), b);
  g_signal_connect(b->window, "window-state-event", G_CALLBACK(onWindowState), b);
  g_signal_connect(b->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* b = static_cast<Backend*>(data);
                     b->window = nullptr;
                   }),
                   b);
  return true;
}

// Shows the window and loads the page, or, for automation, waits for the session to ask.
void showWindow(Backend* b) {
  const AppDescription& app = b->app;
  if (app.window.fullscreen) gtk_window_fullscreen(GTK_WINDOW(b->window));
  if (app.automation) {
    // The session drives the page (WebDriver's Close Window ends the program); the window
    // shows when the session asks for it.
    g_signal_connect(b->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                       auto* b = static_cast<Backend*>(data);
                       if (b->window) gtk_widget_destroy(b->window);
                     }),
                     b);
  } else {
    webkit_web_view_load_uri(b->view, app.startUrl.c_str());
    gtk_widget_show_all(b->window);
    gtk_widget_grab_focus(GTK_WIDGET(b->view));
  }
  b->driver.start();
}

Backend* running = nullptr;  // the application's backend while its main loop turns

}  // namespace

void quitApplication() {
  // Closing the window ends the application the way the player does it, on the main thread.
  g_idle_add(+[](gpointer) -> gboolean {
    if (running && running->window) gtk_widget_destroy(running->window);
    return G_SOURCE_REMOVE;
  }, nullptr);
}

std::optional<int> runApplication(const AppDescription& app, std::string* error) {
  auto reject = [&](std::string why) -> std::optional<int> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  // The program's name and class for the desktop: WM_CLASS (application id, "Vexmoor") on X11,
  // the application id on Wayland; both match the installed desktop file.
  g_set_prgname(app.applicationId.c_str());
  g_set_application_name(app.window.title.c_str());
  const bool softwareDrawing = preferSoftwarePainting();
  limitWebProcessHeap();
  if (!gtk_init_check(nullptr, nullptr)) return reject("cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)");
  gdk_set_program_class(app.window.title.c_str());  // after gtk_init, which sets its own
  auto b = std::make_unique<Backend>(app);
  if (std::string refusal = gateInspector(app); !refusal.empty()) return reject(std::move(refusal));
  if (const auto handedOver = registerSingleInstance(b.get())) return handedOver;

  std::vector<std::unique_ptr<HandlerBinding>> bindings;
  std::string why;
  if (!createWebContext(b.get(), &why) || !createContentManager(b.get(), softwareDrawing, &bindings, &why) ||
      !createWebView(b.get(), &why) || !createWindow(b.get(), &why))
    return reject(why);

  if (app.setup) app.setup();
  showWindow(b.get());

  // The first activation is this start's own; each later one is a second start of the program.
  g_signal_connect(b->application, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* b = static_cast<Backend*>(data);
                     if (b->activations++ > 0 && b->window && gtk_widget_get_visible(b->window))
                       gtk_window_present(GTK_WINDOW(b->window));
                   }),
                   b.get());
  gtk_window_set_application(GTK_WINDOW(b->window), b->application);
  g_idle_add_full(G_PRIORITY_LOW, setWindowIcon, b.get(), nullptr);
  running = b.get();
  const bool unique = !(g_application_get_flags(G_APPLICATION(b->application)) & G_APPLICATION_NON_UNIQUE);
  GDBusConnection* bus = unique ? g_application_get_dbus_connection(G_APPLICATION(b->application)) : nullptr;
  if (bus) g_object_ref(bus);
  // Ends when the window is gone (the application's last window).
  g_application_run(G_APPLICATION(b->application), 0, nullptr);
  running = nullptr;
  g_object_unref(b->application);
  // Give the application's name on the session bus back now: a restart after an update
  // registers it again at once.
  if (bus) {
    GVariant* released = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", app.applicationId.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (released) g_variant_unref(released);
    g_object_unref(bus);
  }

  // The window is gone; release the web view's context so its processes write their data
  // (local storage) out before the program ends.
  g_object_unref(b->contentManager);
  g_object_unref(b->context);
  g_object_unref(b->dataManager);
  return b->exitStatus;
}

}  // namespace vexmoor::platform

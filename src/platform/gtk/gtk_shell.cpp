/*
 * Implements app::Shell on GTK and WebKitGTK: windows with a web view under a menu bar, a custom
 * URI scheme through which pages make calls, events, and work posted to the GTK main loop. The
 * factory at the end initialises GTK and calls init, which installs stop-signal handlers,
 * persistent web storage, the web context and the call scheme. create_window then adds labelled
 * windows, and run enters gtk_main after posting the ready callback. A page's POST to the call
 * scheme passes through receive_call to the call receiver; its settle callback may run on any
 * thread and sends the reply back through post_to_loop. The window map changes only on the main
 * thread, under m_windows_mutex, so has_window and page_generation may be called from other
 * threads.
 */
#include "platform/gtk/gtk_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "bridge/page_script.hpp"
#include "platform/gtk/dialogs.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace platform::gtk {
namespace {

// False once the event loop has ended: requests posted after that would never run.
std::atomic<bool> g_loop_accepting = false;

// Callable from any thread. The task is copied to the heap and run once as an idle source at
// default priority on the main loop; the destroy notify deletes it even if the source never runs.
// It does not check g_loop_accepting; post does.
void post_to_loop(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Finishes a call request with the settled value. Strings travel as plain UTF-8 text, anything
// else as JSON; the status tells fulfilment (200) from rejection (400). Main thread.
void finish_call(WebKitURISchemeRequest* request, bridge::Outcome outcome, std::string body,
                 bool is_json) {
  // A dropped call finishes with an error and no body, so the page sees a failed request rather
  // than a status.
  if (outcome == bridge::Outcome::Dropped) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "call dropped");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The body moves to the heap and is freed by the GBytes free function when the last reference
  // goes. This lets the stream read it after this function has returned.
  auto* text = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      text);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The size is read before this function drops its reference to the bytes; the stream keeps its
  // own.
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(
      response.get(), outcome == bridge::Outcome::Fulfilled ? 200 : 400, nullptr);
  // The header set replaces the response's headers, the content type's included, so the type
  // the page reads goes into it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type",
                              is_json ? "application/json" : "text/plain; charset=utf-8");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  // Hands the response to WebKit. The local stream and response references are dropped by their
  // GObjectPtr owners at scope end.
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Used for requests that are not well-formed calls; the page sees a failed request.
void refuse_request(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Reads synchronously until end of stream (0) or a read error (-1) and returns what was read up to
// there; a null stream gives an empty string.
std::string read_all(GInputStream* stream) {
  std::string data;
  if (!stream) return data;
  char buffer[65536];
  for (;;) {
    const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

// Owned by m_windows through unique_ptr, so its address stays fixed while the window exists. That
// lets it serve as signal user data and as an Action target.
struct WindowEntry {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  app::NewWindowHook new_window;
  bool fullscreen = false;
  // Incremented on WEBKIT_LOAD_COMMITTED by the load-changed handler, which create_window
  // connects.
  std::uint64_t generation = 0;  // documents committed so far
};

// has_window and page_generation take the window lock. post, navigate and request_focus touch GTK
// only inside tasks posted to the loop. The other members act on GTK or the maps directly.
class GtkShell final : public app::Shell {
 public:
  explicit GtkShell(const app::GeneratedContext& context) : m_context(context) {}
  ~GtkShell() override;

  support::Result<void> init();

  void set_call_receiver(app::CallReceiver receiver) override { m_receiver = std::move(receiver); }
  void add_page_script(std::string script) override { m_page_scripts.push_back(std::move(script)); }
  support::Result<void> create_window(const app::WindowSettings& window, const std::string& url,
                                      app::NewWindowHook new_window) override;
  bool serves_scheme(std::string_view scheme) const override { return scheme == bridge::kCallScheme; }
  bool has_window(std::string_view label) const override {
    std::lock_guard lock(m_windows_mutex);
    return m_windows.find(label) != m_windows.end();
  }
  // Handlers pile up per event and emit calls them in the order they were added.
  void listen(std::string event, app::EventHandler handler) override {
    m_listeners[std::move(event)].push_back(std::move(handler));
  }
  void emit(const std::string& event, const std::string& payload) override;
  int run(std::function<support::Result<void>()> ready) override;
  void quit() override { gtk_main_quit(); }

  support::Result<void> post(std::function<void()> task) override;
  support::Result<void> navigate(std::string label, std::string url) override;
  void request_focus(std::string label) override;
  void open_with_default_handler(std::string address,
                                 std::function<void(support::Result<void>)> done) override;
  void show_picker(const std::string& label, app::PickerRequest request,
                   app::PickerDone done) override {
    WindowEntry* entry = find(label);
    // With no such window, the picker counts as cancelled.
    if (!entry) return done(std::nullopt);
    platform::gtk::show_picker(GTK_WINDOW(entry->window), request, std::move(done));
  }
  void show_message(const std::string& label, app::MessageRequest request,
                    std::function<void(std::string)> done) override {
    WindowEntry* entry = find(label);
    // With no such window, the caller receives the dismissal answer, as if the dialog had been
    // closed.
    if (!entry) return done(request.dismissed);
    platform::gtk::show_message(GTK_WINDOW(entry->window), request, std::move(done));
  }
  void reveal_items(std::vector<std::string> paths,
                    std::function<void(support::Result<void>)> done) override {
    platform::gtk::reveal_items(std::move(paths), std::move(done));
  }
  void run_in_page(const std::string& label, const std::string& script) override {
    if (WindowEntry* entry = find(label)) {
      // Fire and forget: no callback, so neither result nor error comes back.
      webkit_web_view_evaluate_javascript(entry->view, script.c_str(), -1, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  }
  std::uint64_t page_generation(std::string_view label) const override {
    std::lock_guard lock(m_windows_mutex);
    const auto it = m_windows.find(label);
    // Unknown labels report 0, as does a window that has committed no document yet.
    return it == m_windows.end() ? 0 : it->second->generation;
  }

 private:
  void receive_call(WebKitURISchemeRequest* request);
  WindowEntry* find(std::string_view label);
  WindowEntry* find(WebKitWebView* view);
  GtkWidget* build_menu_bar(WindowEntry& entry, GtkAccelGroup* accelerators);
  void window_destroyed(GtkWidget* window);

  // Held by reference, so the context must outlive the shell.
  const app::GeneratedContext& m_context;
  GObjectPtr<WebKitWebContext> m_web_context;
  GObjectPtr<GdkPixbuf> m_icon;
  app::CallReceiver m_receiver;
  std::vector<std::string> m_page_scripts;
  // Changed on the main thread only; the lock lets other threads look a window up.
  mutable std::mutex m_windows_mutex;
  // std::less<> lets find take a string_view without building a std::string.
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> m_windows;
  std::map<std::string, std::vector<app::EventHandler>> m_listeners;
  // Returned by run: 0, or 101 when the ready callback failed.
  int m_status = 0;
  // Set by the destructor so that window_destroyed leaves the map alone while the destructor walks
  // it.
  bool m_tearing_down = false;
};

// Destroying each window emits destroy, which calls window_destroyed. The flag makes that return
// at once, so the loop's map is not changed underneath it and gtk_main_quit is not called.
GtkShell::~GtkShell() {
  m_tearing_down = true;
  for (auto& [label, entry] : m_windows) gtk_widget_destroy(entry->window);
  std::lock_guard lock(m_windows_mutex);
  m_windows.clear();
}

support::Result<void> GtkShell::init() {
  // Asked to stop (logout, kill, Ctrl+C in a terminal): end the loop, so that the program exits
  // the usual way and leaves nothing behind (its git processes, its hand-off socket).
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    // The handler runs on the main loop, not in signal context. G_SOURCE_CONTINUE keeps it
    // installed, so a repeated signal quits again.
    g_unix_signal_add(signal_number, +[](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_CONTINUE;
    }, nullptr);
  }
  const auto& settings = m_context.settings;
  // Example: identifier "org.example.app" stores data under the user data directory's
  // "org.example.app" folder and cache under the user cache directory's folder of the same name.
  const std::string data_dir = std::string(g_get_user_data_dir()) + "/" + settings.identifier;
  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + settings.identifier;
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  if (!data) return support::failure("cannot create the web view's storage");
  // Cookies, too, must outlive the run: the web application's sign-in lives in them.
  const std::string cookies = data_dir + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data.get()),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // The web context is built on this data manager; every view created with m_web_context shares
  // its storage and cookies.
  m_web_context = GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data.get()));
  if (!m_web_context) return support::failure("cannot create the web-view runtime");

  // The shell pointer is passed without a destroy notify; the shell owns the context, so the
  // handler never outlives it.
  webkit_web_context_register_uri_scheme(
      m_web_context.get(), bridge::kCallScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<GtkShell*>(self)->receive_call(request);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_web_context.get());
  // Pages on https may post to it, and read the answer across origins.
  webkit_security_manager_register_uri_scheme_as_secure(security, bridge::kCallScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, bridge::kCallScheme);

  const auto& icon = m_context.resources.window_icon_rgba;
  constexpr int kSize = app::EmbeddedResources::kWindowIconSize;
  // The pixels are not copied, so the embedded icon data has to live as long as the pixbuf. The
  // row stride is four bytes per pixel: a 32-pixel icon would have 128-byte rows.
  GBytes* pixels = g_bytes_new_static(icon.data(), icon.size());
  m_icon = GObjectPtr<GdkPixbuf>(
      gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, kSize, kSize, kSize * 4));
  g_bytes_unref(pixels);
  return {};
}

// Unlocked lookup, used on the main thread, where the map is changed.
WindowEntry* GtkShell::find(std::string_view label) {
  const auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : it->second.get();
}

// Linear search over all windows, matching the view a scheme request came from.
WindowEntry* GtkShell::find(WebKitWebView* view) {
  for (auto& [label, entry] : m_windows) {
    if (entry->view == view) return entry.get();
  }
  return nullptr;
}

// The body is one JSON header line, a newline, then the payload. The header needs string fields
// cmd and key, and may carry kind and a headers object. Example: {"cmd":"save","key":"k1"}
// followed by a newline and {"a":1} gives command "save", key "k1" and arguments {"a":1}.
void GtkShell::receive_call(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  WindowEntry* entry = find(webkit_uri_scheme_request_get_web_view(request));
  if (!method || std::strcmp(method, "POST") != 0 || !entry || !m_receiver) {
    return refuse_request(request, "not a call");
  }
  const std::string body = read_all(GObjectPtr<GInputStream>(webkit_uri_scheme_request_get_http_body(request)).get());
  const size_t newline = body.find('\n');
  // Parsing without exceptions yields a discarded value on bad JSON, which fails is_object.
  // Without a newline, substr takes the whole body, but the npos check below refuses it anyway.
  const auto head = bridge::Json::parse(body.substr(0, newline), nullptr, false);
  if (newline == std::string::npos || !head.is_object() || !head.contains("cmd") ||
      !head["cmd"].is_string() || !head.contains("key") || !head["key"].is_string()) {
    return refuse_request(request, "malformed call");
  }
  const std::string payload = body.substr(newline + 1);

  bridge::Call call;
  call.command = head["cmd"].get<std::string>();
  // value returns "" when kind is absent; anything but "bytes" means the payload must be JSON.
  if (head.value("kind", "") == "bytes") {
    call.arguments = bridge::Bytes(payload.begin(), payload.end());
  } else {
    auto arguments = bridge::Json::parse(payload, nullptr, false);
    if (arguments.is_discarded()) return refuse_request(request, "malformed call");
    call.arguments = std::move(arguments);
  }
  // The Origin header names the document that made the call, frame by frame; WebKit sets it and
  // the page cannot. Without one, the call has no address and no page class admits it.
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  call.page_url = origin ? origin : "";
  call.window_label = entry->label;
  // Both labels are the window's, since each window holds exactly one web view.
  call.webview_label = entry->label;
  // Only string values of a headers object are kept; other values and non-object headers fields
  // are skipped.
  if (const auto extra = head.find("headers"); extra != head.end() && extra->is_object()) {
    for (const auto& [name, value] : extra->items()) {
      if (value.is_string()) call.headers.emplace_back(name, value.get<std::string>());
    }
  }
  // Takes a new reference, so the request stays valid until the settle callback finishes it,
  // whenever that happens.
  auto pending = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(
      GObjectPtr<WebKitURISchemeRequest>::ref(request));
  call.settle = bridge::Settle([pending](bridge::Outcome outcome, bridge::Json value) {
    // Runs on whichever thread settles: the text is built here, the request finished on the loop.
    std::string text;
    // A string reply is sent as raw text. Anything else is dumped, and the replace handler
    // substitutes invalid UTF-8 instead of throwing.
    const bool is_json = !value.is_string();
    if (is_json) {
      text = value.dump(-1, ' ', false, bridge::Json::error_handler_t::replace);
    } else {
      text = std::move(value.get_ref<std::string&>());
    }
    // Only the text travels to the loop; finish_call touches WebKit there, on the main thread.
    post_to_loop([pending, outcome, text = std::move(text), is_json]() mutable {
      finish_call(pending->get(), outcome, std::move(text), is_json);
    });
  });
  const std::string key = head["key"].get<std::string>();
  // The receiver gets the call together with the key from the header line.
  m_receiver(std::move(call), key);
}

// Each item's Action is heap-allocated with the shell and this window's entry, and freed by the
// closure's destroy notify when the handler goes with the item.
GtkWidget* GtkShell::build_menu_bar(WindowEntry& entry, GtkAccelGroup* accelerators) {
  GtkWidget* bar = gtk_menu_bar_new();
  const auto submenu = [&](const char* title) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(title);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
    return menu;
  };
  struct Action {
    GtkShell* shell;
    WindowEntry* entry;
    void (*perform)(GtkShell&, WindowEntry&);
  };
  const auto add = [&](GtkWidget* menu, const char* label, guint key, GdkModifierType modifiers,
                       void (*perform)(GtkShell&, WindowEntry&)) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
    // A key of 0 means the item has no accelerator.
    if (key) gtk_widget_add_accelerator(item, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
    g_signal_connect_data(
        item, "activate",
        G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
          auto* action = static_cast<Action*>(data);
          action->perform(*action->shell, *action->entry);
        }),
        new Action{this, &entry, perform},
        [](gpointer data, GClosure*) { delete static_cast<Action*>(data); }, GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  };
  const auto separator = [](GtkWidget* menu) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  };
  constexpr auto kCtrl = GDK_CONTROL_MASK;
  constexpr auto kNone = GdkModifierType{};

  // The application menu's title is the configured name, or a built-in default when none is set.
  const std::string product = m_context.settings.name.value_or("Quorvane");
  GtkWidget* app_menu = submenu(product.c_str());
  add(app_menu, "_About", 0, kNone, [](GtkShell& shell, WindowEntry& e) {
    GtkWidget* about = gtk_about_dialog_new();
    gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), shell.m_context.package.name.c_str());
    gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(about), shell.m_context.package.version.text().c_str());
    gtk_about_dialog_set_logo(GTK_ABOUT_DIALOG(about), shell.m_icon.get());
    gtk_window_set_transient_for(GTK_WINDOW(about), GTK_WINDOW(e.window));
    g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(about);
  });
  separator(app_menu);
  add(app_menu, "_Quit", GDK_KEY_q, kCtrl, [](GtkShell& shell, WindowEntry&) { shell.quit(); });

  GtkWidget* file = submenu("_File");
  add(file, "_Close Window", GDK_KEY_w, kCtrl,
      [](GtkShell&, WindowEntry& e) { gtk_window_close(GTK_WINDOW(e.window)); });

  GtkWidget* edit_menu = submenu("_Edit");
  add(edit_menu, "_Undo", GDK_KEY_z, kCtrl, [](GtkShell&, WindowEntry& e) { webkit_web_view_execute_editing_command(e.view, WEBKIT_EDITING_COMMAND_UNDO); });
  // Redo is Ctrl+Shift+Z, sharing the key with Undo but with the Shift modifier added.
  add(edit_menu, "_Redo", GDK_KEY_z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK),
      [](GtkShell&, WindowEntry& e) { webkit_web_view_execute_editing_command(e.view, WEBKIT_EDITING_COMMAND_REDO); });
  separator(edit_menu);
  add(edit_menu, "Cu_t", GDK_KEY_x, kCtrl, [](GtkShell&, WindowEntry& e) { webkit_web_view_execute_editing_command(e.view, WEBKIT_EDITING_COMMAND_CUT); });
  add(edit_menu, "_Copy", GDK_KEY_c, kCtrl, [](GtkShell&, WindowEntry& e) { webkit_web_view_execute_editing_command(e.view, WEBKIT_EDITING_COMMAND_COPY); });
  add(edit_menu, "_Paste", GDK_KEY_v, kCtrl, [](GtkShell&, WindowEntry& e) { webkit_web_view_execute_editing_command(e.view, WEBKIT_EDITING_COMMAND_PASTE); });
  add(edit_menu, "Select _All", GDK_KEY_a, kCtrl, [](GtkShell&, WindowEntry& e) { webkit_web_view_execute_editing_command(e.view, WEBKIT_EDITING_COMMAND_SELECT_ALL); });

  GtkWidget* view = submenu("_View");
  add(view, "_Fullscreen", GDK_KEY_F11, kNone, [](GtkShell&, WindowEntry& e) {
    // Toggles based on the flag that the window-state-event handler keeps in step with the window.
    if (e.fullscreen) {
      gtk_window_unfullscreen(GTK_WINDOW(e.window));
    } else {
      gtk_window_fullscreen(GTK_WINDOW(e.window));
    }
  });

  GtkWidget* window = submenu("_Window");
  add(window, "Mi_nimize", GDK_KEY_m, kCtrl,
      [](GtkShell&, WindowEntry& e) { gtk_window_iconify(GTK_WINDOW(e.window)); });
  add(window, "_Maximize", 0, kNone, [](GtkShell&, WindowEntry& e) {
    // Toggles based on the window's current maximised state.
    if (gtk_window_is_maximized(GTK_WINDOW(e.window))) {
      gtk_window_unmaximize(GTK_WINDOW(e.window));
    } else {
      gtk_window_maximize(GTK_WINDOW(e.window));
    }
  });
  separator(window);
  add(window, "_Close Window", 0, kNone,
      [](GtkShell&, WindowEntry& e) { gtk_window_close(GTK_WINDOW(e.window)); });
  return bar;
}

support::Result<void> GtkShell::create_window(const app::WindowSettings& settings,
                                              const std::string& url,
                                              app::NewWindowHook new_window) {
  // Labels are unique: a second window with the same label is refused before anything is built.
  if (find(settings.label)) return support::failure("a window labelled " + settings.label + " exists");
  auto entry = std::make_unique<WindowEntry>();
  entry->label = settings.label;
  entry->new_window = std::move(new_window);

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // Scripts are copied into this window's content manager at creation, so scripts added later
  // reach only windows created afterwards. Each runs in every frame at document start.
  for (const auto& source : m_page_scripts) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context.get(),
                                            "user-content-manager", content.get(), nullptr));
  if (!view) return support::failure("cannot create the web view");
  entry->view = view;
  WebKitSettings* web = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(web, !settings.javascript_disabled);
  if (settings.user_agent) webkit_settings_set_user_agent(web, settings.user_agent->c_str());
  if (settings.devtools) webkit_settings_set_enable_developer_extras(web, *settings.devtools);

  // New windows are never opened here: the hook decides what happens to the address.
  // Each committed page is a new document: what listened in the last one hears nothing more.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     // Counts committed documents, so callers can tell one page load from the
                     // next.
                     if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<WindowEntry*>(data)->generation;
                   }),
                   entry.get());
  // Returning nullptr means WebKit opens no view. The hook sees only addresses that parse as URLs;
  // without a hook, nothing happens.
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
                     auto* e = static_cast<WindowEntry*>(data);
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     // An address that is not a URL is refused here, without asking the hook.
                     auto parsed = url::Url::parse(uri ? uri : "");
                     if (e->new_window && parsed) e->new_window(*parsed);
                     return nullptr;
                   }),
                   entry.get());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  entry->window = window;
  gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), settings.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), settings.decorations);
  if (m_icon) gtk_window_set_icon(GTK_WINDOW(window), m_icon.get());
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window), accelerators);
  // The window keeps its own reference to the accelerator group, so the local one is dropped right
  // away.
  g_object_unref(accelerators);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* menu_bar = build_menu_bar(*entry, accelerators);
  gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  // The inner size is the page's: the menu bar comes on top of it.
  int menu_height = 0;
  gtk_widget_show_all(menu_bar);
  // The menu bar is realised first so its height is known. Example: 800×600 with a 30-pixel bar
  // gives an 800×630 default size.
  gtk_widget_get_preferred_height(menu_bar, nullptr, &menu_height);
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(settings.width),
                              static_cast<int>(settings.height) + menu_height);

  g_signal_connect(window, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
                     // Tracks fullscreen from the window's state changes, whatever caused them.
                     static_cast<WindowEntry*>(data)->fullscreen =
                         (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                     return FALSE;
                   }),
                   entry.get());
  // Destroying the window removes its entry through window_destroyed.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                     static_cast<GtkShell*>(self)->window_destroyed(widget);
                   }),
                   this);

  webkit_web_view_load_uri(view, url.c_str());
  {
    // The entry goes into the map only when fully built, and under the lock, so threads using
    // has_window never see a half-made window.
    std::lock_guard lock(m_windows_mutex);
    m_windows.emplace(entry->label, std::move(entry));
  }
  // A hidden window is neither shown nor focused; focus applies only to windows shown here.
  if (settings.visible) {
    gtk_widget_show_all(window);
    if (settings.focus) gtk_window_present(GTK_WINDOW(window));
  }
  return {};
}

// Runs on the main thread from the destroy signal. Erasing frees the entry, and the lock covers
// that erase against readers on other threads.
void GtkShell::window_destroyed(GtkWidget* window) {
  if (m_tearing_down) return;
  for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
    if (it->second->window == window) {
      std::lock_guard lock(m_windows_mutex);
      m_windows.erase(it);
      break;
    }
  }
  // The last window closing ends the program.
  if (m_windows.empty()) gtk_main_quit();
}

void GtkShell::emit(const std::string& event, const std::string& payload) {
  const auto it = m_listeners.find(event);
  if (it == m_listeners.end()) return;
  // The copy keeps iteration valid when a handler calls listen and the vector reallocates.
  const auto handlers = it->second;  // a handler may listen again while we walk the list
  for (const auto& handler : handlers) handler(payload);
}

int GtkShell::run(std::function<support::Result<void>()> ready) {
  // Set before posting, so the ready task and anything it posts are accepted.
  g_loop_accepting = true;
  post_to_loop([this, ready = std::move(ready)] {
    // ready runs as the loop's first idle task. Its failure prints the reason, sets status 101 and
    // ends the loop.
    if (auto done = ready(); !done) {
      std::fprintf(stderr, "Failed to setup app: %s\n", done.error().c_str());
      m_status = 101;
      gtk_main_quit();
    }
  });
  gtk_main();
  // After gtk_main returns, post refuses new work.
  g_loop_accepting = false;
  return m_status;
}

support::Result<void> GtkShell::post(std::function<void()> task) {
  // The flag is also false before run starts, so posts fail then as well.
  if (!g_loop_accepting) return support::failure("the event loop has ended");
  post_to_loop(std::move(task));
  return {};
}

support::Result<void> GtkShell::navigate(std::string label, std::string url) {
  // The label is looked up on the loop. If no window has it by then, nothing loads, though success
  // was already returned.
  return post([this, label = std::move(label), url = std::move(url)] {
    if (WindowEntry* entry = find(label)) webkit_web_view_load_uri(entry->view, url.c_str());
  });
}

void GtkShell::request_focus(std::string label) {
  (void)post([this, label = std::move(label)] {
    WindowEntry* entry = find(label);
    if (!entry || !gtk_widget_get_visible(entry->window)) return;
    GdkWindow* surface = gtk_widget_get_window(entry->window);
    // A hidden or minimised window is left alone.
    if (surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED)) return;
    gtk_window_present(GTK_WINDOW(entry->window));
  });
}

void GtkShell::open_with_default_handler(std::string address,
                                         std::function<void(support::Result<void>)> done) {
  // Uses the same ownership pattern as the dialogs: the heap callback is taken back into a
  // unique_ptr in the completion.
  auto* pending = new std::function<void(support::Result<void>)>(std::move(done));
  g_app_info_launch_default_for_uri_async(
      address.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(support::Result<void>)>> finish(
            static_cast<std::function<void(support::Result<void>)>*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          (*finish)({});
        } else {
          (*finish)(support::failure(error ? error->message : "unknown error"));
          // The error is freed after the callback has used its message.
          if (error) g_error_free(error);
        }
      },
      pending);
}

}  // namespace
}  // namespace platform::gtk

// GTK is initialised without argc and argv. If no display can be opened, the error names the
// DISPLAY value, or nothing when it is unset. If init fails, the shell is destroyed before the
// failure is returned.
support::Result<std::unique_ptr<app::Shell>> quorvane_create_shell(
    const app::GeneratedContext& context) {
  using platform::gtk::GtkShell;
  // No arguments for GTK: the program takes no command-line options, GTK's own included.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return support::failure(std::string("cannot open display: ") + (display ? display : ""));
  }
  auto shell = std::make_unique<GtkShell>(context);
  if (auto ready = shell->init(); !ready) return support::failure(ready.error());
  return std::unique_ptr<app::Shell>(std::move(shell));
}

// The baseline for the shell: a bare WebKitGTK window of the same size that loads the address it
// is given, with nothing of the program around it. Its "bare" scheme answers at once, so a page can
// measure the web view's own round trip: bare://localhost/small answers "ok", bare://localhost/large
// answers the same 10 MB text (NULs included) that the shell's benchmark sends.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

namespace {

const std::string& large_reply() {
  static const std::string text = [] {
    std::string out;
    const std::string unit("ab\0\xc3\xa9\n", 6);
    for (int i = 0; i < 10 * 1024 * 1024 / 6; ++i) out += unit;
    return out;
  }();
  return text;
}

void answer(WebKitURISchemeRequest* request, gpointer) {
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char buffer[65536];
    while (g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr) > 0) {
    }
    g_object_unref(body);
  }
  const bool large = std::strcmp(webkit_uri_scheme_request_get_path(request), "/large") == 0;
  static const std::string small = "ok";
  const std::string& text = large ? large_reply() : small;
  GInputStream* stream =
      g_memory_input_stream_new_from_data(text.data(), static_cast<gssize>(text.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !gtk_init_check(nullptr, nullptr)) return 2;
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", answer, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

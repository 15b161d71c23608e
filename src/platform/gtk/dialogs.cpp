/*
 * Shows GTK file pickers and message dialogs without blocking, and asks the desktop's file manager
 * to show files. Each function puts its completion callback, with any state it needs, on the heap
 * and hands the raw pointer to a GLib or GTK callback. That callback takes it back into a
 * unique_ptr, so it is freed when the callback runs. reveal_items first calls ShowItems on the
 * session bus's FileManager1 interface; when that is unavailable or fails, open_folder launches
 * the default handler for the first item's parent folder.
 */
#include "platform/gtk/dialogs.hpp"

#include <filesystem>
#include <memory>

namespace platform::gtk {
namespace {

// Carries a reveal from the bus call to the fallback and into the launch callback. Whichever
// callback settles it owns it and calls done once.
struct RevealPending {
  std::string folder;
  std::function<void(support::Result<void>)> done;
};

// Opens the folder with its default handler and settles the reveal with the outcome.
void open_folder(RevealPending* pending) {
  // An empty folder, as the parent of a bare name like "notes.txt", falls back to the root
  // directory.
  GFile* folder = g_file_new_for_path(pending->folder.empty() ? "/" : pending->folder.c_str());
  char* uri = g_file_get_uri(folder);
  g_object_unref(folder);
  g_app_info_launch_default_for_uri_async(
      uri, nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        // Taking ownership here frees the pending reveal on every path out of the callback.
        std::unique_ptr<RevealPending> finish(static_cast<RevealPending*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) return finish->done({});
        // error is freed only after done has returned, so its message stays valid during the call.
        finish->done(support::failure(error ? error->message : "cannot open the folder"));
        if (error) g_error_free(error);
      },
      pending);
  g_free(uri);
}

}  // namespace

void show_picker(GtkWindow* parent, const app::PickerRequest& request,
                 app::PickerDone done) {
  using Kind = app::PickerRequest::Kind;
  // Save picks the save action whatever directory says; otherwise directory chooses between
  // selecting a folder and opening files.
  const GtkFileChooserAction action = request.kind == Kind::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.directory        ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                 : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* picker = gtk_file_chooser_native_new(
      request.title ? request.title->c_str() : nullptr, parent, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(picker), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(picker);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Several selections are allowed only for Open pickers that ask for them.
  gtk_file_chooser_set_select_multiple(chooser, request.kind == Kind::Open && request.multiple);
  if (request.kind == Kind::Save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (request.can_create_directories) {
    gtk_file_chooser_set_create_folders(chooser, *request.can_create_directories);
  }
  for (const app::FileFilter& filter : request.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      // Each extension becomes a glob, so "png" matches "*.png".
      gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
  if (request.start_folder) gtk_file_chooser_set_current_folder(chooser, request.start_folder->c_str());
  if (request.file_name) {
    if (request.kind == Kind::Save) {
      gtk_file_chooser_set_current_name(chooser, request.file_name->c_str());
    } else {
      // For non-save pickers, the name is preselected inside the start folder, or the current
      // directory when none is given. Example: start folder "/tmp" and name "a.txt" preselect
      // "/tmp/a.txt".
      const auto folder = std::filesystem::path(request.start_folder.value_or("."));
      gtk_file_chooser_set_filename(chooser, (folder / *request.file_name).c_str());
    }
  }
  g_signal_connect(picker, "response",
                   G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     // Owns the completion for this one response. Anything but Accept leaves
                     // picked empty, which tells the caller the picker was cancelled; an accepted
                     // picker gives a possibly empty list.
                     std::unique_ptr<app::PickerDone> finish(static_cast<app::PickerDone*>(data));
                     std::optional<std::vector<std::string>> picked;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       picked.emplace();
                       GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       for (GSList* name = names; name; name = name->next) {
                         picked->emplace_back(static_cast<const char*>(name->data));
                       }
                       g_slist_free_full(names, g_free);
                     }
                     // Drops the reference that gtk_file_chooser_native_new returned, before the
                     // completion runs.
                     g_object_unref(dialog);
                     (*finish)(std::move(picked));
                   }),
                   new app::PickerDone(std::move(done)));
  // Returns at once; the response handler delivers the result later on the main loop.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(picker));
}

void show_message(GtkWindow* parent, const app::MessageRequest& request,
                  std::function<void(std::string)> done) {
  using Kind = app::MessageRequest::Kind;
  const GtkMessageType type = request.kind == Kind::Error     ? GTK_MESSAGE_ERROR
                              : request.kind == Kind::Warning ? GTK_MESSAGE_WARNING
                                                              : GTK_MESSAGE_INFO;
  // The message goes through "%s", so percent signs in it are shown as text, not read as format
  // directives.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_NONE, "%s", request.message.c_str());
  if (request.title) gtk_window_set_title(GTK_WINDOW(dialog), request.title->c_str());
  for (size_t i = 0; i < request.buttons.size(); ++i) {
    // Each button's response id is its index, which the response handler maps back to the answer.
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[i].first.c_str(), static_cast<gint>(i));
  }
  struct Pending {
    std::vector<std::string> answers;
    std::string dismissed;
    std::function<void(std::string)> done;
  };
  // Pending copies the answers and the dismissal value, so the request can be gone before the user
  // answers.
  auto* pending = new Pending{{}, request.dismissed, std::move(done)};
  for (const auto& button : request.buttons) pending->answers.push_back(button.second);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* shown, gint response, gpointer data) {
                     std::unique_ptr<Pending> finish(static_cast<Pending*>(data));
                     // Negative responses, such as closing the dialog's window, are not buttons
                     // and yield dismissed. Example: buttons {("Save", "s"), ("Cancel", "c")} with
                     // response 1 give "c".
                     const bool pressed =
                         response >= 0 && static_cast<size_t>(response) < finish->answers.size();
                     gtk_widget_destroy(GTK_WIDGET(shown));
                     finish->done(pressed ? finish->answers[static_cast<size_t>(response)]
                                          : finish->dismissed);
                   }),
                   pending);
  gtk_widget_show(dialog);
}

void reveal_items(std::vector<std::string> paths, std::function<void(support::Result<void>)> done) {
  // An empty list is settled as success at once, without any bus call.
  if (paths.empty()) return done({});
  auto* pending = new RevealPending{std::filesystem::path(paths.front()).parent_path().string(),
                                    std::move(done)};
  GError* error = nullptr;
  // Looked up synchronously. Without a session bus, the reveal goes straight to opening the first
  // item's folder.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return open_folder(pending);
  }
  GVariantBuilder uris;
  // ShowItems takes an array of URIs and one more string, passed empty here.
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const std::string& path : paths) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    g_variant_builder_add(&uris, "s", uri);
    g_free(uri);
    g_object_unref(file);
  }
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // Not taken into a unique_ptr yet: on failure the same object is handed on to open_folder,
        // whose callback settles and frees it.
        auto* waiting = static_cast<RevealPending*>(data);
        GError* failure = nullptr;
        if (GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure)) {
          g_variant_unref(reply);
          std::unique_ptr<RevealPending> finish(waiting);
          return finish->done({});
        }
        if (failure) g_error_free(failure);
        open_folder(waiting);  // no file manager on the bus
      },
      pending);
  g_object_unref(bus);
}

}  // namespace platform::gtk

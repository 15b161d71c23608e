#pragma once
// What the program needs of the desktop shell it runs on: windows with a web view, the event
// loop, page scripts, the page's calls, and application events. Portable code sees only this; each
// platform provides one implementation (src/platform/<name>).

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "app/dialogs.hpp"
#include "app/settings.hpp"
#include "bridge/call.hpp"
#include "links/sign_in.hpp"
#include "support/result.hpp"

namespace app {

/// Receives every call a page makes, with the key it carried. Main thread.
using CallReceiver = std::function<void(bridge::Call call, std::string_view key)>;
/// Asked, on the main thread, whenever a page wants a new window for a valid URL; the shell then
/// opens none.
using NewWindowHook = std::function<void(const url::Url& address)>;
using EventHandler = std::function<void(const std::string& payload)>;

class Shell : public links::Windows {
 public:
  ~Shell() override = default;

  // Main thread only.
  virtual void set_call_receiver(CallReceiver receiver) = 0;
  /// Adds a script that runs in every frame of every later page before the page's own scripts.
  virtual void add_page_script(std::string script) = 0;
  /// Creates and shows the window with its web view on `url`; the registry keeps it by label.
  virtual support::Result<void> create_window(const WindowSettings& window, const std::string& url,
                                              NewWindowHook new_window) = 0;
  /// Whether the shell serves pages or calls of this scheme itself. Any thread.
  virtual bool serves_scheme(std::string_view scheme) const = 0;
  /// Opens `address` with the desktop's default handler for it, without waiting; `done` gets the
  /// outcome on the main thread.
  virtual void open_with_default_handler(std::string address,
                                         std::function<void(support::Result<void>)> done) = 0;
  /// Shows a file or folder picker attached to the window `label`, without blocking the event
  /// loop; `done` gets the picked paths, or nothing when cancelled (or when there is no such
  /// window). Main thread.
  virtual void show_picker(const std::string& label, PickerRequest request,
                           PickerDone done) = 0;
  /// Shows a message box attached to the window `label`; `done` gets the pressed button's answer.
  virtual void show_message(const std::string& label, MessageRequest request,
                            std::function<void(std::string)> done) = 0;
  /// Shows the items in the desktop's file manager. Main thread.
  virtual void reveal_items(std::vector<std::string> paths,
                            std::function<void(support::Result<void>)> done) = 0;
  /// Runs `script` in the main frame of the window `label`'s current page. Main thread.
  virtual void run_in_page(const std::string& label, const std::string& script) = 0;
  /// Counts the documents the window `label` has shown: it changes whenever a new page commits.
  /// Main thread.
  virtual std::uint64_t page_generation(std::string_view label) const = 0;
  /// Runs `handler` for every later emission of `event`; earlier ones are not replayed.
  virtual void listen(std::string event, EventHandler handler) = 0;
  virtual void emit(const std::string& event, const std::string& payload) = 0;
  /// Runs the event loop: `ready` once it runs (a failure ends the loop with status 101 after its
  /// message is printed), until the last window closes or `quit`. Returns the exit status.
  virtual int run(std::function<support::Result<void>()> ready) = 0;
  virtual void quit() = 0;

  // Any thread: these post to the event loop, which performs them in order.
  /// Fails when the event loop no longer takes requests.
  virtual support::Result<void> post(std::function<void()> task) = 0;
  // has_window, navigate and request_focus: see links::Windows.
};

}  // namespace app

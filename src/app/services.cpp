/*
 * Implements the stock page services as command tables and the page scripts that feed them. Each
 * service derives from CommandSet, whose constructor-registered bodies are looked up by command
 * name; a body decodes the call's arguments, rejects on the first bad one, and otherwise settles
 * the call, often later from a shell callback. Before handing control to the shell, a body moves
 * the call's settle handle into a shared pointer so the asynchronous callback can still settle it.
 * EventService also keeps listener records and prunes those whose window has since shown another
 * page.
 */
#include "app/services.hpp"

#include <map>
#include <memory>
#include <set>
#include <utility>

#include "bridge/arguments.hpp"

namespace app {
namespace {

using bridge::Call;
using bridge::Json;

// A settle handle that callbacks may copy.
std::shared_ptr<bridge::Settle> shared_settle(Call& call) {
  // Leaves call.settle moved-from, so bodies decode and reject through call.settle first and only
  // then take this shared handle; std::function needs a copyable capture.
  return std::make_shared<bridge::Settle>(std::move(call.settle));
}

/// Runs the command's body when its name matches; the body settles the call.
class CommandSet : public bridge::Service {
 public:
  using Body = std::function<void(Call&)>;
  // Returns false for an unknown command so the caller can treat it as unhandled; a known
  // command's body owns settling the call.
  bool handle(std::string_view command, Call& call) override {
    const auto found = m_commands.find(command);
    if (found == m_commands.end()) return false;
    found->second(call);
    return true;
  }

 protected:
  // emplace keeps the first body when a name is added twice.
  void add(std::string name, Body body) { m_commands.emplace(std::move(name), std::move(body)); }

 private:
  // The transparent comparator lets find take the string_view command without building a string.
  std::map<std::string, Body, std::less<>> m_commands;
};

class DialogService final : public CommandSet {
 public:
  explicit DialogService(Shell& shell) {
    // Builds one command body per picker kind, so open and save share decoding and answer shaping.
    const auto pick = [&shell](PickerRequest::Kind kind) {
      return [&shell, kind](Call& call) {
        auto request = decode_picker_options(call, kind);
        if (!request) return call.settle.reject(request.error());
        const bool multiple = request->multiple;  // only open reads "multiple"
        auto settle = shared_settle(call);
        shell.show_picker(call.window_label, std::move(*request),
                          [settle, multiple](std::optional<std::vector<std::string>> picked) {
                            // A cancelled picker and an empty selection both answer null.
                            if (!picked || picked->empty()) return settle->resolve(nullptr);
                            // With "multiple" the answer is the whole list; otherwise only the
                            // first path, e.g. {"/a", "/b"} answers "/a".
                            if (multiple) return settle->resolve(Json(*picked));
                            settle->resolve(Json(picked->front()));
                          });
      };
    };
    add("open", pick(PickerRequest::Kind::Open));
    add("save", pick(PickerRequest::Kind::Save));
    // The answer is whatever string the shell reports for the pressed button, or the request's
    // dismissed answer.
    add("message", [&shell](Call& call) {
      auto request = decode_message(call);
      if (!request) return call.settle.reject(request.error());
      auto settle = shared_settle(call);
      shell.show_message(call.window_label, std::move(*request),
                         [settle](std::string answer) { settle->resolve(std::move(answer)); });
    });
  }
};

class OpenerService final : public CommandSet {
 public:
  explicit OpenerService(Shell& shell) {
    // `key` names the argument holding the target; `is_path` selects turning it into a file URL
    // first.
    const auto open = [&shell](const char* key, bool is_path) {
      return [&shell, key, is_path](Call& call) {
        auto target = bridge::decode_string(call, key);
        if (!target) return call.settle.reject(target.error());
        // The application to open with; "inAppBrowser" and none mean the default handler.
        auto with = bridge::decode_optional_string(call, "with");
        if (!with) return call.settle.reject(with.error());
        // Only an absent value or "inAppBrowser" goes on; any other application name rejects the
        // call.
        if (*with && **with != "inAppBrowser") {
          return call.settle.reject("opening with a named application is not supported here: " +
                                    **with);
        }
        std::string address = *target;
        if (is_path) {
          // Setting the pathname on a parsed file URL lets the URL code encode the path instead of
          // pasting it into text.
          auto file = url::Url::parse("file:///");
          file->set_pathname(*target);
          address = file->href();
        }
        auto settle = shared_settle(call);
        shell.open_with_default_handler(address, [settle](support::Result<void> opened) {
          if (!opened) return settle->reject(opened.error());
          settle->resolve(nullptr);
        });
      };
    };
    add("open_url", open("url", false));
    add("open_path", open("path", true));
    // Rejects when "paths" is not a list of strings; otherwise the shell's outcome settles the
    // call.
    add("reveal_item_in_dir", [&shell](Call& call) {
      auto paths = bridge::decode_strings(call, "paths");
      if (!paths) return call.settle.reject(paths.error());
      auto settle = shared_settle(call);
      shell.reveal_items(std::move(*paths), [settle](support::Result<void> shown) {
        if (!shown) return settle->reject(shown.error());
        settle->resolve(nullptr);
      });
    });
  }
};

class LinkQueries final : public CommandSet {
 public:
  explicit LinkQueries(const links::LinkService& links) {
    add("get_current", [&links](Call& call) {
      const auto current = links.current();
      // No current links answers null rather than an empty list.
      if (current.empty()) return call.settle.resolve(nullptr);
      Json batch = Json::array();
      for (const auto& link : current) batch.push_back(link.href());
      call.settle.resolve(std::move(batch));
    });
    // The package declares the scheme to the desktop; the program registers nothing at run time.
    for (const char* name : {"is_registered", "register", "unregister"}) {
      // Each of the three commands still decodes "protocol", so a missing or mistyped argument
      // rejects with the argument error before the fixed rejection.
      add(name, [](Call& call) {
        auto protocol = bridge::decode_string(call, "protocol");
        if (!protocol) return call.settle.reject(protocol.error());
        call.settle.reject("unsupported platform");
      });
    }
  }
};

// Page listeners of application events. A listener belongs to the document that made it: once
// its window shows another page, it is dropped instead of being called.
class EventService final : public CommandSet {
 public:
  explicit EventService(Shell& shell) : m_shell(shell) {
    // Resolves with a fresh listener id; ids count up from 1 and never repeat for this service.
    add("listen", [this](Call& call) {
      auto event = bridge::decode_string(call, "event");
      if (!event) return call.settle.reject(event.error());
      auto handler = bridge::decode_optional(call, "handler");
      if (!handler) return call.settle.reject(handler.error());
      // A missing handler passes null to the error, so it reports what was received.
      if (!*handler || !(*handler)->is_number_unsigned()) {
        return call.settle.reject(bridge::wrong_type_error(
            call, "handler", handler->value_or(nullptr), "a callback identifier"));
      }
      const std::uint64_t id = ++m_last_id;
      subscribe(*event);
      m_listeners.emplace(id, Listener{*event, call.window_label, (*handler)->get<std::uint64_t>(),
                                       m_shell.page_generation(call.window_label)});
      call.settle.resolve(id);
    });
    // Resolves null whether or not the id was known, missing or not an unsigned number.
    add("unlisten", [this](Call& call) {
      auto id = bridge::decode_optional(call, "eventId");
      if (!id) return call.settle.reject(id.error());
      if (*id && (*id)->is_number_unsigned()) m_listeners.erase((*id)->get<std::uint64_t>());
      call.settle.resolve(nullptr);
    });
    // Both emit commands run this same body, which hands the payload, serialized to JSON text
    // (null when absent), to the shell's emit.
    const auto emit = [this](Call& call) {
      auto event = bridge::decode_string(call, "event");
      if (!event) return call.settle.reject(event.error());
      auto payload = bridge::decode_optional(call, "payload");
      if (!payload) return call.settle.reject(payload.error());
      m_shell.emit(*event, payload->value_or(nullptr).dump());
      call.settle.resolve(nullptr);
    };
    add("emit", emit);
    add("emit_to", emit);
  }

 private:
  struct Listener {
    std::string event;
    std::string window;
    std::uint64_t handler;
    std::uint64_t generation;
  };

  // The set makes the shell subscription happen once per event name, however many listeners share
  // it; the handler keeps `this` and runs deliver for every later emission.
  void subscribe(const std::string& event) {
    if (!m_subscribed.insert(event).second) return;
    m_shell.listen(event, [this, event](const std::string& payload) { deliver(event, payload); });
  }

  // Walks every listener on each delivery, so stale listeners of any event are erased here, not
  // only those of this event. Example: a listener stored at generation 3 whose window has
  // committed a new page, now 4, is erased without being called.
  void deliver(const std::string& event, const std::string& payload) {
    // The payload goes into the page as JSON, never as script text of its own.
    Json value = Json::parse(payload, nullptr, false);
    // Text that is not JSON is delivered as a JSON string, e.g. abc becomes "abc".
    if (value.is_discarded()) value = payload;
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
      const auto& [id, listener] = *it;
      if (listener.generation != m_shell.page_generation(listener.window)) {
        it = m_listeners.erase(it);
        continue;
      }
      if (listener.event == event) {
        // The page callback gets the event name, the listener id from listen, and the payload;
        // dump escapes it as JSON inside the script.
        const Json message = {{"event", event}, {"id", id}, {"payload", value}};
        m_shell.run_in_page(listener.window,
                            "window.__QUORVANE__ && window.__QUORVANE__.callback(" +
                                std::to_string(listener.handler) + ", " + message.dump() + ");");
      }
      ++it;
    }
  }

  Shell& m_shell;
  std::uint64_t m_last_id = 0;
  std::map<std::uint64_t, Listener> m_listeners;
  std::set<std::string> m_subscribed;
};

class AppService final : public CommandSet {
 public:
  explicit AppService(const GeneratedContext& context) {
    // Falls back to the package name when the settings give none; all values are copied into the
    // bodies at construction.
    const std::string name = context.settings.name.value_or(context.package.name);
    const std::string version = context.package.version.text();
    const std::string identifier = context.settings.identifier;
    add("name", [name](Call& call) { call.settle.resolve(name); });
    add("version", [version](Call& call) { call.settle.resolve(version); });
    add("identifier", [identifier](Call& call) { call.settle.resolve(identifier); });
    // Reports the same version as the version command.
    add("app_framework_version", [version](Call& call) { call.settle.resolve(version); });
    add("supports_multiple_windows", [](Call& call) { call.settle.resolve(false); });
  }
};

}  // namespace

// The services keep a reference to `shell`, which must outlive them; the same holds for `links`
// and `context` below.
std::unique_ptr<bridge::Service> make_dialog_service(Shell& shell) {
  return std::make_unique<DialogService>(shell);
}
std::unique_ptr<bridge::Service> make_opener_service(Shell& shell) {
  return std::make_unique<OpenerService>(shell);
}
std::unique_ptr<bridge::Service> make_link_queries(const links::LinkService& links) {
  return std::make_unique<LinkQueries>(links);
}
std::unique_ptr<bridge::Service> make_event_service(Shell& shell) {
  return std::make_unique<EventService>(shell);
}
std::unique_ptr<bridge::Service> make_app_service(const GeneratedContext& context) {
  return std::make_unique<AppService>(context);
}

// alert fires the message command and ignores its outcome; confirm resolves true only when the
// answer is exactly "Ok", so dismissal or any other button gives false.
std::string dialog_page_script() {
  return R"JS((() => {
  const bridge = window.__QUORVANE__;
  if (!bridge) return;
  // Like the page's own conversion, but a missing value has no text form.
  const toText = (value) => {
    if (value === undefined) throw new TypeError('the message is missing');
    return String(value);
  };
  window.alert = function alert(message) {
    bridge.invoke('plugin:dialog|message', { message: toText(message) }).catch(() => {});
  };
  window.confirm = async function confirm(message) {
    const answer = await bridge.invoke('plugin:dialog|message',
                                       { message: toText(message), buttons: 'OkCancel' });
    return answer === 'Ok';
  };
})();
)JS";
}

// Only a primary click without meta or alt on a link that would open a new window, through target
// _blank or ctrl or shift, with an http, https, mailto or tel address, is sent to open_url; the
// page's default action is prevented only then.
std::string link_click_page_script() {
  return R"JS((() => {
  const bridge = window.__QUORVANE__;
  if (!bridge) return;
  const OPENED = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find(
        (node) => node instanceof Node && String(node.nodeName).toUpperCase() === 'A');
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let address;
    try { address = new URL(link.href); } catch { return; }
    if (!OPENED.includes(address.protocol)) return;
    event.preventDefault();
    bridge.invoke('plugin:opener|open_url', { url: address.toString() }).catch(() => {});
  });
})();
)JS";
}

}  // namespace app

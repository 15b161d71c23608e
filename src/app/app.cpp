#include "app/app.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "app/services.hpp"
#include "bridge/access_policy.hpp"
#include "bridge/bridge.hpp"
#include "bridge/page_script.hpp"
#include "bridge/run_key.hpp"
#include "links/link_service.hpp"
#include "links/new_window.hpp"
#include "links/sign_in.hpp"
#include "links/single_instance.hpp"
#include "support/process.hpp"
#include "support/task_runtime.hpp"

namespace app {
namespace {

constexpr int kStartupFailure = 101;
constexpr size_t kSettingsStack = 8 * 1024 * 1024;

/// A stock service, started in registration order once the shell exists: the single-instance
/// service, the link service, the opener and the dialogs.
class StockService {
 public:
  virtual ~StockService() = default;
  virtual void start(Shell&) {}
  virtual void exit() {}
};

/// One instance per user: a second launch hands its arguments to the running instance.
class SingleInstanceService final : public StockService {
 public:
  explicit SingleInstanceService(support::TaskRuntime& runtime) : m_runtime(runtime) {}

  /// The start-up decision, made before the display is opened so that a launch that hands off
  /// shows nothing. True when this launch handed off and must end now.
  bool hand_off(const AppSettings& settings, const std::vector<std::string>& command_line) {
    m_production_origin = &settings.production_origin->url();
    std::string directory;
    if (char* current = ::getcwd(nullptr, 0)) {
      directory = current;
      std::free(current);
    }
    m_instance.emplace(links::SingleInstance::start(links::handoff_socket_path(settings.identifier),
                                                    links::encode_handoff(directory, command_line)));
    return m_instance->role() == links::SingleInstance::Role::Sender;
  }

  void start(Shell& shell) override {
    if (m_instance) {
      m_instance->serve(m_runtime, [&shell, origin = m_production_origin](links::Handoff handoff) {
        links::handle_second_launch(shell, handoff.arguments, *origin);
      });
    }
  }
  void exit() override {
    if (m_instance) m_instance->stop();
  }

 private:
  support::TaskRuntime& m_runtime;
  const url::Url* m_production_origin = nullptr;
  std::optional<links::SingleInstance> m_instance;
};

/// Receives links of the program's scheme. On Linux the desktop opens a link by starting the
/// program with it as an argument, so a launching link is delivered as an open-link event once
/// the setup step listens for them; later links come through a second launch.
class LinkService final : public StockService {
 public:
  LinkService(bridge::Bridge& bridge, std::vector<std::string> arguments)
      : m_bridge(bridge), m_arguments(std::move(arguments)) {}

  void start(Shell& shell) override {
    m_service.emplace([&shell](std::string_view event, const std::string& payload) {
      shell.emit(std::string(event), payload);
    });
    m_bridge.add_service("deep-link", make_link_queries(*m_service));
  }
  /// Delivers the links the program was started with. Main thread, after the setup step.
  void deliver_launch_links() {
    auto batch = links::links_in_arguments(m_arguments);
    if (!batch.empty()) m_service->open(std::move(batch));
  }

 private:
  bridge::Bridge& m_bridge;
  std::vector<std::string> m_arguments;
  std::optional<links::LinkService> m_service;
};

/// A stock service that answers page commands and adds a script to every page: the opener
/// (which catches clicks on links that would open a new window) and the dialogs (which take over
/// alert and confirm).
class PageService final : public StockService {
 public:
  using Make = std::unique_ptr<bridge::Service> (*)(Shell&);
  PageService(bridge::Bridge& bridge, std::string name, Make make, std::string script)
      : m_bridge(bridge), m_name(std::move(name)), m_make(make), m_script(std::move(script)) {}
  void start(Shell& shell) override {
    m_bridge.add_service(m_name, m_make(shell));
    shell.add_page_script(m_script);
  }

 private:
  bridge::Bridge& m_bridge;
  std::string m_name;
  Make m_make;
  std::string m_script;
};

struct SettingsBuild {
  std::optional<GeneratedContext> context;
  std::string error;
};

void* build_settings(void* out) {
  auto* build = static_cast<SettingsBuild*>(out);
  try {
    auto context = generate_context();
    if (context) {
      build->context = std::move(*context);
    } else {
      build->error = context.error();
    }
  } catch (const std::exception& e) {
    build->error = e.what();
  }
  return nullptr;
}

// Builds the settings record on a thread of its own with a large stack, as the generated record
// may nest deeply; fails with the message to print.
support::Result<GeneratedContext> build_settings_on_thread() {
  SettingsBuild build;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kSettingsStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_settings, &build);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    return support::failure(std::string("unable to create thread with 8MiB stack: ") +
                            std::strerror(rc));
  }
  pthread_setname_np(thread, "settings-build");
  pthread_join(thread, nullptr);
  if (!build.context) {
    return support::failure("the generated settings record panicked during creation: " +
                            build.error);
  }
  return std::move(*build.context);
}

}  // namespace

int run(ShellFactory make_shell, std::vector<std::string> command_line) {
  // The runtime outlives the services, whose work it runs.
  support::TaskRuntime runtime;
  std::vector<std::unique_ptr<StockService>> services;
  auto single_instance_owner = std::make_unique<SingleInstanceService>(runtime);
  SingleInstanceService& single_instance = *single_instance_owner;
  services.push_back(std::move(single_instance_owner));
  bridge::CommandHandler commands(runtime);
  bridge::Bridge bridge(commands, bridge::make_run_key());
  auto link_service_owner = std::make_unique<LinkService>(
      bridge, std::vector<std::string>(command_line.begin() + (command_line.empty() ? 0 : 1),
                                       command_line.end()));
  LinkService& link_service = *link_service_owner;
  services.push_back(std::move(link_service_owner));
  services.push_back(std::make_unique<PageService>(bridge, "opener", &make_opener_service,
                                                   link_click_page_script()));
  services.push_back(std::make_unique<PageService>(bridge, "dialog", &make_dialog_service,
                                                   dialog_page_script()));

  const std::string run_key_script = bridge::page_bridge_script(bridge.run_key());

  auto context = build_settings_on_thread();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return kStartupFailure;
  }
  const AppSettings& settings = context->settings;
  if (single_instance.hand_off(settings, command_line)) return 0;

  const url::Url& production_origin = settings.production_origin->url();
  auto policy = bridge::AccessPolicy::compiled(production_origin);
  if (!policy) {
    std::fprintf(stderr, "error while running Quorvane: %s\n", policy.error().c_str());
    return kStartupFailure;
  }

  auto shell = make_shell(*context);
  if (!shell) {
    std::fprintf(stderr, "error while running Quorvane: %s\n", shell.error().c_str());
    return kStartupFailure;
  }
  Shell& desktop = **shell;
  bridge.set_policy(std::move(*policy),
                    bridge::PageOrigins{std::nullopt, settings.base_origin().url(),
                                        [&desktop](std::string_view scheme) {
                                          return desktop.serves_scheme(scheme);
                                        }});
  desktop.set_call_receiver(
      [&bridge](bridge::Call call, std::string_view key) { bridge.receive(std::move(call), key); });
  desktop.add_page_script(run_key_script);
  // The shell's own services for its pages: application events and the application's facts.
  bridge.add_service("event", make_event_service(desktop));
  bridge.add_service("app", make_app_service(*context));

  for (auto& service : services) service->start(desktop);

  const int status = desktop.run([&]() -> support::Result<void> {
    // The open-link listener comes first, so a link delivered while the window is being made is
    // not missed.
    desktop.listen(std::string(links::kOpenLinkEvent),
                   [&desktop, &production_origin](const std::string& payload) {
                     if (auto batch = links::decode_link_batch(payload)) {
                       links::handle_links(desktop, *batch, production_origin);
                     }
                   });
    if (settings.windows.empty()) return support::failure("the settings hold no window to create");
    const WindowSettings window = settings.windows.front();
    auto created = desktop.create_window(
        window, settings.page_address(window), [&desktop](const url::Url& address) {
          links::handle_new_window_request(
              address, [&desktop](std::string href, std::function<void(support::Result<void>)> done) {
                desktop.open_with_default_handler(std::move(href), std::move(done));
              });
        });
    if (!created) return created;
    link_service.deliver_launch_links();
    return created;
  });

  for (auto it = services.rbegin(); it != services.rend(); ++it) (*it)->exit();
  // Nothing the program started may outlive it: stop running git, then let the tasks finish.
  support::terminate_running_processes();
  runtime.shutdown();
  return status;
}

}  // namespace app

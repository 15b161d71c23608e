#include "app/app.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "bridge/bridge.hpp"
#include "bridge/page_script.hpp"
#include "bridge/run_key.hpp"
#include "support/process.hpp"
#include "support/task_runtime.hpp"

namespace app {
namespace {

constexpr int kStartupFailure = 101;
constexpr size_t kSettingsStack = 8 * 1024 * 1024;

/// A stock service, started in registration order once the shell exists.
class StockService {
 public:
  enum class Start { Continue, ExitNow };
  virtual ~StockService() = default;
  virtual support::Result<Start> start(Shell&) { return Start::Continue; }
  virtual void exit() {}
};

// The four stock services, in their registration order. Each stands in its place until its
// subsystem fills it in: the single-instance decision, the link service, the opener with its
// click interception, and the dialog service with its alert and confirm replacements.
class SingleInstanceService final : public StockService {};
class LinkService final : public StockService {};
class OpenerService final : public StockService {};
class DialogService final : public StockService {};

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

int run(ShellFactory make_shell) {
  std::vector<std::unique_ptr<StockService>> services;
  services.push_back(std::make_unique<SingleInstanceService>());
  services.push_back(std::make_unique<LinkService>());
  services.push_back(std::make_unique<OpenerService>());
  services.push_back(std::make_unique<DialogService>());

  support::TaskRuntime runtime;
  bridge::CommandHandler commands(runtime);
  bridge::Bridge bridge(commands, bridge::make_run_key());
  const std::string run_key_script = bridge::page_bridge_script(bridge.run_key());

  auto context = build_settings_on_thread();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return kStartupFailure;
  }
  const AppSettings& settings = context->settings;

  auto shell = make_shell(*context);
  if (!shell) {
    std::fprintf(stderr, "error while running Quorvane: %s\n", shell.error().c_str());
    return kStartupFailure;
  }
  Shell& desktop = **shell;
  desktop.set_call_receiver(
      [&bridge](bridge::Call call, std::string_view key) { bridge.receive(std::move(call), key); });
  desktop.add_page_script(run_key_script);

  for (auto& service : services) {
    auto started = service->start(desktop);
    if (!started) {
      std::fprintf(stderr, "error while running Quorvane: %s\n", started.error().c_str());
      return kStartupFailure;
    }
    if (*started == StockService::Start::ExitNow) return 0;
  }

  const int status = desktop.run([&]() -> support::Result<void> {
    // The open-link listener comes first, so a link delivered while the window is being made is
    // not missed.
    desktop.listen("deep-link://new-url", [](const std::string&) {});
    if (settings.windows.empty()) return support::failure("the settings hold no window to create");
    const WindowSettings window = settings.windows.front();
    return desktop.create_window(window, settings.page_address(window), [](const std::string&) {});
  });

  for (auto it = services.rbegin(); it != services.rend(); ++it) (*it)->exit();
  // Nothing the program started may outlive it: stop running git, then let the tasks finish.
  support::terminate_running_processes();
  runtime.shutdown();
  return status;
}

}  // namespace app

/*
 * Finds the shell module next to the running executable, loads it with dlopen, looks up its
 * factory symbol and calls that factory with the context to build the shell. The executable's own
 * path comes from the /proc/self/exe link. Two places are tried in order: beside the program, then
 * in the installed library folder. The first one that exists is loaded, and any failure while
 * loading it ends the search.
 */
#include "app/shell_module.hpp"

#include <dlfcn.h>

#include <filesystem>

namespace app {
namespace {

constexpr const char* kModuleName = "quorvane-gtk.so";
constexpr const char* kFactoryName = "quorvane_create_shell";

using Factory = support::Result<std::unique_ptr<Shell>> (*)(const GeneratedContext&);

}  // namespace

support::Result<std::unique_ptr<Shell>> load_shell_module(const GeneratedContext& context) {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return support::failure("cannot find the program's folder: " + error.message());
  const auto folder = program.parent_path();
  std::string tried;
  for (const auto& candidate : {folder / kModuleName, folder / ".." / "lib" / "quorvane" / kModuleName}) {
    if (!std::filesystem::exists(candidate)) {
      // Each missing path is added to a comma-separated list that the final error reports.
      tried += (tried.empty() ? "" : ", ") + candidate.string();
      continue;
    }
    // Kept loaded for the life of the process: the shell's code runs until exit.
    void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return support::failure(std::string("cannot load the desktop shell: ") + ::dlerror());
    const auto create = reinterpret_cast<Factory>(::dlsym(module, kFactoryName));
    if (!create) return support::failure(std::string("cannot load the desktop shell: ") + ::dlerror());
    return create(context);
  }
  return support::failure("cannot find the desktop shell module (looked for " + tried + ")");
}

}  // namespace app

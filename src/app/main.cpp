/*
 * Passes the shell module loader and every command-line argument to app::run.
 */
#include "app/app.hpp"
#include "app/shell_module.hpp"

int main(int argc, char** argv) {
  return app::run(&app::load_shell_module, std::vector<std::string>(argv, argv + argc));
}

#include "app/app.hpp"
#include "platform/gtk/gtk_shell.hpp"

int main(int argc, char** argv) {
  return app::run(&platform::gtk::create_shell, std::vector<std::string>(argv, argv + argc));
}

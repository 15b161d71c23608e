#include "app/app.hpp"
#include "platform/gtk/gtk_shell.hpp"

int main() { return app::run(&platform::gtk::create_shell); }

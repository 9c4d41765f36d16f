// A test host for the command channel: the real GTK backend, the real command handler, and a test
// page loaded into window "main" under the application's origin. Until the asset scheme serves a
// test bundle, this stands in for the program built with the test web client.
//   vordan-channel-harness PAGE.html
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "commands/dispatch.h"
#include "context/application_context.h"
#include "platform/app/application.h"
#include "platform/app/services.h"
#include "platform/gtk/gtk_shell.h"

namespace {

using namespace vordan;

std::string page_text;

platform::Result<void> load_test_page(const platform::ShellHandle& shell) {
  // The services the program's setup hook registers, so their commands answer as in the program.
  if (auto r = platform::register_plugin(shell, platform::notification_plugin()); !r) return r;
  if (auto r = platform::register_plugin(shell, platform::autostart_plugin({"--autostart"})); !r) {
    return r;
  }
  auto main = platform::find_window(shell, "main");
  if (!main) return platform::fail("no main window");
  auto* window = dynamic_cast<platform::gtk::GtkAppWindow*>(main->get());
  if (!window) return platform::fail("main is not a GTK window");
  webkit_web_view_load_html(window->web_view(), page_text.c_str(), "vordan://localhost/e2e.html");
  (void)window->show();
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PAGE.html\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  page_text.assign(std::istreambuf_iterator<char>(in), {});
  if (page_text.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  platform::ApplicationBuilder builder = platform::new_application_builder();
  platform::set_setup_hook(builder, load_test_page);
  platform::set_command_handler(builder, commands::dispatch_command_once);
  auto context = context::build_application_context(context::generated_web_client_bundle());
  if (!context) {
    std::fprintf(stderr, "context: %s\n", context.error().message.c_str());
    return 101;
  }
  auto app = platform::build_application(std::move(builder), std::move(*context));
  if (!app) {
    std::fprintf(stderr, "build: %s\n", app.error().message.c_str());
    return 101;
  }
  platform::run_application(std::move(*app),
                            [](const platform::ShellHandle&, platform::RunEvent&) {});
}

// The backend functions of platform/app for the program: GTK on the main thread.
#include <gtk/gtk.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/app/application.h"
#include "platform/app/backend.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/single_instance.h"

namespace vordan::platform {
namespace {

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  return args;
}

}  // namespace

PluginPtr single_instance_plugin(SecondInstanceCallback callback) {
  return std::make_unique<gtk::SingleInstance>(std::move(callback));
}

Result<Application> build_application(ApplicationBuilder builder,
                                      context::ApplicationContext context) {
  auto shell = std::make_shared<gtk::GtkShell>(std::move(context), std::move(builder.hooks),
                                               process_arguments());
  // The builder's plugins come first: a second start is relayed and ends here, before the display
  // is opened, so it needs none.
  for (PluginPtr& plugin : builder.plugins) {
    if (auto r = shell->register_plugin(std::move(plugin)); !r) return std::unexpected(r.error());
  }
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  return Application{shell};
}

void run_application(Application app, RunEventHandler run_event_handler) {
  auto* shell = static_cast<gtk::GtkShell*>(app.shell.get());
  shell->run(std::move(run_event_handler));
}

}  // namespace vordan::platform

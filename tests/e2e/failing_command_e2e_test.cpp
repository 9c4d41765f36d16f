// Command handlers that throw, behind a real web view in this process: each call is answered
// once, the failure goes no further than a line on standard error, and later calls run as usual.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bundle_builder.h"
#include "context/application_context.h"
#include "platform/gtk/gtk_shell.h"
#include "support/desktop_session.h"

namespace vordan::platform::gtk {
namespace {

// Each call's outcome in order, as the page saw it, then in the title.
constexpr const char* kPageScript = R"js(
const settle = (name) => window.__MARLO_INTERNALS__.invoke(name, {}).then(
  (value) => 'ok:' + JSON.stringify(value), (error) => 'err:' + JSON.stringify(error));
(async () => {
  const seen = [];
  for (const name of ['throws', 'answers_then_throws', 'echo']) seen.push(await settle(name));
  document.title = 'done ' + seen.join(' ');
})();
)js";

TEST(FailingCommandE2e, AThrowingHandlerIsAnsweredOnceAndTheNextCallRuns) {
  testing::DesktopSession session;
  // The session's environment is copied into this process, overwriting existing values, before
  // gtk_init_check, so GTK and the web view run on the session's desktop.
  for (const auto& [name, value] : session.environment()) setenv(name.c_str(), value.c_str(), 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  auto built = bundle_gen::build_bundle(
      {{"/index.html", "<script src=\"call.js\"></script>"}, {"/call.js", kPageScript}},
      {.quality = 5});
  ASSERT_TRUE(built);
  bundle_gen::InMemoryBundle bundle(*built);
  auto context = context::build_application_context(bundle.bundle());
  ASSERT_TRUE(context) << context.error().message;

  ShellHooks hooks;
  // There are three behaviours: throwing before any answer, throwing after one answer, and echoing
  // the command's name. The title check below shows that the shell answers the first with "command
  // call failed" and sends no second answer for the second.
  hooks.command_handler = [](CommandCall&& call) {
    if (call.name == "throws") throw std::runtime_error("handler broken");
    if (call.name == "answers_then_throws") {
      call.reply.resolve("first");
      throw std::runtime_error("after the answer");
    }
    call.reply.resolve(call.name);
    return true;
  };
  auto shell =
      std::make_shared<GtkShell>(std::move(*context), std::move(hooks), std::vector<std::string>{});

  context::WindowSpec spec;
  spec.label = "main";
  spec.page = "index.html";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The view comes from the shell's web engine and is built from spec, so the page it loads comes
  // from the bundle the shell's context was built from.
  WebKitWebView* view = shell->web_engine().create_view(spec);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  std::string title;
  // The unary plus turns the captureless lambda into a plain function pointer for G_CALLBACK; the
  // callback copies each new title into title, or an empty string when the title is null.
  g_signal_connect(view, "notify::title",
                   G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer out) {
                     const char* t = webkit_web_view_get_title(v);
                     *static_cast<std::string*>(out) = t ? t : "";
                   }),
                   &title);

  ::testing::internal::CaptureStderr();
  // Sixty seconds in microseconds, 60 × 1,000,000, on GLib's monotonic clock.
  const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  // The main loop runs one blocking iteration at a time until the page sets a title starting with
  // done or the deadline passes.
  while (!title.starts_with("done") && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  const std::string errors = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(title, R"(done err:"command call failed" ok:"first" ok:"echo")");
  EXPECT_THAT(errors, ::testing::HasSubstr("command call failed: handler broken\n"));
  EXPECT_THAT(errors, ::testing::HasSubstr("command call failed: after the answer\n"));
  // Destroying the window also destroys the view it contains.
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace vordan::platform::gtk

/*
 * Tests of the tray: which icon and menu events bring the "main" window forward, and that "quit"
 * posts one task to the loop. They also cover how create_tray builds items, menu and tray through
 * the fake backend, in a fixed order, and which icon it picks. Each fixture test starts from a
 * reset fake tray backend and a fake shell holding one window "main". The shell's log records
 * window operations as strings, and the tests compare that log and the count of pending tasks.
 * Death tests run the exit path in a child process and match the run events it prints to stderr.
 */
#include "shell/tray.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/command_environment.h"
#include "support/fake_shell.h"
#include "support/fake_tray.h"

namespace vordan::shell {
namespace {

namespace fs = std::filesystem;
using platform::MouseButton;
using platform::MouseButtonState;
using platform::TrayEvent;
using platform::TrayEventKind;

// The exact log a show produces, in order; comparing whole vectors checks both which operations
// ran and their sequence.
const std::vector<std::string> kShownOps = {"main show", "main unminimize", "main maximize",
                                            "main focus"};

class Tray : public testing::CommandEnvironment {
 protected:
  // The fake tray is reset after the base setup, so each test starts with an empty trace and no
  // recorded trays, menus or items. The window is added with false, which the left-click test
  // relies on as hidden.
  void SetUp() override {
    CommandEnvironment::SetUp();
    testing::fake_tray().reset();
    shell_ = testing::make_fake_shell();
    shell_->add_window("main", false);
  }
  // The fake tray is reset again before the base teardown, so no tray or handler from one test is
  // seen by the next.
  void TearDown() override {
    testing::fake_tray().reset();
    CommandEnvironment::TearDown();
  }
  // Tray building, handlers and build failures are all expected to leave this sidecar log file
  // absent from the environment's temporary folder.
  bool log_written() const { return fs::exists(fs::path(tmp()) / "vordan-marlo-sidecar.log"); }

  std::shared_ptr<testing::FakeShell> shell_;
};

// The tray id matches the one create_tray gives its tray, so events built here look like events
// from that tray.
TrayEvent click(MouseButton button, MouseButtonState state) {
  TrayEvent event;
  event.kind = TrayEventKind::click;
  event.button = button;
  event.state = state;
  event.tray_id = "vordan-tray";
  return event;
}

// Starts from a left release and only swaps the kind, so each row built with it differs from a
// showing click in kind alone.
TrayEvent of_kind(TrayEventKind kind, MouseButton button = MouseButton::left) {
  TrayEvent event = click(button, MouseButtonState::up);
  event.kind = kind;
  return event;
}

// Only a left click, pressed or released, shows the window. Other buttons and every non-click
// kind, a left double click included, must log nothing. Each row also expects no posted task, so a
// show runs at once rather than through the loop.
TEST_F(Tray, OnlyLeftClickEventsShowTheMainWindow) {
  struct Case {
    const char* label;
    TrayEvent event;
    bool shows;
  };
  const Case cases[] = {
      {"left press", click(MouseButton::left, MouseButtonState::down), true},
      {"left release", click(MouseButton::left, MouseButtonState::up), true},
      {"right press", click(MouseButton::right, MouseButtonState::down), false},
      {"right release", click(MouseButton::right, MouseButtonState::up), false},
      {"middle press", click(MouseButton::middle, MouseButtonState::down), false},
      {"middle release", click(MouseButton::middle, MouseButtonState::up), false},
      {"left double click", of_kind(TrayEventKind::double_click), false},
      {"enter", of_kind(TrayEventKind::enter), false},
      {"move", of_kind(TrayEventKind::move), false},
      {"leave", of_kind(TrayEventKind::leave), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Cleared per row so each expectation sees only the operations of that row's event.
    shell_->log.clear();
    handle_tray_icon_event(shell_->handle(), c.event);
    EXPECT_EQ(shell_->log, c.shows ? kShownOps : std::vector<std::string>{});
    EXPECT_EQ(shell_->pending_tasks(), 0u);
  }
}

// The fake window's flags after the click show that the logged operations took effect on its
// state, not just that they were recorded.
TEST_F(Tray, LeftClickShowsAHiddenMinimisedWindowMaximisedAndFocused) {
  auto main = shell_->window("main");
  main->minimized = true;
  handle_tray_icon_event(shell_->handle(), click(MouseButton::left, MouseButtonState::down));
  EXPECT_TRUE(main->visible);
  EXPECT_FALSE(main->minimized);
  EXPECT_TRUE(main->maximized);
  EXPECT_TRUE(main->focused);
}

// A fresh shell with no window at all, not the fixture's. Neither the icon path nor the "show"
// menu path may log anything or fail when "main" is missing.
TEST_F(Tray, WithoutAMainWindowAClickDoesNothing) {
  auto shell = testing::make_fake_shell();
  handle_tray_icon_event(shell->handle(), click(MouseButton::left, MouseButtonState::up));
  handle_tray_menu_event(shell->handle(), {"show"});
  EXPECT_TRUE(shell->log.empty());
}

// Menu ids are matched exactly. Wrong case, trailing space or newline, the empty id, other words
// and the tray's own id are all ignored, and none of them queues a task.
TEST_F(Tray, MenuShowShowsAndUnknownIdentifiersDoNothing) {
  handle_tray_menu_event(shell_->handle(), {"show"});
  EXPECT_EQ(shell_->log, kShownOps);

  for (const char* id : {"", "Show", "show ", "QUIT", "quit\n", "exit", "vordan-tray"}) {
    SCOPED_TRACE(id);
    shell_->log.clear();
    handle_tray_menu_event(shell_->handle(), {id});
    EXPECT_TRUE(shell_->log.empty());
    EXPECT_EQ(shell_->pending_tasks(), 0u);
  }
}

// Quit posts exactly one task and touches no window, so the exit happens only when the loop drains
// its tasks.
TEST_F(Tray, MenuQuitQueuesTheExitWithoutTouchingWindows) {
  handle_tray_menu_event(shell_->handle(), {"quit"});
  EXPECT_TRUE(shell_->log.empty());
  EXPECT_EQ(shell_->pending_tasks(), 1u);  // the orderly exit, run by the loop
}

// Body of the death test's child. The run callback prints each event's kind and exit code. If
// running the posted quit task ends the process, "still running" is never printed; otherwise
// _Exit(7) yields a code the test rejects.
void quit_from_the_menu() {
  auto shell = testing::make_fake_shell();
  shell->start([](const platform::ShellHandle&, platform::RunEvent& event) {
    std::fprintf(stderr, "run event %d code %d\n", static_cast<int>(event.kind), event.exit_code);
  });
  handle_tray_menu_event(shell->handle(), {"quit"});
  shell->run_posted_tasks();
  std::fprintf(stderr, "still running\n");
  std::_Exit(7);
}

// The threadsafe style runs the child from a fresh start of the test binary. Without ^, the
// pattern may follow the ready event's line; $ forbids any output after the exit event.
TEST_F(Tray, MenuQuitEndsWithExitCodeZeroAfterTheExitEvents) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Ready (0) at start, then exit requested (1) and exit (2), both with code 0.
  EXPECT_EXIT(quit_from_the_menu(), ::testing::ExitedWithCode(0),
              "run event 1 code 0\nrun event 2 code 0\n$");
}

// The trace records backend calls in order: both items first, then the menu built from them, then
// the tray. A different build order fails the first expectation.
TEST_F(Tray, CreateTrayBuildsTheDefinedTrayAndKeepsNoHandles) {
  create_tray(shell_->handle());
  testing::FakeTrayBackend& fake = testing::fake_tray();
  EXPECT_EQ(fake.trace, (std::vector<std::string>{"item show", "item quit", "menu show,quit",
                                                  "tray vordan-tray"}));
  ASSERT_EQ(fake.trays.size(), 1u);
  const platform::TrayBuilder& tray = fake.trays[0];
  EXPECT_EQ(tray.id, "vordan-tray");
  EXPECT_EQ(tray.tooltip,
            "Vordan-4417 \xe2\x80\x94 actif en arri\xc3\xa8re-plan (notifications nouvelles "
            "\xc3\xa9"
            "coles)");
  EXPECT_FALSE(tray.menu_on_left_click);
  ASSERT_TRUE(tray.menu);
  ASSERT_EQ(tray.menu->items.size(), 2u);
  struct Expected {
    const char* id;
    const char* text;
  };
  const Expected expected[] = {{"show", "Afficher Vordan-4417"}, {"quit", "Quitter Vordan-4417"}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(tray.menu->items[i]->id, expected[i].id);
    EXPECT_EQ(tray.menu->items[i]->text, expected[i].text);
    EXPECT_TRUE(tray.menu->items[i]->enabled);
    EXPECT_FALSE(tray.menu->items[i]->accelerator.has_value());
  }
  // The context icon is copied.
  const context::IconBitmap& icon = *shell_->context().defaultWindowIcon;
  ASSERT_TRUE(tray.icon.has_value());
  EXPECT_EQ(tray.icon->width, icon.width);
  EXPECT_EQ(tray.icon->height, icon.height);
  // Bytes are compared, not just the size, so the tray image must carry the context icon's pixels
  // unchanged.
  EXPECT_EQ(tray.icon->rgba, std::vector<uint8_t>(icon.rgba.begin(), icon.rgba.end()));

  // Only the tray holds the menu, and the menu its items.
  EXPECT_EQ(fake.menus[0].use_count(), 1);
  // A count of one means create_tray kept no shared reference of its own. The fake only observes
  // these objects, which is also what lets the failure test check expired().
  EXPECT_EQ(fake.items[0].use_count(), 1);
  EXPECT_EQ(fake.items[1].use_count(), 1);

  // The handlers are the Part's.
  tray.icon_handler(shell_->handle(), click(MouseButton::left, MouseButtonState::up));
  // Calling the stored handlers gives the same log as the free handlers, so the builder carries
  // those handlers and not other behaviour.
  EXPECT_EQ(shell_->log, kShownOps);
  shell_->log.clear();
  tray.menu_handler(shell_->handle(), {"show"});
  EXPECT_EQ(shell_->log, kShownOps);
  // Building the tray and running its handlers wrote no sidecar log file.
  EXPECT_FALSE(log_written());
}

// With the context icon removed, the tray falls back to the built-in PNG. Its decoded size and
// bytes must equal a fresh decode of builtin_tray_png().
TEST_F(Tray, WithoutAContextIconTheBuiltInImageIsUsed) {
  auto ctx = context::build_application_context(context::WebClientBundle{});
  ASSERT_TRUE(ctx);
  ctx->defaultWindowIcon.reset();
  // The shell is built directly from the edited context, with empty hooks and one argument,
  // because the fixture's shell carries the default icon.
  auto shell = std::make_shared<testing::FakeShell>(std::move(*ctx), platform::ShellHooks{},
                                                    std::vector<std::string>{"vordan-4417"});
  create_tray(shell->handle());
  ASSERT_EQ(testing::fake_tray().trays.size(), 1u);
  const std::optional<platform::TrayImage>& icon = testing::fake_tray().trays[0].icon;
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  auto builtin = platform::decode_image(builtin_tray_png());
  ASSERT_TRUE(builtin) << builtin.error().message;
  EXPECT_EQ(icon->rgba, builtin->rgba);
}

// An eight-byte 2 by 1 icon is two RGBA pixels. It is passed through unscaled, and the built-in
// PNG given as fallback is not used while a context icon exists.
TEST_F(Tray, AContextIconOfAnotherSizeIsCopiedAsItIs) {
  static const uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8};
  auto ctx = context::build_application_context(context::WebClientBundle{});
  ASSERT_TRUE(ctx);
  ctx->defaultWindowIcon = context::IconBitmap{pixels, 2, 1};
  auto shell = std::make_shared<testing::FakeShell>(std::move(*ctx), platform::ShellHooks{},
                                                    std::vector<std::string>{"vordan-4417"});
  platform::TrayImage image = tray_icon_image(shell->handle(), builtin_tray_png());
  EXPECT_EQ(image.width, 2u);
  EXPECT_EQ(image.height, 1u);
  EXPECT_EQ(image.rgba, std::vector<uint8_t>(std::begin(pixels), std::end(pixels)));
}

// fail_at makes the fake backend fail at the named step. The trace must stop at that step. After
// any failure, no tray is recorded and every item and menu has expired, so the partly built
// objects were released. There is also no window operation, no task and no log file.
TEST_F(Tray, AFailureAtAnyStepLeavesNoTrayNoHandleAndNoLogLine) {
  struct Case {
    const char* fail_at;
    std::vector<std::string> trace;
  };
  const Case cases[] = {
      {"item:show", {"item show"}},
      {"item:quit", {"item show", "item quit"}},
      {"menu", {"item show", "item quit", "menu show,quit"}},
      {"tray", {"item show", "item quit", "menu show,quit", "tray vordan-tray"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail_at);
    testing::fake_tray().reset();
    testing::fake_tray().fail_at = c.fail_at;
    create_tray(shell_->handle());
    const testing::FakeTrayBackend& fake = testing::fake_tray();
    EXPECT_EQ(fake.trace, c.trace);
    EXPECT_TRUE(fake.trays.empty());
    for (const auto& item : fake.items) EXPECT_TRUE(item.expired());
    for (const auto& menu : fake.menus) EXPECT_TRUE(menu.expired());
    EXPECT_TRUE(shell_->log.empty());
    EXPECT_EQ(shell_->pending_tasks(), 0u);
    EXPECT_FALSE(log_written());
  }
}

// 32 by 32 pixels at four bytes each gives 4096 bytes, one RGBA quadruple per pixel.
TEST(TrayImage, TheBuiltInPictureIs32By32Rgba) {
  auto image = platform::decode_image(builtin_tray_png());
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 32u);
  EXPECT_EQ(image->height, 32u);
  EXPECT_EQ(image->rgba.size(), 32u * 32u * 4u);
}

TEST(TrayImage, DataThatIsNotAWholePngIsAnError) {
  std::span<const uint8_t> png = builtin_tray_png();
  const std::vector<uint8_t> empty;
  const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'p', 'n', 'g'};
  // The first half of the valid PNG: a correct start with a missing end must still fail.
  const std::vector<uint8_t> truncated(png.begin(), png.begin() + png.size() / 2);
  for (const auto* bytes : {&empty, &garbage, &truncated}) {
    auto image = platform::decode_image(*bytes);
    ASSERT_FALSE(image);
    // All three inputs fail with a message that starts with "PNG image", whatever the point at
    // which decoding stopped.
    EXPECT_TRUE(image.error().message.starts_with("PNG image")) << image.error().message;
  }
}

// Body of the death test's child. With no context icon, tray_icon_image must decode the four given
// bytes, which are not a whole PNG. That failure is expected to end the process; _Exit(7) is
// reached only if the call returns.
void decode_a_broken_builtin_picture() {
  auto ctx = context::build_application_context(context::WebClientBundle{});
  // Exit code 8 separates a failed context build from the outcome under test.
  if (!ctx) std::_Exit(8);
  ctx->defaultWindowIcon.reset();
  auto shell = std::make_shared<testing::FakeShell>(std::move(*ctx), platform::ShellHooks{},
                                                    std::vector<std::string>{"vordan-4417"});
  shell->start([](const platform::ShellHandle&, platform::RunEvent& e) {
    if (e.kind == platform::RunEventKind::run_event_exit_requested) {
      std::fprintf(stderr, "exit requested %d\n", e.exit_code);
    }
    if (e.kind == platform::RunEventKind::run_event_exit) std::fputs("exit\n", stderr);
  });
  const uint8_t broken[] = {0x89, 'P', 'N', 'G'};
  tray_icon_image(shell->handle(), broken);
  std::_Exit(7);
}

// The local API server runs when the tray is made: the exit events that stop it come first.
TEST(TrayImageDeathTest, ABuiltInPictureThatDoesNotDecodeIsFatalAfterTheExitEvents) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // ^ requires the error line to come first. Code 101 must be carried by the exit-requested event
  // before the exit event, and $ forbids any output after it.
  EXPECT_EXIT(decode_a_broken_builtin_picture(), ::testing::ExitedWithCode(101),
              "^icone tray par defaut: [^\n]*\nexit requested 101\nexit\n$");
}

}  // namespace
}  // namespace vordan::shell

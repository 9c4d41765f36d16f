// The notification service against a fake notification server on a private session bus, and
// without a usable bus at all.
#include "platform/gtk/notification_service.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "process/scratch_folder.h"

namespace vordan::platform::gtk {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::string_literals;

// Runs the default main context until `done` holds or `timeout` passes.
bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // The deadline is checked only after `done` fails, so a condition that already holds returns
  // true even with a zero timeout. The iteration does not block, and the 1 ms sleep keeps the loop
  // from spinning while the bus is busy.
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// Describes the two methods the fake answers, following the desktop notification interface. Notify
// takes app name, replaces id, icon, summary, body, actions, hints and expire timeout and returns
// an id. GetCapabilities returns a string array.
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "</interface></node>";

// Keeps the Notify arguments the tests check; the icon, actions and hints are dropped.
struct Received {
  std::string app_name;
  guint32 replaces_id;
  std::string summary;
  std::string body;
  gint32 expire_timeout;
};

// A notification server on its own connection to the private bus, announcing `capabilities`.
class FakeNotificationServer {
 public:
  // Connects to the bus as a client with the message-bus flag, so the connection is registered on
  // the bus before it serves the object and asks for the well-known name. A failed connection
  // records a test failure and leaves `connection_` null, which the destructor checks.
  explicit FakeNotificationServer(const char* address,
                                  std::vector<std::string> capabilities = {"body"})
      : capabilities_(std::move(capabilities)) {
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ == nullptr) {
      ADD_FAILURE() << error->message;
      g_clear_error(&error);
      return;
    }
    info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    // Passes `this` as user data, so the static `on_call` reaches this server. The server must
    // therefore outlive the registration, and the destructor removes it first.
    registration_ =
        g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                          info_->interfaces[0], &vtable, this, nullptr, nullptr);
    // Any name reply is accepted; only a failed call, or no answer within 5000 ms, counts as a
    // failure.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 0u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply == nullptr) {
      ADD_FAILURE() << error->message;
      g_clear_error(&error);
    } else {
      g_variant_unref(reply);
    }
  }
  ~FakeNotificationServer() {
    if (connection_ == nullptr) return;
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_node_info_unref(info_);
    g_object_unref(connection_);
  }

  // Filled only while the default main context is being iterated, so tests read it after
  // `iterate_until` has seen the expected count.
  std::vector<Received> received;
  int capability_questions = 0;

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self) {
    auto* server = static_cast<FakeNotificationServer*>(self);
    if (g_strcmp0(method, "Notify") == 0) {
      const gchar *app, *icon, *summary, *body;
      guint32 replaces;
      gint32 expire;
      // The `&s` strings are borrowed from `parameters` and copied into std::string before the
      // call returns. The two nullptr arguments skip the actions array and the hints dictionary.
      g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body,
                    nullptr, nullptr, &expire);
      server->received.push_back({app, replaces, summary, body, expire});
    } else if (g_strcmp0(method, "GetCapabilities") == 0) {
      ++server->capability_questions;
      GVariantBuilder names;
      g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
      for (const std::string& c : server->capabilities_) {
        g_variant_builder_add(&names, "s", c.c_str());
      }
      // Returns here so the invocation is answered only once, since the fall-through below sends
      // the Notify reply.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &names));
      return;
    }
    // The returned id is the count after the push, so the first notification gets 1 and the second
    // gets 2.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u)", static_cast<guint32>(server->received.size())));
  }

  std::vector<std::string> capabilities_;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint registration_ = 0;
};

TEST(NotificationService, NotificationsReachTheServerWithTitleAndBody) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  // `g_test_dbus_up` starts a private bus and points DBUS_SESSION_BUS_ADDRESS at it, which is how
  // the service's session connection reaches the fake server.
  g_test_dbus_up(bus);
  {
    FakeNotificationServer server(g_test_dbus_get_bus_address(bus));
    DbusNotificationService service("Vordan-4417");
    service.connect();
    // The first one is shown before the connection is complete and is held until then.
    ASSERT_TRUE(
        service.show("Nouvelle \xC3\xA9"
                     "cole",
                     "Bienvenue \xC3\xA0 Lyon"));
    // Iterating the main context lets the pending connection finish and the held first
    // notification go out.
    ASSERT_TRUE(
        iterate_until([&] { return server.received.size() == 1; }, std::chrono::seconds(10)));
    // An empty title and body are still sent, not refused.
    ASSERT_TRUE(service.show("", ""));
    ASSERT_TRUE(
        iterate_until([&] { return server.received.size() == 2; }, std::chrono::seconds(10)));

    EXPECT_EQ(server.received[0].app_name, "Vordan-4417");
    // A replaces id of 0 asks for a new notification, and an expire timeout of -1 leaves the
    // duration to the server.
    EXPECT_EQ(server.received[0].replaces_id, 0u);
    EXPECT_EQ(server.received[0].summary,
              "Nouvelle \xC3\xA9"
              "cole");
    EXPECT_EQ(server.received[0].body, "Bienvenue \xC3\xA0 Lyon");
    EXPECT_EQ(server.received[0].expire_timeout, -1);
    EXPECT_EQ(server.received[1].summary, "");
    EXPECT_EQ(server.received[1].body, "");
  }
  // Runs after the server's scope has closed, so its connection is released before the bus goes
  // down.
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

// Texts that a markup reader would change, and what a body must become so it shows them as sent.
struct Text {
  const char* label;
  std::string sent;
  std::string escaped;
};
// Only `&`, `<` and `>` are escaped. Existing entities get their `&` escaped again, quotes and
// apostrophes stay as they are, and control characters and multibyte text pass through unchanged.
const Text kTexts[] = {
    {"markup characters",
     "Moyenne < 10 & absences > 3 \xE2\x80\x94 <b>voir</b> la fiche",
     "Moyenne &lt; 10 &amp; absences &gt; 3 \xE2\x80\x94 &lt;b&gt;voir&lt;/b&gt; la fiche"},
    {"entities", "&lt; &amp;amp; &#60; &nbsp;", "&amp;lt; &amp;amp;amp; &amp;#60; &amp;nbsp;"},
    {"invalid markup", "<b>non ferm\xC3\xA9 <i a='1\">", "&lt;b&gt;non ferm\xC3\xA9 &lt;i a='1\"&gt;"},
    {"control characters", "a\x01\x1F\tb\r\nc\x7F", "a\x01\x1F\tb\r\nc\x7F"},
    {"plain", "Bienvenue \xC3\xA0 Lyon", "Bienvenue \xC3\xA0 Lyon"},
};

// Brings up a private bus and a server with `capabilities`, sends every text of kTexts as title
// and body, and gives what the server received.
std::vector<Received> send_texts(const std::vector<std::string>& capabilities,
                                 int* capability_questions) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  std::vector<Received> received;
  {
    FakeNotificationServer server(g_test_dbus_get_bus_address(bus), capabilities);
    DbusNotificationService service("Vordan-4417");
    service.connect();
    // Each text goes out as both title and body, so one call checks both the plain summary and the
    // body handling.
    for (const Text& text : kTexts) EXPECT_TRUE(service.show(text.sent, text.sent)) << text.label;
    const size_t count = std::size(kTexts);
    EXPECT_TRUE(iterate_until([&] { return server.received.size() == count; },
                              std::chrono::seconds(10)));
    // Once the answer is known, later notifications go out at once, without asking again.
    EXPECT_TRUE(service.show(kTexts[0].sent, kTexts[0].sent));
    // Six notifications in all, five from kTexts and one after the capabilities are known; tests
    // compare against count + 1.
    EXPECT_TRUE(iterate_until([&] { return server.received.size() == count + 1; },
                              std::chrono::seconds(10)));
    *capability_questions = server.capability_questions;
    // Copied out before the server is destroyed at the end of the scope.
    received = server.received;
  }
  g_test_dbus_down(bus);
  g_object_unref(bus);
  return received;
}

TEST(NotificationService, AMarkupReadingServerGetsTheBodyEscapedAndTheSummaryPlain) {
  int questions = 0;
  const std::vector<Received> received = send_texts({"body", "body-markup"}, &questions);
  // The capabilities are asked for once across all six notifications.
  EXPECT_EQ(questions, 1);
  ASSERT_EQ(received.size(), std::size(kTexts) + 1);
  for (size_t i = 0; i < std::size(kTexts); ++i) {
    EXPECT_EQ(received[i].summary, kTexts[i].sent) << kTexts[i].label;
    EXPECT_EQ(received[i].body, kTexts[i].escaped) << kTexts[i].label;
  }
  // The notification sent after the answer arrived is escaped too.
  EXPECT_EQ(received.back().body, kTexts[0].escaped);
}

TEST(NotificationService, AServerWithoutMarkupGetsBothTextsAsSent) {
  int questions = 0;
  const std::vector<Received> received = send_texts({"body", "actions"}, &questions);
  EXPECT_EQ(questions, 1);
  ASSERT_EQ(received.size(), std::size(kTexts) + 1);
  for (size_t i = 0; i < std::size(kTexts); ++i) {
    EXPECT_EQ(received[i].summary, kTexts[i].sent) << kTexts[i].label;
    EXPECT_EQ(received[i].body, kTexts[i].sent) << kTexts[i].label;
  }
}

// No `connect` is called, so the refusal happens before any bus use. The `s` suffix keeps the
// bytes after the embedded NUL in the string's length; a plain literal would stop at the NUL.
TEST(NotificationService, ATextWithANulCharacterIsRefusedNotCut) {
  DbusNotificationService service("Vordan-4417");
  const std::string nul = "avant\0apr\xC3\xA8s"s;
  Result<void> title = service.show(nul, "b");
  ASSERT_FALSE(title.has_value());
  EXPECT_EQ(title.error().message,
            "the notification title holds a NUL character, which a notification cannot carry");
  Result<void> body = service.show("t", nul);
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().message,
            "the notification body holds a NUL character, which a notification cannot carry");
}

TEST(NotificationService, WithoutSessionBusShowingFailsWithTheReason) {
  testing::ScratchFolder dir;
  // Points the session bus at a path where no socket exists. `show` is retried until it fails,
  // since the failure is reported only after the connection attempt has given up.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus")).c_str(), 1);
  DbusNotificationService service("Vordan-4417");
  service.connect();
  Result<void> shown;
  ASSERT_TRUE(iterate_until(
      [&] {
        shown = service.show("t", "b");
        return !shown.has_value();
      },
      std::chrono::seconds(10)));
  EXPECT_TRUE(shown.error().message.starts_with("no session bus for notifications: "))
      << shown.error().message;
}

TEST(NotificationService, BusThatNeverAnswersHoldsNobodyUp) {
  // A socket that accepts connections into its backlog and never says a word.
  testing::ScratchFolder dir;
  const std::string path = dir / "silent-bus";
  // Nothing ever calls accept: the listen backlog takes the connection, but the bus handshake
  // never gets an answer.
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The strict bound leaves at least one zero byte from the zero-initialised address after the
  // copied path.
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);

  DbusNotificationService service("Vordan-4417");
  const auto start = Clock::now();
  service.connect();
  // `show` reports success while the connection is still pending. Both calls plus 300 ms of
  // iteration must finish within 2 s, which shows that neither `connect` nor `show` waits for the
  // silent bus.
  EXPECT_TRUE(service.show("t", "b"));
  iterate_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(service.show("t", "b"));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  close(listener);
}

}  // namespace
}  // namespace vordan::platform::gtk

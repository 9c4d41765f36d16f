#include "platform/gtk/command_channel.h"

#include <libsoup/soup.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "embedded/bridge_channel_script.h"
#include "embedded/bridge_script.h"
#include "platform/app/command_args.h"
#include "platform/callback_guard.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/web_engine.h"
#include "platform/os/random.h"

namespace vordan::platform::gtk {
namespace {

constexpr const char* kScheme = "ipc";
constexpr const char* kChannelData = "vordan-command-channel";
// The script world of the bridge's channel half: no page script runs in it.
constexpr const char* kChannelWorld = "vordan-command-channel";
constexpr const char* kLabelData = "vordan-window-label";
constexpr const char* kKeyHeader = "Vordan-Channel-Key";
constexpr const char* kCommandHeader = "Vordan-Command";
// A call that holds a byte array sends it as bytes, followed by the JSON text of the other
// arguments; these name the array's key and its length in bytes.
constexpr const char* kBytesAndJsonType = "application/vnd.vordan.bytes-and-json";
constexpr const char* kByteArrayKeyHeader = "Vordan-Byte-Array-Key";
constexpr const char* kByteArrayLengthHeader = "Vordan-Byte-Array-Length";
constexpr std::string_view kKeyPlaceholder = "@CHANNEL_KEY@";
constexpr std::size_t kKeyBytes = 16;

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xF]);
  }
  return text;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding that keeps every byte, NUL included, so the shell sees the name as sent.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

// A length in decimal digits, as the bridge writes one; nothing for anything else.
std::optional<std::size_t> decimal_size(std::string_view text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

// Comparing every byte whatever the first difference, so timing tells nothing about the key.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

void finish(WebKitURISchemeRequest* request, guint status, const std::string& body,
            const std::string& origin) {
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(
      g_memdup2(body.data(), body.size()), static_cast<gssize>(body.size()), g_free);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The page's fetch is cross-origin (vordan: to ipc:); the answer names the caller's origin.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              origin.empty() ? "null" : origin.c_str());
  // Only a preflight needs the allowed method and headers; every further header costs the page
  // time on each call. POST answers are never cached, so no cache header either.
  if (status == 204) {
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_append(
        headers, "Access-Control-Allow-Headers",
        "Content-Type, Vordan-Channel-Key, Vordan-Command, Vordan-Byte-Array-Key, "
        "Vordan-Byte-Array-Length");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

std::string json_text(const JsonValue& value) {
  // Texts built from what a page sent may hold invalid UTF-8; they are answered, not dropped.
  return value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

// One request until it is answered: finished exactly once, by the first answer, or with a
// failure when the last reference goes without one.
class PendingRequest {
 public:
  PendingRequest(WebKitURISchemeRequest* request, std::string origin)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), origin_(std::move(origin)) {}
  ~PendingRequest() {
    guard_callback("answering an unanswered command call failed",
                   [this] { respond(500, json_text("command call was not answered")); });
    g_object_unref(request_);
  }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  const std::string& origin() const { return origin_; }

  // Marked finished before the answer is built, so that a failure while answering never
  // leads to a second answer.
  void respond(guint status, const std::string& body) {
    if (finished_) return;
    finished_ = true;
    finish(request_, status, body, origin_);
  }
  void answer(bool ok, const JsonValue& value) { respond(ok ? 200 : 400, json_text(value)); }

 private:
  WebKitURISchemeRequest* request_;
  std::string origin_;
  bool finished_ = false;
};

// The whole body, or nothing when the stream fails: a call is never run on part of its
// arguments. Only calls that carry the channel key get here; the channel half sends text or
// bytes only. The engine crashes reading a body that holds a Blob (it resolves blob parts
// through a registry that exists only in the web and network processes), so a body from
// anywhere else is never opened. `expected`, when not 0, is about the body's size.
std::optional<std::string> read_body(WebKitURISchemeRequest* request, std::size_t expected) {
  std::string body;
  g_autoptr(GInputStream) stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  if (expected > 0) body.reserve(expected + 65536);
  char chunk[65536];
  bool failed = false;
  for (;;) {
    gsize read = 0;
    if (!g_input_stream_read_all(stream, chunk, sizeof chunk, &read, nullptr, nullptr)) {
      failed = true;
      break;
    }
    body.append(chunk, read);
    if (read < sizeof chunk) break;
  }
  if (failed) return std::nullopt;
  return body;
}

class CommandChannel {
 public:
  CommandChannel(GtkShell& shell, std::string key) : shell_(shell), key_(std::move(key)) {}
  CommandChannel(const CommandChannel&) = delete;
  CommandChannel& operator=(const CommandChannel&) = delete;

  // The channel half of the bridge, which alone holds the key.
  std::string channel_source() const {
    std::string source(reinterpret_cast<const char*>(embedded::bridge_channel_script),
                       embedded::bridge_channel_script_size);
    if (std::size_t at = source.find(kKeyPlaceholder); at != std::string::npos) {
      source.replace(at, kKeyPlaceholder.size(), key_);
    }
    return source;
  }

  // Whatever fails, the request is finished once: by its answer, by "command call failed" when
  // the handling throws first, or by the pending request's own end.
  static void on_request(WebKitURISchemeRequest* request, gpointer self) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    std::shared_ptr<PendingRequest> pending;
    const bool handled = guard_callback("command call failed", false, [&] {
      pending = std::make_shared<PendingRequest>(request, origin ? origin : "");
      static_cast<CommandChannel*>(self)->handle(request, headers, pending);
      return true;
    });
    if (handled) return;
    guard_callback("answering a failed command call failed", [&] {
      const std::string failure = json_text("command call failed");
      if (pending) return pending->respond(500, failure);
      // Not even the pending request could be made: nothing else can answer this one.
      finish(request, 500, failure, origin ? origin : "");
    });
  }

 private:
  void handle(WebKitURISchemeRequest* request, SoupMessageHeaders* headers,
              const std::shared_ptr<PendingRequest>& pending) {
    // A missing header reads as empty; the view lives as long as the request.
    const auto header = [headers](const char* name) -> std::string_view {
      const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
      return value ? value : "";
    };
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const std::string_view verb = method ? method : "";
    if (verb == "OPTIONS") return pending->respond(204, "");
    if (verb != "POST") {
      return pending->respond(405, json_text("command calls are POST requests"));
    }
    std::optional<std::string> name = percent_decode(header(kCommandHeader));
    if (!name) {
      return pending->respond(400, json_text("command call refused: malformed command name"));
    }

    CommandCall call;
    call.name = std::move(*name);
    call.shell = shell_.handle();
    call.origin = pending->origin();
    call.from_local_origin = call.origin == kAssetOrigin;
    call.reply =
        Responder([pending](bool ok, const JsonValue& value) { pending->answer(ok, value); });
    // Another origin is refused by the shell's check whatever it sends, so nothing else of its
    // request is looked at: not the key, and never the body.
    if (!call.from_local_origin) return shell_.handle_command(std::move(call));

    if (!same_key(header(kKeyHeader), key_)) {
      return pending->respond(403, json_text("command call refused: wrong channel key"));
    }
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* label =
        view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), kLabelData)) : nullptr;
    if (!label) return pending->respond(403, json_text("command call refused: unknown window"));
    call.window_label = label;

    const std::string_view type = header("Content-Type");
    std::optional<std::size_t> array_length;
    std::optional<std::string> array_key;
    if (type == kBytesAndJsonType) {
      array_length = decimal_size(header(kByteArrayLengthHeader));
      array_key = percent_decode(header(kByteArrayKeyHeader));
      if (!array_length || !array_key) {
        return pending->respond(400, json_text("command call refused: malformed byte array"));
      }
    }
    // The byte array's length tells the body's size within a text's length: one allocation.
    std::optional<std::string> body = read_body(request, array_length.value_or(0));
    if (!body) return pending->respond(400, json_text("command call refused: unreadable body"));
    if (array_length) {
      if (*array_length > body->size()) {
        return pending->respond(400, json_text("command call refused: malformed byte array"));
      }
      std::string text = body->substr(*array_length);
      body->resize(*array_length);
      call.args = CommandArgs::json_with_byte_array(std::move(text), std::move(*array_key),
                                                    std::move(*body));
    } else if (type.starts_with("application/octet-stream")) {
      call.args = CommandArgs::bytes_payload(std::move(*body));
    } else {
      call.args = CommandArgs::json(std::move(*body));
    }
    if (Result<void> checked = check_argument_text(call.args); !checked) {
      return pending->respond(400, json_text(checked.error().message));
    }
    shell_.handle_command(std::move(call));
  }

  GtkShell& shell_;
  std::string key_;
};

CommandChannel* channel_for(GtkShell& shell, WebKitWebContext* context) {
  if (auto* existing =
          static_cast<CommandChannel*>(g_object_get_data(G_OBJECT(context), kChannelData))) {
    return existing;
  }
  Result<std::vector<std::uint8_t>> key = os::random_bytes(kKeyBytes);
  // Without a key no call could be trusted; the pages then get no channel at all.
  if (!key) return nullptr;
  auto* channel = new CommandChannel(shell, hex(*key));
  g_object_set_data_full(G_OBJECT(context), kChannelData, channel,
                         [](gpointer data) { delete static_cast<CommandChannel*>(data); });
  webkit_web_context_register_uri_scheme(context, kScheme, CommandChannel::on_request, channel,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  return channel;
}

}  // namespace

void attach_command_channel(GtkShell& shell, WebKitWebView* view, const std::string& label) {
  CommandChannel* channel = channel_for(shell, webkit_web_view_get_context(view));
  if (!channel) return;
  g_object_set_data_full(G_OBJECT(view), kLabelData, g_strdup(label.c_str()), g_free);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  const std::string page_half(reinterpret_cast<const char*>(embedded::bridge_script),
                              embedded::bridge_script_size);
  WebKitUserScript* scripts[] = {
      webkit_user_script_new(page_half.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
      webkit_user_script_new_for_world(
          channel->channel_source().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kChannelWorld, nullptr, nullptr),
  };
  for (WebKitUserScript* script : scripts) {
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
}

}  // namespace vordan::platform::gtk

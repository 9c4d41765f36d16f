// Makes command calls for tests and keeps what they were answered.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/app/command_call.h"

namespace vordan::testing {

struct CallAnswer {
  bool answered = false;
  bool ok = false;
  platform::JsonValue value;
  int count = 0;
};

// A call named `name` with the JSON argument text `body`, from the application's own origin;
// its answer lands in `*answer`.
inline platform::CommandCall make_call(std::string name, std::string body,
                                       std::shared_ptr<CallAnswer> answer) {
  platform::CommandCall call;
  call.name = std::move(name);
  call.args = platform::CommandArgs::json(std::move(body));
  call.window_label = "main";
  call.origin = "vordan://localhost";
  call.from_local_origin = true;
  call.reply = platform::Responder([answer](bool ok, const platform::JsonValue& value) {
    answer->answered = true;
    answer->ok = ok;
    answer->value = value;
    ++answer->count;
  });
  return call;
}

}  // namespace vordan::testing

// The local API start while it is under way: shared by the thread that runs the start sequence and
// the exit path, which may come at any moment of it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "local_api/local_api_child.h"
#include "platform/app/shell.h"
#include "platform/os/process.h"

namespace vordan::local_api {

// Managed state, one value per application (local_api_start). Between its spawn and its hand-over
// to LocalApiChild the child being launched is kept here, so that an exit finds it. Any thread.
class LocalApiStart {
 public:
  enum class Step { ok, failed, cancelled };

  LocalApiStart() = default;
  LocalApiStart(const LocalApiStart&) = delete;
  LocalApiStart& operator=(const LocalApiStart&) = delete;

  // Ends the start: its pauses end at once, the child being launched is stopped as a held one is
  // ("[lifecycle] local server child stopped"), and nothing further is launched, logged or held.
  // Later calls do nothing.
  void cancel();
  bool cancelled();

  // The steps of the start sequence. Once the start is cancelled each does nothing and gives
  // false or Step::cancelled.

  // Writes one diagnostic line.
  bool log(const std::string& line);
  // Sleeps `ms`, less when the start is cancelled meanwhile.
  bool pause(std::uint64_t ms);
  // Starts the child and keeps it as the one being launched; failed: it could not be started.
  Step launch(const platform::os::Command& command);
  // failed: the child being launched has ended; `line` is then written and the child released.
  // ok: it still runs, or the test failed.
  Step check_running(const std::string& line);
  // Hands the child being launched to a new LocalApiChild stored with manage_state; when one is
  // already managed the new value is dropped, which stops the child.
  Step hold(const platform::ShellHandle& shell);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool cancelled_ = false;  // guarded by mutex_
  // Holds the child only while it is being launched; its own mutex guards it.
  LocalApiChild launching_;
};

// The application's LocalApiStart, made on first use.
LocalApiStart& local_api_start(const platform::ShellHandle& shell);

}  // namespace vordan::local_api

#include "local_api/stop.h"

namespace vordan::local_api {

void handle_run_event(const platform::ShellHandle&, platform::RunEvent&) {}

}  // namespace vordan::local_api

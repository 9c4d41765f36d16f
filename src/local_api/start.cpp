#include "local_api/start.h"

namespace vordan::local_api {

void start_local_api(const platform::ShellHandle&) {}

}  // namespace vordan::local_api

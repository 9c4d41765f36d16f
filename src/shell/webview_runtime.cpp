#include "shell/webview_runtime.h"

namespace vordan::shell {

void ensure_webview_runtime() {}

}  // namespace vordan::shell

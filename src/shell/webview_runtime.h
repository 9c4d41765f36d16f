// The web-view runtime check that runs before anything else at start.
#pragma once

namespace vordan::shell {

// Looks for the web-view runtime and installs it when missing; returns in every case.
void ensure_webview_runtime();

}  // namespace vordan::shell

// The embedded web client: constant tables generated at build time.
#pragma once

namespace vordan::platform {
class ShellHandle;
}

namespace vordan::context {

// Filled by the run sequence from the generated tables; held by the ApplicationContext.
struct WebClientBundle {};

// Called once when the event loop is ready, after the windows exist; does nothing.
inline void setup_assets(const WebClientBundle&, const platform::ShellHandle&) {}

}  // namespace vordan::context

namespace vordan::context {
// The descriptor of the bundle compiled into this program (defined by the generated tables).
WebClientBundle generated_web_client_bundle();
}  // namespace vordan::context

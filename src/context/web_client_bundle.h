// The embedded web client: constant tables generated at build time.
#pragma once

namespace vordan::context {

// Filled by the run sequence from the generated tables; held by the ApplicationContext.
struct WebClientBundle {};

}  // namespace vordan::context

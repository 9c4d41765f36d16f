/*
 * Supplies the web client bundle as an empty, default-constructed value.
 */
#include "context/web_client_bundle.h"

namespace vordan::context {

WebClientBundle generated_web_client_bundle() { return {}; }

}  // namespace vordan::context

// Tests run on in-memory tables; the program links the generated one instead.
#include "context/web_client_bundle.h"
#include "support/fake_shell.h"

namespace vordan::context {

WebClientBundle generated_web_client_bundle() {
  testing::fake_backend().trace.push_back("generated_web_client_bundle");
  return {};
}

}  // namespace vordan::context

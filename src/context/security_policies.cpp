#include "context/security_policies.h"

namespace vordan::context {

SecurityPolicies make_security_policies() { return {}; }

}  // namespace vordan::context

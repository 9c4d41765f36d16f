// Content security policies of the web client's pages.
#pragma once

#include <string>

namespace vordan::context {

struct SecurityPolicies {
  std::string policy;
  std::string devPolicy;
};

}  // namespace vordan::context

namespace vordan::context {
// The production and development policies as stored.
SecurityPolicies make_security_policies();
}  // namespace vordan::context

// Addresses at large consumer mail services, and the account hint from the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace auth::hint {

// True when the address's domain belongs to a consumer mail service (by its first label).
bool personal_domain(std::string_view address);
// DROVANTA_ACCOUNT_HINT when it looks like a mail address, unchanged.
std::optional<std::string> system_account_hint();
// The domain of an address when it is one a discovery request may name, else nothing.
std::optional<std::string> discovery_domain(std::string_view address);
// The tenant id of an OpenID issuer, when it names a work directory.
std::optional<std::string> tenant_of_issuer(std::string_view issuer);

}  // namespace auth::hint

// Creating connected bindings from a choice of credentials, and two services
// on existing bindings.
#pragma once

#include "directory/cli_zelutils.h"
#include "zel/shredder.h"

#include <memory>
#include <string>

class ADBinding;

namespace vorn {

// The credential cache of a source; empty when the source has none.
// freshMemory, when not null, tells whether the cache is a new memory cache
// made for the caller (machine credentials, a ticket from a password).
std::string getCCName(CCNSource source, const std::string& user, Shredder* password, void* data,
                      krb5_server_locator locator, bool prompt, bool* freshMemory = nullptr);

// A binding connected with the credentials of source. ccName receives the
// credential cache's name; a cache made for the binding is destroyed with
// it, a cache the user already had never is. "No credential cache found" (BaseException 1008)
// when the source has none.
std::shared_ptr<ADBinding> getBindingPtr(CCNSource source, const std::string& domain, const std::string& user,
                                         const Shredder& password, std::string& ccName, const std::string& server,
                                         bool gc, bool prompt, void* data);

// Security-descriptor parts the binding reads and writes: 7 (owner, group,
// DACL) when full, else 4 (DACL); a change reconnects.
void setSDFlag(const std::shared_ptr<ADBinding>& binding, bool full);

// The principal of the binding's credential cache; empty when unreadable.
std::string getBindingUser(const std::shared_ptr<ADBinding>& binding);

} // namespace vorn

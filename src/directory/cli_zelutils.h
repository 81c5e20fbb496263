// Credentials for bindings: whose Kerberos credentials a binding uses and the
// name of the credential cache that holds them.
#pragma once

#include "zel/kerb_wrap.h"
#include "zel/shredder.h"

#include <string>

namespace vorn {

// Where a binding's credential cache comes from.
enum CCNSource {
    CCN_USER_CACHE = 0, // the process user's existing cache
    CCN_MACHINE = 1,    // the machine's credentials
    CCN_USER_CREDS = 2, // a user's credentials: cached, or a fresh ticket from a password
};

// Decides between the process user's cache and a fresh ticket. Returns true
// with the cache in ccName when an existing cache is to be used; false when
// a ticket must be obtained with user and password (asked for when prompt
// allows and none was given).
bool DetermineCredentials(std::string& user, Shredder& password, std::string& ccName, bool prompt);

} // namespace vorn

// The user that fills in when neither a user nor a cache is known.
extern const char* const DEFAULT_CRED_USER;
// Lifetime asked for a fresh ticket, in seconds.
const int FRESH_TICKET_LIFETIME = 31536000;

// The credential cache for a user's credentials. password, when not null,
// receives the password that was used (typed at the prompt included). With
// data set, a fresh ticket goes into a new memory cache of its own; without,
// into a new file cache. locator, when set, locates the KDCs. freshMemory,
// when not null, is set to whether the cache is a new memory cache made by
// this call (the caller then owns it), as opposed to an existing cache or a
// file cache meant to outlive the process.
std::string getUserCredCache(const std::string& user, Shredder* password, void* data, krb5_server_locator locator,
                             bool prompt, bool* freshMemory = nullptr);

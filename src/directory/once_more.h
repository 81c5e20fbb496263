// A read tried once more on a new connection to the same server. One rule
// for every read of the system; what may be repeated is the caller's to say.
#pragma once

#include "zel/ldap_codes.h"
#include "zel/ldapbinding.h"
#include "zel/vorn_exception.h"

#include <exception>

enum class Repeat {
    // The normal path: a read that failed because its connection dropped.
    // A time-out is never repeated: the caller hears of it at once rather
    // than after a second wait.
    WhenDropped,
    // A read of a verdict: also one that came too late (within the wait
    // budget of the check, so a late repeat costs no time-out of its own).
    WhenLateOrDropped,
};

// Runs read, and once more, on a new connection, when it failed as rule
// allows. A connect that fails on the way (the read's own, or the repeat's)
// ends it at once, whatever its code: the server is not reachable now, and
// the binding refuses to wait for it again in this command. "No such
// object" is always final, as is any answer of a connected server.
template <typename F>
auto OnceMore(LDAPBinding& b, Repeat rule, F read) -> decltype(read())
{
    for (int attempt = 0;; ++attempt) {
        const unsigned long connectsFailed = b.connectsFailed();
        try {
            return read();
        } catch (const LDAPException& e) {
            if (b.connectsFailed() != connectsFailed)
                throw;
            const bool late = IsTimeoutCode(e.rc());
            const bool dropped = !late && !b.isConnected();
            const bool repeatable = late ? rule == Repeat::WhenLateOrDropped : dropped;
            if (attempt == 0 && repeatable && e.rc() != ldap_code::NO_SUCH_OBJECT)
                continue;
            throw;
        } catch (const std::exception&) {
            if (attempt > 0 || b.connectsFailed() != connectsFailed || b.isConnected())
                throw;
        }
    }
}

// Principal names for display, SID history, foreign security principals and
// password changes.
#pragma once

#include "zel/adobject.h"
#include "zel/sid.h"

#include <memory>
#include <string>
#include <vector>

class MyBinding;
class Shredder;

// Appends the object's own SID, then those of its sidHistory.
void GetUserSids(vorn::ADObject& obj, std::vector<vorn::SID>& sids);
// Whether obj is a foreign security principal named by a SID, and that SID.
bool ForeignPrincipalSid(const vorn::ADObject& obj, vorn::SID& sid);
// The principal a foreign security principal stands for, when a binding
// finds it; otherwise (and for every other object) a copy of obj.
vorn::ADObject LookupForeignUser(vorn::ADObject& obj);
// The UPN when asked for and present, else "account@domain" (domain
// lower-cased); "*<SID>" for an unresolved foreign principal.
std::string GetUserName(vorn::ADObject obj, bool upn);
// Sets user's password through kpasswd with the binding's credentials, sent
// to the binding's server as the KDC of the binding's domain.
void ChangeUserPassword(const std::string& user, const Shredder& newPassword, std::shared_ptr<MyBinding> binding);

// Forces server as the KDC of domain for the guard's lifetime, then restores
// what was forced before (or nothing).
class ForcedKdcGuard {
public:
    ForcedKdcGuard(const std::string& domain, const std::string& server);
    ~ForcedKdcGuard();
    ForcedKdcGuard(const ForcedKdcGuard&) = delete;
    ForcedKdcGuard& operator=(const ForcedKdcGuard&) = delete;

private:
    std::string forcedDomain;
    std::string previousKdc;
};

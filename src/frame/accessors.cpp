/*
 * Guards access to what the session has currently selected, all of it held in the one object that
 * GetContext() returns. The getters pass a context field through Require, which hands it back or
 * throws a bad-data error telling the user what to select first; the Check functions run the same
 * test and drop the result. The Clear functions release a selection, and ClearZone releases the
 * zone together with what was selected inside it. The rest serve the commands' dialogue: a yes/no
 * question before a removal, and the parsing of on/off field values.
 */
#include "tcl_help.h"

#include "marlok.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Returns a reference to the context's own field, not a copy, so what the caller makes of it
// decides the lifetime: a getter returning a shared_ptr gives out its own share, one that calls
// get() gives out a bare pointer. Anything that tests as a bool will do for P.
template <class P> const P& Require(const P& field, const char* message)
{
    if (!field)
        THROW_BAD_DATA(0, "%s", message);
    return field;
}

} // namespace

// The caller receives a share of its own, so the user object outlives a ClearNssZUser() or a new
// selection made while the caller still works on it. The other getters that return a shared_ptr
// behave alike.
std::shared_ptr<NssZoneUser> GetCurrentNssZUser()
{
    return Require(GetContext()->zoneUser, "Must set current zone user");
}

std::shared_ptr<NssLocalUser> GetCurrentNssLocalUser()
{
    return Require(GetContext()->localUser, "Must set current local user");
}

std::shared_ptr<Assignment> GetCurrentAssignment()
{
    return Require(GetContext()->assignment, "Must set current user role");
}

// Called for the throw alone; the share it obtains is released at once.
void CheckAssignment() { GetCurrentAssignment(); }

void CheckObject()
{
    // The object is a handle with its own null test rather than a pointer, so it does not go
    // through Require.
    if (GetContext()->object.isNull())
        THROW_BAD_DATA(0, "Must set current object");
}

// A bare pointer that carries no ownership: it must not be deleted, nor kept past a ClearZGroup(),
// ClearZone() or change of selection, since the context may hold the last share.
NssGroup* GetCurrentZGroup() { return Require(GetContext()->zoneGroup, "Must set current zone group").get(); }

NssGroup* GetCurrentLocalGroup() { return Require(GetContext()->localGroup, "Must set current local group").get(); }

std::shared_ptr<QMRole> GetCurrentRole() { return Require(GetContext()->role, "Must set current role"); }

void CheckCurrentRole() { GetCurrentRole(); }

std::shared_ptr<RSEnv> GetCurrentRSEnv()
{
    return Require(GetContext()->rsEnv, "Must set current restricted environment");
}

void CheckCurrentRSEnv() { GetCurrentRSEnv(); }

std::shared_ptr<PamApp> GetCurrentPamApp() { return Require(GetContext()->pamApp, "Must set current pam app"); }

std::shared_ptr<QMCommand> GetCurrentQMCommand()
{
    return Require(GetContext()->qmCommand, "Must set current qm command");
}

std::shared_ptr<RestrictCommand> GetCurrentRestrictCommand()
{
    return Require(GetContext()->restrictCommand, "Must set current restrict command");
}

std::shared_ptr<ZoneComputer> GetCurrentZoneComputer()
{
    return Require(GetContext()->zoneComputer, "Must set current computer");
}

void CheckCurrentZoneComputer() { GetCurrentZoneComputer(); }

// Bare like the group pointers: ClearZone() drops the context's hold on the zone, so fetch the
// pointer again after anything that may change the selection.
IZone* CurrentZoneOrThrow() { return Require(GetContext()->zone, "Must set current zone").get(); }

void ThrowWrongZoneType() { THROW_BAD_DATA(0, "Wrong zone type"); }

// Each Clear function gives up the context's hold only. An object still shared by a caller lives
// on, and clearing an empty field does nothing.
void ClearNssZUser() { GetContext()->zoneUser.reset(); }
void ClearNssLocalUser() { GetContext()->localUser.reset(); }
void ClearAssignment() { GetContext()->assignment.reset(); }
void ClearZGroup() { GetContext()->zoneGroup.reset(); }
void ClearLocalGroup() { GetContext()->localGroup.reset(); }
void ClearZoneComputer() { GetContext()->zoneComputer.reset(); }
void ClearRole() { GetContext()->role.reset(); }
void ClearQMCommand() { GetContext()->qmCommand.reset(); }
void ClearRSEnv() { GetContext()->rsEnv.reset(); }
void ClearRestrictCommand() { GetContext()->restrictCommand.reset(); }
void ClearPamApp() { GetContext()->pamApp.reset(); }
void ClearNisMap() { GetContext()->nisMap.reset(); }

// Selections made within a zone mean nothing once it is gone, so they go with it; a new zone-bound
// field in the context needs its line here, or it would survive into the next zone. The selected
// AD object is left alone, as it is not cleared here.
void ClearZone()
{
    ClearNssZUser();
    ClearNssLocalUser();
    ClearAssignment();
    ClearZGroup();
    ClearLocalGroup();
    ClearZoneComputer();
    ClearRole();
    ClearQMCommand();
    ClearRSEnv();
    ClearRestrictCommand();
    ClearPamApp();
    ClearNisMap();
    // Last, so the context still holds the zone while the objects selected in it are released.
    GetContext()->zone.reset();
}

bool IsInteractive() { return GetContext()->interactive; }

// Without an interactive session there is nobody to ask, so the answer is yes and scripts run
// through without reading stdin.
bool AreYouSure(const std::string& what)
{
    if (!IsInteractive())
        return true;
    std::string prompt = "Are you sure you want to remove " + what + "? ";
    // Written by length, not as a format, so a '%' in the name of the thing removed is printed as
    // it is.
    fwrite(prompt.data(), 1, prompt.size(), stdout);
    // The prompt ends without a newline, so a line-buffered stdout could hold it back while
    // getline waits.
    fflush(stdout);
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n = getline(&line, &cap, stdin);
    // Only the first character counts: "y", "Yes" and "yup" agree, while " y", a bare Enter and
    // end of input (n is -1) refuse. The test of n comes first because line may hold nothing
    // readable after a failed read.
    bool yes = n > 0 && (line[0] == 'y' || line[0] == 'Y');
    // getline allocates the buffer and leaves it to the caller, even when it fails; freeing a null
    // pointer is harmless.
    free(line);
    return yes;
}

// Compares the whole value in lower case, so "YES" enables and "No" disables. Nothing is trimmed
// and there is no default: "", " yes" or "on" reach the throw.
bool CheckFieldEnabled(const std::string& value, const std::string& field)
{
    std::string v = lower(value);
    if (v == "1" || v == "y" || v == "yes" || v == "true")
        return true;
    if (v == "0" || v == "n" || v == "no" || v == "false")
        return false;
    THROW_BAD_DATA(2,
                   "Invalid value for field \"%s\". Please use 1/y/yes/true to enable, and 0/n/no/false to disable. "
                   "Case is insensitive.",
                   field.c_str());
}

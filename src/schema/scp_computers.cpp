// Zone computer profiles, kept alike by every schema: a serviceConnectionPoint
// named after the computer's DNS host name in the zone's Computers container.
#include "schema/zschema.h"

#include "directory/after_write.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/ldapbinding.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <exception>

namespace {

constexpr int SCOPE_SUBTREE = 2;

// The star after the marker accepts profiles of any computer version, and the display name keeps
// out other serviceConnectionPoint objects.
const char COMPUTER_PROFILES[] = "(&(objectClass=serviceConnectionPoint)(displayName=$VornComputerVersion*))";

vorn::ADObject ComputersContainer(const SchemaBase& schema)
{
    return LDAPBinding::createChild(schema.zoneObject, COMPUTERS_CONTAINER, AD_CN);
}

} // namespace

void SchemaBase::loadComputer(const std::string& name, std::shared_ptr<ZoneComputer>& computer)
{
    loadComputerScp(name, computer);
}

// Accepts an account name or "*" followed by a SID, the form loadComputerData gives a profile
// whose account is not found. A listed orphan can thus be loaded again by its name.
void SchemaBase::loadComputerScp(const std::string& name, std::shared_ptr<ZoneComputer>& computer)
{
    if (name.empty())
        THROW_BAD_DATA(0, "Empty computer name");
    vorn::ADObject account;
    vorn::SID sid;
    if (name[0] == '*') {
        // An orphan: only the SID its profile names can find it.
        account[VORN_SID] = name.substr(1);
        // An orphan has no account entry, but account.dn() is still read below for the profile
        // search.
        account.dn("fake");
        try {
            sid = account.sid();
        } catch (const vorn::BadDataException&) {
            THROW_NOT_FOUND(0, "Computer not in current zone");
        }
    } else {
        account = GetADComputer(name);
        sid = account.sid();
    }
    // Must be set before loadComputerData runs: a non-empty name tells it that the account is
    // already known and ends it early.
    computer->name = name;
    computer->computer = account;

    vorn::ADObject profile = FindScpBySid(binding, zoneObject, sid, COMPUTERS_CONTAINER, account.dn());
    if (profile.isNull())
        THROW_NOT_FOUND(0, "Computer not in current zone");
    loadComputerData(profile, computer);
}

void SchemaBase::loadComputerData(vorn::ADObject& profile, std::shared_ptr<ZoneComputer>& computer)
{
    computer->dnsName = profile.getString(AD_CN, "");
    computer->profile = profile;
    // Makes a later save update this profile instead of creating one, and lets deleteComputer
    // accept it.
    computer->isNew = false;
    CramDict(KeywordsOf(profile), computer->keywords, profile);
    if (!computer->name.empty())
        return;

    // From a listing: find the account the profile belongs to.
    const std::string link = GetCramAttr("parentLink", computer->keywords);
    vorn::ADObject owner;
    // Zones up to version 3 may name the owner by DN in managedBy, so that is tried first. If it
    // yields nothing, the SID in parentLink is used, as for newer zones.
    if (zoneVersion <= 3 && profile.attributeExists("managedBy", true)) {
        const std::string managedBy = profile.getString("managedBy", "");
        owner = ObjectOrNull([&] { return binding->fetch(managedBy, nullptr, AD_ALL_OBJECTS); });
    }
    if (owner.isNull() && !link.empty()) {
        vorn::SID sid(link);
        owner = ObjectOrNull([&] { return GetPrincipalBySid(sid); });
    }
    if (owner.isNull()) {
        computer->name = "*" + link;
        return;
    }
    const std::string account = owner.getString("sAMAccountName", "");
    if (account.empty())
        THROW_BAD_DATA(0, "AD Computer object do not have sAMAccountName attribute");
    computer->computer = owner;
    // Only the domain is lowered: account HOST1$ in domain Example.Com becomes HOST1$@example.com.
    computer->name = account + "@" + lower(vorn::DN::domainFromDN(owner.dn()));
}

namespace {

// The account's DNS host name, the save's second write; first says how a
// refusal takes the profile back.
void WriteHostName(MyBinding& binding, ZoneComputer& computer, const std::string& host, const FirstWrite& first)
{
    // A fresh object with only the DN, so that the update carries the host name and nothing else.
    vorn::ADObject account(computer.computer.dn());
    account[AD_DNS_NAME] = host;
    binding.updateFollowing(account, 2, first);
    // The copy in memory and the owed flag change only after the write succeeded. If it throws,
    // hostOwed stays set for the next save.
    computer.computer[AD_DNS_NAME].load({host}, false);
    computer.hostOwed = false;
}

} // namespace

void SchemaBase::saveComputer(std::shared_ptr<ZoneComputer>& computer)
{
    if (!computer->isNew) {
        // For an existing profile only the keywords are written; its name and display name stay as
        // they are.
        vorn::ADObject object(computer->profile.dn());
        CramAttrs(object["keywords"], computer->keywords);
        WriteSaveStep(*binding, object, computer->isNew);
        ReadBackInto(*binding, object.dn(), computer->profile);
        if (!computer->hostOwed)
            return;
        // What an earlier save left undone, unless the account holds it by
        // now (a write whose outcome was not learned).
        AfterWrite("Saved " + object.dn(), "give the account " + computer->computer.dn() + " its DNS host name",
                   [&] {
                       vorn::ADObject held = binding->fetchHeld(computer->computer.dn(), nullptr, AD_ALL_OBJECTS);
                       const std::string host = held.getString(AD_DNS_NAME, "");
                       if (host.empty()) {
                           WriteHostName(*binding, *computer, computer->dnsName, {});
                       } else {
                           // The account already has a host name, so that one is taken over, even
                           // if it differs from dnsName.
                           computer->computer[AD_DNS_NAME].load({host}, false);
                           computer->hostOwed = false;
                       }
                   });
        return;
    }

    // The account's own host name comes first and names the profile; dnsName is used only when the
    // account has none.
    std::string host = computer->computer.getString(AD_DNS_NAME, "");
    const bool accountNeedsHost = host.empty();
    if (accountNeedsHost)
        host = computer->dnsName;

    vorn::ADObject profile = LDAPBinding::createChild(ComputersContainer(*this), host, AD_CN);
    profile[AD_OBJECT_CLASS] = "serviceConnectionPoint";
    profile[AD_DISPLAY_NAME] = COMPUTER_VERSION_MARKER + std::to_string(getComputerVersion());
    // Worked on as a copy, so computer->keywords is unchanged if writing the profile throws. The
    // parentLink set here is what loadComputerData later uses to find the account.
    StringMap keys = computer->keywords;
    keys["parentLink"] = computer->computer.sid().toMSString();
    CramAttrs(profile["keywords"], keys);
    WriteSaveStep(*binding, profile, computer->isNew);
    // Written, it stands until a refusal of the account takes it back.
    const StringMap before = computer->keywords;
    // Kept with the old keywords for the undo below, which puts both back.
    const vorn::ADObject unsaved = computer->profile;
    computer->keywords = keys;
    computer->profile = profile;

    // The account is touched only once its profile stands, and the profile
    // goes again when the account refuses, so a refused save changes nothing.
    if (accountNeedsHost) {
        // Set before the write, so that if the profile stays but the account was not updated, the
        // next save takes the update branch and tries the host name again.
        computer->hostOwed = true;
        const std::string dn = profile.dn();
        WriteHostName(*binding, *computer, host,
                      {[&] {
                           vorn::ADObject made(dn);
                           binding->remove(made, false);
                           // Back to new, so that another save creates the profile again instead
                           // of updating one that was removed.
                           computer->isNew = true;
                           computer->hostOwed = false;
                           computer->keywords = before;
                           computer->profile = unsaved;
                       },
                       "the profile " + dn + " stays added", "removing it",
                       "the profile " + dn + " was removed again"});
    }
    ReadBackInto(*binding, profile.dn(), computer->profile);
}

// Removes only the profile; the account and its DNS host name are left alone. A computer without a
// profile object is passed over silently, while one never saved is an error.
void SchemaBase::deleteComputer(std::shared_ptr<ZoneComputer>& computer)
{
    if (computer->isNew)
        THROW_BAD_DATA(0, "Computer has not been created");
    if (!computer->profile.isNull())
        binding->remove(computer->profile, false);
}

// Appends to the list without clearing it. A missing Computers container counts as no computers,
// but other search errors are passed on.
void SchemaBase::getComputers(const std::string&, std::vector<std::shared_ptr<ZoneComputer>>& list)
{
    vorn::ADObjectList found;
    try {
        found = binding->search(COMPUTER_PROFILES, ComputersContainer(*this).dn(), nullptr, SCOPE_SUBTREE, 0);
    } catch (const std::exception& e) {
        if (!IsAbsence(e))
            throw;
        return;
    }
    PrincipalsBySid accounts(ProfileOwnerSids(found, zoneVersion));
    for (vorn::ADObject profile : found) {
        // Its name is still empty, which makes loadComputerData look up the owning account.
        auto computer = std::make_shared<ZoneComputer>();
        // A profile for which this gives false is left out, and the loop goes on with the next.
        if (LoadListedProfile("computer", profile, [&] { loadComputerData(profile, computer); }))
            list.push_back(computer);
    }
}

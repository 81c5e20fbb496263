/*
 * Builds lookup tables that map an attribute name to its stored name, value kind, default text and
 * two flags, multi-valued and local. The platform and zone classes differ only in what their
 * constructors add; storage and lookup are in the common base. An entry goes through one of the
 * add methods into the base's map, and the query methods read that map afterwards. The first call
 * of an Instance() runs the constructor, so the table is full before a caller sees it. Nothing
 * locks the map, so entries belong in the constructors.
 */
#include "ext_attrs.h"

#include "ext_attr_names.h"
#include "zel/vorn_exception.h"

#include <utility>

// The default is stored as it comes and is not checked against the type. An integer entry thus
// holds its default as text, such as "8", and converting it is left to whoever reads
// defaultValue().
ExtendedUserAttr::ExtendedUserAttr(std::string name, std::string storedName, ExtendedUserAttrTypes type,
                                   std::string def, bool multi, bool local)
    : name_(std::move(name)), storedName_(std::move(storedName)), type_(type), multi_(multi), local_(local),
      default_(std::move(def))
{
}

// Delegates with KZV_NO_DEFAULT as the default text. An entry built this way is recognised only by
// comparing defaultValue() with that marker; there is no separate flag for it.
ExtendedUserAttr::ExtendedUserAttr(std::string name, std::string storedName, ExtendedUserAttrTypes type,
                                   bool multi, bool local)
    : ExtendedUserAttr(std::move(name), std::move(storedName), type, KZV_NO_DEFAULT, multi, local)
{
}

// The entry gets the string type and no default. Adding a name a second time replaces the earlier
// entry as a whole, flags included, without an error.
void ExtendedAttributes::addAttribute(std::string name, std::string storedName, bool multi, bool local)
{
    // The name is needed twice, as map key and inside the entry, so it is copied here and not
    // moved like storedName. Moving it could leave the entry filed under an emptied key.
    attrs_[name] = ExtendedUserAttr(name, std::move(storedName), EXT_ATTR_STRING, multi, local);
}

// Same as addAttribute, but defaultValue() returns the given text in place of the marker. For a
// multi-valued entry the default is still one string; it is not split here.
void ExtendedAttributes::addAttributeWithDefault(std::string name, std::string storedName, std::string def,
                                                 bool multi, bool local)
{
    attrs_[name] = ExtendedUserAttr(name, std::move(storedName), EXT_ATTR_STRING, std::move(def), multi, local);
}

// There is no multi parameter: a boolean entry is fixed as single-valued. The one flag is
// therefore local, which is easily misread next to the calls that end in two flags.
void ExtendedAttributes::addBoolAttribute(std::string name, std::string storedName, bool local)
{
    attrs_[name] = ExtendedUserAttr(name, std::move(storedName), EXT_ATTR_BOOL, false, local);
}

// The default is text, not a bool. In a call ending in "false", false the first is the default
// value and the second the local flag.
void ExtendedAttributes::addBoolAttributeWithDefault(std::string name, std::string storedName, std::string def,
                                                     bool local)
{
    attrs_[name] = ExtendedUserAttr(name, std::move(storedName), EXT_ATTR_BOOL, std::move(def), false, local);
}

// Only the recorded type differs from addAttribute. Nothing here parses or limits numbers.
void ExtendedAttributes::addIntAttribute(std::string name, std::string storedName, bool multi, bool local)
{
    attrs_[name] = ExtendedUserAttr(name, std::move(storedName), EXT_ATTR_INT, multi, local);
}

// The default is the number written out as text. A bare 0 in its place would be taken as a null
// pointer for the std::string, so the quotes matter.
void ExtendedAttributes::addIntAttributeWithDefault(std::string name, std::string storedName, std::string def,
                                                    bool multi, bool local)
{
    attrs_[name] = ExtendedUserAttr(name, std::move(storedName), EXT_ATTR_INT, std::move(def), multi, local);
}

// With skipLocal set, a local entry is answered as if it were not in the table. In the HP-UX table
// "hpux.u_lock" is local, so it gives true without skipLocal and false with it, while
// "hpux.u_maxtries" gives true both ways.
bool ExtendedAttributes::isExtendedAttribute(std::string name, bool skipLocal) const
{
    // The match is exact and case-sensitive, and it is made on the attribute name; the stored name
    // is not searched.
    auto it = attrs_.find(name);
    return it != attrs_.end() && !(skipLocal && it->second.isLocal());
}

// Uses the same test as isExtendedAttribute, so a name accepted there with the same skipLocal does
// not throw here. An unknown name and a hidden local one give the same error, and the caller can't
// tell them apart. The entry is returned as a copy, so changing the result leaves the table as it
// was.
ExtendedUserAttr ExtendedAttributes::getExtendedAttribute(std::string name, bool skipLocal) const
{
    auto it = attrs_.find(name);
    if (it == attrs_.end() || (skipLocal && it->second.isLocal()))
        THROW_NOT_FOUND(0, "No such attribute '%s'", name.c_str());
    // Reached only with a valid iterator: the throw above has to leave the function, since end()
    // must not be dereferenced.
    return it->second;
}

// Returns the map keys, which are the names the two lookups above accept, not the stored names. If
// skipLocal hides everything, the vector is empty.
std::vector<std::string> ExtendedAttributes::getAttrNames(bool skipLocal) const
{
    std::vector<std::string> names;
    for (const auto& [name, attr] : attrs_)
        if (!(skipLocal && attr.isLocal()))
            names.push_back(name);
    return names;
}

// Function-local statics: built once, thread-safe, built again on the next
// call when a constructor throws.
AixUserExtendedAttributes& AixUserExtendedAttributes::Instance()
{
    // Callers get a reference to the one shared table, not a copy. An entry added through it would
    // be seen by later callers as well.
    static AixUserExtendedAttributes instance;
    return instance;
}

AixGroupExtendedAttributes& AixGroupExtendedAttributes::Instance()
{
    static AixGroupExtendedAttributes instance;
    return instance;
}

HpuxUserExtendedAttributes& HpuxUserExtendedAttributes::Instance()
{
    static HpuxUserExtendedAttributes instance;
    return instance;
}

ZoneExtendedAttributes& ZoneExtendedAttributes::Instance()
{
    static ZoneExtendedAttributes instance;
    return instance;
}

// Calls that take both flags end in multi, then local: true, false means multi-valued and visible
// under skipLocal. The boolean calls end in local alone. Entries may be moved freely, since the
// map sorts them, but a repeated name would let the later line win.
AixUserExtendedAttributes::AixUserExtendedAttributes()
{
    addAttribute(AUTH1_ATTR, "VORN_AUTH1", true, true);
    addAttribute(AUTH2_ATTR, "VORN_AUTH2", true, true);
    addAttribute(REGISTRY_ATTR, "VORN_REGISTRY", false, true);
    addAttribute(SYSTEM_ATTR, "VORN_SYSTEM", false, true);
    // This true is the local flag, as boolean entries have no multi flag. With skipLocal set the
    // entry is therefore left out.
    addBoolAttribute(ACCT_LOCKED_ATTR, "VORN_AIX_ACCT_LOCKED", true);
    addAttribute(EXPIRES_ATTR, "VORN_EXPIRES", false, true);
    addIntAttribute(MAXAGE_ATTR, "VORN_MAXAGE", false, true);
    addIntAttribute(MINAGE_ATTR, "VORN_MINAGE", false, true);
    addBoolAttributeWithDefault(ADMIN_ATTR, "VORN_ADMIN", "false", false);
    addAttributeWithDefault(ADMGROUPS_ATTR, "VORN_ADMGROUPS", "", true, false);
    addAttribute(AUDITCLASSES_ATTR, "VORN_AUDITCLASSES", true, false);
    addAttribute(CORE_COMPRESS_ATTR, "VORN_CORE_COMPRESS", false, false);
    addAttribute(CORE_PATH_ATTR, "VORN_CORE_PATH", false, false);
    addAttribute(CORE_PATHNAME_ATTR, "VORN_CORE_PATHNAME", false, false);
    addAttribute(CORE_NAMING_ATTR, "VORN_CORE_NAMING", false, false);
    addAttribute(CORE_NAME_ATTR, "VORN_CORE_NAME", false, false);
    addBoolAttributeWithDefault(DAEMON_ATTR, "VORN_DAEMON", "false", false);
    addBoolAttribute(DCE_EXPORT_ATTR, "VORN_DCE_EXPORT", false);
    addAttributeWithDefault(DICTIONLIST_ATTR, "VORN_DICTIONLIST", "", true, false);
    addIntAttributeWithDefault(MINALPHA_ATTR, "VORN_MINALPHA", "0", false, false);
    addIntAttributeWithDefault(MINLOWERALPHA_ATTR, "VORN_MINLOWERALPHA", "0", false, false);
    addIntAttributeWithDefault(MINUPPERALPHA_ATTR, "VORN_MINUPPERALPHA", "0", false, false);
    addIntAttributeWithDefault(MINOTHER_ATTR, "VORN_MINOTHER", "0", false, false);
    addIntAttributeWithDefault(MINDIGIT_ATTR, "VORN_MINDIGIT", "0", false, false);
    // The stored name can't be derived from the constant's name: here it ends in SPECIALCHAR, and
    // further down EFS_FILE_ALGO_ATTR is stored as VORN_FILE_ALGO. Take it from the table instead
    // of composing it.
    addIntAttributeWithDefault(MINSPECIAL_ATTR, "VORN_MINSPECIALCHAR", "0", false, false);
    addIntAttributeWithDefault(MINDIFF_ATTR, "VORN_MINDIFF", "0", false, false);
    addIntAttributeWithDefault(MAXREPEATS_ATTR, "VORN_MAXREPEATS", "8", false, false);
    addIntAttributeWithDefault(MINLEN_ATTR, "VORN_MINLEN", "0", false, false);
    addIntAttributeWithDefault(MAXEXPIRED_ATTR_ATTR, "VORN_MAXEXPIRED", "-1", false, false);
    addIntAttributeWithDefault(HISTEXPIRE_ATTR_ATTR, "VORN_HISTEXPIRE", "0", false, false);
    addIntAttributeWithDefault(HISTESIZE_ATTR_ATTR, "VORN_HISTSIZE", "0", false, false);
    addBoolAttributeWithDefault(LOGINCHK_ATTR, "VORN_LOGINCHK", "true", false);
    addAttributeWithDefault(LOGINTIMES_ATTR, "VORN_LOGINTIMES", "", true, false);
    addIntAttributeWithDefault(LOGINRETRIES_ATTR, "VORN_LOGINRETRIES", "0", false, false);
    addAttribute(PROJECTS_ATTR, "VORN_PROJECTS", true, false);
    addAttributeWithDefault(PWDCHECKS_ATTR, "VORN_PWDCHECKS", "", true, false);
    addIntAttributeWithDefault(PWDWARNTIME_ATTR, "VORN_PWDWARNTIME", "0", false, false);
    addBoolAttributeWithDefault(RLOGINCHK_ATTR, "VORN_RLOGINCHK", "true", false);
    addBoolAttribute(TELNETCHK_ATTR, "VORN_TELNETCHK", false);
    addBoolAttributeWithDefault(SUCHK_ATTR, "VORN_SUCHK", "true", false);
    // Multi-valued, yet the default is the single string "ALL". A reader has to treat the default
    // as one text and not expect a list.
    addAttributeWithDefault(SUGROUPS_ATTR, "VORN_SUGROUPS", "ALL", true, false);
    addAttributeWithDefault(TPATH_ATTR, "VORN_TPATH", "nosak", false, false);
    addAttributeWithDefault(TTY_ATTR, "VORN_TTY", "ALL", true, false);
    // The table keeps the digits 22 as text and never converts them, so the base they are read in
    // is decided by the reader of the default.
    addIntAttributeWithDefault(UMASK_ATTR, "VORN_UMASK", "22", false, false);
    addIntAttribute(ULIMIT_ATTR, "VORN_ULIMIT", false, false);
    addAttribute(EFS_ADMINKS_ACCESS_ATTR, "VORN_EFS_ADMINKS_ACCESS", false, false);
    addBoolAttribute(EFS_CHANGE_BY_USER_ATTR, "VORN_EFS_CHANGE_BY_USER", false);
    addAttribute(EFS_FILE_ALGO_ATTR, "VORN_FILE_ALGO", false, false);
    addAttribute(EFS_KS_MODE_ATTR, "VORN_KSMODE", false, false);
    addAttribute(EFS_KS_ACCESS_ATTR, "VORN_KSACCESS", false, false);
    addAttribute(EFS_KS_ALGO_ATTR, "VORN_KSALGO", false, false);
    addAttribute(CAPABILITIES_ATTR, "VORN_CAPABILITIES", true, false);
    addAttributeWithDefault(DFLT_ROLES_ATTR, "VORN_DFLT_ROLES", "", true, false);
    addIntAttributeWithDefault(UFSIZE_ATTR, "VORN_UFSIZE", "2097151", false, false);
    addIntAttributeWithDefault(UCORE_ATTR, "VORN_UCORE", "2097151", false, false);
    addIntAttributeWithDefault(UCPU_ATTR, "VORN_UCPU", "-1", false, false);
    addIntAttributeWithDefault(UDATA_ATTR, "VORN_UDATA", "262144", false, false);
    addIntAttributeWithDefault(URSS_ATTR, "VORN_URSS", "65536", false, false);
    addIntAttributeWithDefault(USTACK_ATTR, "VORN_USTACK", "65536", false, false);
    addIntAttributeWithDefault(UNOFILES_ATTR, "VORN_UNOFILES", "2000", false, false);
    addIntAttributeWithDefault(UCORE_HARD_ATTR, "VORN_UCORE_HARD", "-1", false, false);
    addIntAttributeWithDefault(UDATA_HARD_ATTR, "VORN_UDATA_HARD", "-1", false, false);
    addIntAttributeWithDefault(URSS_HARD_ATTR, "VORN_URSS_HARD", "-1", false, false);
    addIntAttributeWithDefault(USTACK_HARD_ATTR, "VORN_USTACK_HARD", "-1", false, false);
    addIntAttributeWithDefault(UNOFILES_HARD_ATTR, "VORN_UNOFILES_HARD", "-1", false, false);
    addIntAttributeWithDefault(UTHREADS_ATTR, "VORN_UTHREADS", "262144", false, false);
    addIntAttributeWithDefault(UNPROC_ATTR, "VORN_UNPROC", "262144", false, false);
    addIntAttributeWithDefault(UTHREADS_HARD_ATTR, "VORN_UTHREADS_HARD", "-1", false, false);
    addIntAttributeWithDefault(UNPROC_HARD_ATTR, "VORN_UNPROC_HARD", "-1", false, false);
    // The _HARD entries above default to "-1", but these two have no default. defaultValue()
    // returns the marker for them, which must not be parsed as a number.
    addIntAttribute(UFSIZE_HARD_ATTR, "VORN_UFSIZE_HARD", false, false);
    addIntAttribute(UCPU_HARD_ATTR, "VORN_UCPU_HARD", false, false);
    addAttributeWithDefault(SYSENV_ATTR, "VORN_SYSENV", "", true, false);
    // Local, unlike the SYSENV_ATTR entry just above: under skipLocal that one is still listed and
    // this one is not.
    addAttribute(USRENV_ATTR, "VORN_USRENV", true, true);
    addAttributeWithDefault(ROLES_ATTR, "VORN_ROLES", "", true, false);
    addIntAttribute(LASTUP_ATTR, "VORN_LASTUP", false, true);
    addAttribute(FLAGS_ATTR, "VORN_FLAGS", true, false);
    addIntAttribute(LASTTIME_ATTR, "VORN_LASTTIME", false, false);
    addIntAttribute(ULASTTIME_ATTR, "VORN_ULASTTIME", false, false);
    addAttribute(LASTTTY_ATTR, "VORN_LASTTTY", false, false);
    addAttribute(LASTHOST_ATTR, "VORN_LASTHOST", false, false);
    addAttribute(ULASTHOST_ATTR, "VORN_ULASTHOST", false, false);
    addIntAttribute(ULOGCNT_ATTR, "VORN_ULOGCNT", false, false);
    // From here on the names are written out instead of coming from the name constants. A lookup
    // must match them character for character.
    addAttribute("aix.hostsallowedlogin", "VORN_HOSTSALLOWEDLOGIN", true, false);
    addAttribute("aix.hostsdeniedlogin", "VORN_HOSTSDENIEDLOGIN", true, false);
    addAttribute("aix.rcmds", "VORN_RCMDS", false, false);
    addIntAttribute("aix.maxulogs", "VORN_MAXULOGS", false, false);
    addIntAttribute("aix.uactivity", "VORN_UACTIVITY", false, false);
    addIntAttribute("aix.utocount", "VORN_UTOCOUNT", false, false);
}

// Seven of these eight stored names, all but VORN_ADMS, also stand in the AIX user table with the
// same type, flags and default. Each table has its own map, so they don't collide, but a stored
// name alone doesn't tell which table it came from. A change to a shared entry usually has to be
// weighed for both.
AixGroupExtendedAttributes::AixGroupExtendedAttributes()
{
    addAttribute(REGISTRY_ATTR, "VORN_REGISTRY", false, true);
    addBoolAttributeWithDefault(ADMIN_ATTR, "VORN_ADMIN", "false", false);
    addAttributeWithDefault(ADMS_ATTR, "VORN_ADMS", "", true, false);
    addBoolAttribute(DCE_EXPORT_ATTR, "VORN_DCE_EXPORT", false);
    addAttribute(EFS_KS_MODE_ATTR, "VORN_KSMODE", false, false);
    addAttribute(EFS_KS_ACCESS_ATTR, "VORN_KSACCESS", false, false);
    addAttribute(EFS_KS_ALGO_ATTR, "VORN_KSALGO", false, false);
    addAttribute(PROJECTS_ATTR, "VORN_PROJECTS", true, false);
}

// No entry here is multi-valued and none has a default, so defaultValue() returns the marker for
// each of them. What varies is the type and the local flag.
HpuxUserExtendedAttributes::HpuxUserExtendedAttributes()
{
    addIntAttribute("hpux.u_minchg", "VORN_HPUX_AUTH_U_MINCHG", false, true);
    addIntAttribute("hpu.u_exp", "VORN_HPUX_AUTH_U_EXP", false, true);
    addIntAttribute("hpux.u_succhg", "VORN_HPUX_AUTH_U_SUCCHG", false, true);
    addIntAttribute("hpux.u_acct_expire", "VORN_HPUX_AUTH_ACCT_EXPIRE", false, true);
    addIntAttribute("hpux.u_pw_expire_warning", "VORN_HPUX_AUTH_U_PW_EXPIRE_WARNING", false, true);
    addIntAttribute("hpux.u_suclog", "VORN_HPUX_AUTH_U_SUCLOG", false, true);
    addIntAttribute("hpux.u_unsuclog", "VORN_HPUX_AUTH_U_UNSUCLOG", false, true);
    addAttribute("hpux.u_suctty", "VORN_HPUX_AUTH_U_SUCTTY", false, true);
    addIntAttribute("hpux.u_numunsuclog", "VORN_HPUX_AUTH_U_NUMUNSUCLOG", false, true);
    addAttribute("hpux.u_unsuctty", "VORN_HPUX_AUTH_U_UNSUCTTY", false, true);
    // The false is the local flag, so this entry stays visible under skipLocal although the
    // entries around it are hidden.
    addBoolAttribute("hpux.u_bootauth", "VORN_HPUX_AUTH_U_BOOT_AUTH", false);
    // This stored name and the next lack the VORN_HPUX_AUTH_ prefix of the others, so code that
    // picks out HP-UX fields by that prefix would miss these two.
    addIntAttribute("hpux.u_auditid", "VORN_AUDIT_ID", false, true);
    addIntAttribute("hpux.u_auditflag", "VORN_AUDIT_FLAG", false, true);
    addIntAttribute("hpux.u_maxlen", "VORN_HPUX_AUTH_U_MAXLEN", false, false);
    addIntAttribute("hpux.u_life", "VORN_HPUX_AUTH_U_LIFE", false, false);
    addIntAttribute("hpux.u_unsucchg", "VORN_HPUX_AUTH_U_UNSUCCHG", false, false);
    addIntAttribute("hpux.u_llogin", "VORN_HPUX_AUTH_U_LLOGIN", false, false);
    addBoolAttribute("hpux.u_pickpw", "VORN_HPUX_AUTH_U_PICKPWD", false);
    addBoolAttribute("hpux.u_genpwd", "VORN_HPUX_AUTH_U_GENPWD", false);
    addBoolAttribute("hpux.u_restrict", "VORN_HPUX_AUTH_U_RESTRICT", false);
    // Here true means local, not multi-valued: the entry is hidden under skipLocal while the
    // boolean entries next to it are listed.
    addBoolAttribute("hpux.u_nullpw", "VORN_HPUX_AUTH_U_NULLPW", true);
    addIntAttribute("hpux.u_pwchanger", "VORN_HPUX_AUTH_U_PWCHANGER", false, false);
    addBoolAttribute("hpux.u_genchars", "VORN_HPUX_AUTH_U_GENCHARS", false);
    addBoolAttribute("hpux.u_genletters", "VORN_HPUX_AUTH_U_GENLETTERS", false);
    addAttribute("hpux.u_tod", "VORN_HPUX_AUTH_U_TOD", false, false);
    addIntAttribute("hpux.u_maxtries", "VORN_HPUX_AUTH_U_MAXTRIES", false, false);
    addBoolAttribute("hpux.u_lock", "VORN_HPUX_AUTH_U_LOCK", true);
}

// Every zone property is a string kept under its own name.
ZoneExtendedAttributes::ZoneExtendedAttributes()
{
    // Name and stored name are the same text in each entry and must be changed together. No zone
    // entry is local, so skipLocal makes no difference to this table, and none has a default.
    addAttribute("availableshells", "availableshells", false, false);
    addAttribute("tenantid", "tenantid", false, false);
    addAttribute("cloudurl", "cloudurl", false, false);
    addAttribute("block.parent.zgroup", "block.parent.zgroup", false, false);
    addAttribute("defaultshell", "defaultshell", false, false);
    addAttribute("username", "username", false, false);
    addAttribute("groupname", "groupname", false, false);
    addAttribute("defaultgid", "defaultgid", false, false);
    addAttribute("defaulthome", "defaulthome", false, false);
    addAttribute("description", "description", false, false);
    addAttribute("gidreserved", "gidreserved", false, false);
    addAttribute("gidnext", "gidnext", false, false);
    addAttribute("masterdc", "masterdc", false, false);
    addAttribute("pwsync", "pwsync", false, false);
    addAttribute("truncatename", "truncatename", false, false);
    addAttribute("uidreserved", "uidreserved", false, false);
    addAttribute("uidnext", "uidnext", false, false);
    addAttribute("groupmembership", "groupmembership", false, false);
    // One of the two multi-valued zone properties; the other is the primary group priority entry
    // below.
    addAttribute("sid2iddomainmap", "sid2iddomainmap", true, false);
    addAttribute("provisioning_user_enabled", "provisioning_user_enabled", false, false);
    addAttribute("provisioning_custom_uid_attribute", "provisioning_custom_uid_attribute", false, false);
    addAttribute("provisioning_group_enabled", "provisioning_group_enabled", false, false);
    addAttribute("provisioning_usersource", "provisioning_usersource", false, false);
    addAttribute("provisioning_groupsource", "provisioning_groupsource", false, false);
    addAttribute("provisioning_sourcezone", "provisioning_sourcezone", false, false);
    addAttribute("provisioning_uidoption", "provisioning_uidoption", false, false);
    addAttribute("provisioning_gidoption", "provisioning_gidoption", false, false);
    addAttribute("provisioning_user_unixnameoption", "provisioning_user_unixnameoption", false, false);
    addAttribute("provisioning_user_unixnameoption_explicit", "provisioning_user_unixnameoption_explicit", false, false);
    addAttribute("provisioning_group_unixnameoption", "provisioning_group_unixnameoption", false, false);
    addAttribute("provisioning_group_unixnameoption_explicit", "provisioning_group_unixnameoption_explicit", false, false);
    addAttribute("provisioning_unixname_valid_characters", "provisioning_unixname_valid_characters", false, false);
    addAttribute("provisioning_unixname_prefix", "provisioning_unixname_prefix", false, false);
    addAttribute("provisioning_unixname_invalid_character_option", "provisioning_unixname_invalid_character_option", false, false);
    addAttribute("provisioning_unixname_truncate_option", "provisioning_unixname_truncate_option", false, false);
    addAttribute("provisioning_shell_option", "provisioning_shell_option", false, false);
    addAttribute("provisioning_shell_explicit", "provisioning_shell_explicit", false, false);
    addAttribute("provisioning_homedirectory_option", "provisioning_homedirectory_option", false, false);
    addAttribute("provisioning_homedirectory_explicit", "provisioning_homedirectory_explicit", false, false);
    addAttribute("provisioning_primarygid_option", "provisioning_primarygid_option", false, false);
    addAttribute("provisioning_primarygid_explicit", "provisioning_primarygid_explicit", false, false);
    // The star is an ordinary character of the key, as the map knows no patterns. A lookup
    // succeeds only for the name with the star at its end, and getAttrNames returns it in that
    // form.
    addAttribute("provisioning_primarygroup_priority*", "provisioning_primarygroup_priority*", true, false);
    addAttribute("provisioning_gecos_option", "provisioning_gecos_option", false, false);
    addAttribute("provisioning_gecos_option_explicit", "provisioning_gecos_option_explicit", false, false);
    addAttribute("provisioning_ignore_disabled_account", "provisioning_ignore_disabled_account", false, false);
    addAttribute("provisioning_unixname_retry_dup_max", "provisioning_unixname_retry_dup_max", false, false);
    addAttribute("provisioning_unixname_retry_dup_enabled", "provisioning_unixname_retry_dup_enabled", false, false);
    addAttribute("provisioning_unixname_lower_case", "provisioning_unixname_lower_case", false, false);
}

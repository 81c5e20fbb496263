/*
 * Builds the table of marlok's commands, in which each row ties a command's name to its short
 * form, its usage and help texts, the handler that carries it out and a list-policy flag. The
 * handlers are declared in the function headers included here and wrapped by Tcl::fn; they are
 * only referred to while the table is built, and the finished table goes back to the caller by
 * value. Most help texts are plain literals, but those that list AIX extended attributes are put
 * together first from the names the attribute functions return. A new command therefore needs its
 * handler's header included here and a row in the table.
 */
#include "catalogue.h"

#include "computer_funcs.h"
#include "directory_funcs.h"
#include "display_funcs.h"
#include "frame_funcs.h"
#include "nis_funcs.h"
#include "obj_funcs.h"
#include "qmcache_funcs.h"
#include "role_funcs.h"
#include "user_funcs.h"
#include "zag_funcs.h"
#include "zgroup_funcs.h"
#include "zone_funcs.h"
#include "tcl_help.h"

#include <string>

// Builds the whole table anew on each call. Columns are matched by position, and the first four
// are all text, so swapping usage and help would still compile. An empty string marks a text a
// command does not have: bind has no short form, quit no usage. The flag cannot be read off the
// usage text: manage_qm shows options and has false, delete_zone shows none and has true, so
// choose it for each new row by what its handler needs. One handler may serve several rows, as
// SidToUid does for sid_to_uid and sid_to_id.
std::vector<CatalogueRow> BuildCatalogue()
{
    using Tcl::fn;
    // The lists of extended attribute names, composed into eight help texts.
    const std::string userHeading = "AIX extended user attributes:\n\t\t";
    // Like the user heading, it ends in a newline and two tabs, so the names that follow start on
    // a line of their own, indented one step deeper than the "\t" field lists in the help texts.
    // The help of set_zone_group_field puts one more tab before this heading, which lines it up
    // with the fields listed above it.
    const std::string groupHeading = "AIX extended group attributes:\n\t\t";
    // The argument picks which of two name lists is returned; A stands for true and B for false
    // throughout these locals. This one closes the help of set_zone_user_field,
    // get_zone_user_field and get_local_user_profile_field. The text before it ends in a newline
    // there, so the heading begins at the left margin. These strings die when the function
    // returns, so a row has to own its help text rather than point into them.
    const std::string userListA = userHeading + getAllExtUserAttrsStr(true);
    // The list for false, used in the help of set_local_user_profile_field, after the line that
    // explains the profileflag values.
    const std::string userListB = userHeading + getAllExtUserAttrsStr(false);
    // Kept without its heading because get_zone_group_field runs the names straight on from its
    // own fields: after "createTime, modifyTime," comes a new line with one tab, then these names,
    // then a full stop. Whatever the function returns has to read well in both places, in the
    // middle of that sentence and under the heading below.
    const std::string groupNamesA = getAllExtGroupAttrsStr(true);
    // Made from the names already fetched, so the list under the heading and the bare one in
    // get_zone_group_field cannot differ, and the function is asked only once for true.
    const std::string groupListA = groupHeading + groupNamesA;
    // The list for false, used by set_local_group_profile_field alone. The row puts a tab before
    // it, so the heading stands level with gid, member and profileflag, and the names one step
    // further in.
    const std::string groupListB = groupHeading + getAllExtGroupAttrsStr(false);

    // name, abbreviation, usage, help, handler, list policy; in registration
    // order.
    return {
        {"help", "h", "command_pattern",
         "",
         fn(FuncHelp), false},
        {"quit", "q", "",
         "",
         fn(Quit), false},
        {"set_ldap_timeout", "", "<timeout in seconds>",
         "Sets the LDAP timeout for new bindings, default is 5 minutes.\n",
         fn(SetTimeout), false},
        {"bind", "", "[-gc] [-write] [-machine] <[server@]domain> [<user> [<password>]]",
         "Creates an AD binding to the specified domain.\n"
         "If no user or password supplied then current Kerberos credentials are used.\n"
         "If a user name is supplied then password will be prompted.\n",
         fn(FuncBind), true},
        {"cache", "", "[-memory] [-file <name>] [-keep] on | off | clear",
         "",
         fn(CacheControl), true},
        {"get_bind_info", "gbi", "<domain> forest|server|sid|domain_level|forest_level",
         "Returns information about the binding to the specified domain.\n",
         fn(BindInfo), false},
        {"show", "", "all|bind|zone|user|localuser|assignment|object|group|localgroup|pamright|qmcommand|nismap|role|computer|rse|rscommand",
         "",
         fn(Show), true},
        {"get_temp_dir", "gtd", "[-secure|-nonsecure]",
         "Get temporary directory.When no flag is supplied, the directory is determined by the effective user id(euid).If the euid = 0 or -secure is specified, we will get a secure path.Otherwise, we get the default temporary directory for normal users",
         fn(GetTempDir), true},
        {"push", "", "",
         "Saves marlok context on internal stack.\n",
         fn(Push), false},
        {"pop", "", "",
         "Restores context from internal stack.\n",
         fn(Pop), false},
        {"delete_zone", "dlz", "",
         "Deletes the current zone.\n",
         fn(DeleteZone), true},
        {"create_zone", "cz", " [-ou] [-nonisserversgroup] [-notdelegateanyright] <zone type> <path> [<std|rfc|sfu>]",
         "Creates a new zone. Zone type is:\n"
         "\ttree\n"
         "\tcomputer\n"
         "\tclassic3\n"
         "\tclassic4\n"
         "\tclassic-computer\n",
         fn(CreateZoneFunc), true},
        {"select_zone", "slz", "[-nc] <path>",
         "Selects a zone as the current zone.\n"
         "-nc option forces a re-read of the zone's fields from Active Directory.\n"
         "Use this command after using save_zone to ensure you have the current AD\n"
         "field values in memory.\n",
         fn(SelectZone), true},
        {"save_zone", "svz", "",
         "Saves any changes to the current zone.\n",
         fn(SaveZone), false},
        {"set_zone_field", "szf", "<field> <value>",
         "Sets fields on the current zone. Allowed fields:\n"
         "\tparent(only tree zone), computers(only computer role),\n"
         "\tcustomattr(only computer role),\n"
         "\tnisdomain, sfudomain, availableshells, gidreserved, gidnext,\n"
         "\tuidreserved, uidnext, defaultshell, defaulthome, defaultgid,\n"
         "\tblock.parent.zgroup(only tree zone), username, groupname,\n"
         "\tsid2iddomainmap(only tree zone), defaultgecos, tenantid, cloudurl,\n"
         "\tnssvar(value format: <var>=<val>)\n",
         fn(SetZoneField), false},
        {"get_zone_field", "gzf", "[-raw] <field>",
         "Returns the value of a field in the current zone. Fields are:\n"
         "\tparent(only classic computer zone, computer zone and tree zone)\n"
         "\t  -raw option for parent field of tree zones only (return the\n"
         "\t  raw format <GUID>@<DOMAIN>),\n"
         "\tdn(only classic zones and ng zone), computers(only computer role),\n"
         "\ttype, schema, customattr(only computer role),\n"
         "\tnisdomain, sfudomain, availableshells, gidreserved, gidnext,\n"
         "\tuidreserved, uidnext, defaultshell, defaulthome, defaultgid,\n"
         "\tblock.parent.zgroup(only tree zone), username, groupname,\n"
         "\tsid2iddomainmap(only tree zone), defaultgecos, tenantid, cloudurl,\n"
         "\tcreateTime(only classic zone, tree zone, and computer zone),\n"
         "\tmodifyTime(only classic zone, tree zone and computer zone).\n",
         fn(GetZoneField), true},
        {"get_zone_nss_vars", "gznv", "",
         "",
         fn(GetNssVars), false},
        {"get_zones", "gz", "<domain>",
         "Returns a list of zone paths.\n",
         fn(GetZones), false},
        {"list_zone_users", "lszu", "[-upn]",
         "Lists users in current zone in form of <sAMAccountName>@<domain>/<userPrincipalName>.\n",
         fn(ListZUsers), true},
        {"list_local_users_profile", "lslup", "",
         "Lists local users in current zone.\n",
         fn(ListLocalUsers), true},
        {"list_pending_zone_users", "lpzu", "",
         "Lists pending users in current zone in form of DN.\n",
         fn(ListPendingZUsers), true},
        {"get_zone_users", "gzu", "[-upn]",
         "Similar to list_zone_users except that it returns a list of AD users' names in the form of <sAMAccountName>@<domain>/<userPrincipalName>.\n",
         fn(GetZUsers), true},
        {"get_local_users_profile", "glup", "",
         "Similar to list_local_users_profile except that it returns a list of local users' names.\n",
         fn(GetLocalUsers), true},
        {"get_pending_zone_users", "gpzu", "",
         "Similar to list_pending_zone_users except that it returns a list of pending users' names in the form of DN.\n",
         fn(GetPendingZUsers), true},
        {"new_zone_user", "newzu", "<user upn>",
         "Creates a new zone user object for the specified user.\n",
         fn(NewZUser), false},
        {"new_local_user_profile", "newlup", "<unix name>",
         "Creates a new local user object for the specified user.\n",
         fn(NewLocalUser), false},
        {"set_zone_user_field", "szuf", "<field name> <value>",
         std::string("Sets the value of the specified field for the current zone user. Fields are:\n"
             "\tuid, gid, shell, home, gecos, uname\n"
             "To clear a field enter the value '-'.\n"
             "In classic zones an additional field, 'enabled', is available.\n"
             "Values are 1, y, yes or true for enabled, 0, n, no or false for disabled (case insensitive).\n") + userListA,
         fn(SetZUserField), false},
        {"set_local_user_profile_field", "slupf", "<field name> <value>",
         std::string("Sets the value of the specified field for the current local user. Fields are:\n"
             "\tuid, gid, shell, home, gecos, profileflag\n"
             "For 'profileflag', values are 1 for enable, 2 for disable, 3 for remove.\n") + userListB,
         fn(SetLocalUserField), false},
        {"save_zone_user", "svzu", "",
         "",
         fn(SaveZUser), false},
        {"save_local_user_profile", "svlup", "",
         "",
         fn(SaveLocalUser), false},
        {"get_zone_user_field", "gzuf", "<field name>",
         std::string("Returns the value of the specified field for the current zone user. Fields are:\n"
             "\tuid, gid, shell, home, gecos, uname, enabled, foreign\n"
             "\taddn, dn, createTime, modifyTime\n") + userListA,
         fn(GetZUserField), false},
        {"get_local_user_profile_field", "glupf", "<field name>",
         std::string("Returns the value of the specified field for the current local user. Fields are:\n"
             "\tuid, gid, shell, home, gecos, uname, dn, createTime, modifyTime, profileflag\n") + userListA,
         fn(GetLocalUserField), false},
        {"select_zone_user", "slzu", "[-unix <unix name> | <user upn>]\n",
         "Sets the specified user as the current user.\n"
         "Use option [-unix], if want to locate the user by its unix name.\n"
         "If [-unix] is not set, we locate the user by its AD account name,\n"
         "which may be specified as a <sAMAccountName>@<domain> or <userPrincipalName>\n"
         "name of a zone user in the currently selected zone. Marlok resolves the\n"
         "user using the <sAMAccountName>@<domain> first, then the <userPrincipalName>.\n",
         fn(SelectZUser), true},
        {"select_local_user_profile", "sllup", "<unix name>\n",
         "Sets the specified local user as the current local user.\n",
         fn(SelectLocalUser), true},
        {"delete_zone_user", "dlzu", "",
         "Deletes the current zone user.\n",
         fn(DeleteZUser), false},
        {"delete_local_user_profile", "dllup", "",
         "Deletes the current local user.\n",
         fn(DeleteLocalUser), false},
        {"new_role_assignment", "newra", "<user>|All AD users|All Unix users",
         "Creates a new role assignment.\n",
         fn(NewAssignment), false},
        {"list_role_assignments", "lsra", "[-upn] [-visible] [-user|-group|-invalid]",
         "Lists user role assignments in the current zone.\n"
         "[-visible] option is supported Only in hierarchical zone.\n",
         fn(ListAssignments), true},
        {"get_role_assignments", "gra", "[-upn] [-visible] [-user|-group|-invalid]",
         "Returns a list of user role assignments; the AD user name is returned.\n"
         "[-visible] option is supported Only in hierarchical zone.\n",
         fn(GetAssignments), true},
        {"set_role_assignment_field", "sraf", "<field> <value>",
         "Sets the value of the specified field. Fields are:\n"
         "\trole, from, to, description, customattr\n",
         fn(SetAssignmentField), false},
        {"get_role_assignment_field", "graf", "<field>",
         "Gets the value of the specified field. Fields are:\n"
         "\trole, from, to, dn, createTime, modifyTime, ptype, description, customattr, assignee\n",
         fn(GetAssignmentField), false},
        {"delete_role_assignment", "dlra", "",
         "Deletes the current assignment.\n",
         fn(DeleteAssignment), false},
        {"save_role_assignment", "svra", "",
         "Saves the current assignment.\n",
         fn(SaveAssignment), false},
        {"select_role_assignment", "slra", "<name>/<role>[/zone name]",
         "Sets specified assignment as current.\n",
         fn(SelectAssignment), false},
        {"get_adinfo", "adinfo", "domain|zone|host",
         "",
         fn(Adinfo), false},
        {"domain_from_dn", "dfdn", "<dn>",
         "",
         fn(DomainFromDN), false},
        {"dn_from_domain", "dnfd", "<domain>",
         "",
         fn(DNFromDomain), false},
        {"forest_from_domain", "ffd", "[-nocache] <domain>",
         "Get the forest name given a domain name.\n"
         "[-nocache] option is used to force fetch the forest name from AD\n"
         "instead of reading from cache.\n",
         fn(ForestFromDomain), true},
        {"list_zone_groups", "lszg", "",
         "Lists groups in current zone.\n",
         fn(ListZGroups), false},
        {"list_local_groups_profile", "lslgp", "",
         "Lists local groups in current zone.\n",
         fn(ListLocalGroups), false},
        {"list_pending_zone_groups", "lpzg", "",
         "Lists pending groups in current zone.\n",
         fn(ListPendingZGroups), false},
        {"get_zone_groups", "gzg", "",
         "Similar to list_zone_groups except that it returns a list of matching AD group names.\n",
         fn(GetZGroups), true},
        {"get_local_groups_profile", "glgp", "",
         "Similar to list_local_groups_profile except that it returns a list of matching local group names.\n",
         fn(GetLocalGroups), false},
        {"get_pending_zone_groups", "gpzg", "",
         "Similar to list_pending_zone_groups except that it returns a list of matching pending group names.\n",
         fn(GetPendingZGroups), true},
        {"new_zone_group", "newzg", "<AD group name>@<domain>",
         "Creates a new zone group object for the specified group.\n",
         fn(NewZGroup), false},
        {"new_local_group_profile", "newlgp", "<group name>",
         "Creates a new local group object for the specified group.\n",
         fn(NewLocalGroup), false},
        {"set_zone_group_field", "szgf", "<field name> <value>",
         std::string("Sets the value of the specified field for the current zone group. Fields are:\n"
             "\tgid: the group ID\n"
             "\tname: the group name\n"
             "\trequired: zone group required, values are 1, y, yes or true for required, 0, n, no or false for not required (case insensitive)\n"
             "\t") + groupListA,
         fn(SetZGroupField), false},
        {"set_local_group_profile_field", "slgpf", "<field name> <value>",
         std::string("Sets the value of the specified field for the current local group. Fields are:\n"
             "\tgid: the group ID\n"
             "\tmember: add a user to the current local group.\n"
             "\tprofileflag: the profile flag, values are 1 for enable, 3 for remove.\n"
             "\t") + groupListB,
         fn(SetLocalGroupField), false},
        {"save_zone_group", "svzg", "",
         "",
         fn(SaveZGroup), false},
        {"save_local_group_profile", "svlgp", "",
         "",
         fn(SaveLocalGroup), false},
        {"get_zone_group_field", "gzgf", "<field name>",
         std::string("Returns the value of the specified field for the current zone group. Fields are:\n"
             "\tgid, name, required, addn, dn, createTime, modifyTime,\n"
             "\t") + groupNamesA + ".\n",
         fn(GetZGroupField), false},
        {"get_local_group_profile_field", "glgpf", "<field name>",
         std::string("Returns the value of the specified field for the current zone group. Fields are:\n"
             "\tgid, name, member, profileflag, dn, createTime, modifyTime\n"
             "]t") + groupListA,
         fn(GetLocalGroupField), false},
        {"select_zone_group", "slzg", "[-unix] <group name>\n",
         "Sets the specified group as the current group.\n"
         "Use option [-unix], if want to locate the group by its unix name.\n"
         "If [-unix] is not set, we locate the group by its AD account name.\n",
         fn(SelectZGroup), true},
        {"select_local_group_profile", "sllgp", "<group name>\n",
         "Sets the specified local group as the current local group.\n",
         fn(SelectLocalGroup), true},
        {"delete_zone_group", "dlzg", "",
         "Deletes the current zone group.\n",
         fn(DeleteZGroup), false},
        {"delete_local_group_profile", "dllgp", "",
         "Deletes the current local group.\n",
         fn(DeleteLocalGroup), false},
        {"list_zone_computers", "lszc", "",
         "Lists computers in current zone.\n",
         fn(ListZoneComputers), false},
        {"get_zone_computers", "gzc", "",
         "Similar to list_zone_computers except that it returns a list of zone computers.\n",
         fn(GetZoneComputers), false},
        {"new_zone_computer", "newzc", "<sAMAccountName>@<domain>",
         "Creates a new zone computer object for the specified AD computer.\n"
         "sAMAccountName should be <computer name>$.\n",
         fn(NewZoneComputer), false},
        {"select_zone_computer", "slzc", "<sAMAccountName>@<domain>",
         "Sets the specified computer as the current computer.\n"
         "sAMAccountName should be <computer name>$.\n",
         fn(SelectZoneComputer), false},
        {"save_zone_computer", "svzc", "",
         "",
         fn(SaveZoneComputer), false},
        {"delete_zone_computer", "dlzc", "[-all]",
         "Deletes the current zone computer.\n"
         "-all: remove the corresponding computer zone if exists.\n",
         fn(DeleteZoneComputer), true},
        {"set_zone_computer_field", "szcf", "<field name> <value>",
         "Sets the value of the specified field for the current zone computer. Fields are:\n"
         "\tcpus, enabled\n"
         "\tenabled: Values are 1, y, yes or true for enabled, 0, n, no or false for disabled (case insensitive).\n",
         fn(SetZoneComputerField), false},
        {"get_zone_computer_field", "gzcf", "<field name>",
         "Returns the value of the specified field for the current zone computer. Fields are:\n"
         "\tcpus, enabled, agentVersion, dnsname\n"
         "\taddn, dn, createTime, modifyTime\n",
         fn(GetZoneComputerField), false},
        {"manage_qm", "mnz", "<-on|-off>",
         "Enable/Disable Permwell in classic zone.\n"
         "\t-on: Enable Permwell\n"
         "\t-off: Disable Permwell\n",
         fn(ManageQM), false},
        {"is_qm_enabled", "iqme", "",
         "Check if qm is enabled in classic zone, return 1 if enabled, 0 otherwise\n",
         fn(IsQMEnabled), false},
        {"list_roles", "lsr", "",
         "Lists the roles in the current zone.\n",
         fn(ListRoles), false},
        {"select_role", "slr", "<role>",
         "Selects the specified role.\n",
         fn(SelectRole), false},
        {"delete_role", "dlr", "",
         "Deletes the current role.\n",
         fn(DeleteRole), false},
        {"save_role", "svr", "",
         "Saves the current role.\n",
         fn(SaveRole), false},
        {"set_role_field", "srf", "<field> <value>",
         "Sets a field in the current role. Fields are:\n"
         "\ttimebox: 21 hex bytes indicating when role may be used during the week.\n"
         "\tsysrights: The system rights flags.\n"
         "\tdescription\n"
         "\tauditLevel: AuditIfPossible\\AuditNotRequested\\AuditRequired\n"
         "\tAlwaysPermitLogin: 1\\0, y\\n"
         ", yes\\n"
         "o, or true\\false (case insensitive).\n"
         "\tallowLocalUser: 1\\0, y\\n"
         ", yes\\n"
         "o, or true\\false (case insensitive).\n"
         "\tvisible: 1\\0, y\\n"
         ", yes\\n"
         "o, or true\\false (case insensitive).\n"
         "\tcustomattr\n",
         fn(SetRoleField), false},
        {"get_role_field", "grf", "<field>",
         "Returns the value of the specified role field. Fields are:\n"
         "\ttimebox, sysrights, description, dn, createTime, modifyTime, auditLevel, AlwaysPermitLogin, allowLocalUser, visible, customattr\n",
         fn(GetRoleField), false},
        {"get_roles", "getr", "",
         "Returns a list of roles in the current zone.\n",
         fn(GetRoles), false},
        {"get_role_commands", "grc", "",
         "Returns a list of commands in the current role.\n",
         fn(GetRoleCommands), false},
        {"get_role_rs_commands", "grrsc", "",
         "Returns a list of restricted commands in the current role.\n",
         fn(GetRoleRestrictCommands), false},
        {"get_role_rs_env", "grrse", "",
         "Returns the restricted environment in the current role.\n",
         fn(GetRoleRestrictEnv), false},
        {"get_role_apps", "grap", "",
         "Returns a list of PAM apps in the current role.\n",
         fn(GetRoleApps), false},
        {"new_role", "newr", "<name>",
         "Creates a new role in the current zone.\n",
         fn(NewRole), false},
        {"list_role_rights", "lsrr", "",
         "Lists the rights defined for the current role.\n",
         fn(ListRoleApps), false},
        {"add_command_to_role", "acr", "<command>[/<zonename>]",
         "Adds the specified command to the current role.\n",
         fn(AddCommandToRole), false},
        {"set_rs_env_for_role", "srse", "<environment>",
         "Sets the specified restricted environment for the current role.\n",
         fn(SetRSEnvForRole), false},
        {"add_pamapp_to_role", "apr", "<app>[/<zonename>]",
         "Adds the specified PAM app the the current role.\n",
         fn(AddPamAppToRole), false},
        {"remove_command_from_role", "rcfr", "<command>[/<zonename>]",
         "Removes the specified command from the current role.\n",
         fn(RemoveCommandFromRole), false},
        {"remove_pamapp_from_role", "rpamfr", "<app>[/<zonename>]",
         "Removes the specified app from the current role.\n",
         fn(RemovePamAppFromRole), false},
        {"clear_rs_env_from_role", "crse", "",
         "Clears the restricted environment from the current role.\n",
         fn(ClearRSEnvFromRole), false},
        {"list_pam_apps", "lspa", "",
         "Lists the PAM apps in the current zone.\n",
         fn(ListPamApps), false},
        {"select_pam_app", "slpam", "<name>",
         "Selects the specified PAM app.\n",
         fn(SelectPamApp), false},
        {"delete_pam_app", "dlpam", "",
         "Deletes the current PAM app.\n",
         fn(DeletePamApp), false},
        {"save_pam_app", "svpam", "",
         "Saves the current PAM app.\n",
         fn(SavePamApp), false},
        {"set_pam_field", "spf", "<field> <value>",
         "Sets the specified field on the current PAM app.\n",
         fn(SetPamAppField), false},
        {"get_pam_field", "gpf", "<field>",
         "Returns the specified field of the current PAM app. Fields are:\n"
         "\tdescription, application, dn, createTime, modifyTime\n",
         fn(GetPamAppField), false},
        {"get_pam_apps", "gpam", "",
         "Returns a list of PAM apps in current zone.\n",
         fn(GetPamApps), false},
        {"new_pam_app", "newpam", "<pam app name>",
         "Creates a new PAM app.\n",
         fn(NewPamApp), false},
        {"new_rs_env", "newrse", "<restricted environment name>",
         "Creates new restricted environment(batches of restricted commands).\n",
         fn(NewRestrictEnv), false},
        {"save_rs_env", "svrse", "",
         "Saves current restricted environment.\n",
         fn(SaveRestrictEnv), false},
        {"delete_rs_env", "dlrse", "",
         "Deletes current selected restricted environment.\n",
         fn(DeleteRestrictEnv), false},
        {"list_rs_envs", "lsrse", "",
         "Lists all restricted environments in the current zone.\n",
         fn(ListRestrictEnvs), false},
        {"get_rs_envs", "grse", "",
         "Returns a list of all restricted environments in the current zone.\n",
         fn(GetRestrictEnvs), false},
        {"select_rs_env", "slrse", "<environment>",
         "Sets specified restricted environment as current.\n",
         fn(SelectRestrictEnv), false},
        {"get_rse_cmds", "grsec", "",
         "Returns a list of all restricted commands in the current restricted environment.\n",
         fn(GetRestrictEnvCmds), false},
        {"set_rse_field", "srsef", "<field> <value>",
         "Sets a field in the current restricted environment. Fields are:\n"
         "\tdescription\n",
         fn(SetRSEnvField), false},
        {"get_rse_field", "grsef", "<field>",
         "Returns the value of the specified restricted environment field. Fields are:\n"
         "\tdescription, dn, createTime, modifyTime\n",
         fn(GetRSEnvField), false},
        {"new_rs_command", "newrsc", "<command name>",
         "Creates new restricted command in current restricted environment.\n",
         fn(NewRestrictCommand), false},
        {"save_rs_command", "svrsc", "",
         "Saves current restricted command.\n",
         fn(SaveRestrictCommand), false},
        {"delete_rs_command", "dlrsc", "",
         "Deletes current selected restricted command.\n",
         fn(DeleteRestrictCommand), false},
        {"list_rs_commands", "lsrsc", "",
         "Lists the restricted command in the current zone.\n",
         fn(ListRestrictCommands), false},
        {"get_rs_commands", "grsc", "",
         "Returns a list of all restricted commands in the current zone.\n",
         fn(GetRestrictCommands), false},
        {"select_rs_command", "slrsc", "<command>",
         "Sets specified command as current.\n",
         fn(SelectRestrictCommand), false},
        {"get_rsc_field", "grscf", "<field>",
         "returns the value of the specified field. Fields are:\n"
         "\tcmd, form, description, qmsh_runas, pri, umask, \n"
         "\tkeep, del, add, path, flags, dn, createTime, modifyTime\n",
         fn(GetRestrictCommandField), false},
        {"set_rsc_field", "srscf", "<field> <value>",
         "Sets specified field on current restricted command. Fields are:\n"
         "\tcmd: command string (including regex or wildcard)\n"
         "\tform: 0 = wildcard, 1 = regex\n"
         "\tqmsh_runas: user or #UID to run this command.($ = self, ALL = ANY = *)\n"
         "\tpri: command priority, higher number have higher priority\n"
         "\tdescription: \n"
         "\tumask: \n"
         "\tkeep: list of env vars to keep\n"
         "\tdel: list of env vars to remove\n"
         "\tadd: list of env vars to add\n"
         "\tpath: path to command\n"
         "\tflags: \n",
         fn(SetRestrictCommandField), false},
        {"list_qm_commands", "lsqmc", "",
         "Lists QM commands in current zone.\n",
         fn(ListQMCommands), false},
        {"select_qm_command", "slqmc", "<command>",
         "Sets specified command as current.\n",
         fn(SelectQMCommand), false},
        {"delete_qm_command", "dlqmc", "",
         "Deletes current selected command.\n",
         fn(DeleteQMCommand), false},
        {"save_qm_command", "svqmc", "",
         "Saves current command.\n",
         fn(SaveQMCommand), false},
        {"set_qmc_field", "sqmcf", "<field> <value>",
         "Sets specified field on current command. Fields are:\n"
         "\tcmd: command string (including regex or wildcard)\n"
         "\tform: 0 = wildcard, 1 = regex\n"
         "\tqmdo_runas: list of users/groups that this command can be run as\n"
         "\t\tformat: same as the RunasSpec of sudoers, e.g.\n"
         "\t\t{user1,usr2,%grp3:grp1,grp2}, here usr/grp can also be #UID/#GID\n"
         "\t\t($ = self, ALL = ANY = *)\n"
         "\tqmsh_runas(tree zone only): user or #UID to run this command.($ = self, ALL = ANY = *)\n"
         "\tpri: command priority, higher number have higher priority\n"
         "\tdescription: \n"
         "\tumask: \n"
         "\tselinux_role: create SELinux security context with specified role for command execution\n"
         "\tselinux_type: create SELinux security context with specified type for command execution\n"
         "\tdigest: the SHA-2 digest to verify the file checksum before command execution \n"
         "\tkeep: list of env vars to keep\n"
         "\tdel: list of env vars to remove\n"
         "\tadd: list of env vars to add\n"
         "\tpath: path to command\n"
         "\tflags: \n",
         fn(SetQMCommandField), false},
        {"get_qmc_field", "gqmcf", "<field>",
         "Returns the value of the specified field. Fields are:\n"
         "\tcmd, form, qmdo_runas, qmsh_runas(tree zone only), pri, umask, \n"
         "\tselinux_role(tree zone only), selinux_type(tree zone only), digest(tree zone only), \n"
         "\tkeep, del, add, path, flags, dn, description, createTime, modifyTime\n",
         fn(GetQMCommandField), false},
        {"get_qm_commands", "gqmc", "",
         "Returns a list of all QM commands in current zone.\n",
         fn(GetQMCommands), false},
        {"new_qm_command", "newqmc", "<command name>",
         "Creates new QM command.\n",
         fn(NewQMCommand), false},
        {"set_user_password", "sup", "<user upn> <password>",
         "Sets user password.\n",
         fn(SetUserPassword), false},
        {"joined_user_in_group", "jug", "<user upn> <group upn>",
         "Tests to see if user in specified group.\n",
         fn(IsUserInGroup), false},
        {"get_group_members", "ggm", "[-ad|-upn] <group upn>",
         "Returns a list of group members\n"
         "-ad: returns DN of the members without expanding the membership if members is a group\n"
         "no -ad: expand the group membership recursively\n"
         "-upn: returns <UPN> (if -upn is specified)/<SAM>@<DOMAIN> .\n",
         fn(GetGroupMembers), true},
        {"joined_get_user_membership", "jgum", "<user upn>",
         "Returns a list of groups the user belongs to.\n",
         fn(UserGroups), false},
        {"delegate_zone_right", "dzr", "<right> <principal upn>",
         "Delegates the specified right to the specified principal.\n"
         "Rights are:\n"
         "\tjoin\n"
         "\tchange_computer\n"
         "\tdelete_computer\n"
         "\tadd_user\n"
         "\tchange_user\n"
         "\tdelete_user\n"
         "\tadd_group\n"
         "\tchange_group\n"
         "\tadd_user_group_to_computer_zone\n"
         "\tdelete_user_group_from_computer_zone\n"
         "\tmodify_user_group_in_computer_zone\n"
         "\tdelete_group\n"
         "\tdelete_zone\n"
         "\tchange_zone\n"
         "\tadd_computer_zone\n"
         "\tadd_computer_role\n"
         "\tdelete_computer_zone\n"
         "\tdelete_computer_role\n"
         "\tdelegate_permission_for_computer_zone\n"
         "\tmodify_computer_role\n"
         "\tenable_qm\n"
         "\tnisservers\n"
         "\tadd_nismap\n"
         "\timport\n"
         "\tmanage_roles_and_rights\n"
         "\tmanage_role_assignments\n"
         "\tadd_remove_nismap_entry\n"
         "\tmodify_nismap_entry\n"
         "\tremove_nismap\n",
         fn(DelegateZoneRight), false},
        {"list_nis_maps", "lsnms", "",
         "Lists NIS maps in current zone.\n",
         fn(ListNisMaps), false},
        {"get_nis_maps", "gnms", "",
         "Returns a list of NIS maps in current zone.\n",
         fn(GetNisMaps), false},
        {"list_nis_map", "lsnm", "",
         "Lists the contents of current NIS map.\n",
         fn(ListNisMap), false},
        {"list_nis_map_with_comment", "lsnmwc", "",
         "Lists the contents of current NIS map with comment.\n",
         fn(ListNisMapWithComment), false},
        {"get_nis_map", "gnm", "",
         "Returns the contents of current NIS map.\n",
         fn(GetNisMap), false},
        {"get_nis_map_with_comment", "gnmwc", "",
         "Returns the contents of current NIS map with comment.\n",
         fn(GetNisMapWithComment), false},
        {"new_nis_map", "newnm", "[-automount] <map>",
         "Creates new NIS map.\n",
         fn(NewNisMap), true},
        {"delete_nis_map", "dlnm", "",
         "Deletes current NIS map.\n",
         fn(DeleteNisMap), false},
        {"add_map_entry", "ame", "<key> <value>",
         "Adds entry to current map.\n",
         fn(AddMapEntry), false},
        {"add_map_entry_with_comment", "amewc", "<key> <value> <comment>",
         "Adds entry to current map with comment.\n",
         fn(AddMapEntryWithComment), false},
        {"delete_map_entry", "dlme", "<key>",
         "Deletes specified entry from map.\n",
         fn(DeleteMapEntry), false},
        {"select_nis_map", "slnm", "<map>",
         "Selects the specified NIS map.\n",
         fn(SelectNisMap), false},
        {"save_nis_map", "svnm", "",
         "Saves the current NIS map.\n",
         fn(SaveNisMap), false},
        {"get_nis_map_field", "gnmf", "<field>",
         "Returns the specified field of the current NIS map. Fields are:\n"
         "\tdn, createTime, modifyTime\n",
         fn(GetNisMapField), false},
        {"select_object", "slo", "[-rootdse] [-attrs a1,a1,...]<dn>",
         "Selects the specified AD object.\n",
         fn(SelectObject), true},
        {"set_object_field", "sof", "<field> <value>",
         "Sets the specified field. Valid fields depend on AD schema.\n",
         fn(SetObjectField), true},
        {"get_object_field", "gof", "<field>",
         "Returns value of specified field.\n",
         fn(GetObjectField), false},
        {"save_object", "svo", "",
         "Saves current AD object.\n",
         fn(SaveObject), false},
        {"rename_object", "rno", "<cn>",
         "Rename the cn of AD object.\n",
         fn(RenameObject), false},
        {"move_object", "mvo", "<parent>",
         "Move AD object to <parent> container.\n",
         fn(MoveObject), false},
        {"add_object_value", "aov", "<dn> <field> <value>",
         "Adds a value to the specified field.\n",
         fn(AddObjectValue), false},
        {"remove_object_value", "rov", "<dn> <field> <value>",
         "Deletes a value from the specified field.\n",
         fn(RemoveObjectValue), false},
        {"delete_sub_tree", "dst", "<dn>",
         "Deletes an object and all of its descendant objects.\n",
         fn(DeleteSubTree), true},
        {"get_object_field_names", "gofn", "",
         "Returns a list of object field names.\n",
         fn(GetObjectFieldNames), false},
        {"dump_object", "dump", "",
         "",
         fn(DumpObject), false},
        {"new_object", "newo", "<dn>",
         "Creates a new AD object.\n",
         fn(NewObject), false},
        {"get_objects", "go", "[-gc] [-depth one|sub] [-limit <limit>] [-f <forest>] <base> <filter>",
         "Returns a list of DNs of matching objects.\n",
         fn(GetObjects), true},
        {"delete_object", "dlo", "",
         "Deletes current object.\n",
         fn(DeleteObject), false},
        {"principal_to_dn", "ptd", "<principal upn>",
         "Locates principal in AD and returns its DN.\n",
         fn(PrincipalToDN), false},
        {"principal_to_sid", "pts", "<principal upn>",
         "Locates principal in AD and returns its SID.\n",
         fn(PrincipalToSID), false},
        {"dn_to_principal", "dntp", "[-upn] <dn>",
         "Converts DN of user, machine or group to <SAM>@<DOMAIN>/<UPN> form.\n",
         fn(DNToPrincipal), true},
        {"joined_name_to_principal", "jntp", "[-upn] <unix name>",
         "Maps UNIX user to AD user.\n",
         fn(UnixNameToPrincipal), true},
        {"sid_to_uid", "stu", "[-domainidmap] <sid>",
         "Takes a SID and returns a UID.\n",
         fn(SidToUid), true},
        {"sid_to_id", "sti", "[-domainidmap] <sid>",
         "Takes a SID and returns a UID or GID.\n",
         fn(SidToUid), true},
        {"guid_to_id", "gti", "<guid>",
         "Takes a GUID and returns a UID or GID with Apple's scheme.\n",
         fn(GuidToID), false},
        {"principal_to_id", "pti", "[-apple] <upn>",
         "Takes a principal name and returns a UID or GID.\n",
         fn(PrincipalToID), true},
        {"get_schema_guid", "gsg", "<schema name>",
         "",
         fn(GetSchemaGuid), false},
        {"explain_sd", "es", "<SDDL string>",
         "Provides human readable version of SDDL.\n",
         fn(ExplainSecDesc), false},
        {"remove_sd_ace", "rsa", "<SDDL string> <ACE string>",
         "Removes specified access control entry from a security descriptor.\n"
         "\tSDDL string: security descriptor in SDDL format\n"
         "\tACE string: access control entry\n",
         fn(RemoveAce), false},
        {"add_sd_ace", "ase", "<SDDL string> <ACE string>",
         "Adds an access control entry to a security descriptor.\n"
         "\tSDDL string: security descriptor in SDDL format\n"
         "\tACE string: access control entry\n",
         fn(AddAce), false},
        {"set_sd_owner", "sso", "<SDDL string> <sid>",
         "Sets the owner of a security descriptor. \n"
         "Effective only for user who is domain admin or has assumed ownership of the object. \n"
         "\tSDDL string: security descriptor in SDDL format\n"
         "\tsid: the sid of the owner\n",
         fn(SetOwner), false},
        {"set_sd_group", "ssg", "<SDDL string> <sid>",
         "Sets the primary group of a security descriptor.\n"
         "Effective only for user who is domain admin or has assumed ownership of the object. \n"
         "\tSDDL string: security descriptor in SDDL format\n"
         "\tsid: the sid of the primary group\n",
         fn(SetGroup), false},
        {"set_sd_dacl", "ssd", "<SDDL string> <DACL string>",
         "Sets the DACL of a security descriptor.\n"
         "Effective only for user who is granted full control of the object. \n"
         "\tSDDL string: security descriptor in SDDL format\n"
         "\tDACL string: string of discretionary access control list\n",
         fn(SetDacl), false},
        {"get_pwnam", "gpn", "<unix name>",
         "Looks up UNIX user by name.\n",
         fn(GetPwNam), false},
        {"getent_passwd", "gep", "",
         "Enumerate locally visible UNIX users.\n",
         fn(GetentPasswd), false},
        {"get_child_zones", "gcz", "[-tree] [-crole] [-computer]",
         "Enumerates all child zones of a zone.\n",
         fn(GetChildZones), true},
        {"create_computer_role", "ccr", "<path> <group upn>",
         "",
         fn(CreateComputerRole), false},
        {"principal_from_sid", "pfs", "[-upn] <sid>",
         "Gets <SAM>@<DOMAIN>/<UPN> that SID represents.\n",
         fn(PrincipalFromSid), true},
        {"sid_to_escaped_string", "stes", "<sid>",
         "Returns string suitable for LDAP filter by SID.\n",
         fn(EscapeSid), false},
        {"sid_to_ms_string", "stms", "<sid1>[ <sid2>...]",
         "Returns MS string by converting binary SID.\n",
         fn(MSSid), false},
        {"get_parent_dn", "gpd", "<dn>",
         "Returns the DN of the parent of an object.\n",
         fn(GetParentDn), false},
        {"get_rdn", "grdn", "<dn>",
         "Returns the RDN of an LDAP path.\n",
         fn(GetRdn), false},
        {"open_qmcache", "od", "<type> <path>",
         "Open QM cache for QM queries.\n",
         fn(OpenQMCache), true},
        {"is_qmcache_opened", "ido", "",
         "Check if the QM cache is opened.\n",
         fn(IsQMCacheOpened), false},
        {"dump_qmcache_user_info", "ddui", "<user dn> [<group sid> ...]",
         "Dump user QM info from QM cache.\n",
         fn(DumpQMCacheUserInfo), true},
        {"read_qmcache_user_sysrights", "rdus", "<user dn> [<group sid> ...]",
         "Read user sysrights and visible flag from QM cache.\n",
         fn(ReadQMCacheUserSysrights), true},
    };
}

// The extended attribute tables and the name lists the help texts show.
#include "schema/ext_attr_names.h"
#include "schema/ext_attrs.h"
#include "tcl_help.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// getAttrNames leaves local entries out when its argument is true. The differences are the local
// rows that the row tests below list: 88 - 78 = 10 for AIX users, 8 - 7 = 1 for AIX groups, 27 -
// 13 = 14 for HP-UX and none for zones. A new row therefore changes these counts and the row lists
// together.
TEST(ExtAttrs, TableSizesWithAndWithoutLocalEntries)
{
    struct {
        const ExtendedAttributes& table;
        size_t all, nonLocal;
    } cases[] = {{AixUserExtendedAttributes::Instance(), 88, 78},
                 {AixGroupExtendedAttributes::Instance(), 8, 7},
                 {HpuxUserExtendedAttributes::Instance(), 27, 13},
                 {ZoneExtendedAttributes::Instance(), 48, 48}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.all, c.table.getAttrNames(false).size());
        EXPECT_EQ(c.nonLocal, c.table.getAttrNames(true).size());
    }
    // Two calls must yield the same object and not equal copies, hence the comparison of
    // addresses.
    EXPECT_EQ(&AixUserExtendedAttributes::Instance(), &AixUserExtendedAttributes::Instance());
}

TEST(ExtAttrs, LookupsMatchExactlyAndHonourLocalMarks)
{
    const auto& aix = AixUserExtendedAttributes::Instance();
    const auto& hp = HpuxUserExtendedAttributes::Instance();
    const auto& zone = ZoneExtendedAttributes::Instance();
    EXPECT_TRUE(aix.isExtendedAttribute("aix.rcmds", true));
    // Names are matched byte for byte: neither another case nor a trailing blank is forgiven.
    EXPECT_FALSE(aix.isExtendedAttribute("AIX.RCMDS", false));
    EXPECT_FALSE(aix.isExtendedAttribute("aix.rcmds ", false));
    EXPECT_FALSE(aix.getExtendedAttribute("aix.rcmds", false).isMultiValue());
    EXPECT_TRUE(aix.getExtendedAttribute("aix.hostsallowedlogin", false).isMultiValue());
    EXPECT_EQ(EXT_ATTR_INT, aix.getExtendedAttribute("aix.maxulogs", false).type());
    EXPECT_TRUE(hp.isExtendedAttribute("hpu.u_exp", false));
    EXPECT_FALSE(hp.isExtendedAttribute("hpu.u_exp", true)); // local
    // hpu. and hpux. are different prefixes, and this attribute is in the table under the shorter
    // one.
    EXPECT_FALSE(hp.isExtendedAttribute("hpux.u_exp", false));
    // The star is part of the name and no pattern: the same name with a 1 in its place is not
    // found.
    EXPECT_TRUE(zone.isExtendedAttribute("provisioning_primarygroup_priority*", true));
    EXPECT_FALSE(zone.isExtendedAttribute("provisioning_primarygroup_priority1", true));
    EXPECT_TRUE(zone.getExtendedAttribute("sid2iddomainmap", true).isMultiValue());
    EXPECT_FALSE(zone.getExtendedAttribute("description", true).isMultiValue());
    // empty text is a default, not its absence
    EXPECT_EQ("", aix.getExtendedAttribute("aix.admgroups", false).defaultValue());
    // aix.rcmds has no default, which the table reports as KZV_NO_DEFAULT, so that a caller can
    // tell it from the empty default above.
    EXPECT_EQ(KZV_NO_DEFAULT, aix.getExtendedAttribute("aix.rcmds", false).defaultValue());
    // With true as its second argument the lookup treats a local entry as absent and throws what
    // an unknown name gets, with the name in the message. ADD_FAILURE marks the test as failed if
    // nothing is thrown, while the checks after it still run.
    try {
        hp.getExtendedAttribute("hpu.u_exp", true);
        ADD_FAILURE() << "a local entry was handed out";
    } catch (const vorn::NotFoundException& e) {
        EXPECT_STREQ("No such attribute 'hpu.u_exp'", e.what());
    }
    try {
        aix.getExtendedAttribute("", false);
        ADD_FAILURE() << "the empty name was found";
    } catch (const vorn::NotFoundException& e) {
        EXPECT_STREQ("No such attribute ''", e.what());
    }
}

TEST(ExtAttrs, NameListsJoinBothUserTables)
{
    // The flag works as it does for getAttrNames: a is the list without local names, b the full
    // one.
    std::string a = getAllExtUserAttrsStr(true);
    std::string b = getAllExtUserAttrsStr(false);
    // the last AIX name and the first HP-UX name are joined like any two
    EXPECT_NE(std::string::npos, a.find("aix.utocount, hpux.u_bootauth"));
    // hpu.u_exp sorts before the hpux. names because '.' is lower than 'x'. It is local, as is
    // hpux.u_acct_expire, so the list without local names starts its HP-UX part at hpux.u_bootauth
    // instead.
    EXPECT_NE(std::string::npos, b.find("aix.utocount, hpu.u_exp, hpux.u_acct_expire"));
    // aix.auth1 and aix.auth2 are local: missing from a, side by side in b.
    EXPECT_EQ(std::string::npos, a.find("aix.auth1"));
    EXPECT_NE(std::string::npos, b.find("aix.auth1, aix.auth2"));
    // A separator in front, at the end or doubled would show a join that puts its comma in the
    // wrong place, or an empty name in a table.
    for (const std::string& s : {a, b, getAllExtGroupAttrsStr(true), getAllExtGroupAttrsStr(false)}) {
        EXPECT_NE(',', s.front());
        EXPECT_NE(' ', s.back());
        EXPECT_EQ(std::string::npos, s.find(",,"));
        EXPECT_EQ(std::string::npos, s.find("  "));
    }
    // Both group lists are compared whole. They differ by aix.registry, the one local group row,
    // which sorts last.
    EXPECT_EQ("aix.admin, aix.adms, aix.dce_export, aix.efs_ks_access, aix.efs_ks_algo, aix.efs_ks_mode, "
              "aix.projects",
              getAllExtGroupAttrsStr(true));
    EXPECT_EQ("aix.admin, aix.adms, aix.dce_export, aix.efs_ks_access, aix.efs_ks_algo, aix.efs_ks_mode, "
              "aix.projects, aix.registry",
              getAllExtGroupAttrsStr(false));
}

// "7,8,20-31" -> {7, 8, 20, ..., 31}
std::set<int> Rows(const std::string& list)
{
    // A part without a dash is one row: find gives npos, substr then takes the whole part, and to
    // equals from. An empty list yields an empty set, since getline has nothing to read. std::stoi
    // throws on a part that is no number, so a slip in a list fails the test instead of dropping a
    // row.
    std::set<int> rows;
    std::stringstream in(list);
    std::string part;
    while (std::getline(in, part, ',')) {
        size_t dash = part.find('-');
        int from = std::stoi(part.substr(0, dash));
        int to = dash == std::string::npos ? from : std::stoi(part.substr(dash + 1));
        for (int r = from; r <= to; ++r)
            rows.insert(r);
    }
    return rows;
}

// One expected entry: the attribute's name and its stored name. Its row number is its place in the
// list, counted from 1, so a row inserted in the middle shifts the numbers that the column lists
// use.
struct Row {
    std::string name, stored;
};

// Checks every row's entry against the columns given by row number.
void CheckRows(const ExtendedAttributes& table, const std::vector<Row>& rows, const std::set<int>& ints,
               const std::set<int>& bools, const std::set<int>& multi, const std::set<int>& local,
               const std::map<int, std::string>& defaults)
{
    // ASSERT leaves this function alone, not the calling test. A differing count stops the check
    // here, because the row numbers would then not line up with the table.
    ASSERT_EQ(rows.size(), table.getAttrNames(false).size());
    std::vector<std::string> names;
    for (size_t i = 0; i < rows.size(); ++i) {
        // The column sets count from 1 and the vector from 0: rows[0] is row 1.
        const int n = static_cast<int>(i) + 1;
        SCOPED_TRACE(std::to_string(n) + " " + rows[i].name);
        // An absent name has to end the check here, because getExtendedAttribute throws for it.
        ASSERT_TRUE(table.isExtendedAttribute(rows[i].name, false));
        ExtendedUserAttr e = table.getExtendedAttribute(rows[i].name, false);
        EXPECT_EQ(rows[i].name, e.name());
        EXPECT_EQ(rows[i].stored, e.storedName());
        // A row in neither set is expected to be a string. ints is asked first, so a row put in
        // both sets would be expected to be an integer.
        EXPECT_EQ(ints.count(n) ? EXT_ATTR_INT : bools.count(n) ? EXT_ATTR_BOOL : EXT_ATTR_STRING, e.type());
        EXPECT_EQ(multi.count(n) > 0, e.isMultiValue());
        EXPECT_EQ(local.count(n) > 0, e.isLocal());
        // A local entry must be found when local ones are wanted and must be hidden when they are
        // left out; other rows are found both ways.
        EXPECT_EQ(local.count(n) == 0, table.isExtendedAttribute(rows[i].name, true));
        // A row that defaults does not mention must report KZV_NO_DEFAULT, one mapped to empty
        // text must report empty text. Both occur in the tables, so the two cases must not be
        // folded into one.
        auto d = defaults.find(n);
        EXPECT_EQ(d == defaults.end() ? std::string(KZV_NO_DEFAULT) : d->second, e.defaultValue());
        names.push_back(rows[i].name);
    }
    // getAttrNames gives sorted names while the rows come in listing order, hence the sort.
    // Together with the count above, the comparison shows that the table holds these names and no
    // others.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, table.getAttrNames(false));
}

// Turns the lists around, from value and rows to row and value: "false" with "9,17" becomes 9 to
// "false" and 17 to "false". A row given under two values would keep the later one.
std::map<int, std::string> Defaults(const std::vector<std::pair<std::string, std::string>>& byValue)
{
    std::map<int, std::string> out;
    for (const auto& [value, rows] : byValue)
        for (int r : Rows(rows))
            out[r] = value;
    return out;
}

TEST(ExtAttrs, AixUserRowsAsListed)
{
    // The row numbers in the call below refer to the order of this list: aix.hostsallowedlogin is
    // row 83, and aix.utocount, the last, is row 88.
    const std::vector<Row> rows = {
        {AUTH1_ATTR, "VORN_AUTH1"}, {AUTH2_ATTR, "VORN_AUTH2"}, {REGISTRY_ATTR, "VORN_REGISTRY"},
        {SYSTEM_ATTR, "VORN_SYSTEM"}, {ACCT_LOCKED_ATTR, "VORN_AIX_ACCT_LOCKED"}, {EXPIRES_ATTR, "VORN_EXPIRES"},
        {MAXAGE_ATTR, "VORN_MAXAGE"}, {MINAGE_ATTR, "VORN_MINAGE"}, {ADMIN_ATTR, "VORN_ADMIN"},
        {ADMGROUPS_ATTR, "VORN_ADMGROUPS"}, {AUDITCLASSES_ATTR, "VORN_AUDITCLASSES"},
        {CORE_COMPRESS_ATTR, "VORN_CORE_COMPRESS"}, {CORE_PATH_ATTR, "VORN_CORE_PATH"},
        {CORE_PATHNAME_ATTR, "VORN_CORE_PATHNAME"}, {CORE_NAMING_ATTR, "VORN_CORE_NAMING"},
        {CORE_NAME_ATTR, "VORN_CORE_NAME"}, {DAEMON_ATTR, "VORN_DAEMON"}, {DCE_EXPORT_ATTR, "VORN_DCE_EXPORT"},
        {DICTIONLIST_ATTR, "VORN_DICTIONLIST"}, {MINALPHA_ATTR, "VORN_MINALPHA"},
        {MINLOWERALPHA_ATTR, "VORN_MINLOWERALPHA"}, {MINUPPERALPHA_ATTR, "VORN_MINUPPERALPHA"},
        {MINOTHER_ATTR, "VORN_MINOTHER"}, {MINDIGIT_ATTR, "VORN_MINDIGIT"}, {MINSPECIAL_ATTR, "VORN_MINSPECIALCHAR"},
        {MINDIFF_ATTR, "VORN_MINDIFF"}, {MAXREPEATS_ATTR, "VORN_MAXREPEATS"}, {MINLEN_ATTR, "VORN_MINLEN"},
        {MAXEXPIRED_ATTR_ATTR, "VORN_MAXEXPIRED"}, {HISTEXPIRE_ATTR_ATTR, "VORN_HISTEXPIRE"},
        {HISTESIZE_ATTR_ATTR, "VORN_HISTSIZE"}, {LOGINCHK_ATTR, "VORN_LOGINCHK"},
        {LOGINTIMES_ATTR, "VORN_LOGINTIMES"}, {LOGINRETRIES_ATTR, "VORN_LOGINRETRIES"},
        {PROJECTS_ATTR, "VORN_PROJECTS"}, {PWDCHECKS_ATTR, "VORN_PWDCHECKS"}, {PWDWARNTIME_ATTR, "VORN_PWDWARNTIME"},
        {RLOGINCHK_ATTR, "VORN_RLOGINCHK"}, {TELNETCHK_ATTR, "VORN_TELNETCHK"}, {SUCHK_ATTR, "VORN_SUCHK"},
        {SUGROUPS_ATTR, "VORN_SUGROUPS"}, {TPATH_ATTR, "VORN_TPATH"}, {TTY_ATTR, "VORN_TTY"},
        {UMASK_ATTR, "VORN_UMASK"}, {ULIMIT_ATTR, "VORN_ULIMIT"}, {EFS_ADMINKS_ACCESS_ATTR, "VORN_EFS_ADMINKS_ACCESS"},
        {EFS_CHANGE_BY_USER_ATTR, "VORN_EFS_CHANGE_BY_USER"}, {EFS_FILE_ALGO_ATTR, "VORN_FILE_ALGO"},
        {EFS_KS_MODE_ATTR, "VORN_KSMODE"}, {EFS_KS_ACCESS_ATTR, "VORN_KSACCESS"}, {EFS_KS_ALGO_ATTR, "VORN_KSALGO"},
        {CAPABILITIES_ATTR, "VORN_CAPABILITIES"}, {DFLT_ROLES_ATTR, "VORN_DFLT_ROLES"}, {UFSIZE_ATTR, "VORN_UFSIZE"},
        {UCORE_ATTR, "VORN_UCORE"}, {UCPU_ATTR, "VORN_UCPU"}, {UDATA_ATTR, "VORN_UDATA"}, {URSS_ATTR, "VORN_URSS"},
        {USTACK_ATTR, "VORN_USTACK"}, {UNOFILES_ATTR, "VORN_UNOFILES"}, {UCORE_HARD_ATTR, "VORN_UCORE_HARD"},
        {UDATA_HARD_ATTR, "VORN_UDATA_HARD"}, {URSS_HARD_ATTR, "VORN_URSS_HARD"},
        {USTACK_HARD_ATTR, "VORN_USTACK_HARD"}, {UNOFILES_HARD_ATTR, "VORN_UNOFILES_HARD"},
        {UTHREADS_ATTR, "VORN_UTHREADS"}, {UNPROC_ATTR, "VORN_UNPROC"}, {UTHREADS_HARD_ATTR, "VORN_UTHREADS_HARD"},
        {UNPROC_HARD_ATTR, "VORN_UNPROC_HARD"}, {UFSIZE_HARD_ATTR, "VORN_UFSIZE_HARD"},
        {UCPU_HARD_ATTR, "VORN_UCPU_HARD"}, {SYSENV_ATTR, "VORN_SYSENV"}, {USRENV_ATTR, "VORN_USRENV"},
        {ROLES_ATTR, "VORN_ROLES"}, {LASTUP_ATTR, "VORN_LASTUP"}, {FLAGS_ATTR, "VORN_FLAGS"},
        {LASTTIME_ATTR, "VORN_LASTTIME"}, {ULASTTIME_ATTR, "VORN_ULASTTIME"}, {LASTTTY_ATTR, "VORN_LASTTTY"},
        {LASTHOST_ATTR, "VORN_LASTHOST"}, {ULASTHOST_ATTR, "VORN_ULASTHOST"}, {ULOGCNT_ATTR, "VORN_ULOGCNT"},
        {"aix.hostsallowedlogin", "VORN_HOSTSALLOWEDLOGIN"}, {"aix.hostsdeniedlogin", "VORN_HOSTSDENIEDLOGIN"},
        {"aix.rcmds", "VORN_RCMDS"}, {"aix.maxulogs", "VORN_MAXULOGS"}, {"aix.uactivity", "VORN_UACTIVITY"},
        {"aix.utocount", "VORN_UTOCOUNT"}};
    // The arguments after the rows are integers, booleans, multi-valued rows, local rows and
    // defaults. Row 44, the umask, is an integer with default 22. Row 39 is a boolean without a
    // default, between rows 38 and 40, which default to true. Rows 1 to 8 are local and have no
    // default either.
    CheckRows(AixUserExtendedAttributes::Instance(), rows, Rows("7,8,20-31,34,37,44,45,54-71,75,77,78,82,86-88"),
              Rows("5,9,17,18,32,38-40,47"), Rows("1,2,10,11,19,33,35,36,41,43,52,53,72-74,76,83,84"),
              Rows("1-8,73,75"),
              Defaults({{"false", "9,17"},
                        {"true", "32,38,40"},
                        {"", "10,19,33,36,53,72,74"},
                        {"0", "20-26,28,30,31,34,37"},
                        {"8", "27"},
                        {"-1", "29,56,61-65,68,69"},
                        {"22", "44"},
                        {"2097151", "54,55"},
                        {"262144", "57,66,67"},
                        {"65536", "58,59"},
                        {"2000", "60"},
                        {"ALL", "41,43"},
                        {"nosak", "42"}}));
}

TEST(ExtAttrs, AixGroupHpuxAndZoneRowsAsListed)
{
    // No group row is an integer. Row 1 is the local one; rows 2 and 3 carry the defaults false
    // and empty text, and the other six must report none.
    CheckRows(AixGroupExtendedAttributes::Instance(),
              {{REGISTRY_ATTR, "VORN_REGISTRY"}, {ADMIN_ATTR, "VORN_ADMIN"}, {ADMS_ATTR, "VORN_ADMS"},
               {DCE_EXPORT_ATTR, "VORN_DCE_EXPORT"}, {EFS_KS_MODE_ATTR, "VORN_KSMODE"},
               {EFS_KS_ACCESS_ATTR, "VORN_KSACCESS"}, {EFS_KS_ALGO_ATTR, "VORN_KSALGO"},
               {PROJECTS_ATTR, "VORN_PROJECTS"}},
              {}, Rows("2,4"), Rows("3,8"), Rows("1"), Defaults({{"false", "2"}, {"", "3"}}));
    // the names the two AIX tables share have one entry in both
    for (const char* shared : {REGISTRY_ATTR, ADMIN_ATTR, DCE_EXPORT_ATTR, EFS_KS_MODE_ATTR, EFS_KS_ACCESS_ATTR,
                               EFS_KS_ALGO_ATTR, PROJECTS_ATTR}) {
        // The seven names are the group table without ADMS_ATTR. Stored name, type, default and
        // both marks must agree, so that a shared name means the same for a user and for a group.
        ExtendedUserAttr u = AixUserExtendedAttributes::Instance().getExtendedAttribute(shared, false);
        ExtendedUserAttr g = AixGroupExtendedAttributes::Instance().getExtendedAttribute(shared, false);
        EXPECT_TRUE(u.storedName() == g.storedName() && u.type() == g.type() && u.defaultValue() == g.defaultValue() &&
                    u.isMultiValue() == g.isMultiValue() && u.isLocal() == g.isLocal())
            << shared;
    }
    // The eighth group name belongs to groups alone.
    EXPECT_FALSE(AixUserExtendedAttributes::Instance().isExtendedAttribute(ADMS_ATTR, false));

    // Name and stored name are both written out because one does not follow from the other by a
    // rule: hpux.u_pickpw is stored with PICKPWD at its end, and hpux.u_auditid as VORN_AUDIT_ID.
    const char* hp[][2] = {{"hpux.u_minchg", "VORN_HPUX_AUTH_U_MINCHG"},
                           {"hpu.u_exp", "VORN_HPUX_AUTH_U_EXP"},
                           {"hpux.u_succhg", "VORN_HPUX_AUTH_U_SUCCHG"},
                           {"hpux.u_acct_expire", "VORN_HPUX_AUTH_ACCT_EXPIRE"},
                           {"hpux.u_pw_expire_warning", "VORN_HPUX_AUTH_U_PW_EXPIRE_WARNING"},
                           {"hpux.u_suclog", "VORN_HPUX_AUTH_U_SUCLOG"},
                           {"hpux.u_unsuclog", "VORN_HPUX_AUTH_U_UNSUCLOG"},
                           {"hpux.u_suctty", "VORN_HPUX_AUTH_U_SUCTTY"},
                           {"hpux.u_numunsuclog", "VORN_HPUX_AUTH_U_NUMUNSUCLOG"},
                           {"hpux.u_unsuctty", "VORN_HPUX_AUTH_U_UNSUCTTY"},
                           {"hpux.u_bootauth", "VORN_HPUX_AUTH_U_BOOT_AUTH"},
                           {"hpux.u_auditid", "VORN_AUDIT_ID"},
                           {"hpux.u_auditflag", "VORN_AUDIT_FLAG"},
                           {"hpux.u_maxlen", "VORN_HPUX_AUTH_U_MAXLEN"},
                           {"hpux.u_life", "VORN_HPUX_AUTH_U_LIFE"},
                           {"hpux.u_unsucchg", "VORN_HPUX_AUTH_U_UNSUCCHG"},
                           {"hpux.u_llogin", "VORN_HPUX_AUTH_U_LLOGIN"},
                           {"hpux.u_pickpw", "VORN_HPUX_AUTH_U_PICKPWD"},
                           {"hpux.u_genpwd", "VORN_HPUX_AUTH_U_GENPWD"},
                           {"hpux.u_restrict", "VORN_HPUX_AUTH_U_RESTRICT"},
                           {"hpux.u_nullpw", "VORN_HPUX_AUTH_U_NULLPW"},
                           {"hpux.u_pwchanger", "VORN_HPUX_AUTH_U_PWCHANGER"},
                           {"hpux.u_genchars", "VORN_HPUX_AUTH_U_GENCHARS"},
                           {"hpux.u_genletters", "VORN_HPUX_AUTH_U_GENLETTERS"},
                           {"hpux.u_tod", "VORN_HPUX_AUTH_U_TOD"},
                           {"hpux.u_maxtries", "VORN_HPUX_AUTH_U_MAXTRIES"},
                           {"hpux.u_lock", "VORN_HPUX_AUTH_U_LOCK"}};
    // Row holds std::string, so the C strings are copied over pair by pair: r[0] is the name, r[1]
    // the stored name.
    std::vector<Row> hpRows;
    for (const auto& r : hp)
        hpRows.push_back({r[0], r[1]});
    // Rows 8, 10 and 25 are in neither type list and so must be strings. The empty arguments say
    // that no row takes several values and that none has a default.
    CheckRows(HpuxUserExtendedAttributes::Instance(), hpRows, Rows("1-7,9,12-17,22,26"),
              Rows("11,18-21,23,24,27"), {}, Rows("1-10,12,13,21,27"), {});

    // The order again fixes the row numbers: sid2iddomainmap is row 19 and
    // provisioning_primarygroup_priority* is row 42, the two that take several values.
    const char* zone[] = {"availableshells",
                          "tenantid",
                          "cloudurl",
                          "block.parent.zgroup",
                          "defaultshell",
                          "username",
                          "groupname",
                          "defaultgid",
                          "defaulthome",
                          "description",
                          "gidreserved",
                          "gidnext",
                          "masterdc",
                          "pwsync",
                          "truncatename",
                          "uidreserved",
                          "uidnext",
                          "groupmembership",
                          "sid2iddomainmap",
                          "provisioning_user_enabled",
                          "provisioning_custom_uid_attribute",
                          "provisioning_group_enabled",
                          "provisioning_usersource",
                          "provisioning_groupsource",
                          "provisioning_sourcezone",
                          "provisioning_uidoption",
                          "provisioning_gidoption",
                          "provisioning_user_unixnameoption",
                          "provisioning_user_unixnameoption_explicit",
                          "provisioning_group_unixnameoption",
                          "provisioning_group_unixnameoption_explicit",
                          "provisioning_unixname_valid_characters",
                          "provisioning_unixname_prefix",
                          "provisioning_unixname_invalid_character_option",
                          "provisioning_unixname_truncate_option",
                          "provisioning_shell_option",
                          "provisioning_shell_explicit",
                          "provisioning_homedirectory_option",
                          "provisioning_homedirectory_explicit",
                          "provisioning_primarygid_option",
                          "provisioning_primarygid_explicit",
                          "provisioning_primarygroup_priority*",
                          "provisioning_gecos_option",
                          "provisioning_gecos_option_explicit",
                          "provisioning_ignore_disabled_account",
                          "provisioning_unixname_retry_dup_max",
                          "provisioning_unixname_retry_dup_enabled",
                          "provisioning_unixname_lower_case"};
    // A zone attribute is stored under its own name, so one text fills both fields.
    std::vector<Row> zoneRows;
    for (const char* name : zone)
        zoneRows.push_back({name, name});
    // The empty columns say that zone entries are strings without defaults, even gidnext or
    // provisioning_user_enabled, and that none is local. That is why the size test expects 48
    // names both with and without local entries.
    CheckRows(ZoneExtendedAttributes::Instance(), zoneRows, {}, {}, Rows("19,42"), {}, {});
}

} // namespace

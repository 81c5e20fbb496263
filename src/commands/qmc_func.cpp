// Privileged (QM) commands, restricted environments and restricted
// commands of the current zone: one current object of each kind, its fields
// changed in memory, written by the save commands.
#include "role_funcs.h"

#include "authz/qm.h"
#include "commands/field_rules.h"
#include "display_funcs.h"
#include "marlok.h"
#include "tcl_help.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"
#include "zone/classic_zone.h"
#include "zone/zone_manage.h"

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Works on one current object of each kind, kept in the shared context. The new and select
// commands put an object there, the set commands change it through a table of field rows, and the
// save commands hand it to the zone. The delete commands remove it from the zone and then clear it
// from the context. A row pairs a getter with a setter, and a row with a null setter is read-only.
// Field, save and delete commands fetch the current object first, so a new or select has to come
// before them.
const char USERPATH[] = "USERPATH";
const char INVOKING_USER[] = "$";

// Nothing is cached here: the current zone is looked up on each call, as the interface the caller
// needs.
IZoneManageRights* Rights() { return GetCurrentZone<IZoneManageRights>(); }
IZoneManageRS* RS() { return GetCurrentZone<IZoneManageRS>(); }

// Writes by length, so a zero byte in a name does not cut the line short, and flushes so the line
// leaves the stdio buffer at once.
void PrintLine(const std::string& text)
{
    const std::string line = text + "\n";
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
}

// ---- the fields of command rights ----

// What a command field works on: the command, and whether it is a QM
// command of a classic zone (which has no restricted-shell run-as).
struct CommandFieldContext {
    // A reference, so a setter changes the caller's object directly; the context must not outlive
    // the call that builds it.
    Command& cmd;
    bool classicQM;
};
typedef FieldTable<CommandFieldContext> CommandFieldTable;
typedef FieldRow<CommandFieldContext> CommandFieldRow;

// Accepts an empty value, a value starting with "/", or one of four exact words. The check comes
// before the assignment, so a refused value leaves the old path in place: "/usr/bin" and "*" pass,
// "usr/bin" throws. An empty path stays empty until the save fills it.
void SetPath(Command& c, const std::string& value)
{
    const bool ok = value.empty() || value[0] == '/' || value == "*" || value == USERPATH || value == "SYSTEMPATH" ||
                    value == "SYSTEMSEARCHPATH";
    if (!ok)
        THROW_BAD_DATA(0, "invalid path");
    c.path = value;
}

// The pointer to member lets one helper serve each plain string field; the value is stored as
// given.
CommandFieldRow Text(std::string Command::*field)
{
    return {[field](CommandFieldContext& f) { return f.cmd.*field; },
            [field](CommandFieldContext& f, const std::string& v) { f.cmd.*field = v; }};
}

// Shows and parses an int field in the same base, so with base 8 the text "77" is stored as 63.
// The cast to int relies on max not exceeding INT_MAX, which the rows below respect; a new row
// must do the same.
CommandFieldRow Number(int Command::*field, const char* name, uint64_t max, int base = 10)
{
    // The lambdas keep name as a bare pointer, so it has to live as long as the table; the string
    // literals passed below do.
    return {[field, base](CommandFieldContext& f) { return itoa(f.cmd.*field, base); },
            [field, name, max, base](CommandFieldContext& f, const std::string& v) {
                f.cmd.*field = static_cast<int>(ParseNumberField(name, v, max, base));
            }};
}

// The getter belongs to QMRight and is called on a Command, which works because Command derives
// from it. The null setter makes SetCommandField refuse the field.
CommandFieldRow ReadOnly(std::string (QMRight::*getter)() const)
{
    return {[getter](CommandFieldContext& f) { return (f.cmd.*getter)(); }, nullptr};
}

// The fields of both kinds of command.
CommandFieldTable CommonCommandFields()
{
    // Fields that need a check or are reached through methods get their own lambdas; the rest use
    // the helpers. The umask limit is octal 0777, which is 511 in decimal.
    return {
        {"cmd", Text(&Command::cmd)},
        // form has two meanings: 0 wildcard, 1 regular expression
        {"form", Number(&Command::form, "form", 1)},
        {"qmsh_runas", Text(&Command::qmsh_runas)},
        {"pri", Number(&Command::pri, "pri", INT_MAX)},
        {"umask", Number(&Command::umask, "umask", 0777, 8)},
        {"keep",
         {[](CommandFieldContext& f) { return f.cmd.getKeepEnv(); },
          [](CommandFieldContext& f, const std::string& v) { f.cmd.setKeepEnv(v); }}},
        {"del",
         {[](CommandFieldContext& f) { return f.cmd.getDelEnv(); },
          [](CommandFieldContext& f, const std::string& v) { f.cmd.setDelEnv(v); }}},
        {"path",
         {[](CommandFieldContext& f) { return f.cmd.path; },
          [](CommandFieldContext& f, const std::string& v) { SetPath(f.cmd, v); }}},
        {"add", Text(&Command::add)},
        {"flags", Number(&Command::flags, "flags", INT_MAX)},
        {"name", {[](CommandFieldContext& f) { return f.cmd.getName(); }, nullptr}},
        {"description",
         {[](CommandFieldContext& f) { return f.cmd.getDescription(); },
          [](CommandFieldContext& f, const std::string& v) { f.cmd.setDescription(v); }}},
        {"dn", ReadOnly(&QMRight::dn)},
        {"createTime", ReadOnly(&QMRight::getCreateTime)},
        {"modifyTime", ReadOnly(&QMRight::getModifyTime)},
    };
}

// Takes the common rows, replaces one and adds those that exist for QM commands alone. The table
// is built once, on first use, and can be shared because its rows hold no command or zone: both
// arrive in the context of each call.
const CommandFieldTable& QMCommandFields()
{
    static const CommandFieldTable table = [] {
        CommandFieldTable t = CommonCommandFields();
        // The rows copy this lambda instead of referring to it, since they outlive the initializer
        // it is declared in.
        auto refuseInClassic = [](CommandFieldContext& f) {
            if (f.classicQM)
                THROW_BAD_DATA(0, "invalid field name for QM command in classic zone ");
        };
        // Overwrites the common row, so the zone kind is tested on each read and write. In a
        // classic zone the name is still found, but using it throws this message and not the one
        // for an unknown field.
        t["qmsh_runas"] = {[refuseInClassic](CommandFieldContext& f) {
                               refuseInClassic(f);
                               return f.cmd.qmsh_runas;
                           },
                           [refuseInClassic](CommandFieldContext& f, const std::string& v) {
                               refuseInClassic(f);
                               f.cmd.qmsh_runas = v;
                           }};
        t["qmdo_runas"] = Text(&Command::qmdo_runas);
        // Both spellings get the same row and therefore read and write one member.
        t["selinux_role"] = t["serole"] = Text(&Command::selinux_role);
        t["selinux_type"] = t["setype"] = Text(&Command::selinux_type);
        t["digest"] = Text(&Command::digest);
        return t;
    }();
    return table;
}

// The common rows unchanged: qmdo_runas, digest and the selinux names are unknown for a restricted
// command, and qmsh_runas carries no zone test.
const CommandFieldTable& RestrictCommandFields()
{
    static const CommandFieldTable table = CommonCommandFields();
    return table;
}

// A missing row and a row without a getter end in the same error. The caller's message goes
// through "%s", so a percent sign in it would not be read as a format.
std::string GetCommandField(const CommandFieldTable& table, Command& cmd, bool classicQM, const std::string& field,
                            const char* unknown)
{
    CommandFieldContext f{cmd, classicQM};
    const CommandFieldRow* row = FindField(table, field);
    if (!row || !row->get)
        THROW_BAD_DATA(0, "%s", unknown);
    return row->get(f);
}

// Looks the field up as the getter does but tests the setter, so a read-only field such as dn is
// refused like an unknown name, before the command is touched.
void SetCommandField(const CommandFieldTable& table, Command& cmd, bool classicQM, const std::string& field,
                     const std::string& value, const char* unknown)
{
    CommandFieldContext f{cmd, classicQM};
    const CommandFieldRow* row = FindField(table, field);
    if (!row || !row->set)
        THROW_BAD_DATA(0, "%s", unknown);
    row->set(f, value);
}

// Fills the defaults of an unset path (and run-as) for the save, and puts
// the fields back when the save fails, so a refused save changes nothing.
template <class Save> void SaveWithDefaults(Command& c, bool runAsDefault, Save save)
{
    // Both copies must be taken before the defaults go in, or the restore below would put back the
    // defaults.
    const std::string path = c.path;
    const std::string runAs = c.qmsh_runas;
    // After a successful save the default stays in the object: a path that was "" then reads back
    // as USERPATH.
    if (c.path.empty())
        c.path = USERPATH;
    // Restricted commands ask for this default and QM commands do not; an empty run-as becomes
    // "$".
    if (runAsDefault && c.qmsh_runas.empty())
        c.qmsh_runas = INVOKING_USER;
    try {
        save();
    } catch (...) {
        // These are the two fields changed above, so restoring them is enough. The bare throw
        // passes on the original exception with its type intact.
        c.path = path;
        c.qmsh_runas = runAs;
        throw;
    }
}

// These rows take the environment itself, because no field here depends on the kind of zone.
const FieldTable<RSEnv>& RSEnvFields()
{
    static const FieldTable<RSEnv> table = {
        {"description",
         {[](RSEnv& e) { return e.getDescription(); }, [](RSEnv& e, const std::string& v) { e.setDescription(v); }}},
        {"dn", {[](RSEnv& e) { return e.dn(); }, nullptr}},
        {"createTime", {[](RSEnv& e) { return e.getCreateTime(); }, nullptr}},
        {"modifyTime", {[](RSEnv& e) { return e.getModifyTime(); }, nullptr}},
    };
    return table;
}

// Keeps the order in which the zone listed the items; an empty list gives an empty result.
template <class T> Tcl::object NameList(const std::vector<std::shared_ptr<T>>& items)
{
    Tcl::object result;
    for (const auto& item : items)
        result.append(Tcl::text_object(item->getName()));
    return result;
}

} // namespace

// ---- QM commands ----

void NewQMCommand(const std::string& name) { GetContext()->qmCommand = Rights()->newQMCommand(name); }

// The right is looked up as "pc-" plus the trimmed name, so " ls " becomes "pc-ls". The cast
// yields null for a right of another kind too, and the throw comes before the context is changed,
// so the earlier selection survives a failed select.
void SelectQMCommand(const std::string& name)
{
    IZoneManageRights* zone = Rights();
    QMCommandPtr cmd = std::dynamic_pointer_cast<QMCommand>(zone->findRight("pc-" + trimWhiteSpace(name)));
    if (!cmd)
        THROW_NOT_FOUND(0, "QM command not found");
    GetContext()->qmCommand = cmd;
}

// Passes false for the run-as default: an unset path is filled in, but an empty qmsh_runas is
// saved empty.
void SaveQMCommand()
{
    QMCommandPtr cmd = GetCurrentQMCommand();
    IZoneManageRights* zone = Rights();
    SaveWithDefaults(*cmd, false, [&] { zone->saveQMCommand(cmd); });
}

// The current command is cleared after the zone has deleted it, so a delete that throws leaves it
// selected.
void DeleteQMCommand()
{
    QMCommandPtr cmd = GetCurrentQMCommand();
    Rights()->deleteQMCommand(cmd);
    ClearQMCommand();
}

void ListQMCommands()
{
    std::vector<QMCommandPtr> cmds;
    Rights()->listQMCommands(cmds);
    for (const QMCommandPtr& c : cmds)
        DisplayCmd(c);
}

Tcl::object GetQMCommands()
{
    std::vector<QMCommandPtr> cmds;
    Rights()->listQMCommands(cmds);
    return NameList(cmds);
}

// The zone kind is tested on each call, not remembered with the command; qmsh_runas is the one row
// that uses it.
std::string GetQMCommandField(const std::string& field)
{
    QMCommandPtr cmd = GetCurrentQMCommand();
    const bool classic = TestCurrentZone<ClassicZone>();
    return GetCommandField(QMCommandFields(), *cmd, classic, field, "invalid field name");
}

void SetQMCommandField(const std::string& field, const std::string& value)
{
    QMCommandPtr cmd = GetCurrentQMCommand();
    const bool classic = TestCurrentZone<ClassicZone>();
    SetCommandField(QMCommandFields(), *cmd, classic, field, value, "invalid field name");
}

// ---- restricted environments ----

void NewRestrictEnv(const std::string& name) { GetContext()->rsEnv = RS()->newRestrictEnv(name); }

void SelectRestrictEnv(const std::string& name) { GetContext()->rsEnv = RS()->getRestrictEnv(name); }

void SaveRestrictEnv()
{
    RSEnvPtr env = GetCurrentRSEnv();
    RS()->saveRestrictEnv(env);
}

// Clears the selection last, so it is kept when the zone throws.
void DeleteRestrictEnv()
{
    RSEnvPtr env = GetCurrentRSEnv();
    RS()->deleteRestrictEnv(env);
    ClearRSEnv();
}

void ListRestrictEnvs()
{
    std::vector<RSEnvPtr> envs;
    RS()->getRestrictEnvs(envs);
    for (const RSEnvPtr& e : envs)
        PrintLine(e->getName());
}

Tcl::object GetRestrictEnvs()
{
    std::vector<RSEnvPtr> envs;
    RS()->getRestrictEnvs(envs);
    return NameList(envs);
}

// Rights that are not restricted commands are skipped. The zone name is part of each entry:
// command ls of zone eng is listed as "ls/eng".
Tcl::object GetRestrictEnvCmds()
{
    RSEnvPtr env = GetCurrentRSEnv();
    std::list<QMRightPtr> rights;
    env->getRestrictEnvCmds(rights);
    Tcl::object result;
    for (const QMRightPtr& r : rights)
        if (auto c = std::dynamic_pointer_cast<RestrictCommand>(r))
            result.append(Tcl::text_object(c->getName() + "/" + c->getZoneName()));
    return result;
}

std::string GetRSEnvField(const std::string& field)
{
    RSEnvPtr env = GetCurrentRSEnv();
    const auto* row = FindField(RSEnvFields(), field);
    if (!row || !row->get)
        THROW_BAD_DATA(0, "Unknown field name");
    return row->get(*env);
}

// The dn and time rows have no setter, so writing them gives the same error as an unknown name.
void SetRSEnvField(const std::string& field, const std::string& value)
{
    RSEnvPtr env = GetCurrentRSEnv();
    const auto* row = FindField(RSEnvFields(), field);
    if (!row || !row->set)
        THROW_BAD_DATA(0, "Unknown field name");
    row->set(*env, value);
}

// ---- restricted commands ----

void NewRestrictCommand(const std::string& name)
{
    // Fetched first because the new command is created for the current environment; one has to be
    // selected or new at this point.
    RSEnvPtr env = GetCurrentRSEnv();
    GetContext()->restrictCommand = RS()->newRestrictCommand(name, env);
}

// Uses the prefix "rs-" where QM commands use "pc-". A right of another kind counts as not found,
// and the earlier selection is then kept.
void SelectRestrictCommand(const std::string& name)
{
    RSManagement* zone = GetCurrentZone<RSManagement>();
    RestrictCommandPtr cmd =
        std::dynamic_pointer_cast<RestrictCommand>(zone->findRight("rs-" + trimWhiteSpace(name)));
    if (!cmd)
        THROW_NOT_FOUND(0, "Restrict command not found");
    GetContext()->restrictCommand = cmd;
}

// Passes true, so an empty run-as is saved as "$" along with the default path.
void SaveRestrictCommand()
{
    RestrictCommandPtr cmd = GetCurrentRestrictCommand();
    IZoneManageRS* zone = RS();
    SaveWithDefaults(*cmd, true, [&] { zone->saveRestrictCommand(cmd); });
}

// Same order as for the other kinds: delete in the zone, then clear the selection.
void DeleteRestrictCommand()
{
    RestrictCommandPtr cmd = GetCurrentRestrictCommand();
    RS()->deleteRestrictCommand(cmd);
    ClearRestrictCommand();
}

void ListRestrictCommands()
{
    std::vector<RestrictCommandPtr> cmds;
    RS()->listRestrictCommands(cmds);
    for (const RestrictCommandPtr& c : cmds)
        DisplayCmd(c);
}

Tcl::object GetRestrictCommands()
{
    std::vector<RestrictCommandPtr> cmds;
    RS()->listRestrictCommands(cmds);
    return NameList(cmds);
}

// The false is the classic zone flag, which no row of this table reads.
std::string GetRestrictCommandField(const std::string& field)
{
    RestrictCommandPtr cmd = GetCurrentRestrictCommand();
    return GetCommandField(RestrictCommandFields(), *cmd, false, field, "invalid field name for restricted command");
}

void SetRestrictCommandField(const std::string& field, const std::string& value)
{
    RestrictCommandPtr cmd = GetCurrentRestrictCommand();
    SetCommandField(RestrictCommandFields(), *cmd, false, field, value, "invalid field name for restricted command");
}

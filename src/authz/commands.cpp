// Command rights: the fields privileged and restricted-shell commands share,
// and the store operations on privileged commands.
#include "authz/qm.h"

#include "authz/qm_internal.h"
#include "directory/mybinding.h"
#include "zel/constants.h"
#include "zel/samparser.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

void CheckEnvString(const std::string& text)
{
    if (text.find('=') != std::string::npos)
        THROW_BAD_DATA(0, "The environment string cannot contains character [=]");
}

Command::Command(vorn::ADObject o, QMStorePtr s, bool n) : QMRight(std::move(o), std::move(s), n) {}

void Command::setKeepEnv(const std::string& text)
{
    CheckEnvString(text);
    keep = text;
}

void Command::setDelEnv(const std::string& text)
{
    CheckEnvString(text);
    del = text;
}

QMCommand::QMCommand(vorn::ADObject o, QMStorePtr s, bool n) : Command(std::move(o), std::move(s), n)
{
    if (isNew || !store)
        return;
    if (store->getVersion() == 1) {
        // classic data has one run-as: the privileged one
        qm::Decode(object, [&](const std::string& data) {
            sam::SamParser::ParseV1CommandData(data, cmd, form, qmdo_runas, pri, umask, keep, del, path, add,
                                               flags);
        });
    } else {
        qm::Decode(object, [&](const std::string& data) {
            sam::SamParser::ParseV2CommandData(data, cmd, form, qmdo_runas, qmsh_runas, pri, umask, keep, del, path,
                                               add, flags, selinux_role, selinux_type, digest);
        });
    }
    name = object.getString(AD_CN, EMPTY_STRING);
}

std::string QMCommand::getName() const { return qm::DropPrefix(name, 3); }

OperationType QMStore::getQMCommandType() { return OP_NG_COMMAND; }

void QMStore::listQMCommands(std::list<QMCommandPtr>& cmds) { getRights(cmds, getQMCommandType()); }

QMCommandPtr QMStore::getQMCommand(const std::string& dn)
{
    vorn::ADObject o = qm::ReadAll(*binding, dn);
    if (qm::RightType(o) != getQMCommandType())
        THROW_BAD_DATA(0, "%s is not a QM command", dn.c_str());
    return std::make_shared<QMCommand>(o, shared_from_this(), false);
}

QMCommandPtr QMStore::newQMCommand(const std::string& name)
{
    const std::string n = trimWhiteSpace(name);
    checkQMCName(n);
    vorn::ADObject o = initNewRight("pc-" + n, getQMCommandType());
    QMCommandPtr c = std::make_shared<QMCommand>(o, shared_from_this(), true);
    c->name = o.getString(AD_CN, EMPTY_STRING);
    c->umask = 077;
    c->flags = 16;
    return c;
}

void QMStore::saveQMCommand(const QMCommandPtr& c)
{
    // The text is stored as set; only emptiness is judged trimmed.
    if (trimWhiteSpace(c->getCommand()).empty())
        THROW_BAD_DATA(0, "Command cannot be empty");
    writeRight(*c, getQMCommandData(c));
}

void QMStore::deleteQMCommand(const QMCommandPtr& c) { removeRight(*c, "QM command has not been created"); }

std::string QMClassicStore::getQMCommandData(const QMCommandPtr& c)
{
    return sam::SamParser::WriteV1CommandData(c->cmd, c->form, c->qmdo_runas, c->pri, c->umask, c->getKeepEnv(),
                                              c->getDelEnv(), c->path, c->add, c->flags);
}

std::string QMNGStore::getQMCommandData(const QMCommandPtr& c)
{
    return sam::SamParser::WriteV2CommandData(c->cmd, c->form, c->qmdo_runas, c->qmsh_runas, c->pri, c->umask,
                                              c->getKeepEnv(), c->getDelEnv(), c->path, c->add, c->flags,
                                              c->selinux_role, c->selinux_type, c->digest);
}

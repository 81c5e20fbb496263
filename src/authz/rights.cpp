// Rights of every kind, the name rules, and PAM application rights.
#include "authz/qm.h"

#include "authz/qm_internal.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/guid.h"
#include "zel/samparser.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

// ---- name rules ----

void CheckEmpty(const std::string& name)
{
    // Tests for length zero only. The functions creating rights and environments trim first, so a
    // name of spaces arrives here empty.
    if (name.empty())
        THROW_BAD_DATA(0, "name cannot be empty or contains spaces only.");
}

void CheckNameChars(const std::string& name, int limit)
{
    CheckEmpty(name);
    // Characters, not bytes: a UTF-8 continuation byte adds none.
    int chars = 0;
    // Continuation bytes have the form 10xxxxxx. "é" is C3 A9: C3 is counted, A9 & C0 gives 80 and
    // is not, so it counts as one character.
    for (unsigned char c : name)
        if ((c & 0xC0) != 0x80)
            ++chars;
    if (chars > limit)
        THROW_BAD_DATA(0, "Length of the name cannot be greater than %d", limit);
    if (name.find_first_of("\\/:*?\"<>|\t+=,;#") != std::string::npos)
        THROW_BAD_DATA(0, "These characters are not allowed in the name: [\\/:*?\"<>|[tab]+=,;#]");
}

void CheckNameAlnum(const std::string& name)
{
    CheckEmpty(name);
    // Explicit ASCII ranges keep the result independent of the locale and refuse every byte of a
    // non-ASCII UTF-8 character. No length limit applies here.
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '.' || c == ' ';
        if (!ok)
            THROW_BAD_DATA(0, "Only alphanumeric, space, '.', '_' and '-' is valid in the name");
    }
}

void QMClassicStore::checkPamName(const std::string& name) { CheckEmpty(name); }
void QMClassicStore::checkQMCName(const std::string& name) { CheckNameChars(name, 60); }
// With the next rule this bounds the cn newRestrictCommand builds: 3 for "rs-", 30 for the
// environment, 1 for the dash and 29 for the command make 63, within Active Directory's limit of
// 64 for a cn.
void QMClassicStore::checkRSCName(const std::string& name) { CheckNameChars(name, 29); }
void QMClassicStore::checkRSEName(const std::string& name) { CheckNameChars(name, 30); }
void QMNGStore::checkPamName(const std::string& name) { CheckNameAlnum(name); }
void QMNGStore::checkQMCName(const std::string& name) { CheckNameAlnum(name); }

// ---- QMRight ----

QMRight::QMRight(vorn::ADObject o, QMStorePtr s, bool n) : object(std::move(o)), store(std::move(s)), isNew(n) {}

QMRight::~QMRight() = default;

void QMRight::setDescription(const std::string& text) { object[AD_DESCRIPTION] = text; }

std::string QMRight::dn() const { return object.dn(); }
std::string QMRight::getDescription() const { return object.getString(AD_DESCRIPTION, EMPTY_STRING); }
std::string QMRight::getCreateTime() const { return object.getString(AD_WHEN_CREATED, EMPTY_STRING); }
std::string QMRight::getModifyTime() const { return object.getString(AD_WHEN_CHANGED, EMPTY_STRING); }
// operation container, application, store object, zone
std::string QMRight::getZoneName() const { return qm::CnAbove(dn(), 4); }
bool QMRight::isLocalSupported() const { return qm::RightType(object) != OP_PAM_APP; }

PamApp::PamApp(vorn::ADObject o, QMStorePtr s, bool n) : QMRight(std::move(o), std::move(s), n)
{
    if (isNew || !store)
        return;
    // A version 1 store keeps a GUID in the cn, so the name is rebuilt from the decoded
    // application string; otherwise the cn itself carries the name. Both forms start with "pam-",
    // which getName relies on when it drops four characters.
    if (store->getVersion() == 1) {
        qm::Decode(object, [&](const std::string& data) { sam::SamParser::ParseV1PamData(data, app); });
        name = "pam-" + app;
    } else {
        qm::Decode(object, [&](const std::string& data) { sam::SamParser::ParseV2PamData(data, app); });
        name = object.getString(AD_CN, EMPTY_STRING);
    }
}

std::string PamApp::getName() const { return qm::DropPrefix(name, 4); }

// Trimming here means a string of spaces becomes empty and is refused by savePamApp.
void PamApp::setApp(const std::string& text) { app = trimWhiteSpace(text); }

// ---- store operations on rights of any kind ----

QMRightPtr QMStore::findRight(const std::string& cn) { return fetchRight(qm::ChildDN(containerDN(AZ_OP_CONTAINER), cn)); }

vorn::ADObject QMStore::initNewRight(const std::string& cn, OperationType type)
{
    const std::string dn = qm::ChildDN(containerDN(AZ_OP_CONTAINER), cn);
    if (qm::Exists(*binding, dn))
        THROW_BAD_DATA(0, "Right already in zone");
    vorn::ADObject o(dn);
    o[AD_CN] = cn;
    o[AD_OBJECT_CLASS] = "msDS-AzOperation";
    // The kind sits in the top byte, so the added low bit does not disturb it: RightType masks it
    // away and gets type back.
    o[AZ_OPERATION_ID] = static_cast<long long>(type | 1u);
    return o;
}

template <class T> void QMStore::getRights(std::list<std::shared_ptr<T>>& rights, OperationType type)
{
    // Rights of all kinds share one container, so the kind is tested before T is built. Data that
    // T's constructor cannot decode ends the whole listing with an error.
    for (const vorn::ADObject& child : binding->children(vorn::ADObject(containerDN(AZ_OP_CONTAINER)), nullptr))
        if (qm::RightType(child) == type)
            rights.push_back(std::make_shared<T>(child, shared_from_this(), false));
}

// The template's body is visible only in this source, while restricted.cpp also calls it; a
// further right class needs its own line here or the link fails.
template void QMStore::getRights<PamApp>(std::list<PamAppPtr>&, OperationType);
template void QMStore::getRights<QMCommand>(std::list<QMCommandPtr>&, OperationType);
template void QMStore::getRights<RestrictCommand>(std::list<RestrictCommandPtr>&, OperationType);

QMRightPtr QMClassicStore::fetchRight(const std::string& dn)
{
    vorn::ADObject o = readObject(dn);
    switch (qm::RightType(o)) {
    case OP_CLASSIC_COMMAND:
        return std::make_shared<QMCommand>(o, shared_from_this(), false);
    case OP_PAM_APP:
        return std::make_shared<PamApp>(o, shared_from_this(), false);
    case OP_RESTRICT_COMMAND:
        return std::make_shared<RestrictCommand>(o, shared_from_this(), false);
    default:
        THROW_BAD_DATA(0, "unknown right type");
    }
}

QMRightPtr QMNGStore::fetchRight(const std::string& dn)
{
    vorn::ADObject o = readObject(dn);
    const uint32_t type = qm::RightType(o);
    // Refused before the owning store is looked up; classic and restricted command kinds are not
    // accepted in this store.
    if (type != OP_NG_COMMAND && type != OP_PAM_APP)
        THROW_BAD_DATA(0, "unknown right type");
    // A right of a parent zone is read with the store of that zone.
    QMStorePtr owner = storeFromDN(dn);
    if (type == OP_NG_COMMAND)
        return std::make_shared<QMCommand>(o, owner, false);
    return std::make_shared<PamApp>(o, owner, false);
}

void QMStore::writeRight(QMRight& right, const std::string& data)
{
    qm::ObjectRestore restore(right.object);
    right.object[AZ_APP_DATA] = data;
    if (right.isNew)
        binding->add(right.object);
    else
        binding->update(right.object, 2);
    // The write has succeeded, so later failures must not undo the object in memory. isNew is
    // cleared at once so that a repeated save updates rather than adds.
    restore.keep();
    right.isNew = false;
    rightUpdated();
    qm::ReadBack(*binding, right.object);
    changesDoneAfter("Saved", right.object.dn());
}

void QMStore::removeRight(QMRight& right, const char* notWritten)
{
    // An unsaved right has nothing in the directory to remove; the caller supplies the message for
    // its kind.
    if (right.isNew)
        THROW_BAD_DATA(0, "%s", notWritten);
    binding->remove(right.object, false);
    rightUpdated();
    changesDoneAfter("Deleted", right.object.dn());
}

// ---- PAM application rights ----

void QMStore::listPamApps(std::list<PamAppPtr>& apps) { getRights(apps, OP_PAM_APP); }

PamAppPtr QMStore::getPamApp(const std::string& dn)
{
    vorn::ADObject o = qm::ReadAll(*binding, dn);
    if (qm::RightType(o) != OP_PAM_APP)
        THROW_BAD_DATA(0, "%s is not a PAM application right", dn.c_str());
    return std::make_shared<PamApp>(o, shared_from_this(), false);
}

void QMStore::deletePamApp(const PamAppPtr& app) { removeRight(*app, "PamApp has not been created"); }

void QMStore::savePamApp(const PamAppPtr& app)
{
    if (app->getApp().empty())
        THROW_BAD_DATA(0, "Must set PAM application string");
    // Runs before writeRight so that a duplicate is refused with nothing written.
    checkPamExists(app);
    writeRight(*app, getPamAppData(app));
}

// No check by default; the classic store overrides it because its GUID names cannot reveal two
// rights for the same application.
void QMStore::checkPamExists(const PamAppPtr&) {}

void QMClassicStore::checkPamExists(const PamAppPtr& app)
{
    std::list<PamAppPtr> apps;
    listPamApps(apps);
    const std::string own = vorn::DN::cnFromDn(app->dn());
    // The right itself is skipped by cn, ignoring case, so saving it again is no conflict.
    // Application strings are compared exactly: with sshd stored, another right for sshd is
    // refused but one for SSHD is accepted.
    for (const PamAppPtr& other : apps)
        if (lower(vorn::DN::cnFromDn(other->dn())) != lower(own) && other->getApp() == app->getApp())
            THROW_BAD_DATA(0, "PAM application [%s] already exists.", app->getApp().c_str());
}

PamAppPtr QMNGStore::newPamApp(const std::string& name)
{
    const std::string n = trimWhiteSpace(name);
    checkPamName(n);
    vorn::ADObject o = initNewRight("pam-" + n, OP_PAM_APP);
    PamAppPtr app = std::make_shared<PamApp>(o, shared_from_this(), true);
    // Only the name is set here; the application string is still empty, and savePamApp refuses the
    // right until setApp has supplied one.
    app->name = o.getString(AD_CN, EMPTY_STRING);
    return app;
}

PamAppPtr QMClassicStore::newPamApp(const std::string& name)
{
    const std::string n = trimWhiteSpace(name);
    checkPamName(n);
    // The application string may hold anything; the cn holds a GUID.
    vorn::Guid guid;
    guid.generate();
    vorn::ADObject o = initNewRight("pam-" + guid.toRealMSString(), OP_PAM_APP);
    PamAppPtr app = std::make_shared<PamApp>(o, shared_from_this(), true);
    app->setApp(n);
    // Built from the application string as the constructor does for version 1 data, so the name is
    // the same before saving and after reading back.
    app->name = "pam-" + app->getApp();
    return app;
}

// Must stay paired with the parser the PamApp constructor picks by store version: V1 data here, V2
// data in the hierarchical store.
std::string QMClassicStore::getPamAppData(const PamAppPtr& app) { return sam::SamParser::WriteV1PamData(app->getApp()); }

std::string QMNGStore::getPamAppData(const PamAppPtr& app) { return sam::SamParser::WriteV2PamData(app->getApp()); }

// The store object: opening, creating, the store that holds an object, and
// the change times kept on the store object.
#include "authz/qm.h"

#include "authz/qm_internal.h"
#include "directory/after_write.h"
#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "sddl/sd_object.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/guid.h"
#include "zel/ldapbinding.h"
#include "zel/samparser.h"
#include "zel/secdesc.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

namespace {

// The whole number after the version marker.
int StoreVersion(const vorn::ADObject& application)
{
    const std::string marker = application.getString(AZ_APP_VERSION, "");
    const size_t n = strlen(QM_VERSION_MARKER);
    std::string digits;
    if (marker.compare(0, n, QM_VERSION_MARKER) == 0)
        digits = marker.substr(n);
    // Nine digits at most keep the value within an int: 999999999 fits, while ten digits might
    // not. A marker followed by "2" gives 2; one followed by "2a", or without the expected start,
    // gives 0 and is refused below.
    int version = IsDigitStr(digits) && digits.size() <= 9 ? atoi(digits) : 0;
    if (version < 1)
        THROW_BAD_DATA(0, "Bad QM version marker \"%s\" in %s", printable(marker).c_str(),
                       application.dn().c_str());
    return version;
}

// The store comes back without binding or objects; Open and Create fill them in before they use
// it.
QMStorePtr MakeStore(int version)
{
    if (version == 1)
        return std::make_shared<QMClassicStore>();
    return std::make_shared<QMNGStore>(version);
}

// Builds the object in memory only. The cn goes into both the DN and the attribute so that the two
// agree.
vorn::ADObject NewObject(const std::string& parentDn, const std::string& cn, const char* objectClass)
{
    vorn::ADObject o(qm::ChildDN(parentDn, cn));
    o[AD_CN] = cn;
    o[AD_OBJECT_CLASS] = objectClass;
    return o;
}

// What the clean-up of a store calls it.
const char QM_STORE_WORDS[] = "QM store";

constexpr int ONE_LEVEL = 1;
constexpr int SUBTREE = 2;

// The application of a PAM right read with the attributes LeftUnfinished
// asks for; "" for any other object, or one whose data cannot be decoded.
std::string PamAppOf(const vorn::ADObject& o)
{
    std::string app;
    if (qm::RightType(o) != OP_PAM_APP)
        return app;
    try {
        sam::SamParser::ParseV1PamData(qm::AppData(o), app);
    } catch (const std::exception&) {
        // The parser may have filled in part of the name before it threw.
        app.clear();
    }
    return app;
}

// Whether the store object's descriptor was seen without the protected DACL
// the store's delegation gives it: a store cut before its delegation. A
// descriptor the caller may not read tells nothing.
bool Undelegated(MyBinding& binding, const std::string& storeDn)
{
    static const char* attrs[] = {"nTSecurityDescriptor", nullptr};
    vorn::ADObject store;
    {
        // Limits the read to the DACL, since asking for the SACL as well needs a privilege that an
        // ordinary caller lacks. The block ends the guard right after the one read it is meant
        // for.
        vorn::SDFlagsGuard dacl(*binding.getBinding(), vorn::DACL_ONLY);
        store = binding.fetchHeld(storeDn, attrs, AD_ALL_OBJECTS);
    }
    if (store.isNull() || !store.attributeExists("nTSecurityDescriptor", true))
        return false;
    return (GetSD(store)->getType() & vorn::SD_DACL_PROTECTED) == 0;
}

} // namespace

QMStore::QMStore(int v) : version(v) {}

QMStore::~QMStore() = default;

std::string QMStore::StoreDN(const std::string& zoneDn) { return qm::ChildDN(zoneDn, QM_STORE_CN); }

// Tells a store that a cut-off Create left behind from one in use, by elimination. No application
// or a missing container means unfinished; application data or an object that Create does not make
// means in use; otherwise it depends on the default rights and the delegation. It reads past the
// cache throughout.
bool QMStore::LeftUnfinished(MyBinding& binding, const std::string& zoneDn)
{
    static const char* attrs[] = {AD_CN, AZ_APP_NAME, AZ_APP_DATA, AZ_OPERATION_ID, nullptr};
    const std::string storeDn = StoreDN(zoneDn);
    vorn::ADObject app;
    bool found = false;
    for (const vorn::ADObject& child : binding.searchHeld(AD_ALL_OBJECTS, storeDn, attrs, ONE_LEVEL)) {
        if (child.getString(AZ_APP_NAME, "") == QM_APPLICATION_NAME) {
            app = child; // the last one listed wins, as Open takes it
            found = true;
        }
    }
    if (!found)
        return true;
    // Create builds the application object without this attribute, so its presence is taken as a
    // sign of use.
    if (app.attributeExists(AZ_APP_DATA, true))
        return false;

    const std::string appCn = app.getString(AD_CN, vorn::DN::cnFromDn(app.dn()));
    // DNs are put in lower case before they are compared, as the directory ignores case and the
    // set of strings does not.
    const std::string operations = lower(qm::ChildDN(app.dn(), AZ_OP_CONTAINER + appCn));
    std::set<std::string> containers = {lower(qm::ChildDN(storeDn, std::string(AZ_GROUP_CONTAINER) + QM_STORE_CN)),
                                        operations};
    // With the two above this makes five, the same containers that Create adds. A container added
    // there has to be added here too.
    for (const char* prefix : {AZ_GROUP_CONTAINER, AZ_ROLE_CONTAINER, AZ_TASK_CONTAINER})
        containers.insert(lower(qm::ChildDN(app.dn(), prefix + appCn)));
    const std::vector<std::string> defaults = qm::ClassicDefaultPamApps();
    std::set<std::string> defaultsHeld;
    bool others = false;
    size_t containersHeld = 0;
    for (const vorn::ADObject& o : binding.searchHeld(AD_ALL_OBJECTS, storeDn, attrs, SUBTREE)) {
        const std::string dn = lower(o.dn());
        // A subtree search returns its base as well, and neither the store nor the application
        // says anything about use.
        if (dn == lower(storeDn) || dn == lower(app.dn()))
            continue;
        if (containers.count(dn)) {
            ++containersHeld;
            continue;
        }
        // Only a right directly in the application's operations container can be a default one;
        // the same PAM application found elsewhere counts as something added. defaultsHeld is a
        // set, so duplicates of one default count once.
        const std::string pam = vorn::DN::parent(dn) == operations ? PamAppOf(o) : std::string();
        if (std::find(defaults.begin(), defaults.end(), pam) != defaults.end())
            defaultsHeld.insert(pam);
        else
            others = true;
    }
    // Create adds the containers before anything else below the application, so with four of five
    // present it cannot have finished.
    if (containersHeld < containers.size())
        return true;
    // Nothing of the user's: what Create makes, whole only once delegated
    // (manage_qm -on always delegates).
    return !others && (defaultsHeld.size() < defaults.size() || Undelegated(binding, storeDn));
}

QMStorePtr QMStore::Open(MyBindingPtr binding, vorn::ADObject zoneObject)
{
    const std::string storeDn = StoreDN(zoneObject.dn());
    vorn::ADObject storeObj = binding->fetch(storeDn, nullptr, AD_ALL_OBJECTS);
    vorn::ADObject app;
    bool found = false;
    for (const vorn::ADObject& child : binding->children(storeObj, nullptr)) {
        if (child.getString(AZ_APP_NAME, "") == QM_APPLICATION_NAME) {
            app = child; // the last one listed wins
            found = true;
        }
    }
    if (!found)
        THROW_BAD_DATA(0, "Cannot find QM definition (corrupted zone?)");
    // The version marker decides the class of the store, so it has to be read before there is a
    // store to fill.
    QMStorePtr store = MakeStore(StoreVersion(app));
    store->binding = binding;
    store->storeObject = storeObj;
    store->application = app;
    store->applicationCn = app.getString(AD_CN, vorn::DN::cnFromDn(app.dn()));
    // Times that a change does not touch are written back as they were.
    store->getOriginalTimestamp();
    return store;
}

// Writes the store object first, then everything below it inside CompleteNewObject, so that a
// failure at any later step is handled as a failed creation of the whole store. The caller's
// complete step counts as part of that.
QMStorePtr QMStore::Create(MyBindingPtr binding, vorn::ADObject zoneObject, int version, bool notDelegate,
                           const std::function<void(QMStore&)>& complete)
{
    if (version < 1)
        THROW_BAD_DATA(0, "Bad QM version number: %d", version);
    vorn::Guid guid;
    guid.generate();
    // The application and its containers share this GUID, which is what containerDN relies on to
    // find them.
    const std::string g = guid.toRealMSString();

    vorn::ADObject storeObj = NewObject(zoneObject.dn(), QM_STORE_CN, "msDS-AzAdminManager");
    vorn::ADObject app = NewObject(storeObj.dn(), g, "msDS-AzApplication");
    app[AZ_APP_NAME] = QM_APPLICATION_NAME;
    app[AZ_APP_VERSION] = std::string(QM_VERSION_MARKER) + std::to_string(version);
    vorn::ADObject storeGroups = NewObject(storeObj.dn(), std::string(AZ_GROUP_CONTAINER) + QM_STORE_CN, "container");
    vorn::ADObject appGroups = NewObject(app.dn(), AZ_GROUP_CONTAINER + g, "container");
    vorn::ADObject operations = NewObject(app.dn(), AZ_OP_CONTAINER + g, "container");
    vorn::ADObject assignments = NewObject(app.dn(), AZ_ROLE_CONTAINER + g, "container");
    vorn::ADObject tasks = NewObject(app.dn(), AZ_TASK_CONTAINER + g, "container");

    QMStorePtr store = MakeStore(version);
    if (version == 1) {
        storeObj[AD_DESCRIPTION] = "AzMan store created by Halvorin Marlok, store name: Authorization";
        storeObj[AZ_MAJOR_VERSION] = 1;
        storeObj[AZ_MINOR_VERSION] = 0;
        app[AD_DESCRIPTION] = "AzMan application created by Halvorin Marlok, application name: SystemAuthorization";
    }
    AddNewObject(*binding, storeObj, QM_STORE_WORDS);
    CompleteNewObject(*binding, storeObj.dn(), QM_STORE_WORDS, [&] {
        // The application comes first because four of the containers are its children, and a
        // directory refuses a child whose parent does not exist.
        for (vorn::ADObject* o : {&app, &storeGroups, &appGroups, &operations, &assignments, &tasks})
            binding->add(*o);
        store->binding = binding;
        qm::OneChange(*store, [&] {
            // All three kinds are marked because updateTimeStamps gives the current time only to
            // marked ones; a new store should start with a time for each.
            store->asgUpdated();
            store->roleUpdated();
            store->rightUpdated();
            store->application = qm::ReadAll(*binding, app.dn());
            // Needed before the default objects are made, since containerDN builds its names from
            // applicationCn.
            store->applicationCn = g;
            store->storeObject = qm::ReadAll(*binding, storeObj.dn());
            store->createDefaultObjects(operations, tasks);
            if (!notDelegate)
                store->delegateQMRights(store->storeObject);
        });
        if (complete)
            complete(*store);
    });
    return store;
}

// Two steps up: from the application to the store object, and from there to the zone.
std::string QMStore::zoneDN() const { return vorn::DN::parent(vorn::DN::parent(application.dn())); }

std::string QMStore::containerDN(const char* prefix) const
{
    return qm::ChildDN(application.dn(), prefix + applicationCn);
}

// Objects below this store's zone are read through its own binding, others through a lookup by DN.
vorn::ADObject QMStore::readObject(const std::string& dn)
{
    const std::string zone = lower(zoneDN());
    const std::string d = lower(dn);
    // The DN must be longer than the zone's, end in it and have a comma just before that ending.
    // The comma rules out a match that starts in the middle of a name, and the length test, made
    // first, keeps the index from running below zero.
    if (!zone.empty() && d.size() > zone.size() && d.compare(d.size() - zone.size(), zone.size(), zone) == 0 &&
        d[d.size() - zone.size() - 1] == ',')
        return qm::ReadAll(*binding, dn);
    return GetADObjectByDN(dn);
}

// Expects the DN of an object directly in one of the application's containers:
// CN=o,CN=c,CN=a,CN=s,CN=Z gives CN=Z after four steps. Another zone's store is opened anew on
// each call.
QMStorePtr QMStore::storeFromDN(const std::string& dn)
{
    std::string objectZone = dn;
    for (int i = 0; i < 4; ++i) // object, container, application, store object
        objectZone = vorn::DN::parent(objectZone);
    // DNs compare without case, as the directory compares them.
    if (qm::SameDN(objectZone, zoneDN()))
        return shared_from_this();
    return Open(GetBindingForDN(objectZone), vorn::ADObject(objectZone));
}

void QMStore::changesDone()
{
    // While holdTimes is above zero nothing is written and the marks stay set, so a later call
    // covers all the changes with one write.
    if (holdTimes == 0)
        updateTimeStamps();
}

// Called once the change itself is in the directory; done and dn, as in "Saved CN=x", say what has
// already succeeded when the time is written.
void QMStore::changesDoneAfter(const char* done, const std::string& dn)
{
    ChangeTimeAfter(std::string(done) + " " + dn, [&] { changesDone(); });
}

void QMStore::delegateQMRights(vorn::ADObject&) {}

// ---- classic: one time for every kind, in wbemPath ----

QMClassicStore::QMClassicStore() : QMStore(1) {}

void QMClassicStore::updateTimeStamps()
{
    if (!changed)
        return;
    const int64_t now = time(nullptr);
    // The new time is put into the object before the write, so the guard is needed to take it back
    // if the write throws. lastWritten and changed are touched only afterwards, which leaves the
    // change marked for another try.
    qm::ObjectRestore restore(storeObject);
    storeObject[AD_WBEM_PATH] = "smartrefresh:" + TimeToFileTime(now).toString();
    binding->update(storeObject, -1);
    restore.keep();
    lastWritten = now;
    changed = false;
}

void QMClassicStore::getOriginalTimestamp()
{
    const std::string path = storeObject.getString(AD_WBEM_PATH, "");
    const size_t colon = path.find(':');
    // A path that is empty or has no colon holds no time, and lastWritten keeps its initial value.
    // Otherwise the number after the first colon is taken: "smartrefresh:1300" gives 1300.
    if (path.empty() || colon == std::string::npos)
        return;
    try {
        lastWritten = FileTimeToTime(Int64(path.substr(colon + 1)));
    } catch (const vorn::BadDataException& e) {
        THROW_BAD_DATA(0, "Bad change time in %s: %s", storeObject.dn().c_str(), e.what());
    }
}

// ---- hierarchical: one time per kind, in the store data ----

QMNGStore::QMNGStore(int v) : QMStore(v) {}

void QMNGStore::updateTimeStamps()
{
    if (!asgChanged && !roleChanged && !rightChanged)
        return;
    const int64_t now = time(nullptr);
    // Worked out in locals so that a failed write leaves the members and marks alone. With times
    // 100, 200 and 300, only the role mark set and the clock at 500, the data written is 100, 500
    // and 300.
    const int64_t a = asgChanged ? now : asgTime;
    const int64_t ro = roleChanged ? now : roleTime;
    const int64_t ri = rightChanged ? now : rightTime;
    qm::ObjectRestore restore(storeObject);
    storeObject[AZ_APP_DATA] =
        sam::SamParser::WriteV2StoreData(TimeToFileTime(a), TimeToFileTime(ro), TimeToFileTime(ri));
    binding->update(storeObject, -1);
    restore.keep();
    asgTime = a;
    roleTime = ro;
    rightTime = ri;
    asgChanged = roleChanged = rightChanged = false;
}

// Must run before the first updateTimeStamps, which writes all three times: a kind that has not
// changed would otherwise lose its stored time.
void QMNGStore::getOriginalTimestamp()
{
    Int64 a, ro, ri;
    qm::Decode(storeObject, [&](const std::string& data) { sam::SamParser::ParseV2StoreData(data, a, ro, ri); });
    asgTime = FileTimeToTime(a);
    roleTime = FileTimeToTime(ro);
    rightTime = FileTimeToTime(ri);
}

// Per-interpreter state of the extension.
#pragma once

#include "directory/cache.h"
#include "selection_fwd.h"
#include "zel/adobject.h"

#include <tcl.h>

#include <map>
#include <memory>
#include <stack>
#include <string>

namespace Tcl {
class interpreter;
}
namespace sam {
class QMDataReader;
}
class MyBinding;
class IZone;

typedef std::shared_ptr<MyBinding> MyBindingPtr;
typedef std::shared_ptr<IZone> IZonePtr;
typedef std::map<std::string, MyBindingPtr> BindingMap;

// The working state every command reads and changes. Copied and assigned as a
// whole: maps are copied, shared pointers and the object handle are shared.
struct Context {
    Tcl::interpreter* interp = nullptr;
    bool quit = false;
    int ldapTimeout = 300;
    bool interactive = false;
    BindingMap bindings;   // lower-cased domain name
    BindingMap gcBindings; // lower-cased forest name
    std::map<std::string, std::string> forestCache;
    IZonePtr zone;
    std::shared_ptr<NssZoneUser> zoneUser;
    std::shared_ptr<NssLocalUser> localUser;
    std::shared_ptr<Assignment> assignment;
    vorn::ADObject object;
    bool isNewObject = false;
    std::shared_ptr<NssGroup> zoneGroup;
    std::shared_ptr<NssGroup> localGroup;
    std::shared_ptr<QMRole> role;
    std::shared_ptr<RSEnv> rsEnv;
    std::shared_ptr<PamApp> pamApp;
    std::shared_ptr<QMCommand> qmCommand;
    std::shared_ptr<RestrictCommand> restrictCommand;
    std::shared_ptr<NisMap> nisMap;
    std::shared_ptr<ZoneComputer> zoneComputer;
    std::map<std::string, IZonePtr> zoneMap; // lower-cased zone path
    std::shared_ptr<sam::QMDataReader> qmCacheReader;
};

// One per interpreter, attached as associated data under "marlok".
class ContextTab {
public:
    ContextTab() = default;
    ContextTab(const ContextTab&) = delete;
    ContextTab& operator=(const ContextTab&) = delete;

    void Push();
    void Pop();

    Context context;
    std::stack<Context> stack;
    Cache cache;
};

extern "C" int Marlok_Init(Tcl_Interp* interp);
void Marlok_cpptcl_Init(Tcl::interpreter& interp);
extern "C" void DeleteContextTab(ClientData clientData, Tcl_Interp* interp);

ContextTab* GetContextTabOf(Tcl_Interp* interp);
ContextTab* GetContextTab();
Context* GetContext();

// The associated-data key of the state.
extern const char* const MARLOK_ASSOC_KEY;

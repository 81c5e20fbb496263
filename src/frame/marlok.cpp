/*
 * Attaches a ContextTab to an interpreter at load time and finds it again for later commands.
 * Marlok_Init lends a temporary handle to Marlok_cpptcl_Init, which stores the state as associated
 * data and registers the commands. Lookups go from the current interpreter to its ContextTab,
 * which Tcl releases through DeleteContextTab.
 */
#include "marlok.h"

#include "tcl/cpptcl.h"
#include "tcl_help.h"
#include "zel/vorn_exception.h"

const char* const MARLOK_ASSOC_KEY = "marlok";

void ContextTab::Push() { stack.push(context); }

void ContextTab::Pop()
{
    if (stack.empty())
        throw vorn::BadDataException(0, "Context stack is empty", __FILE__, __LINE__);
    // The whole Context is replaced, so changes made since the matching Push are lost, except
    // those inside shared objects.
    context = stack.top();
    stack.pop();
}

extern "C" void DeleteContextTab(ClientData clientData, Tcl_Interp*)
{
    delete static_cast<ContextTab*>(clientData);
}

ContextTab* GetContextTabOf(Tcl_Interp* interp)
{
    if (!interp)
        return nullptr;
    return static_cast<ContextTab*>(Tcl_GetAssocData(interp, MARLOK_ASSOC_KEY, nullptr));
}

ContextTab* GetContextTab()
{
    ContextTab* tab = GetContextTabOf(GetCurrentInterp());
    if (!tab)
        throw vorn::SystemException(0, "No marlok state for the current interpreter", __FILE__, __LINE__);
    return tab;
}

Context* GetContext() { return &GetContextTab()->context; }

// Set when stub initialisation failed, so Marlok_Init can report it.
static thread_local bool tStubsFailed = false;

void Marlok_cpptcl_Init(Tcl::interpreter& interp)
{
    tStubsFailed = false;
    if (Tcl_InitStubs(interp.get(), "8.5", 0) == nullptr) {
        tStubsFailed = true;
        return;
    }
    auto* tab = new ContextTab;
    Tcl_SetAssocData(interp.get(), MARLOK_ASSOC_KEY, DeleteContextTab, tab);
    // LoadFuncs reads this handle through GetContext, so both it and the current interpreter must
    // be set first.
    tab->context.interp = &interp;
    SetCurrentInterp(interp.get());
    LoadFuncs();
    SetCurrentInterp(nullptr);
}

extern "C" __attribute__((visibility("default"))) int Marlok_Init(Tcl_Interp* interp)
{
    Tcl::interpreter handle(interp, false);
    Marlok_cpptcl_Init(handle);
    // The handle dies here; nothing may keep using it after start-up.
    if (tStubsFailed)
        return TCL_ERROR; // the stubs set-up left its message as the result
    if (ContextTab* tab = GetContextTabOf(interp))
        tab->context.interp = nullptr;
    return TCL_OK;
}

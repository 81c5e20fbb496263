/* Counts the LDAP operations a process sends, for the benches: preloaded
 * (LD_PRELOAD, linked with libldap so that the real functions come next)
 * ahead of libldap, it passes every search, add, modify,
 * rename and delete on to the real library and counts it; loaded into Tcl
 * as well ("load ldap_count.so Ldapcount") it gives the command
 * ldap_requests, which returns the counts so far as a dict: search, add,
 * modify, rename, delete and all. Binds are not counted. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <ldap.h>
#include <stdatomic.h>
#include <tcl.h>

static atomic_ulong counts[5];
enum { SEARCH, ADD, MODIFY, RENAME, DELETE };
static const char* const names[] = {"search", "add", "modify", "rename", "delete"};

#define PASS(kind, ret, fn, params, args)                  \
    ret fn params                                          \
    {                                                      \
        static ret(*real) params;                          \
        if (!real)                                         \
            *(void**)&real = dlsym(RTLD_NEXT, #fn);        \
        atomic_fetch_add(&counts[kind], 1);                \
        return real args;                                  \
    }

PASS(SEARCH, int, ldap_search_ext,
     (LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly, LDAPControl** sctrls,
      LDAPControl** cctrls, struct timeval* timeout, int sizelimit, int* msgidp),
     (ld, base, scope, filter, attrs, attrsonly, sctrls, cctrls, timeout, sizelimit, msgidp))
PASS(ADD, int, ldap_add_ext, (LDAP* ld, const char* dn, LDAPMod** attrs, LDAPControl** sctrls, LDAPControl** cctrls,
                              int* msgidp),
     (ld, dn, attrs, sctrls, cctrls, msgidp))
PASS(MODIFY, int, ldap_modify_ext,
     (LDAP* ld, const char* dn, LDAPMod** mods, LDAPControl** sctrls, LDAPControl** cctrls, int* msgidp),
     (ld, dn, mods, sctrls, cctrls, msgidp))
PASS(RENAME, int, ldap_rename,
     (LDAP* ld, const char* dn, const char* newrdn, const char* newSuperior, int deleteoldrdn, LDAPControl** sctrls,
      LDAPControl** cctrls, int* msgidp),
     (ld, dn, newrdn, newSuperior, deleteoldrdn, sctrls, cctrls, msgidp))
PASS(DELETE, int, ldap_delete_ext, (LDAP* ld, const char* dn, LDAPControl** sctrls, LDAPControl** cctrls, int* msgidp),
     (ld, dn, sctrls, cctrls, msgidp))

static int Requests(ClientData cd, Tcl_Interp* ip, int objc, Tcl_Obj* const objv[])
{
    (void)cd;
    (void)objc;
    (void)objv;
    Tcl_Obj* d = Tcl_NewDictObj();
    unsigned long all = 0;
    for (int i = 0; i < 5; ++i) {
        unsigned long n = atomic_load(&counts[i]);
        all += n;
        Tcl_DictObjPut(ip, d, Tcl_NewStringObj(names[i], -1), Tcl_NewWideIntObj((Tcl_WideInt)n));
    }
    Tcl_DictObjPut(ip, d, Tcl_NewStringObj("all", -1), Tcl_NewWideIntObj((Tcl_WideInt)all));
    Tcl_SetObjResult(ip, d);
    return TCL_OK;
}

int Ldapcount_Init(Tcl_Interp* ip)
{
    if (!Tcl_InitStubs(ip, "8.6", 0))
        return TCL_ERROR;
    Tcl_CreateObjCommand(ip, "ldap_requests", Requests, NULL, NULL);
    return Tcl_PkgProvide(ip, "Ldapcount", "1.0");
}

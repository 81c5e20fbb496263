// Reads every DN listed on standard input: through MyBinding with the cache
// off, with the memory cache warm and with the file cache warm, and with raw
// libldap (one base search per DN over one GSSAPI connection). Prints the
// seconds of each and their ratio to the raw figure.
#include "directory/cache.h"
#include "directory/mybinding.h"
#include "directory/registry.h"
#include "marlok.h"
#include "tcl/cpptcl.h"

#include <ldap.h>
#include <sasl/sasl.h>
#include <tcl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int interact(LDAP*, unsigned, void*, void* in) {
    for (auto* p = static_cast<sasl_interact_t*>(in); p && p->id != SASL_CB_LIST_END; ++p) {
        p->result = "";
        p->len = 0;
    }
    return LDAP_SUCCESS;
}

const char* kAttrs[] = {"cn", "description", "sAMAccountName", nullptr};

double raw(const std::string& host, const std::vector<std::string>& dns) {
    LDAP* ld = nullptr;
    ldap_initialize(&ld, ("ldap://" + host).c_str());
    int v3 = 3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3);
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    ldap_set_option(ld, LDAP_OPT_X_SASL_NOCANON, LDAP_OPT_ON);
    if (ldap_sasl_interactive_bind_s(ld, nullptr, "GSSAPI", nullptr, nullptr, LDAP_SASL_QUIET, interact, nullptr) !=
        LDAP_SUCCESS) {
        fprintf(stderr, "raw bind failed\n");
        exit(1);
    }
    // The same attribute list the system asks for (its own plus GUID, SID
    // and category).
    const char* attrs[] = {"cn", "description", "sAMAccountName", "objectGUID", "objectSid", "objectCategory", nullptr};
    double t0 = now();
    for (auto& dn : dns) {
        LDAPMessage* res = nullptr;
        ldap_search_ext_s(ld, dn.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", const_cast<char**>(attrs), 0, nullptr,
                          nullptr, nullptr, 0, &res);
        ldap_msgfree(res);
    }
    double t = now() - t0;
    ldap_unbind_ext(ld, nullptr, nullptr);
    return t;
}

double through(MyBindingPtr b, const std::vector<std::string>& dns) {
    double t0 = now();
    for (auto& dn : dns)
        b->fetch(dn, kAttrs, "");
    return now() - t0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: read_bench domain host cachefile < dns\n");
        return 2;
    }
    std::string domain = argv[1], host = argv[2], file = argv[3];
    std::vector<std::string> dns;
    for (std::string l; std::getline(std::cin, l);)
        if (!l.empty())
            dns.push_back(l);

    Tcl_Interp* ip = Tcl_CreateInterp();
    Marlok_Init(ip);
    auto eval = [&](const std::string& s) {
        if (Tcl_Eval(ip, s.c_str()) != TCL_OK) {
            fprintf(stderr, "%s: %s\n", s.c_str(), Tcl_GetStringResult(ip));
            exit(1);
        }
        SetCurrentInterp(ip);
    };
    eval("bind " + domain);
    MyBindingPtr b = GetBinding(domain);

    double tRaw = raw(host, dns);
    double tOff = through(b, dns);
    eval("cache on");
    through(b, dns); // warm
    double tMem = through(b, dns);
    Tcl_DeleteInterp(ip);

    ip = Tcl_CreateInterp();
    Marlok_Init(ip);
    unlink(file.c_str());
    eval("cache -file " + file + " on");
    eval("bind " + domain);
    b = GetBinding(domain);
    through(b, dns); // warm
    double tFile = through(b, dns);
    Tcl_DeleteInterp(ip);
    unlink(file.c_str());

    printf("%zu objects read by DN\n", dns.size());
    printf("%-32s %9s %8s\n", "", "seconds", "x raw");
    auto row = [&](const char* what, double t) { printf("%-32s %9.3f %8.2f\n", what, t, t / tRaw); };
    row("raw libldap (one search per DN)", tRaw);
    row("system, cache off", tOff);
    row("system, memory cache warm", tMem);
    row("system, file cache warm", tFile);
    printf("memory cache is %.1f times faster than raw\n", tRaw / tMem);
    return 0;
}

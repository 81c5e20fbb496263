// The bind, get_bind_info and cache commands.
#include "directory/binding_create.h"
#include "directory/cache.h"
#include "directory/registry.h"
#include "directory_funcs.h"
#include "marlok.h"
#include "tcl_help.h"
#include "zel/ldapbinding.h"
#include "zel/constants.h"
#include "zel/settings.h"
#include "zel/shredder.h"
#include "zel/text.h"
#include "zel/threaddata.h"
#include "zel/vorn_exception.h"

#include <tcl.h>

void FuncBind(const Tcl::object& args) {
    SwitchTable table;
    AddSwitch(table, SwitchDef("-gc"));
    AddSwitch(table, SwitchDef("-write"));
    AddSwitch(table, SwitchDef("-machine"));
    std::vector<std::string> pos;
    ParseArgs(table, args, pos);
    bool gc = table["-gc"].present;
    bool writable = table["-write"].present;
    bool machine = table["-machine"].present;

    // The password goes into its holder straight from the Tcl word.
    Shredder password;
    if (pos.size() >= 3) {
        size_t index = args.length() - pos.size() + 2;
        int len = 0;
        const char* bytes = Tcl_GetStringFromObj(args.at(index).get_object(), &len);
        password.assign(bytes, static_cast<size_t>(len));
        STRCLEAR(pos[2]);
    }

    if (machine && vorn::GetSetting(SETTING_DOMAIN_NAME, EMPTY_STRING).empty())
        THROW_BAD_DATA(0, "-machine requires that the machine be joined");
    if (pos.empty())
        throw Tcl::tcl_syntax_error();

    std::string target = lower(pos[0]);
    std::string server, domain = target;
    size_t at = target.find('@');
    if (at != std::string::npos) {
        server = target.substr(0, at);
        domain = target.substr(at + 1);
    }
    std::string user;
    bool prompt = false;
    if (pos.size() >= 2) {
        if (machine)
            THROW_BAD_DATA(0, "-machine and <username> cannot be specified together");
        user = pos[1];
        if (user.find('@') == std::string::npos)
            user += "@" + domain;
        prompt = true;
    }
    if (pos.size() >= 3)
        prompt = false;
    void* data = user.empty() ? nullptr : &domain;

    vorn::ThreadData::get()->writable = writable;
    Context* ctx = GetContext();
    // New connections of this bind already wait no longer than the time-out.
    int savedTimeout = LDAPBinding::getDefaultTimeout();
    LDAPBinding::setDefaultTimeout(ctx->ldapTimeout);
    std::string ccName;
    std::shared_ptr<ADBinding> binding;
    try {
        if (machine)
            binding = vorn::getBindingPtr(vorn::CCN_MACHINE, domain, "", Shredder(), ccName, server, gc, false,
                                          nullptr);
        else
            binding = vorn::getBindingPtr(vorn::CCN_USER_CREDS, domain, user, password, ccName, server, gc,
                                          prompt, data);
        password.shred();
        if (writable) {
            binding->prepareWritable();
            binding->connectToWritable();
        }
        binding->setTimeout1(ctx->ldapTimeout, 0);
        binding->setTimeout2(ctx->ldapTimeout, 0);
        if (!server.empty() && !LDAPBinding::sameHost(server, binding->rootDSE().dnsHostName) &&
            binding->getServer() != server)
            THROW_NOT_FOUND(0, "could not connect to specified server: %s", server.c_str());
        std::string forest = lower(GetForestFromDomain(domain, true));
        LDAPBinding::setDefaultTimeout(savedTimeout);

        MyBindingPtr existing;
        try {
            existing = gc ? GetGCBinding(forest) : GetBinding(domain);
        } catch (const vorn::NotFoundException&) {
        }
        if (existing) {
            existing->setBinding(binding);
            existing->setCCName(ccName);
            return;
        }
        auto mine = std::make_shared<MyBinding>(binding);
        mine->setCCName(ccName);
        if (gc)
            ctx->gcBindings[forest] = mine;
        else
            ctx->bindings[domain] = mine;
    } catch (...) {
        LDAPBinding::setDefaultTimeout(savedTimeout);
        throw;
    }
}

std::string BindInfo(std::string domain, const std::string& field) {
    MyBindingPtr b = GetBinding(domain);
    if (field == "forest")
        return b->getForest();
    if (field == "server")
        return b->getServer();
    if (field == "sid")
        return b->getDomainSid().toMSString();
    if (field == "domain_level")
        return itoa(b->domainLevel(), 10);
    if (field == "forest_level")
        return itoa(b->forestLevel(), 10);
    THROW_BAD_DATA(0, "Uknown binding field");
}

void CacheControl(const Tcl::object& args) {
    SwitchTable table;
    AddSwitch(table, SwitchDef("-memory"));
    AddSwitch(table, SwitchDef("-file", SwitchDef::STRING));
    AddSwitch(table, SwitchDef("-keep"));
    AddSwitch(table, SwitchDef("-trace"));
    std::vector<std::string> pos;
    ParseArgs(table, args, pos);
    bool mem = table["-memory"].present;
    bool file = table["-file"].present;
    bool keep = table["-keep"].present;
    bool trace = table["-trace"].present;
    if (mem && file)
        throw Tcl::tcl_syntax_error();
    if (mem && keep)
        throw Tcl::tcl_syntax_error();
    if (pos.size() != 1)
        throw Tcl::tcl_syntax_error();
    Cache& cache = GetContextTab()->cache;
    const std::string& word = pos[0];
    if (word == "on") {
        if (!cache.opened()) {
            if (file)
                cache.open(table["-file"].value, keep);
            else
                cache.memory();
        }
        cache.enable(true);
    } else if (word == "off") {
        cache.enable(false);
    } else if (word == "clear") {
        cache.clear();
    }
    cache.trace(trace);
}

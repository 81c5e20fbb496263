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

#include <cstring>

namespace {

// Both the parser's table and MaskValues read this list, so a switch added here is recognised by
// one and left unmasked by the other.
const char* const BIND_SWITCHES[] = {"-gc", "-write", "-machine"};
const char MASK_MARK = '\x01';

// Compares the bytes in place, so a word that may be a password is not copied into a string. The
// length test comes first, which also bounds the memcmp.
bool wordIs(const char* bytes, size_t len, const char* text) {
    return len == strlen(text) && memcmp(bytes, text, len) == 0;
}

// The argument list with every word that may be a value (domain, user,
// password) replaced by a stand-in that names its position and looks like a
// switch exactly when the word does. The switch parser then decides as it
// would on the words themselves, while no password passes through its
// copies.
Tcl::object MaskValues(const Tcl::object& args) {
    Tcl::object masked;
    for (size_t i = 0, n = args.length(); i < n; ++i) {
        Tcl::object word = args.at(i);
        size_t len = 0;
        const char* bytes = word.get_bytes(len);
        bool keep = wordIs(bytes, len, "--");
        for (const char* sw : BIND_SWITCHES)
            keep = keep || wordIs(bytes, len, sw);
        if (keep) {
            masked.append(word);
            continue;
        }
        // A lone "-" counts as a value. For example, the list {-gc corp bob -x9} becomes "-gc",
        // mark+"1", mark+"2" and "-"+mark+"3", the digits being zero-based positions in the full
        // list.
        bool switchLike = len > 1 && bytes[0] == '-';
        masked.append(Tcl::object((switchLike ? std::string("-") : std::string()) + MASK_MARK + std::to_string(i)));
    }
    return masked;
}

} // namespace

// Parses the masked words, fetches the real values by position, connects, and then files the
// binding in the context under its domain, or under its forest for -gc. A binding already filed
// there is updated in place.
void FuncBind(const Tcl::object& args) {
    SwitchTable table;
    for (const char* sw : BIND_SWITCHES)
        AddSwitch(table, SwitchDef(sw));
    std::vector<std::string> masked;
    ParseArgs(table, MaskValues(args), masked);
    bool gc = table["-gc"].present;
    bool writable = table["-write"].present;
    bool machine = table["-machine"].present;

    // The positional words from the list itself; the password goes into its
    // holder straight from the Tcl word. A positional that is no stand-in is
    // a literal switch word after "--".
    std::vector<std::string> pos;
    Shredder password;
    for (size_t k = 0; k < masked.size() && k < 3; ++k) {
        const std::string& w = masked[k];
        size_t mark = w.find(MASK_MARK);
        if (mark == std::string::npos) {
            // The password's entry in pos stays empty: later code needs only the count to know
            // that one was given, and the text stays in the Shredder.
            if (k == 2)
                password.assign(w.data(), w.size());
            pos.push_back(k == 2 ? std::string() : w);
            continue;
        }
        // The index starts after the mark, whether or not a "-" precedes it: in "-"+mark+"3" the
        // mark is at 1, and substr(2) gives 3.
        Tcl::object word = args.at(std::stoul(w.substr(mark + 1)));
        if (k == 2) {
            word.get_into(password);
            pos.push_back(std::string());
        } else {
            pos.push_back(word.get());
        }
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
        // A user name alone allows a password prompt; a third word, even an empty one, turns it
        // off again below.
        prompt = true;
    }
    if (pos.size() >= 3)
        prompt = false;
    // Points at the local domain string, which must stay alive and unchanged while getBindingPtr
    // runs.
    void* data = user.empty() ? nullptr : &domain;

    vorn::ThreadData::get()->writable = writable;
    Context* ctx = GetContext();
    // New connections of this bind already wait no longer than the time-out.
    int savedTimeout = LDAPBinding::getDefaultTimeout();
    // This default is not tied to the one binding, so both the normal path and the catch block
    // must put the old value back.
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
        // Checked after the switch to a writable server, so it judges the connection that will be
        // kept. Either the root DSE's host name or the binding's own server name may match; with
        // no server requested, any will do.
        if (!server.empty() && !LDAPBinding::sameHost(server, binding->rootDSE().dnsHostName) &&
            binding->getServer() != server)
            THROW_NOT_FOUND(0, "could not connect to specified server: %s", server.c_str());
        // Looked up while the bind's time-out is still the default. Only the -gc branches use the
        // result as a key.
        std::string forest = lower(GetForestFromDomain(domain, true));
        LDAPBinding::setDefaultTimeout(savedTimeout);

        MyBindingPtr existing;
        // Not found just means a first bind for this key; other exceptions reach the outer
        // handler.
        try {
            existing = gc ? GetGCBinding(forest) : GetBinding(domain);
        } catch (const vorn::NotFoundException&) {
        }
        if (existing) {
            // The MyBinding object is kept and only its contents change, so code already holding
            // the pointer uses the new connection too.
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

// The binding is fetched before the field is examined, so a failure to find the domain is reported
// ahead of a bad field name. Field names match exactly, including case.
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
    // -file and -keep matter only to Cache::open, so neither combines with the in-memory form.
    if (mem && file)
        throw Tcl::tcl_syntax_error();
    if (mem && keep)
        throw Tcl::tcl_syntax_error();
    if (pos.size() != 1)
        throw Tcl::tcl_syntax_error();
    Cache& cache = GetContextTab()->cache;
    const std::string& word = pos[0];
    if (word == "on") {
        // The first "on" settles the form. After "on -memory" and "off", a later "on -file x" only
        // enables the memory cache again.
        if (!cache.opened()) {
            if (file)
                cache.open(table["-file"].value, keep);
            else
                cache.memory();
        }
        cache.enable(true);
    } else if (word == "off") {
        // Disabling also writes out waiting entries, but the cache stays opened with its contents.
        cache.enable(false);
    } else if (word == "clear") {
        cache.clear();
    }
    // Set on every call, so a command without -trace switches tracing off.
    cache.trace(trace);
}

/* Fault injection over libldap, preloaded into the test processes
 * (LD_PRELOAD, after the sanitizer runtimes when there are any). It does
 * nothing until the environment variable MARLOK_LDAP_FAULTS holds rules.
 *
 * The variable is read at every call, so a test changes the faults between
 * two commands (tcltest: set ::env(MARLOK_LDAP_FAULTS) ...; unset it to
 * stop; C/C++: setenv). Whenever its text changes, every count starts again
 * and whatever the last rules kept (a held-back write, silent connections)
 * is dropped. The library only sees the text when a request is made, so the
 * same rules set again after a run that made no request would go on with
 * its counts: a run of its own ends the text with a comment that names it
 * ("modify:1:late #run 17"), which makes the text new.
 *
 *   MARLOK_LDAP_FAULTS = STAGE { ";" STAGE } [ "#" any text ]
 *   STAGE              = RULE { "," RULE }
 *   RULE               = KIND ":" WHICH ":" ACTION
 *
 *   KIND    add | modify | rename (new RDN, ldap_rename without a new parent)
 *           | move (ldap_rename with a new parent) | delete | search
 *           (ldap_search_ext: reads, listings, pages, the root DSE of a
 *           new connection) | any (each of those)
 *   WHICH   N   the Nth request of KIND in its stage, counted from 1
 *           N+  the Nth and every later one
 *   ACTION  late     the request is sent and the server performs it; its
 *                    answer is read and thrown away and ldap_result returns
 *                    0, as on a time-out
 *           timeout  nothing is sent; ldap_result returns 0 at once
 *           down     nothing is sent; the call returns LDAP_SERVER_DOWN
 *           sentcut  the request is sent and the server performs it; then
 *                    its connection is cut before the answer is read:
 *                    ldap_result throws the answer away, shuts the socket
 *                    and returns -1 with LDAP_SERVER_DOWN
 *           after    (modify only) nothing is sent at first and ldap_result
 *                    reports the time-out; the request is kept back and
 *                    sent on its own connection, and its answer awaited,
 *                    once the next search below a DN (not a root DSE
 *                    read) has been answered: a
 *                    DC that queued the write and performs it after the
 *                    caller's check (its connection is unbound only then)
 *           silent   nothing is sent, and the connection goes silent: this
 *                    request and every later one on it get no answer
 *                    (ldap_result returns 0), as after a lost firewall
 *                    state; a new connection answers again
 *           answercut the request is sent and the server performs it and
 *                    answers; ldap_result hands the answer over as usual
 *                    and then shuts the socket, so that the connection is
 *                    found closed afterwards: a server that answered and
 *                    then closed the connection
 *           gone     the request is sent and the server performs it; its
 *                    answer is read and thrown away, the socket is shut and
 *                    the real ldap_result left to find it closed, so that
 *                    libldap frees its default connection by itself
 *                    (LDAP_OPT_DESC gives -1), and ldap_result returns -1
 *                    with LDAP_DECODING_ERROR rather than LDAP_SERVER_DOWN.
 *                    A next request on the handle goes out on a connection
 *                    libldap opens without the bind, through the SASL layer
 *                    of the freed context if there was one (a crash): only
 *                    an unbind is safe then (faults_dc_check.c)
 *           hang     nothing is sent; ldap_result waits out the caller's
 *                    whole time-out (60 s without one) before it returns 0:
 *                    a DC that stopped answering, in real time
 *           nohost   nothing is sent; the call waits the handle's network
 *                    time-out (60 s without one) and returns
 *                    LDAP_SERVER_DOWN, as libldap does for a connect to a
 *                    host whose SYNs are dropped: meant for the request that
 *                    opens a connection (a new connection's root DSE read)
 *
 * Only the first stage is in force at first. A stage ends with the first
 * fault it makes: from the next request on, the next stage is in force
 * with counts from zero (the last stage stays in force). Examples:
 *
 *   rename:1:late                 the first rename is done, but answered late
 *   modify:1:late;any:1+:timeout  the first modify is done and answered late,
 *                                 and from then on the server answers nothing
 *   search:3+:down                every search from the third one fails
 *   search:2:down,add:1:timeout   whichever of the two comes first, once
 *
 * Malformed text is reported on standard error and injects nothing. When
 * MARLOK_LDAP_FAULTS_LOG names a file, each fault made appends a line to it,
 * "<kind> <count in its stage> <action>" ("modify 1 late"), so that a test
 * can tell that its faults happened.
 * When MARLOK_LDAP_REQUESTS_LOG names a file, each request made through
 * these entry points appends "<kind> <dn or base> [<control oid>=<hex value>
 * ...]", so that a test can tell which controls went out.
 * Requests are counted as the caller makes them through these entry points;
 * binds and requests libldap makes on its own pass untouched.
 */
#define _GNU_SOURCE
#include <ldap.h>

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sys/socket.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum kind { K_ADD, K_MODIFY, K_RENAME, K_MOVE, K_DELETE, K_SEARCH, K_ANY };
enum action { A_NONE, A_LATE, A_TIMEOUT, A_DOWN, A_SENTCUT, A_SILENT, A_AFTER, A_ANSWERCUT, A_GONE, A_HANG, A_NOHOST };

struct rule {
    int stage;
    enum kind kind;
    int nth;
    int plus;
    enum action action;
    int count;
};

#define MAX_RULES 32
#define MAX_PENDING 64

/* Requests whose answer ldap_result must change. */
struct pending {
    LDAP* ld;
    int msgid;
    int sent; /* a real request rather than one never sent */
    enum action action; /* of a sent one: late, sentcut, answercut or gone */
};

/* A modify kept back by "after", with copies of what it sends. */
struct held {
    LDAP* ld;
    char* dn;
    LDAPMod** mods;
    LDAPControl** ctrls;
    int unbind; /* its connection was to be unbound meanwhile */
    LDAP* readLd; /* the first read of an entry since, answered: the check */
    int readMsgid;
};
static struct held heldWrite;
/* A held write whose rules were replaced before it went out: it never
 * does, and is freed once the lock is let go. */
static struct held staleWrite;

#define MAX_SILENT 16
/* Connections that answer nothing any more, until unbound. */
static LDAP* silent[MAX_SILENT];

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static char* text;
static struct rule rules[MAX_RULES];
static int nrules;
static int stage;
static struct pending pendings[MAX_PENDING];
static int fakeMsgid = 0x40000000;

static const char* const kindNames[] = {"add", "modify", "rename", "move", "delete", "search", "any"};

static int parseRule(char* r, int st, struct rule* out) {
    char* kind = strtok_r(r, ":", &r);
    char* which = strtok_r(NULL, ":", &r);
    char* act = strtok_r(NULL, ":", &r);
    if (!kind || !which || !act || strtok_r(NULL, ":", &r))
        return -1;
    memset(out, 0, sizeof *out);
    out->stage = st;
    int found = -1;
    for (int k = 0; k <= K_ANY; ++k)
        if (strcmp(kind, kindNames[k]) == 0)
            found = k;
    if (found < 0)
        return -1;
    out->kind = (enum kind)found;
    char* end;
    long n = strtol(which, &end, 10);
    if (end == which || n < 1 || (*end && strcmp(end, "+") != 0))
        return -1;
    out->nth = (int)n;
    out->plus = *end == '+';
    out->action = strcmp(act, "late") == 0 ? A_LATE
                  : strcmp(act, "timeout") == 0 ? A_TIMEOUT
                  : strcmp(act, "down") == 0 ? A_DOWN
                  : strcmp(act, "sentcut") == 0 ? A_SENTCUT
                  : strcmp(act, "silent") == 0 ? A_SILENT
                  : strcmp(act, "after") == 0 ? A_AFTER
                  : strcmp(act, "answercut") == 0 ? A_ANSWERCUT
                  : strcmp(act, "gone") == 0 ? A_GONE
                  : strcmp(act, "hang") == 0 ? A_HANG
                  : strcmp(act, "nohost") == 0 ? A_NOHOST
                                              : A_NONE;
    if (out->action == A_AFTER && out->kind != K_MODIFY)
        return -1;
    return out->action == A_NONE ? -1 : 0;
}

/* Reads the variable again; new text means new rules and fresh counts, and
 * nothing kept from the rules before. */
static void refresh(void) {
    const char* now = getenv("MARLOK_LDAP_FAULTS");
    if (!now)
        now = "";
    if (text && strcmp(text, now) == 0)
        return;
    free(text);
    text = strdup(now);
    nrules = 0;
    stage = 0;
    memset(pendings, 0, sizeof pendings);
    memset(silent, 0, sizeof silent);
    if (heldWrite.ld)
        staleWrite = heldWrite;
    memset(&heldWrite, 0, sizeof heldWrite);
    char* copy = strdup(now);
    /* The comment names the run; it holds no rules. */
    char* comment = strchr(copy, '#');
    if (comment)
        *comment = 0;
    char* save = NULL;
    int st = 0;
    for (char* s = strtok_r(copy, ";", &save); s; s = strtok_r(NULL, ";", &save), ++st) {
        char* save2 = NULL;
        for (char* r = strtok_r(s, ", \t", &save2); r; r = strtok_r(NULL, ", \t", &save2)) {
            if (nrules == MAX_RULES || parseRule(r, st, &rules[nrules]) != 0) {
                fprintf(stderr, "ldap_faults: bad MARLOK_LDAP_FAULTS \"%s\": injecting nothing\n", now);
                nrules = 0;
                free(copy);
                return;
            }
            ++nrules;
        }
    }
    free(copy);
}

static const char* const actionNames[] = {"none",  "late",      "timeout", "down", "sentcut", "silent",
                                          "after", "answercut", "gone",    "hang", "nohost"};

static void logFault(enum kind k, int count, enum action a) {
    const char* path = getenv("MARLOK_LDAP_FAULTS_LOG");
    FILE* f = path && *path ? fopen(path, "a") : NULL;
    if (!f)
        return;
    fprintf(f, "%s %d %s\n", kindNames[k], count, actionNames[a]);
    fclose(f);
}

/* The fault for one request of kind k, counted. */
static enum action decide(enum kind k) {
    refresh();
    enum action fault = A_NONE;
    int count = 0;
    int last = 0;
    for (int i = 0; i < nrules; ++i) {
        if (rules[i].stage > last)
            last = rules[i].stage;
        struct rule* r = &rules[i];
        if (r->stage != stage || (r->kind != k && r->kind != K_ANY))
            continue;
        ++r->count;
        if (fault == A_NONE && (r->count == r->nth || (r->plus && r->count > r->nth))) {
            fault = r->action;
            count = r->count;
        }
    }
    if (fault != A_NONE)
        logFault(k, count, fault);
    if (fault != A_NONE && stage < last)
        ++stage;
    return fault;
}

/* In a ring: a caller that never abandons only pushes out the oldest. */
static void remember(LDAP* ld, int msgid, int sent, enum action action) {
    static int next;
    struct pending* p = &pendings[next];
    next = (next + 1) % MAX_PENDING;
    p->ld = ld;
    p->msgid = msgid;
    p->sent = sent;
    p->action = action;
}

static int isSilent(LDAP* ld) {
    for (int i = 0; i < MAX_SILENT; ++i)
        if (silent[i] == ld)
            return 1;
    return 0;
}

static void makeSilent(LDAP* ld) {
    for (int i = 0; i < MAX_SILENT; ++i)
        if (!silent[i] || silent[i] == ld) {
            silent[i] = ld;
            return;
        }
}

static void forgetSilent(LDAP* ld) {
    for (int i = 0; i < MAX_SILENT; ++i)
        if (silent[i] == ld)
            silent[i] = NULL;
}

static LDAPMod** copyMods(LDAPMod** mods) {
    int n = 0;
    while (mods && mods[n])
        ++n;
    LDAPMod** out = calloc(n + 1, sizeof *out);
    for (int i = 0; i < n; ++i) {
        out[i] = calloc(1, sizeof **out);
        out[i]->mod_op = mods[i]->mod_op | LDAP_MOD_BVALUES;
        out[i]->mod_type = strdup(mods[i]->mod_type);
        int v = 0;
        while (mods[i]->mod_bvalues && mods[i]->mod_bvalues[v])
            ++v;
        if (!mods[i]->mod_bvalues)
            continue;
        out[i]->mod_bvalues = calloc(v + 1, sizeof(struct berval*));
        for (int j = 0; j < v; ++j) {
            struct berval* b = mods[i]->mod_bvalues[j];
            struct berval* c = malloc(sizeof *c);
            c->bv_len = b->bv_len;
            c->bv_val = malloc(b->bv_len + 1);
            memcpy(c->bv_val, b->bv_val, b->bv_len);
            c->bv_val[b->bv_len] = 0;
            out[i]->mod_bvalues[j] = c;
        }
    }
    return out;
}

static void freeMods(LDAPMod** mods) {
    for (int i = 0; mods && mods[i]; ++i) {
        for (int j = 0; mods[i]->mod_bvalues && mods[i]->mod_bvalues[j]; ++j) {
            free(mods[i]->mod_bvalues[j]->bv_val);
            free(mods[i]->mod_bvalues[j]);
        }
        free(mods[i]->mod_bvalues);
        free(mods[i]->mod_type);
        free(mods[i]);
    }
    free(mods);
}

static void logRequest(enum kind k, const char* dn, LDAPControl** ctrls) {
    const char* path = getenv("MARLOK_LDAP_REQUESTS_LOG");
    FILE* f = path && *path ? fopen(path, "a") : NULL;
    if (!f)
        return;
    fprintf(f, "%s %s", kindNames[k], dn ? dn : "");
    for (LDAPControl** c = ctrls; c && *c; ++c) {
        fprintf(f, " %s=", (*c)->ldctl_oid);
        for (ber_len_t i = 0; i < (*c)->ldctl_value.bv_len; ++i)
            fprintf(f, "%02x", (unsigned char)(*c)->ldctl_value.bv_val[i]);
    }
    fputc('\n', f);
    fclose(f);
}

/* The pending entry of the request, or NULL. */
static struct pending* pendingOf(LDAP* ld, int msgid) {
    for (int i = 0; i < MAX_PENDING; ++i)
        if (pendings[i].ld == ld && pendings[i].msgid == msgid)
            return &pendings[i];
    return NULL;
}

static int findLibldap(struct dl_phdr_info* info, size_t size, void* out) {
    (void)size;
    if (info->dlpi_name && strstr(info->dlpi_name, "/libldap")) {
        *(void**)out = dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);
        return *(void**)out != NULL;
    }
    return 0;
}

/* libldap's own function: it may have come with a library loaded with
 * RTLD_LOCAL (Tcl's load), out of RTLD_NEXT's reach. */
static void* real(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (f)
        return f;
    static void* ldap;
    if (!ldap)
        dl_iterate_phdr(findLibldap, &ldap);
    f = ldap ? dlsym(ldap, name) : NULL;
    if (!f) {
        fprintf(stderr, "ldap_faults: %s not found\n", name);
        abort();
    }
    return f;
}

#define REAL(name) ((name##_fn)real(#name))

typedef int (*ldap_add_ext_fn)(LDAP*, LDAP_CONST char*, LDAPMod**, LDAPControl**, LDAPControl**, int*);
typedef int (*ldap_modify_ext_fn)(LDAP*, LDAP_CONST char*, LDAPMod**, LDAPControl**, LDAPControl**, int*);
typedef int (*ldap_rename_fn)(LDAP*, LDAP_CONST char*, LDAP_CONST char*, LDAP_CONST char*, int, LDAPControl**,
                              LDAPControl**, int*);
typedef int (*ldap_delete_ext_fn)(LDAP*, LDAP_CONST char*, LDAPControl**, LDAPControl**, int*);
typedef int (*ldap_search_ext_fn)(LDAP*, LDAP_CONST char*, int, LDAP_CONST char*, char**, int, LDAPControl**,
                                  LDAPControl**, struct timeval*, int, int*);
typedef int (*ldap_result_fn)(LDAP*, int, int, struct timeval*, LDAPMessage**);
typedef int (*ldap_abandon_ext_fn)(LDAP*, int, LDAPControl**, LDAPControl**);
typedef int (*ldap_unbind_ext_fn)(LDAP*, LDAPControl**, LDAPControl**);
typedef int (*ldap_get_option_fn)(LDAP*, int, void*);
typedef int (*ldap_set_option_fn)(LDAP*, int, const void*);
/* Looked up too: a process without libldap must load this library all the same. */
typedef int (*ldap_msgfree_fn)(LDAPMessage*);
typedef void (*ldap_memfree_fn)(void*);

typedef LDAPControl** (*ldap_controls_dup_fn)(LDAPControl* const*);
typedef void (*ldap_controls_free_fn)(LDAPControl**);

static void shutSocket(LDAP* ld) {
    int fd = -1;
    if (REAL(ldap_get_option)(ld, LDAP_OPT_DESC, &fd) == LDAP_OPT_SUCCESS && fd >= 0)
        shutdown(fd, SHUT_RDWR);
}

/* Sleeps the whole of wait, signals or not. */
static void waitFor(const struct timeval* wait) {
    struct timespec left = {wait->tv_sec, wait->tv_usec * 1000};
    while (nanosleep(&left, &left) != 0)
        ;
}

/* Frees what a held write kept, and unbinds its connection if the caller
 * already let go of it. */
static void freeHeld(struct held* h) {
    free(h->dn);
    freeMods(h->mods);
    if (h->ctrls)
        REAL(ldap_controls_free)(h->ctrls);
    if (h->unbind)
        REAL(ldap_unbind_ext)(h->ld, NULL, NULL);
    memset(h, 0, sizeof *h);
}

/* Lets go of the lock, then frees a held write that new rules dropped. */
static void unlockFreeingStale(void) {
    struct held stale = staleWrite;
    memset(&staleWrite, 0, sizeof staleWrite);
    pthread_mutex_unlock(&lock);
    if (stale.ld)
        freeHeld(&stale);
}

/* Sends through the real function unless the fault keeps the request back. */
static int sendWith(enum kind k, LDAP* ld, int* msgidp, int (*send)(void*), void* args, const char* dn,
                    LDAPControl** ctrls, LDAPMod** mods) {
    logRequest(k, dn, ctrls);
    pthread_mutex_lock(&lock);
    enum action a = decide(k);
    if (a == A_NONE && isSilent(ld))
        a = A_TIMEOUT;
    if (a == A_SILENT) {
        makeSilent(ld);
        a = A_TIMEOUT;
    }
    if (a == A_AFTER) {
        /* Only one at a time; any other is refused as never sent. */
        if (heldWrite.ld) {
            unlockFreeingStale();
            return LDAP_SERVER_DOWN;
        }
        heldWrite.ld = ld;
        heldWrite.dn = strdup(dn);
        heldWrite.mods = copyMods(mods);
        heldWrite.ctrls = ctrls ? REAL(ldap_controls_dup)(ctrls) : NULL;
        heldWrite.unbind = 0;
        a = A_TIMEOUT;
    }
    unlockFreeingStale();
    if (a == A_DOWN)
        return LDAP_SERVER_DOWN;
    if (a == A_NOHOST) {
        struct timeval* net = NULL;
        struct timeval wait = {60, 0};
        if (REAL(ldap_get_option)(ld, LDAP_OPT_NETWORK_TIMEOUT, &net) == LDAP_OPT_SUCCESS && net) {
            if (net->tv_sec > 0 || net->tv_usec > 0)
                wait = *net;
            REAL(ldap_memfree)(net);
        }
        shutSocket(ld);
        waitFor(&wait);
        return LDAP_SERVER_DOWN;
    }
    if (a == A_TIMEOUT || a == A_HANG) {
        pthread_mutex_lock(&lock);
        *msgidp = fakeMsgid++;
        remember(ld, *msgidp, 0, a);
        pthread_mutex_unlock(&lock);
        return LDAP_SUCCESS;
    }
    int rc = send(args);
    if (k == K_SEARCH && rc == LDAP_SUCCESS && dn && *dn) {
        pthread_mutex_lock(&lock);
        if (heldWrite.ld && !heldWrite.readLd) {
            heldWrite.readLd = ld;
            heldWrite.readMsgid = *msgidp;
        }
        pthread_mutex_unlock(&lock);
    }
    if ((a == A_LATE || a == A_SENTCUT || a == A_ANSWERCUT || a == A_GONE) && rc == LDAP_SUCCESS) {
        pthread_mutex_lock(&lock);
        remember(ld, *msgidp, 1, a);
        pthread_mutex_unlock(&lock);
    }
    return rc;
}

struct modArgs {
    ldap_add_ext_fn fn;
    LDAP* ld;
    LDAP_CONST char* dn;
    LDAPMod** mods;
    LDAPControl** s;
    LDAPControl** c;
    int* msgidp;
};
static int sendMod(void* p) {
    struct modArgs* a = p;
    return a->fn(a->ld, a->dn, a->mods, a->s, a->c, a->msgidp);
}

int ldap_add_ext(LDAP* ld, LDAP_CONST char* dn, LDAPMod** attrs, LDAPControl** s, LDAPControl** c, int* msgidp) {
    struct modArgs a = {REAL(ldap_add_ext), ld, dn, attrs, s, c, msgidp};
    return sendWith(K_ADD, ld, msgidp, sendMod, &a, dn, s, NULL);
}

int ldap_modify_ext(LDAP* ld, LDAP_CONST char* dn, LDAPMod** mods, LDAPControl** s, LDAPControl** c,
                    int* msgidp) {
    struct modArgs a = {(ldap_add_ext_fn)REAL(ldap_modify_ext), ld, dn, mods, s, c, msgidp};
    return sendWith(K_MODIFY, ld, msgidp, sendMod, &a, dn, s, mods);
}

struct renameArgs {
    LDAP* ld;
    LDAP_CONST char *dn, *rdn, *parent;
    int del;
    LDAPControl **s, **c;
    int* msgidp;
};
static int sendRename(void* p) {
    struct renameArgs* a = p;
    return REAL(ldap_rename)(a->ld, a->dn, a->rdn, a->parent, a->del, a->s, a->c, a->msgidp);
}

int ldap_rename(LDAP* ld, LDAP_CONST char* dn, LDAP_CONST char* newrdn, LDAP_CONST char* newSuperior,
                int deleteoldrdn, LDAPControl** s, LDAPControl** c, int* msgidp) {
    struct renameArgs a = {ld, dn, newrdn, newSuperior, deleteoldrdn, s, c, msgidp};
    return sendWith(newSuperior ? K_MOVE : K_RENAME, ld, msgidp, sendRename, &a, dn, s, NULL);
}

struct deleteArgs {
    LDAP* ld;
    LDAP_CONST char* dn;
    LDAPControl **s, **c;
    int* msgidp;
};
static int sendDelete(void* p) {
    struct deleteArgs* a = p;
    return REAL(ldap_delete_ext)(a->ld, a->dn, a->s, a->c, a->msgidp);
}

int ldap_delete_ext(LDAP* ld, LDAP_CONST char* dn, LDAPControl** s, LDAPControl** c, int* msgidp) {
    struct deleteArgs a = {ld, dn, s, c, msgidp};
    return sendWith(K_DELETE, ld, msgidp, sendDelete, &a, dn, s, NULL);
}

struct searchArgs {
    LDAP* ld;
    LDAP_CONST char *base, *filter;
    int scope;
    char** attrs;
    int attrsonly;
    LDAPControl **s, **c;
    struct timeval* tv;
    int limit;
    int* msgidp;
};
static int sendSearch(void* p) {
    struct searchArgs* a = p;
    return REAL(ldap_search_ext)(a->ld, a->base, a->scope, a->filter, a->attrs, a->attrsonly, a->s, a->c, a->tv,
                                 a->limit, a->msgidp);
}

int ldap_search_ext(LDAP* ld, LDAP_CONST char* base, int scope, LDAP_CONST char* filter, char** attrs,
                    int attrsonly, LDAPControl** s, LDAPControl** c, struct timeval* timeout, int sizelimit,
                    int* msgidp) {
    struct searchArgs a = {ld, base, filter, scope, attrs, attrsonly, s, c, timeout, sizelimit, msgidp};
    return sendWith(K_SEARCH, ld, msgidp, sendSearch, &a, base, s, NULL);
}

/* Sends the kept-back write on its own connection and waits for its answer
 * (the DC performs it now, after the caller's check). */
static void releaseHeld(void) {
    pthread_mutex_lock(&lock);
    struct held h = heldWrite;
    memset(&heldWrite, 0, sizeof heldWrite);
    pthread_mutex_unlock(&lock);
    if (!h.ld)
        return;
    int id = 0;
    if (REAL(ldap_modify_ext)(h.ld, h.dn, h.mods, h.ctrls, NULL, &id) == LDAP_SUCCESS) {
        struct timeval tv = {30, 0};
        LDAPMessage* m = NULL;
        if (REAL(ldap_result)(h.ld, id, 1, &tv, &m) > 0)
            REAL(ldap_msgfree)(m);
    }
    logFault(K_MODIFY, 0, A_AFTER);
    freeHeld(&h);
}

static void forgetPending(LDAP* ld, int msgid) {
    pthread_mutex_lock(&lock);
    struct pending* p = pendingOf(ld, msgid);
    if (p)
        memset(p, 0, sizeof *p);
    pthread_mutex_unlock(&lock);
}

int ldap_result(LDAP* ld, int msgid, int all, struct timeval* timeout, LDAPMessage** result) {
    pthread_mutex_lock(&lock);
    struct pending* p = msgid > 0 ? pendingOf(ld, msgid) : NULL;
    int sent = p ? p->sent : 0;
    enum action action = p ? p->action : A_NONE;
    pthread_mutex_unlock(&lock);
    if (p && !sent) {
        /* Never sent: no answer, until the caller abandons it; "hang"
         * makes the caller wait for it first. */
        if (action == A_HANG) {
            struct timeval wait = {60, 0};
            if (timeout)
                wait = *timeout;
            waitFor(&wait);
        }
        *result = NULL;
        return 0;
    }
    int rc = REAL(ldap_result)(ld, msgid, all, timeout, result);
    if (rc == LDAP_RES_SEARCH_RESULT && !p) {
        pthread_mutex_lock(&lock);
        int due = heldWrite.ld && heldWrite.readLd == ld && heldWrite.readMsgid == msgid;
        pthread_mutex_unlock(&lock);
        if (due)
            releaseHeld();
    }
    if (!p || rc <= 0)
        return rc;
    if (action == A_ANSWERCUT) {
        /* The caller gets the answer; the socket goes once it is whole. */
        if (rc == LDAP_RES_SEARCH_ENTRY || rc == LDAP_RES_SEARCH_REFERENCE || rc == LDAP_RES_INTERMEDIATE)
            return rc;
        forgetPending(ld, msgid);
        shutSocket(ld);
        return rc;
    }
    /* The server answered; the caller is told it did not, in time, or
     * that the connection went before the answer came. */
    REAL(ldap_msgfree)(*result);
    *result = NULL;
    forgetPending(ld, msgid);
    if (action == A_SENTCUT) {
        shutSocket(ld);
        int down = LDAP_SERVER_DOWN;
        REAL(ldap_set_option)(ld, LDAP_OPT_RESULT_CODE, &down);
        return -1;
    }
    if (action == A_GONE) {
        /* Shut only now that the answer is out of the socket: libldap then
         * reads the end of the stream rather than the answer, and drops
         * its default connection itself. */
        shutSocket(ld);
        struct timeval tv = {5, 0};
        LDAPMessage* m = NULL;
        if (REAL(ldap_result)(ld, LDAP_RES_ANY, LDAP_MSG_ONE, &tv, &m) > 0)
            REAL(ldap_msgfree)(m);
        int fd = 0;
        if (REAL(ldap_get_option)(ld, LDAP_OPT_DESC, &fd) != LDAP_OPT_SUCCESS || fd >= 0)
            fprintf(stderr, "ldap_faults: gone: libldap kept its connection (fd %d)\n", fd);
        int err = LDAP_DECODING_ERROR;
        REAL(ldap_set_option)(ld, LDAP_OPT_RESULT_CODE, &err);
        return -1;
    }
    return 0;
}

int ldap_abandon_ext(LDAP* ld, int msgid, LDAPControl** s, LDAPControl** c) {
    pthread_mutex_lock(&lock);
    struct pending* p = pendingOf(ld, msgid);
    int neverSent = p && !p->sent;
    if (p)
        memset(p, 0, sizeof *p);
    pthread_mutex_unlock(&lock);
    if (neverSent)
        return LDAP_SUCCESS;
    return REAL(ldap_abandon_ext)(ld, msgid, s, c);
}

int ldap_unbind_ext(LDAP* ld, LDAPControl** s, LDAPControl** c) {
    pthread_mutex_lock(&lock);
    forgetSilent(ld);
    if (heldWrite.ld == ld) {
        /* The kept-back write still goes out on it. */
        heldWrite.unbind = 1;
        pthread_mutex_unlock(&lock);
        return LDAP_SUCCESS;
    }
    pthread_mutex_unlock(&lock);
    return REAL(ldap_unbind_ext)(ld, s, c);
}

/* The connection faults of ldap_faults.c checked against the test DC with
 * libldap alone, since the tests that use them rely on the state each one
 * leaves libldap in. Run with the fault library preloaded, in the DC's
 * namespace, with the environment of its env.sh; exit 77 without a DC.
 *
 *   gone       the write is performed, ldap_result gives -1 with
 *              LDAP_DECODING_ERROR and libldap has let go of its connection
 *              (LDAP_OPT_DESC -1); a caller that goes on with the handle
 *              gets no bound connection: libldap opens one without the
 *              bind, and sends through the SASL layer of the freed context
 *              (a crash, with the DC's signing), so only an unbind is safe
 *   answercut  the server's refusal reaches the caller, and the socket is
 *              found closed afterwards
 */
#define _GNU_SOURCE
#include <ldap.h>
#include <sasl/sasl.h>

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static int failures;

#define EXPECT(cond, ...)                                                                                    \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            ++failures;                                                                                      \
            fprintf(stderr, "FAIL %s:%d: ", __FILE__, __LINE__);                                             \
            fprintf(stderr, __VA_ARGS__);                                                                    \
            fputc('\n', stderr);                                                                             \
        }                                                                                                    \
    } while (0)

static int quiet(LDAP* ld, unsigned flags, void* defaults, void* in) {
    (void)ld, (void)flags, (void)defaults;
    for (sasl_interact_t* p = in; p && p->id != SASL_CB_LIST_END; ++p) {
        p->result = "";
        p->len = 0;
    }
    return LDAP_SUCCESS;
}

static LDAP* bound(const char* host) {
    char uri[256];
    snprintf(uri, sizeof uri, "ldap://%s", host);
    LDAP* ld = NULL;
    int v3 = LDAP_VERSION3;
    if (ldap_initialize(&ld, uri) != LDAP_SUCCESS)
        return NULL;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3);
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    ldap_set_option(ld, LDAP_OPT_X_SASL_NOCANON, LDAP_OPT_ON);
    int rc = ldap_sasl_interactive_bind_s(ld, NULL, "GSSAPI", NULL, NULL, LDAP_SASL_QUIET, quiet, NULL);
    if (rc != LDAP_SUCCESS) {
        fprintf(stderr, "GSSAPI bind to %s: %s\n", uri, ldap_err2string(rc));
        ldap_unbind_ext(ld, NULL, NULL);
        return NULL;
    }
    return ld;
}

static int fdOf(LDAP* ld) {
    int fd = -2;
    ldap_get_option(ld, LDAP_OPT_DESC, &fd);
    return fd;
}

/* The answer's result code, or -1 with the handle's code in *err. */
static int answer(LDAP* ld, int msgid, int* err, LDAPMessage** m) {
    struct timeval tv = {60, 0};
    *m = NULL;
    int rc = ldap_result(ld, msgid, LDAP_MSG_ALL, &tv, m);
    *err = LDAP_SUCCESS;
    if (rc <= 0) {
        ldap_get_option(ld, LDAP_OPT_RESULT_CODE, err);
        return rc;
    }
    ldap_parse_result(ld, *m, err, NULL, NULL, NULL, NULL, 0);
    return rc;
}

static int modifyDescription(LDAP* ld, const char* dn, int op, char* value, int* err) {
    char* values[] = {value, NULL};
    LDAPMod mod = {op, "description", {values}};
    LDAPMod* mods[] = {&mod, NULL};
    int msgid = 0;
    int rc = ldap_modify_ext(ld, dn, mods, NULL, NULL, &msgid);
    if (rc != LDAP_SUCCESS) {
        *err = rc;
        return -1;
    }
    LDAPMessage* m;
    rc = answer(ld, msgid, err, &m);
    ldap_msgfree(m);
    return rc;
}

/* The description of dn, "" when none; the search's code in *err. */
static char* description(LDAP* ld, const char* dn, int* sendRc, int* err) {
    char* attrs[] = {"description", NULL};
    int msgid = 0;
    *err = LDAP_OTHER;
    *sendRc = ldap_search_ext(ld, dn, LDAP_SCOPE_BASE, "(objectClass=*)", attrs, 0, NULL, NULL, NULL, 0, &msgid);
    if (*sendRc != LDAP_SUCCESS)
        return strdup("");
    LDAPMessage* m;
    char* out = strdup("");
    if (answer(ld, msgid, err, &m) > 0) {
        LDAPMessage* e = ldap_first_entry(ld, m);
        struct berval** v = e ? ldap_get_values_len(ld, e, "description") : NULL;
        if (v && v[0]) {
            free(out);
            out = strndup(v[0]->bv_val, v[0]->bv_len);
        }
        ldap_value_free_len(v);
    }
    ldap_msgfree(m);
    return out;
}

int main(void) {
    const char* host = getenv("MARLOK_DC_HOST");
    const char* base = getenv("MARLOK_DC_BASE");
    if (!host || !base) {
        puts("skipped: no test domain controller");
        return 77;
    }
    signal(SIGPIPE, SIG_IGN); /* as Tcl does: a write to a shut socket is an error, not death */
    LDAP* admin = bound(host);
    if (!admin)
        return 1;
    char dn[512];
    snprintf(dn, sizeof dn, "OU=mlk-faults-%d,%s", (int)getpid(), base);
    char* classes[] = {"organizationalUnit", NULL};
    char* first[] = {"before", NULL};
    LDAPMod oc = {0, "objectClass", {classes}}, d = {0, "description", {first}};
    LDAPMod* entry[] = {&oc, &d, NULL};
    int msgid = 0, err;
    LDAPMessage* m;
    if (ldap_add_ext(admin, dn, entry, NULL, NULL, &msgid) != LDAP_SUCCESS || answer(admin, msgid, &err, &m) <= 0 ||
        err != LDAP_SUCCESS) {
        fprintf(stderr, "adding %s failed\n", dn);
        return 1;
    }
    ldap_msgfree(m);

    /* gone */
    LDAP* ld = bound(host);
    setenv("MARLOK_LDAP_FAULTS", "modify:1:gone", 1);
    int rc = modifyDescription(ld, dn, LDAP_MOD_REPLACE, "gone \u00e9t\u00e9", &err);
    unsetenv("MARLOK_LDAP_FAULTS");
    EXPECT(rc == -1 && err == LDAP_DECODING_ERROR, "gone: ldap_result %d, code %d (%s)", rc, err,
           ldap_err2string(err));
    EXPECT(fdOf(ld) == -1, "gone: LDAP_OPT_DESC %d, not -1", fdOf(ld));
    int sendRc;
    char* held = description(admin, dn, &sendRc, &err);
    EXPECT(strcmp(held, "gone \u00e9t\u00e9") == 0, "gone: the write was not performed: description %s", held);
    free(held);
    /* Going on with the handle, in a child: it may not survive. */
    fflush(NULL);
    pid_t child = fork();
    if (child == 0) {
        held = description(ld, dn, &sendRc, &err);
        printf("gone: next search %s, fd %d, answered %s (%s)\n", ldap_err2string(sendRc), fdOf(ld),
               ldap_err2string(err), held);
        _exit(sendRc == LDAP_SUCCESS && fdOf(ld) >= 0 && err == LDAP_SUCCESS ? 3 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT(!WIFEXITED(status) || WEXITSTATUS(status) != 3, "gone: the next request went out bound");
    if (WIFSIGNALED(status))
        printf("gone: next request on the handle killed the process (signal %d)\n", WTERMSIG(status));
    ldap_unbind_ext(ld, NULL, NULL);

    /* answercut: the refusal is handed over, then the socket is closed. */
    ld = bound(host);
    setenv("MARLOK_LDAP_FAULTS", "modify:1:answercut", 1);
    rc = modifyDescription(ld, dn, LDAP_MOD_ADD, "gone \u00e9t\u00e9", &err);
    unsetenv("MARLOK_LDAP_FAULTS");
    EXPECT(rc == LDAP_RES_MODIFY && err == LDAP_TYPE_OR_VALUE_EXISTS, "answercut: ldap_result %d, code %d (%s)", rc,
           err, ldap_err2string(err));
    struct pollfd p = {fdOf(ld), POLLIN | POLLRDHUP, 0};
    EXPECT(p.fd >= 0 && poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP)),
           "answercut: socket %d not found closed (revents %#x)", p.fd, p.revents);
    ldap_unbind_ext(ld, NULL, NULL);

    msgid = 0;
    if (ldap_delete_ext(admin, dn, NULL, NULL, &msgid) == LDAP_SUCCESS && answer(admin, msgid, &err, &m) > 0)
        ldap_msgfree(m);
    ldap_unbind_ext(admin, NULL, NULL);
    if (!failures)
        puts("ok");
    return failures ? 1 : 0;
}

/* The hand-written client the role assignment listings are measured
 * against: over one GSSAPI connection it reads the assignments of a role
 * container (one level, pages of 100 like the system's own searches), then
 * their principals 50 DNs a search, every attribute, and takes every value
 * of every entry in hand. Prints the best
 * seconds of the rounds, the requests of one round, the assignments and the
 * principals read:
 *   assignments_peer host container base rounds */
#include <ldap.h>
#include <sasl/sasl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int interact(LDAP* ld, unsigned flags, void* defaults, void* in)
{
    (void)ld;
    (void)flags;
    (void)defaults;
    for (sasl_interact_t* p = in; p && p->id != SASL_CB_LIST_END; ++p) {
        p->result = "";
        p->len = 0;
    }
    return LDAP_SUCCESS;
}

/* What a client that uses the entries does with each: every value of every
 * attribute in hand. Returns the values seen. */
static size_t take_values(LDAP* ld, LDAPMessage* e)
{
    size_t n = 0;
    BerElement* ber = NULL;
    for (char* a = ldap_first_attribute(ld, e, &ber); a; a = ldap_next_attribute(ld, e, ber)) {
        struct berval** vals = ldap_get_values_len(ld, e, a);
        for (int i = 0; vals && vals[i]; ++i)
            n += vals[i]->bv_len > 0;
        ldap_value_free_len(vals);
        ldap_memfree(a);
    }
    ber_free(ber, 0);
    char* dn = ldap_get_dn(ld, e);
    ldap_memfree(dn);
    return n;
}

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static void check(int rc, const char* what)
{
    if (rc != LDAP_SUCCESS) {
        fprintf(stderr, "assignments_peer: %s: %s\n", what, ldap_err2string(rc));
        exit(1);
    }
}

struct strings {
    char** v;
    size_t n, cap;
};

static void push(struct strings* s, const char* text)
{
    if (s->n == s->cap) {
        s->cap = s->cap ? 2 * s->cap : 256;
        s->v = realloc(s->v, s->cap * sizeof *s->v);
    }
    s->v[s->n++] = strdup(text);
}

/* One round: returns the requests sent; fills the counts. */
static int round_trip(LDAP* ld, const char* container, const char* base, size_t* assignments, size_t* principals)
{
    int requests = 0;
    struct strings members = {0};
    struct berval* cookie = NULL;
    *assignments = *principals = 0;
    do {
        LDAPControl* page = NULL;
        check(ldap_create_page_control(ld, 100, cookie, 0, &page), "page control");
        LDAPControl* ctrls[] = {page, NULL};
        LDAPMessage* res = NULL;
        ++requests;
        check(ldap_search_ext_s(ld, container, LDAP_SCOPE_ONELEVEL, "(objectClass=*)", NULL, 0, ctrls, NULL, NULL, 0,
                                &res),
              "assignments");
        for (LDAPMessage* e = ldap_first_entry(ld, res); e; e = ldap_next_entry(ld, e)) {
            ++*assignments;
            take_values(ld, e);
            struct berval** vals = ldap_get_values_len(ld, e, "msDS-MembersForAzRole");
            for (int i = 0; vals && vals[i]; ++i)
                push(&members, vals[i]->bv_val);
            ldap_value_free_len(vals);
        }
        LDAPControl** back = NULL;
        int rc = 0;
        check(ldap_parse_result(ld, res, &rc, NULL, NULL, NULL, &back, 0), "result");
        if (cookie)
            ber_bvfree(cookie);
        cookie = NULL;
        LDAPControl* pr = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, back, NULL);
        if (pr) {
            struct berval c = {0};
            ber_int_t count = 0;
            check(ldap_parse_pageresponse_control(ld, pr, &count, &c), "page response");
            if (c.bv_len)
                cookie = ber_bvdup(&c);
            ber_memfree(c.bv_val);
        }
        ldap_controls_free(back);
        ldap_control_free(page);
        ldap_msgfree(res);
    } while (cookie);

    for (size_t from = 0; from < members.n; from += 50) {
        size_t to = from + 50 < members.n ? from + 50 : members.n;
        size_t len = 4;
        for (size_t i = from; i < to; ++i)
            len += 3 * strlen(members.v[i]) + 24;
        char* filter = malloc(len);
        strcpy(filter, "(|");
        for (size_t i = from; i < to; ++i) {
            struct berval in = {strlen(members.v[i]), members.v[i]}, out = {0};
            ldap_bv2escaped_filter_value(&in, &out);
            strcat(filter, "(distinguishedName=");
            strcat(filter, out.bv_val);
            strcat(filter, ")");
            ber_memfree(out.bv_val);
        }
        strcat(filter, ")");
        LDAPMessage* res = NULL;
        ++requests;
        check(ldap_search_ext_s(ld, base, LDAP_SCOPE_SUBTREE, filter, NULL, 0, NULL, NULL, NULL, 0, &res),
              "principals");
        for (LDAPMessage* e = ldap_first_entry(ld, res); e; e = ldap_next_entry(ld, e)) {
            ++*principals;
            take_values(ld, e);
        }
        ldap_msgfree(res);
        free(filter);
    }
    for (size_t i = 0; i < members.n; ++i)
        free(members.v[i]);
    free(members.v);
    return requests;
}

int main(int argc, char** argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: assignments_peer host container base rounds\n");
        return 2;
    }
    char uri[512];
    snprintf(uri, sizeof uri, "ldap://%s", argv[1]);
    LDAP* ld = NULL;
    check(ldap_initialize(&ld, uri), "initialize");
    int v3 = 3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3);
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    ldap_set_option(ld, LDAP_OPT_X_SASL_NOCANON, LDAP_OPT_ON);
    check(ldap_sasl_interactive_bind_s(ld, NULL, "GSSAPI", NULL, NULL, LDAP_SASL_QUIET, interact, NULL), "bind");
    double best = -1;
    int requests = 0;
    size_t assignments = 0, principals = 0;
    for (int r = 0; r < atoi(argv[4]); ++r) {
        double t = now();
        requests = round_trip(ld, argv[2], argv[3], &assignments, &principals);
        t = now() - t;
        if (best < 0 || t < best)
            best = t;
    }
    printf("%.6f %d %zu %zu\n", best, requests, assignments, principals);
    ldap_unbind_ext(ld, NULL, NULL);
    return 0;
}

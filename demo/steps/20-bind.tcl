# Bindings: a connection to the domain with the Administrator's ticket cache,
# what it tells about the domain, and the object cache.

set domain $env(MARLOK_DC_DOMAIN)

section "Binding to the domain with the current Kerberos credentials"
step {bind $domain}
step {bind -gc $domain}
step {show bind}

section "What the binding knows"
foreach field {forest server sid domain_level forest_level} {
    step [list get_bind_info $domain $field]
}
step {get_bind_info $domain colour} error
step {get_bind_info nosuch.test server} error

section "The object cache"
step {cache -memory on}
step {cache clear}
step {cache off}

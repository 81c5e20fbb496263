#!/bin/bash
# A throwaway Active Directory domain controller for the tests.
#
#   dc.sh start     provision a fresh DC in its own network namespace and start it
#   dc.sh stop      stop it and remove the namespace and the run directory
#   dc.sh restart   restart the server process only (same data, same tickets)
#   dc.sh env       print the path of the env file (source it to use the DC)
#
# Everything lives in the run directory: $MARLOK_DC_DIR, default <repo>/.run/dc.
# The DC listens on 127.0.0.1 inside the namespace only, so runs in different
# run directories never collide. Needs root (network namespaces).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)

DIR=${MARLOK_DC_DIR:-$repo/.run/dc}
case $DIR in /*) ;; *) DIR=$PWD/$DIR ;; esac
DIR=${DIR%/}

REALM=EXAMPLE.TEST
NETBIOS=EXAMPLE
DOMAIN=example.test
DCSHORT=dc1
DCHOST=$DCSHORT.$DOMAIN
BASE=DC=example,DC=test
# The DC is thrown away after the run; the password only has to satisfy the
# domain's complexity rules. Override with MARLOK_DC_ADMINPASS.
ADMINPASS=${MARLOK_DC_ADMINPASS:-Marlok-Test-Adm1n}
# The computer account whose keytab stands in for this host's machine credentials.
MACHINE_SHORT=mlkhost
MACHINE_ACCOUNT=${MACHINE_SHORT^^}\$
MACHINE_PRINCIPAL=$MACHINE_ACCOUNT@$REALM
READY_TIMEOUT=${MARLOK_DC_READY_TIMEOUT:-60}

SAMBA_DIR=$DIR/samba
SMBCONF=$SAMBA_DIR/etc/smb.conf
SAM=$SAMBA_DIR/private/sam.ldb
KRB5CONF=$DIR/krb5.conf
CCACHE=$DIR/admin.ccache
KEYTAB=$DIR/machine.keytab
SETTINGS=$DIR/marlok.conf
ENVFILE=$DIR/env.sh
LOG=$DIR/samba.log
MARKER=$DIR/.marlok-dc

die() { echo "dc.sh: $*" >&2; exit 1; }
note() { echo "dc.sh: $*" >&2; }

valid_ns() { [[ $1 =~ ^marlok-dc-[0-9]+(-[0-9]+)?$ ]]; }

ns_name() {
    local ns
    [ -f "$DIR/netns" ] || return 1
    ns=$(<"$DIR/netns")
    valid_ns "$ns" || return 1
    echo "$ns"
}

in_ns() { ip netns exec "$NS" "$@"; }

samba_pid() {
    local pid
    [ -f "$DIR/samba.pid" ] || return 1
    pid=$(<"$DIR/samba.pid")
    [[ $pid =~ ^[0-9]+$ ]] || return 1
    # A recycled pid is not ours ("ip" until netns exec has exec'd samba).
    case $(cat "/proc/$pid/comm" 2>/dev/null) in samba|ip) ;; *) return 1 ;; esac
    echo "$pid"
}

# Ends the given processes: TERM, then KILL after a grace period.
end_pids() {
    local pids=("$@") i
    [ ${#pids[@]} -gt 0 ] || return 0
    kill -TERM "${pids[@]}" 2>/dev/null || true
    for i in $(seq 1 50); do
        local alive=()
        for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive+=("$p"); done
        [ ${#alive[@]} -eq 0 ] && return 0
        sleep 0.2
    done
    kill -KILL "${alive[@]}" 2>/dev/null || true
}

# With "only", just the server process: restart may be called by a test
# that itself runs in the namespace.
stop_samba() {
    local pid pids=()
    if pid=$(samba_pid); then pids+=("$pid"); fi
    # Whatever else runs in our own namespace was started by this harness.
    if [ "${1:-}" != only ] && [ -n "${NS:-}" ] && [ -e "/run/netns/$NS" ]; then
        for p in $(ip netns pids "$NS" 2>/dev/null); do
            [ "$p" != "${pid:-}" ] && pids+=("$p")
        done
    fi
    end_pids "${pids[@]}"
    rm -f "$DIR/samba.pid"
}

start_samba() {
    : >>"$LOG"
    ip netns exec "$NS" samba -s "$SMBCONF" -i -M single </dev/null >>"$LOG" 2>&1 &
    echo $! >"$DIR/samba.pid"
    wait_ready
}

root_dse() {
    in_ns ldapsearch -x -LLL -o nettimeout=2 -H ldap://127.0.0.1 -s base -b "" defaultNamingContext 2>/dev/null
}

wait_ready() {
    local deadline=$((SECONDS + READY_TIMEOUT))
    while :; do
        if ! samba_pid >/dev/null; then
            note "samba exited during start-up; last lines of $LOG:"
            tail -n 20 "$LOG" >&2
            return 1
        fi
        if root_dse | grep -qi "^defaultNamingContext: $BASE"; then
            return 0
        fi
        if [ $SECONDS -ge $deadline ]; then
            note "the DC did not answer a root DSE read within ${READY_TIMEOUT}s; last lines of $LOG:"
            tail -n 20 "$LOG" >&2
            return 1
        fi
        sleep 0.2
    done
}

write_krb5conf() {
    cat >"$KRB5CONF" <<EOF
[libdefaults]
    default_realm = $REALM
    dns_lookup_kdc = false
    dns_lookup_realm = false
    rdns = false

[realms]
    $REALM = {
        kdc = 127.0.0.1
        admin_server = 127.0.0.1
        kpasswd_server = 127.0.0.1
    }

[domain_realm]
    .$DOMAIN = $REALM
    $DOMAIN = $REALM
EOF
}

provision() {
    local log=$DIR/provision.log
    if ! samba-tool domain provision --targetdir="$SAMBA_DIR" \
            --realm=$REALM --domain=$NETBIOS --server-role=dc --dns-backend=NONE \
            --use-rfc2307 --adminpass="$ADMINPASS" --host-name=$DCSHORT --host-ip=127.0.0.1 \
            --option="interfaces=lo" --option="bind interfaces only=yes" \
            --option="server services=ldap cldap kdc" \
            --option="pid directory=$SAMBA_DIR/run" \
            --option="ncalrpc dir=$SAMBA_DIR/ncalrpc" \
            --option="log file=$DIR/samba-%m.log" >"$log" 2>&1; then
        note "provisioning failed; last lines of $log:"
        tail -n 20 "$log" >&2
        return 1
    fi
    mkdir -p "$SAMBA_DIR/run" "$SAMBA_DIR/ncalrpc"
}

# Offline changes against the database file, before the server runs.
seed() {
    local log=$DIR/seed.log pass
    : >"$log"
    # GSSAPI binds name the DC by its full host name.
    samba-tool spn add "ldap/$DCHOST" "${DCSHORT^^}\$" -H "$SAM" -s "$SMBCONF" >>"$log" 2>&1 ||
        { note "adding the ldap SPN failed (see $log)"; return 1; }
    samba-tool computer create "$MACHINE_SHORT" -H "$SAM" -s "$SMBCONF" >>"$log" 2>&1 ||
        { note "creating the computer account failed (see $log)"; return 1; }
    # A random password: without one the keytab export writes no keys.
    pass=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')Aa1-
    samba-tool user setpassword "$MACHINE_ACCOUNT" --newpassword="$pass" -H "$SAM" -s "$SMBCONF" >>"$log" 2>&1 ||
        { note "setting the computer account's password failed (see $log)"; return 1; }
    unset pass
    samba-tool domain exportkeytab "$KEYTAB" --principal="$MACHINE_ACCOUNT" -s "$SMBCONF" >>"$log" 2>&1 ||
        { note "exporting the machine keytab failed (see $log)"; return 1; }
    [ -s "$KEYTAB" ] || { note "the machine keytab is empty"; return 1; }
    chmod 600 "$KEYTAB"
}

get_tickets() {
    if ! printf '%s\n' "$ADMINPASS" | in_ns env KRB5_CONFIG="$KRB5CONF" KRB5CCNAME="FILE:$CCACHE" \
            kinit "Administrator@$REALM" >"$DIR/kinit.log" 2>&1; then
        note "kinit Administrator failed (see $DIR/kinit.log)"
        return 1
    fi
    # The exported keytab must really authenticate the machine account.
    if ! in_ns env KRB5_CONFIG="$KRB5CONF" KRB5CCNAME="FILE:$DIR/machine-check.ccache" \
            kinit -k -t "$KEYTAB" "$MACHINE_PRINCIPAL" >>"$DIR/kinit.log" 2>&1; then
        note "kinit with the machine keytab failed (see $DIR/kinit.log)"
        return 1
    fi
    rm -f "$DIR/machine-check.ccache"
}

write_env() {
    q() { local s=${1//\'/\'\\\'\'}; printf "'%s'" "$s"; }
    cat >"$SETTINGS" <<EOF
# Settings of the library for the test domain controller.
domain = $DOMAIN
host = $MACHINE_SHORT.$DOMAIN
krb5.conf = $KRB5CONF
machine.keytab = $KEYTAB
machine.principal = $MACHINE_ACCOUNT
dc.$DOMAIN = $DCHOST
EOF
    umask 077
    cat >"$ENVFILE" <<EOF
export MARLOK_DC_NETNS=$(q "$NS")
export MARLOK_DC_DIR=$(q "$DIR")
export MARLOK_DC_REALM=$REALM
export MARLOK_DC_NETBIOS=$NETBIOS
export MARLOK_DC_DOMAIN=$DOMAIN
export MARLOK_DC_HOST=$DCHOST
export MARLOK_DC_BASE=$(q "$BASE")
export MARLOK_DC_ADMIN=Administrator
export MARLOK_DC_ADMINPASS=$(q "$ADMINPASS")
export MARLOK_DC_SAM=$(q "$SAM")
export MARLOK_DC_SMBCONF=$(q "$SMBCONF")
export MARLOK_DC_KEYTAB=$(q "$KEYTAB")
export MARLOK_DC_MACHINE=$(q "$MACHINE_PRINCIPAL")
export KRB5_CONFIG=$(q "$KRB5CONF")
export KRB5CCNAME=$(q "FILE:$CCACHE")
export LDAPSASL_NOCANON=on
export MARLOK_CONFIG=$(q "$SETTINGS")
EOF
}

cmd_start() {
    [ "$(id -u)" -eq 0 ] || die "must run as root (network namespaces)"
    if [ -e "$DIR" ]; then
        if samba_pid >/dev/null; then
            die "a test DC already runs in $DIR; run '$0 stop' first"
        fi
        # Leftovers of a failed or interrupted run.
        cmd_stop
    fi
    local t0=$SECONDS
    mkdir -p "$DIR"
    chmod 700 "$DIR"
    : >"$MARKER"
    NS=marlok-dc-$$
    while [ -e "/run/netns/$NS" ]; do NS=marlok-dc-$$-$RANDOM; done
    # Recorded first, so that stop can clean up whatever the start got to.
    echo "$NS" >"$DIR/netns"
    if ! start_steps; then
        note "start failed; cleaning up"
        local keep=$DIR.failed
        rm -rf "$keep"
        mkdir -p "$keep" && cp "$DIR"/*.log "$keep"/ 2>/dev/null &&
            note "logs of the failed start kept in $keep"
        cmd_stop
        exit 1
    fi
    note "test DC $DCHOST up in namespace $NS after $((SECONDS - t0))s; env file $ENVFILE"
}

start_steps() {
    ip netns add "$NS" || return 1
    in_ns ip link set lo up || return 1
    mkdir -p "/etc/netns/$NS" || return 1
    printf '127.0.0.1\tlocalhost\n127.0.0.1\t%s %s\n::1\tlocalhost\n' "$DCHOST" "$DCSHORT" \
        >"/etc/netns/$NS/hosts" || return 1
    write_krb5conf || return 1
    provision || return 1
    seed || return 1
    start_samba || return 1
    get_tickets || return 1
    write_env || return 1
}

cmd_stop() {
    NS=$(ns_name) || NS=
    stop_samba
    if [ -n "$NS" ]; then
        [ -e "/run/netns/$NS" ] && ip netns del "$NS" 2>/dev/null || true
        rm -rf "/etc/netns/$NS"
    fi
    # Remove only a directory this script made (or an empty one).
    if [ -d "$DIR" ]; then
        if [ -e "$MARKER" ]; then
            rm -rf "$DIR"
        else
            rmdir "$DIR" 2>/dev/null || note "not removing $DIR: not a test DC run directory"
        fi
    fi
}

cmd_restart() {
    NS=$(ns_name) || die "no test DC in $DIR"
    [ -e "/run/netns/$NS" ] || die "the namespace $NS of $DIR is gone"
    stop_samba only
    local t0=$SECONDS
    start_samba || die "restart failed"
    note "test DC restarted after $((SECONDS - t0))s"
}

case ${1:-} in
    start) cmd_start ;;
    stop) cmd_stop ;;
    restart) cmd_restart ;;
    env)
        [ -f "$ENVFILE" ] || die "no test DC in $DIR"
        echo "$ENVFILE"
        ;;
    *) echo "usage: $0 start|stop|restart|env" >&2; exit 2 ;;
esac

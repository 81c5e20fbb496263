#!/bin/bash
# A throwaway Active Directory domain controller for the tests.
#
#   dc.sh start            provision a fresh DC (dc1) in its own network namespace and start it
#   dc.sh start-pair       the same, and join a read-only DC (dc2) of the domain beside it
#   dc.sh stop             stop every server and remove the namespace and the run directory
#   dc.sh restart [dc1|dc2]  restart one server process (same data, same tickets)
#   dc.sh down dc1|dc2     stop one server, keeping its data
#   dc.sh up dc1|dc2       start it again
#   dc.sh freeze dc1|dc2 [seconds]  stop every process of one server (SIGSTOP), a
#                          DC that no longer answers; thawed after the seconds
#                          (default 60) if nothing thaws it before
#   dc.sh thaw dc1|dc2     let it go on
#   dc.sh sync             replicate the domain's changes from dc1 to dc2 now
#   dc.sh env              print the path of the env file (source it to use the DC)
#
# Everything lives in the run directory: $MARLOK_DC_DIR, default <repo>/.run/dc.
# dc1 listens on 127.0.0.1, dc2 on 127.0.0.2, inside the namespace only, so
# runs in different run directories never collide. Needs root (network
# namespaces).
#
# Each server runs in Samba's prefork model, in a session of its own: its KDC
# has processes of its own, so that a ticket request waits at most for a
# write in progress, never behind every LDAP request before it (one process
# serving both kept a busy run's ticket requests unanswered past the
# Kerberos client's 27 seconds), and the server's processes are signalled as
# one group. The KDC writes at every ticket (the account's lastLogon), so
# tests write to the DC over LDAP, never into its database file, whose
# writer holds the lock meanwhile, and remove large trees object by object:
# the server's tree delete is one write for the whole tree.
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
DCIP=127.0.0.1
BASE=DC=example,DC=test
# The read-only DC of a pair.
RODC_SHORT=dc2
RODC_HOST=$RODC_SHORT.$DOMAIN
RODC_IP=127.0.0.2
# The DC is thrown away after the run; the password only has to satisfy the
# domain's complexity rules. Override with MARLOK_DC_ADMINPASS.
ADMINPASS=${MARLOK_DC_ADMINPASS:-Marlok-Test-Adm1n}
# The computer account whose keytab stands in for this host's machine credentials.
MACHINE_SHORT=mlkhost
MACHINE_ACCOUNT=${MACHINE_SHORT^^}\$
MACHINE_PRINCIPAL=$MACHINE_ACCOUNT@$REALM
READY_TIMEOUT=${MARLOK_DC_READY_TIMEOUT:-60}
SERVICES="ldap cldap kdc"
# A pair also needs dc1's RPC server: the join and sync replicate over DRS.
PAIR_SERVICES="$SERVICES rpc"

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
# Everything of the read-only DC; its presence marks a pair.
RODC_DIR=$DIR/rodc
RODC_SAMBA=$RODC_DIR/samba
RODC_SMBCONF=$RODC_SAMBA/etc/smb.conf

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

is_pair() { [ -d "$RODC_DIR" ]; }

# Sets the SRV_* facts of one server of the run: dc1 or dc2.
server_vars() {
    case $1 in
        dc1)
            SRV_CONF=$SMBCONF SRV_PIDFILE=$DIR/samba.pid SRV_LOG=$LOG SRV_IP=$DCIP SRV_HOST=$DCHOST ;;
        dc2)
            is_pair || die "no read-only DC in $DIR (it is started with start-pair)"
            SRV_CONF=$RODC_SMBCONF SRV_PIDFILE=$RODC_DIR/samba.pid SRV_LOG=$RODC_DIR/samba.log
            SRV_IP=$RODC_IP SRV_HOST=$RODC_HOST ;;
        *) die "unknown server '$1' (dc1 or dc2)" ;;
    esac
}

# Whether any of the given processes runs (a zombie has ended).
running() {
    local IFS=,
    [ $# -gt 0 ] && ps -o stat= -p "$*" 2>/dev/null | grep -qv '^Z'
}

# The processes of a session.
session_pids() { ps -o pid= --sid "$1" 2>/dev/null || true; }

# The server's main process, the leader of its session, from its pid file.
samba_pid() {
    local pid pidfile=$1
    [ -f "$pidfile" ] || return 1
    pid=$(<"$pidfile")
    [[ $pid =~ ^[0-9]+$ ]] || return 1
    # A recycled pid is not ours.
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = samba ] || return 1
    [ "$(ps -o sid= -p "$pid" 2>/dev/null | tr -d ' ')" = "$pid" ] || return 1
    echo "$pid"
}

# Ends the given processes: TERM (and CONT, for a frozen one), then KILL
# after a grace period.
end_pids() {
    local i
    [ $# -gt 0 ] || return 0
    kill -TERM "$@" 2>/dev/null || true
    kill -CONT "$@" 2>/dev/null || true
    for i in $(seq 1 50); do
        running "$@" || return 0
        sleep 0.2
    done
    kill -KILL "$@" 2>/dev/null || true
}

# Ends one server: every process of its session, whose leader pid is. The
# group is signalled first, so that no worker forked meanwhile is missed.
end_server() {
    local pid=$1
    kill -TERM -- "-$pid" 2>/dev/null || true
    end_pids $(session_pids "$pid")
}

# Ends the watchdog that would thaw the server of the pid file, if any (it
# leads a session of its own, its sleep included).
end_thaw_watch() {
    local pid f=$1.thaw
    [ -f "$f" ] || return 0
    pid=$(<"$f")
    if [[ $pid =~ ^[0-9]+$ ]] && [ "$(ps -o sid= -p "$pid" 2>/dev/null | tr -d ' ')" = "$pid" ] &&
        tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q "kill -CONT"; then
        kill -- "-$pid" 2>/dev/null || true
    fi
    rm -f "$f"
}

# One server (see server_vars). Tests that run in the namespace themselves
# call this through down, up and restart.
stop_server() {
    local pid
    server_vars "$1"
    end_thaw_watch "$SRV_PIDFILE"
    if pid=$(samba_pid "$SRV_PIDFILE"); then end_server "$pid"; fi
    rm -f "$SRV_PIDFILE"
}

start_server() {
    local pid
    server_vars "$1"
    : >>"$SRV_LOG"
    # setsid makes the background process (never a group leader here) the
    # leader of a new session without forking: $! stays the server's pid.
    setsid ip netns exec "$NS" samba -s "$SRV_CONF" -i -M prefork </dev/null >>"$SRV_LOG" 2>&1 &
    pid=$!
    echo "$pid" >"$SRV_PIDFILE"
    wait_ready "$pid"
}

# Every server of the run, and whatever else runs in our own namespace:
# only this harness starts processes there.
stop_all() {
    local pid pids=() f
    for f in "$DIR/samba.pid" "$RODC_DIR/samba.pid"; do
        end_thaw_watch "$f"
        if pid=$(samba_pid "$f"); then
            kill -TERM -- "-$pid" 2>/dev/null || true
            pids+=($(session_pids "$pid"))
        fi
    done
    if [ -n "${NS:-}" ] && [ -e "/run/netns/$NS" ]; then
        for p in $(ip netns pids "$NS" 2>/dev/null); do
            [[ " ${pids[*]} " == *" $p "* ]] || pids+=("$p")
        done
    fi
    end_pids "${pids[@]}"
    rm -f "$DIR/samba.pid" "$RODC_DIR/samba.pid"
}

root_dse() {
    in_ns ldapsearch -x -LLL -o nettimeout=2 -H "ldap://$1" -s base -b "" defaultNamingContext 2>/dev/null
}

# Waits for the server of the last server_vars, started as process pid.
wait_ready() {
    local pid=$1 deadline=$((SECONDS + READY_TIMEOUT))
    while :; do
        if ! running "$pid"; then
            note "samba ($SRV_HOST) exited during start-up; last lines of $SRV_LOG:"
            tail -n 20 "$SRV_LOG" >&2
            return 1
        fi
        if root_dse "$SRV_IP" | grep -qi "^defaultNamingContext: $BASE"; then
            return 0
        fi
        if [ $SECONDS -ge $deadline ]; then
            note "$SRV_HOST did not answer a root DSE read within ${READY_TIMEOUT}s; last lines of $SRV_LOG:"
            tail -n 20 "$SRV_LOG" >&2
            return 1
        fi
        sleep 0.2
    done
}

write_krb5conf() {
    # Ticket requests go over TCP: the client resends a UDP request it has no
    # answer for after 1, 2, 4 ... seconds, and a busy KDC then works through
    # every copy.
    cat >"$KRB5CONF" <<EOF
[libdefaults]
    default_realm = $REALM
    udp_preference_limit = 1
    dns_lookup_kdc = false
    dns_lookup_realm = false
    rdns = false

[realms]
    $REALM = {
        kdc = $DCIP
        admin_server = $DCIP
        kpasswd_server = $DCIP
    }

[domain_realm]
    .$DOMAIN = $REALM
    $DOMAIN = $REALM
EOF
}

write_hosts() {
    mkdir -p "/etc/netns/$NS" || return 1
    {
        printf '127.0.0.1\tlocalhost\n'
        printf '%s\t%s %s\n' "$DCIP" "$DCHOST" "$DCSHORT"
        if [ "$PAIR" = 1 ]; then printf '%s\t%s %s\n' "$RODC_IP" "$RODC_HOST" "$RODC_SHORT"; fi
        printf '::1\tlocalhost\n'
    } >"/etc/netns/$NS/hosts"
}

# Samba options that keep a server of this run to its own address and
# directories: ip, samba directory, log directory, services. The database
# is thrown away with the run and never outlives a crash of the machine, so
# its writes skip the flush to disk (a third of a write's time, and the
# time each write holds the database's lock).
server_options() {
    printf '%s\n' --option="interfaces=$1/8" --option="bind interfaces only=yes" \
        --option="server services=$4" \
        --option="pid directory=$2/run" \
        --option="ncalrpc dir=$2/ncalrpc" \
        --option="log file=$3/samba-%m.log" \
        --option="ldb:nosync=true"
}

provision() {
    local log=$DIR/provision.log services=$SERVICES opts
    [ "$PAIR" = 1 ] && services=$PAIR_SERVICES
    mapfile -t opts < <(server_options "$DCIP" "$SAMBA_DIR" "$DIR" "$services")
    if ! samba-tool domain provision --targetdir="$SAMBA_DIR" \
            --realm=$REALM --domain=$NETBIOS --server-role=dc --dns-backend=NONE \
            --use-rfc2307 --adminpass="$ADMINPASS" --host-name=$DCSHORT --host-ip=$DCIP \
            "${opts[@]}" >"$log" 2>&1; then
        note "provisioning failed; last lines of $log:"
        tail -n 20 "$log" >&2
        return 1
    fi
    mkdir -p "$SAMBA_DIR/run" "$SAMBA_DIR/ncalrpc"
}

# Offline changes against the database file, before the server runs. What
# is added here (accounts, schema) is in the domain before a read-only DC
# joins, so the join replicates it.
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
    # The msSFU30 UNIX attributes that Samba's schema lacks, for the SFU schema tests.
    /usr/bin/python3 "$here/sfu_schema.py" "$SMBCONF" "$SAM" >>"$log" 2>&1 ||
        { note "adding the msSFU30 attributes to the schema failed (see $log)"; return 1; }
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

# samba-tool as the domain's Administrator, by ticket: no password on a
# command line.
admin_tool() {
    in_ns env KRB5_CONFIG="$KRB5CONF" KRB5CCNAME="FILE:$CCACHE" \
        samba-tool "$@" --use-kerberos=required --use-krb5-ccache="FILE:$CCACHE"
}

# dc2 joins the domain of the running dc1 as a read-only DC, with its own
# address, host name and ldap SPN.
join_rodc() {
    local log=$RODC_DIR/join.log opts
    mkdir -p "$RODC_DIR"
    mapfile -t opts < <(server_options "$RODC_IP" "$RODC_SAMBA" "$RODC_DIR" "$SERVICES")
    if ! admin_tool domain join "$DOMAIN" RODC --server="$DCHOST" --targetdir="$RODC_SAMBA" \
            --dns-backend=NONE --option="netbios name=${RODC_SHORT^^}" "${opts[@]}" >"$log" 2>&1; then
        note "joining the read-only DC failed; last lines of $log:"
        tail -n 20 "$log" >&2
        return 1
    fi
    mkdir -p "$RODC_SAMBA/run" "$RODC_SAMBA/ncalrpc"
    # dc1's KDC issues the tickets for dc2, so dc1's database needs the SPN;
    # over LDAP, since dc1 serves.
    admin_tool spn add "ldap/$RODC_HOST" "${RODC_SHORT^^}\$" -H "ldap://$DCHOST" >>"$log" 2>&1 ||
        { note "adding the ldap SPN of $RODC_HOST failed (see $log)"; return 1; }
}

# Pulls dc1's changes into dc2's database now. The read-only DC would
# otherwise replicate on its own schedule, over DNS names that this harness
# does not serve.
sync_rodc() {
    local nc log=$RODC_DIR/sync.log
    for nc in "CN=Schema,CN=Configuration,$BASE" "CN=Configuration,$BASE" "$BASE"; do
        if ! admin_tool drs replicate "$RODC_HOST" "$DCHOST" "$nc" --local -s "$RODC_SMBCONF" >>"$log" 2>&1; then
            note "replicating $nc to $RODC_HOST failed; last lines of $log:"
            tail -n 5 "$log" >&2
            return 1
        fi
    done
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
export MARLOK_DC_SMBCONF=$(q "$SMBCONF")
export MARLOK_DC_KEYTAB=$(q "$KEYTAB")
export MARLOK_DC_MACHINE=$(q "$MACHINE_PRINCIPAL")
export KRB5_CONFIG=$(q "$KRB5CONF")
export KRB5CCNAME=$(q "FILE:$CCACHE")
export LDAPSASL_NOCANON=on
export MARLOK_CONFIG=$(q "$SETTINGS")
EOF
    if [ "$PAIR" = 1 ]; then
        cat >>"$ENVFILE" <<EOF
export MARLOK_DC_RODC_HOST=$RODC_HOST
export MARLOK_DC_RODC_PIDFILE=$(q "$RODC_DIR/samba.pid")
EOF
    fi
}

cmd_start() {
    PAIR=$1
    [ "$(id -u)" -eq 0 ] || die "must run as root (network namespaces)"
    if [ -e "$DIR" ]; then
        if samba_pid "$DIR/samba.pid" >/dev/null || samba_pid "$RODC_DIR/samba.pid" >/dev/null; then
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
        if [ -d "$RODC_DIR" ]; then mkdir -p "$keep/rodc" && cp "$RODC_DIR"/*.log "$keep/rodc"/ 2>/dev/null; fi
        cmd_stop
        exit 1
    fi
    if [ "$PAIR" = 1 ]; then
        note "test DCs $DCHOST and $RODC_HOST (read-only) up in namespace $NS after $((SECONDS - t0))s; env file $ENVFILE"
    else
        note "test DC $DCHOST up in namespace $NS after $((SECONDS - t0))s; env file $ENVFILE"
    fi
}

# In order; each step fails the start.
start_steps() {
    ip netns add "$NS" || return 1
    in_ns ip link set lo up || return 1
    if [ "$PAIR" = 1 ]; then in_ns ip addr add "$RODC_IP/8" dev lo || return 1; fi
    write_hosts || return 1
    write_krb5conf || return 1
    provision || return 1
    seed || return 1
    start_server dc1 || return 1
    get_tickets || return 1
    if [ "$PAIR" = 1 ]; then
        join_rodc || return 1
        start_server dc2 || return 1
    fi
    write_env || return 1
}

cmd_stop() {
    NS=$(ns_name) || NS=
    stop_all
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

need_ns() {
    NS=$(ns_name) || die "no test DC in $DIR"
    [ -e "/run/netns/$NS" ] || die "the namespace $NS of $DIR is gone"
}

cmd_restart() {
    local name=${1:-dc1} t0=$SECONDS
    need_ns
    stop_server "$name"
    start_server "$name" || die "restart of $name failed"
    note "$SRV_HOST restarted after $((SECONDS - t0))s"
}

cmd_down() {
    [ -n "${1:-}" ] || die "down needs a server: dc1 or dc2"
    need_ns
    stop_server "$1"
}

cmd_up() {
    [ -n "${1:-}" ] || die "up needs a server: dc1 or dc2"
    need_ns
    server_vars "$1"
    if samba_pid "$SRV_PIDFILE" >/dev/null; then return 0; fi
    start_server "$1" || die "start of $1 failed"
}

# Freezing a server stops every process of its group, the KDC's and the
# LDAP workers' alike. A watchdog of its own session thaws it after the
# given seconds, so that a test that dies before its thaw leaves no frozen DC
# to the tests after it.
cmd_freeze() {
    local pid max=${2:-60}
    [ -n "${1:-}" ] || die "freeze needs a server: dc1 or dc2"
    [[ $max =~ ^[0-9]+$ ]] || die "freeze: not a number of seconds: $max"
    need_ns
    server_vars "$1"
    pid=$(samba_pid "$SRV_PIDFILE") || die "$SRV_HOST is not running"
    end_thaw_watch "$SRV_PIDFILE"
    kill -STOP -- "-$pid"
    setsid bash -c 'sleep "$1"; kill -CONT -- "-$2"; rm -f "$3"' thaw "$max" "$pid" "$SRV_PIDFILE.thaw" \
        </dev/null >/dev/null 2>&1 &
    echo $! >"$SRV_PIDFILE.thaw"
}

cmd_thaw() {
    local pid
    [ -n "${1:-}" ] || die "thaw needs a server: dc1 or dc2"
    need_ns
    server_vars "$1"
    pid=$(samba_pid "$SRV_PIDFILE") || die "$SRV_HOST is not running"
    kill -CONT -- "-$pid"
    end_thaw_watch "$SRV_PIDFILE"
}

cmd_sync() {
    need_ns
    is_pair || die "no read-only DC in $DIR (it is started with start-pair)"
    sync_rodc || exit 1
}

case ${1:-} in
    start) cmd_start 0 ;;
    start-pair) cmd_start 1 ;;
    stop) cmd_stop ;;
    restart) cmd_restart "${2:-}" ;;
    down) cmd_down "${2:-}" ;;
    up) cmd_up "${2:-}" ;;
    freeze) cmd_freeze "${2:-}" "${3:-}" ;;
    thaw) cmd_thaw "${2:-}" ;;
    sync) cmd_sync ;;
    env)
        [ -f "$ENVFILE" ] || die "no test DC in $DIR"
        echo "$ENVFILE"
        ;;
    *)
        echo "usage: $0 start|start-pair|stop|restart [dc1|dc2]|down dc1|dc2|up dc1|dc2|freeze dc1|dc2 [seconds]|thaw dc1|dc2|sync|env" >&2
        exit 2
        ;;
esac

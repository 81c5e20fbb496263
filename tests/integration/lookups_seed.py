#!/usr/bin/python3
# Seeds the running test DC with the objects of the look-up tests, over LDAP
# as its administrator (the ticket cache of the environment). Run again, it
# removes and re-creates them.
#
#   lookups_seed.py SMBCONF HOST PASSWORD [--unit]
#
# Prints "key value" lines: the SIDs and GUIDs the tests compare with. With
# --unit it seeds the separate objects of the C++ tests instead.
import os
import sys

import ldb
from samba.credentials import MUST_USE_KERBEROS, Credentials
from samba.dcerpc import misc, security
from samba.ndr import ndr_unpack
from samba.param import LoadParm
from samba.samdb import SamDB

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dc"))
from sid_history import add_sid_history  # noqa: E402

smbconf, host, password = sys.argv[1:4]
lp = LoadParm()
lp.load(smbconf)
creds = Credentials()
creds.guess(lp)
creds.set_kerberos_state(MUST_USE_KERBEROS)
db = SamDB(url="ldap://" + host, credentials=creds, lp=lp)
base = str(db.domain_dn())
ou = "OU=lkTest," + base
dns = "CN=MicrosoftDNS,CN=System," + base

# SIDs of another domain: one that a user here carries in its sidHistory,
# and one that nothing here knows.
HIST = ["S-1-5-21-1111-2222-3333-1234", "S-1-5-21-1111-2222-3333-1235"]
ALIEN = "S-1-5-21-9999-8888-7777-1001"


def exists(dn):
    try:
        return len(db.search(base=dn, scope=ldb.SCOPE_BASE, attrs=["dn"])) == 1
    except ldb.LdbError:
        return False


def modify(dn, attr, values, flag=ldb.FLAG_MOD_ADD):
    m = ldb.Message()
    m.dn = ldb.Dn(db, dn)
    m[attr] = ldb.MessageElement(values, flag, attr)
    db.modify(m)


def sid_guid(dn):
    r = db.search(base=dn, scope=ldb.SCOPE_BASE, attrs=["objectSid", "objectGUID"])[0]
    return (str(ndr_unpack(security.dom_sid, r["objectSid"][0])),
            str(ndr_unpack(misc.GUID, r["objectGUID"][0])))


if len(sys.argv) > 4 and sys.argv[4] == "--unit":
    uou = "OU=luUnit," + base
    if exists(uou):
        db.delete(uou, ["tree_delete:1"])
    db.add({"dn": uou, "objectClass": "organizationalUnit"})
    db.newuser("luuser", password, userou="OU=luUnit")
    db.newgroup("lugroup", groupou="OU=luUnit")
    # An owner whose DN needs escaping.
    db.add({"dn": "CN=lu\\,comma*," + uou, "objectClass": "user", "sAMAccountName": "lucomma"})
    zone = "OU=luZone," + uou
    db.add({"dn": zone, "objectClass": "organizationalUnit"})
    db.add({"dn": "CN=Computers," + zone, "objectClass": "container"})
    db.add({"dn": "CN=Groups," + zone, "objectClass": "container"})
    sid, _ = sid_guid("CN=luuser," + uou)
    db.add({"dn": "CN=scp1,CN=Computers," + zone, "objectClass": "serviceConnectionPoint",
            "keywords": ["parentLink:" + sid, "other:x"]})
    db.add({"dn": "CN=scp2,CN=Computers," + zone, "objectClass": "serviceConnectionPoint",
            "managedBy": "CN=lu\\,comma*," + uou})
    db.add({"dn": "CN=scp3,CN=Groups," + zone, "objectClass": "serviceConnectionPoint",
            "keywords": ["parentLink:" + sid]})
    tree = "OU=luTree," + uou
    db.add({"dn": tree, "objectClass": "organizationalUnit"})
    db.add({"dn": "OU=a," + tree, "objectClass": "organizationalUnit"})
    db.add({"dn": "CN=b,OU=a," + tree, "objectClass": "container"})
    db.add({"dn": "CN=c,CN=b,OU=a," + tree, "objectClass": "container"})
    db.add({"dn": "CN=d," + tree, "objectClass": "container"})
    db.newuser("lutreeuser", password, userou="CN=c,CN=b,OU=a,OU=luTree,OU=luUnit")
    print("luuser.sid %s" % sid)
    sys.exit(0)

for dn in (ou, "DC=lkzone," + dns):
    if exists(dn):
        db.delete(dn, ["tree_delete:1"])

db.add({"dn": ou, "objectClass": "organizationalUnit"})
for user in ("lkuser1", "lkuser2", "lknoupn", "lkhist", "lkpw", "lkmeta"):
    db.newuser(user, password, userou="OU=lkTest")
udn = lambda u: "CN=%s,%s" % (u, ou)
modify(udn("lkuser2"), "userPrincipalName", ["lk.second@alt.example"], ldb.FLAG_MOD_REPLACE)
modify(udn("lknoupn"), "userPrincipalName", [], ldb.FLAG_MOD_DELETE)
# A UPN full of filter metacharacters: found only by exactly this name.
modify(udn("lkmeta"), "userPrincipalName", ["lk(x)*\\q@example.test"], ldb.FLAG_MOD_REPLACE)
add_sid_history(lp, udn("lkhist"), HIST)

db.add({"dn": "CN=lkcontact," + ou, "objectClass": "contact"})
db.newcomputer("lkcomp", computerou="OU=lkTest")
for g in ("lkgrpA", "lkgrpB", "lkempty"):
    db.newgroup(g, groupou="OU=lkTest")

# An object whose DN names a domain without a binding: the member that
# cannot be read.
if not exists(dns):
    db.add({"dn": dns, "objectClass": "container"})
db.add({"dn": "DC=lkzone," + dns, "objectClass": "dnsZone"})
db.add({"dn": "DC=lkhost,DC=lkzone," + dns, "objectClass": "dnsNode"})

gdn = lambda g: "CN=%s,%s" % (g, ou)
modify(gdn("lkgrpA"), "member", [udn("lkuser1"), gdn("lkgrpB"), "CN=lkcontact," + ou, "CN=lkcomp," + ou,
                                 "DC=lkhost,DC=lkzone," + dns, "<SID=%s>" % ALIEN, "<SID=%s>" % HIST[0]])
modify(gdn("lkgrpB"), "member", [udn("lkuser2"), udn("lknoupn"), gdn("lkgrpA")])

# A subtree to delete: nested OUs and containers with a user at the bottom.
tree = "OU=lkTree," + ou
db.add({"dn": tree, "objectClass": "organizationalUnit"})
db.add({"dn": "OU=lkSub," + tree, "objectClass": "organizationalUnit"})
db.add({"dn": "CN=lkc,OU=lkSub," + tree, "objectClass": "container"})
db.add({"dn": "CN=deep,CN=lkc,OU=lkSub," + tree, "objectClass": "container"})
db.newuser("lktreeuser", password, userou="CN=deep,CN=lkc,OU=lkSub,OU=lkTree,OU=lkTest")


for name, dn in (("lkuser1", udn("lkuser1")), ("lkuser2", udn("lkuser2")), ("lkhist", udn("lkhist")),
                 ("lkgrpA", gdn("lkgrpA")), ("lkcomp", "CN=lkcomp," + ou)):
    sid, guid = sid_guid(dn)
    print("%s.sid %s" % (name, sid))
    print("%s.guid %s" % (name, guid))
print("domain.sid %s" % db.get_domain_sid())

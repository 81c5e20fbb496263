#!/usr/bin/python3
# Adds to the test DC's schema the msSFU30 UNIX attributes of the old schema
# extension that Samba's own schema lacks, so that the SFU read path meets
# real data. Runs offline against the database file, before the DC starts.
#
#   sfu_schema.py SMBCONF SAM.LDB
#
# The attribute ids lie below the documentation enterprise number: the DC is
# thrown away after the run.
import sys

import ldb
from samba.auth import system_session
from samba.param import LoadParm
from samba.samdb import SamDB

smbconf, url = sys.argv[1:3]
lp = LoadParm()
lp.load(smbconf)
lp.set("dsdb:schema update allowed", "true")
db = SamDB(url=url, session_info=system_session(), lp=lp)
schema = str(db.get_schema_basedn())

ARC = "1.3.6.1.4.1.32473.1.1."
# name, id suffix, attributeSyntax, oMSyntax: integers and IA5 strings, one
# value each, as the extension had them.
ATTRS = [
    ("msSFU30UidNumber", "1", "2.5.5.9", "2"),
    ("msSFU30GidNumber", "2", "2.5.5.9", "2"),
    ("msSFU30LoginShell", "3", "2.5.5.5", "22"),
    ("msSFU30HomeDirectory", "4", "2.5.5.5", "22"),
    ("msSFU30Gecos", "5", "2.5.5.5", "22"),
]
# The user class took every field, the group class its gid.
CLASSES = {
    "User": [a[0] for a in ATTRS],
    "Group": ["msSFU30GidNumber"],
}


def exists(dn):
    try:
        return len(db.search(base=dn, scope=ldb.SCOPE_BASE, attrs=["dn"])) == 1
    except ldb.LdbError:
        return False


for name, suffix, syntax, om in ATTRS:
    dn = "CN=%s,%s" % (name, schema)
    if exists(dn):
        continue
    db.add({
        "dn": dn,
        "objectClass": ["top", "attributeSchema"],
        "cn": name,
        "lDAPDisplayName": name,
        "adminDisplayName": name,
        "attributeID": ARC + suffix,
        "attributeSyntax": syntax,
        "oMSyntax": om,
        "isSingleValued": "TRUE",
        "searchFlags": "1",
    })
db.set_schema_update_now()

for cls, names in CLASSES.items():
    dn = "CN=%s,%s" % (cls, schema)
    have = {str(v) for v in db.search(base=dn, scope=ldb.SCOPE_BASE,
                                      attrs=["mayContain"])[0].get("mayContain", [])}
    add = [n for n in names if n not in have]
    if not add:
        continue
    m = ldb.Message()
    m.dn = ldb.Dn(db, dn)
    m["mayContain"] = ldb.MessageElement(add, ldb.FLAG_MOD_ADD, "mayContain")
    db.modify(m)
db.set_schema_update_now()

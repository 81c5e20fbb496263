// What zone commands check before they act: manage_qm's word before the
// current zone, and a value the directory could not hold refused
// before anything is written.
#include "fake_directory.h"
#include "test_support.h"
#include "zel/dn.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs commands through a shell on the in-memory directory and compares error texts, then checks
// that refused commands changed nothing. Every Shell starts with one tree zone and one classic
// zone, and a test selects a zone before using commands that depend on it. The group profile
// commands edit a pending profile that reaches the directory only on save. This is why the member
// test looks at both the pending field and the stored values.
struct Shell : FakeShell {
    std::string tree = "CN=t,DC=example,DC=test";
    std::string classic = "CN=c,DC=example,DC=test";
    // Creating the zones selects neither of them; the cases with an empty select rely on this.
    Shell()
    {
        run("create_zone -nonisserversgroup -notdelegateanyright tree " + tree + " std");
        run("create_zone -nonisserversgroup -notdelegateanyright classic " + classic + " std");
    }
};

TEST(ZoneCommandChecks, ManageQmJudgesItsWordBeforeItAsksForAClassicZone)
{
    // The rows fix the order of the checks: first the word, then whether a zone is selected, then
    // its type. So "on" without a zone complains about the word, and "-off" in a tree zone about
    // the type.
    struct Case {
        const char* select; // "" selects no zone
        const char* word;
        const char* error;
    } cases[] = {
        {"", "on", "Wrong argument. <-on|-off>"},
        {"", "-on", "Must set current zone"},
        {"", "", "wrong # args: should be <-on|-off>"},
        {"tree", "on", "Wrong argument. <-on|-off>"},
        {"tree", "-off", "Wrong zone type"},
        {"classic", "on", "Wrong argument. <-on|-off>"},
        {"classic", "-", "Wrong argument. <-on|-off>"},
        // The word taken: the zone itself answers.
        {"classic", "-off", "QM not enabled for this zone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.select) + " " + c.word);
        // A new shell for each row keeps an earlier selection from carrying over.
        Shell t;
        const std::string select = c.select;
        if (!select.empty())
            t.run("select_zone " + (select == "tree" ? t.tree : t.classic));
        EXPECT_EQ(c.error, t.errorOf(std::string("manage_qm ") + c.word));
        // The short name must give the same errors as the long one.
        EXPECT_EQ(c.error, t.errorOf(std::string("mnz ") + c.word));
        EXPECT_FALSE(t.d.dir->exists("CN=Authorization," + t.classic));
    }
}

TEST(ZoneCommandChecks, LocalGroupMemberTooLongForAValueIsRefusedAtSetAndNothingIsWritten)
{
    Shell t;
    t.run("select_zone " + t.tree);
    // The two lengths lie on either side of the limit: 249 bytes are accepted and 250 refused.
    const std::string fits(249, 'f'), tooLong(250, 'x');
    t.interp.setVar("fits", fits);
    t.interp.setVar("long", tooLong);
    const std::string refusal = "Member name too long to store: " + tooLong + " (at most 249 bytes)";
    t.run("new_local_group_profile staff; set_local_group_profile_field gid 50; "
          "set_local_group_profile_field member ann,$fits; save_local_group_profile");
    const std::string dn = vorn::DN::childDN("CN=LocalGroups," + t.tree, "staff");
    // Taken after the first save, as the reference for the comparison after the refusals.
    const auto before = t.d.dir->values(dn, "keywords");
    // The long name is tried alone, last, and in the middle after an empty item, so its position
    // does not matter.
    for (const char* list : {"$long", "ann,$long", "ann,,$long,bob"}) {
        SCOPED_TRACE(list);
        EXPECT_EQ(refusal, t.errorOf(std::string("set_local_group_profile_field member ") + list));
        // A refusal drops the whole new list, including valid names such as "bob", and the earlier
        // members stay.
        EXPECT_EQ("ann," + fits, t.run("get_local_group_profile_field member"));
    }
    // Saving again would write out anything that a refused list had left in the pending profile.
    t.run("save_local_group_profile");
    EXPECT_EQ(before, t.d.dir->values(dn, "keywords"));

    // A new group with such a member never reaches the directory either.
    t.run("new_local_group_profile wheel; set_local_group_profile_field gid 51");
    EXPECT_EQ(refusal, t.errorOf("set_local_group_profile_field member $long"));
    t.run("save_local_group_profile");
    // The group is saved without members, and "-" stands for the empty field.
    EXPECT_EQ("-", t.run("get_local_group_profile_field member"));
}

} // namespace

// The guarded accessors of the current selection, the clear functions, the
// yes/no reader, the removal question and show, over small fake zones.
#include "authz/qm.h"
#include "marlok.h"
#include "mlk_user.h"
#include "tcl_help.h"
#include "test_support.h"
#include "zone/access_zone.h"
#include "zone/classic_zone.h"
#include "zone/ngzone.h"
#include "zone/zone.h"
#include "zel/adobject.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <ostream>
#include <tcl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using Interp = CurrentInterp;

// Fake zones: only what IZone itself requires, over test-local capabilities
// laid out like the real zone classes (separate bases, one of them virtual).
struct CapUsers {
    // Capabilities that the fake zones mix in. The virtual destructor makes each one polymorphic,
    // which a dynamic_cast between sibling bases needs. A capability's address differs from that
    // of the IZone part of the same object, so the pointer comparisons further down fail if an
    // accessor reinterprets the pointer instead of casting it.
    virtual ~CapUsers() = default;
};
struct CapRolesBase {
    virtual ~CapRolesBase() = default;
};
struct CapRoles : virtual CapRolesBase {};
struct CapAssign : virtual CapRolesBase {};

// Answers the IZone members with fixed values or nothing. Path and name both return the
// constructor's string, so a test can predict what show prints for the zone.
struct FakeZone : IZone {
    explicit FakeZone(std::string p) : path(std::move(p)) {}
    void remove() override {}
    std::string getPath() override { return path; }
    void saveZone() override {}
    SchemaType getSchemaType() override { return SCHEMA_NONE; }
    ZoneType getZoneType() override { return ZONE_ACCESS; }
    std::string getZoneName() override { return path; }
    void delegateRight(const std::string&, std::string) override {}
    std::string path;
};
// Has all the test capabilities, so casts to them succeed; FakeRoleZone has CapAssign alone and
// provides the refusals.
struct FakeFullZone : FakeZone, CapUsers, CapRoles, CapAssign {
    using FakeZone::FakeZone;
};
struct FakeRoleZone : FakeZone, CapAssign {
    using FakeZone::FakeZone;
};

// With nothing selected, the missing zone is reported whatever type is asked for, and
// TestCurrentZone reports it too instead of returning false. The expected strings are the message,
// a slash and a number, as BadData returns them.
TEST(ZoneAccess, NoZoneComesBeforeTheType)
{
    Interp a;
    EXPECT_EQ("Must set current zone/0", BadData([] { GetCurrentZone<IZone>(); }));
    EXPECT_EQ("Must set current zone/0", BadData([] { GetCurrentZone<CapUsers>(); }));
    EXPECT_EQ("Must set current zone/0", BadData([] { TestCurrentZone<CapUsers>(); }));
    EXPECT_EQ("Must set current zone/0", BadData([] { GetCurrentZone<IZoneManageRights>(); }));
}

// The first fold runs GetCurrentZone over the whole pack, the second TestCurrentZone, each in pack
// order. With 21 types, a mismatch at index 0 to 20 belongs to that type under the first accessor,
// and index 21 is the first type again under the second.
template <class... T> std::vector<std::string> NoZoneMessages()
{
    std::vector<std::string> out;
    (out.push_back(BadData([] { GetCurrentZone<T>(); })), ...);
    (out.push_back(BadData([] { TestCurrentZone<T>(); })), ...);
    return out;
}

TEST(ZoneAccess, EveryCapabilityAsksForAZoneFirst)
{
    Interp a;
    auto messages = NoZoneMessages<IZoneManageRights, IZoneManageRoles, IZoneManageRS, RSManagement,
                                   IZoneSupportAssignment, IZoneSupportComputer, IZoneSupportNssZoneUser,
                                   IZoneSupportNssLocalUser, IZoneSupportNssZoneGroup, IZoneSupportNssLocalGroup,
                                   IZoneSupportNssVars, IZoneSupportNisMaps, IZoneHasChildren, IZoneHasParent, NssZone,
                                   NGZone, TreeZone, ClassicZone, AccessZone, MachineZone, ClassicMachineZone>();
    // 21 types times two accessors make 42 messages; a type added to the list needs two more here.
    EXPECT_EQ(std::vector<std::string>(42, "Must set current zone/0"), messages);
}

TEST(ZoneAccess, CapabilityByRuntimeCast)
{
    Interp a;
    auto role = std::make_shared<FakeRoleZone>("cn=web,cn=tree/role");
    a.ctx().zone = role;
    EXPECT_EQ(static_cast<IZone*>(role.get()), GetCurrentZone<IZone>());
    EXPECT_EQ(static_cast<CapAssign*>(role.get()), GetCurrentZone<CapAssign>());
    EXPECT_EQ("Wrong zone type/0", BadData([] { GetCurrentZone<CapUsers>(); }));
    // CapAssign and CapRoles share a virtual base, but having one does not make a zone castable to
    // the other.
    EXPECT_EQ("Wrong zone type/0", BadData([] { GetCurrentZone<CapRoles>(); }));
    EXPECT_TRUE(TestCurrentZone<CapAssign>());
    // With a zone selected, TestCurrentZone answers a missing capability with false where
    // GetCurrentZone reports an error.
    EXPECT_FALSE(TestCurrentZone<CapUsers>());
    EXPECT_FALSE(TestCurrentZone<FakeFullZone>());

    auto full = std::make_shared<FakeFullZone>("cn=full");
    // The accessors look at the zone selected at the time of the call, so the capabilities refused
    // above are found from here on.
    a.ctx().zone = full;
    EXPECT_EQ(static_cast<CapRoles*>(full.get()), GetCurrentZone<CapRoles>());
    EXPECT_EQ(static_cast<CapUsers*>(full.get()), GetCurrentZone<CapUsers>());
    EXPECT_TRUE(TestCurrentZone<FakeFullZone>());
}

// Which zone class answers to which capability, as the accessors ask.
template <class Zone, class Cap> constexpr bool Has()
{
    // The pointer converts when Cap is Zone itself or an accessible, unambiguous base. A
    // capability inherited privately, or twice without virtual, thus counts as missing, as it does
    // for dynamic_cast at run time.
    return std::is_convertible_v<Zone*, Cap*>;
}

TEST(ZoneAccess, ZoneClassesHaveTheirCapabilities)
{
    // classic zone
    static_assert(Has<ClassicZone, NssZone>() && Has<ClassicZone, IZoneSupportNssZoneUser>() &&
                  Has<ClassicZone, IZoneSupportNssZoneGroup>() && Has<ClassicZone, IZoneSupportComputer>() &&
                  Has<ClassicZone, IZoneSupportNisMaps>() && Has<ClassicZone, IZoneManageRoles>() &&
                  Has<ClassicZone, IZoneManageRights>() && Has<ClassicZone, IZoneManageRS>() &&
                  Has<ClassicZone, RSManagement>() && Has<ClassicZone, IZoneHasChildren>() &&
                  Has<ClassicZone, IZoneSupportAssignment>());
    // The negative lists matter as much as the positive ones: with a capability gained by
    // accident, GetCurrentZone would accept a zone class that it now refuses with "Wrong zone
    // type".
    static_assert(!Has<ClassicZone, NGZone>() && !Has<ClassicZone, IZoneSupportNssLocalUser>() &&
                  !Has<ClassicZone, IZoneSupportNssLocalGroup>() && !Has<ClassicZone, IZoneHasParent>() &&
                  !Has<ClassicZone, IZoneSupportNssVars>());
    // tree zone
    static_assert(Has<TreeZone, NGZone>() && Has<TreeZone, NssZone>() && Has<TreeZone, IZoneSupportNssZoneUser>() &&
                  Has<TreeZone, IZoneSupportNssZoneGroup>() && Has<TreeZone, IZoneSupportNssLocalUser>() &&
                  Has<TreeZone, IZoneSupportNssLocalGroup>() && Has<TreeZone, IZoneSupportComputer>() &&
                  Has<TreeZone, IZoneSupportNisMaps>() && Has<TreeZone, IZoneManageRoles>() &&
                  Has<TreeZone, IZoneManageRights>() && Has<TreeZone, IZoneHasChildren>() &&
                  Has<TreeZone, IZoneHasParent>() && Has<TreeZone, IZoneSupportNssVars>() &&
                  Has<TreeZone, IZoneSupportAssignment>());
    static_assert(!Has<TreeZone, IZoneManageRS>() && !Has<TreeZone, RSManagement>());
    // computer role
    static_assert(Has<AccessZone, IZone>() && Has<AccessZone, IZoneHasParent>() &&
                  Has<AccessZone, IZoneSupportAssignment>());
    static_assert(!Has<AccessZone, NssZone>() && !Has<AccessZone, IZoneManageRights>() &&
                  !Has<AccessZone, IZoneManageRoles>() && !Has<AccessZone, IZoneSupportNssZoneUser>() &&
                  !Has<AccessZone, NGZone>());
    // computer zone
    static_assert(Has<MachineZone, NGZone>() && Has<MachineZone, NssZone>() &&
                  Has<MachineZone, IZoneSupportNssZoneUser>() && Has<MachineZone, IZoneSupportNssZoneGroup>() &&
                  Has<MachineZone, IZoneSupportNssLocalUser>() && Has<MachineZone, IZoneSupportNssLocalGroup>() &&
                  Has<MachineZone, IZoneHasParent>() && Has<MachineZone, IZoneSupportNssVars>() &&
                  Has<MachineZone, IZoneSupportAssignment>());
    // A computer zone is an NGZone like the tree zone, yet lacks these, so NGZone alone does not
    // tell whether a zone manages roles, rights or children.
    static_assert(!Has<MachineZone, IZoneSupportComputer>() && !Has<MachineZone, IZoneSupportNisMaps>() &&
                  !Has<MachineZone, IZoneManageRoles>() && !Has<MachineZone, IZoneManageRights>() &&
                  !Has<MachineZone, IZoneHasChildren>());
    // classic computer zone
    static_assert(Has<ClassicMachineZone, NssZone>() && Has<ClassicMachineZone, IZoneHasParent>() &&
                  Has<ClassicMachineZone, IZoneSupportAssignment>());
    // This class has NssZone without IZoneSupportNssZoneUser, so the first must not be taken as a
    // sign of the second.
    static_assert(!Has<ClassicMachineZone, NGZone>() && !Has<ClassicMachineZone, IZoneSupportNssZoneUser>() &&
                  !Has<ClassicMachineZone, IZoneManageRights>() && !Has<ClassicMachineZone, IZoneHasChildren>());
    // The checks above run in the compiler: a broken one stops the build, and nothing is left to
    // do at run time.
    SUCCEED();
}

TEST(ZoneAccess, ClearZoneKeepsTheDirectoryObjectAndZoneMap)
{
    Interp a;
    Context& c = a.ctx();
    auto zone = std::make_shared<FakeFullZone>("cn=z");
    c.zone = zone;
    // The same zone is held by the selection and by the map, so the checks below can tell clearing
    // the selection from emptying the map.
    c.zoneMap["cn=z"] = zone;
    c.zoneGroup = std::make_shared<NssGroup>();
    c.localGroup = std::make_shared<NssGroup>();
    c.nisMap = std::make_shared<NisMap>();
    c.role = std::make_shared<QMNGRole>(vorn::ADObject(), nullptr, true);
    c.rsEnv = std::make_shared<RSEnv>(vorn::ADObject(), nullptr, true);
    c.qmCommand = std::make_shared<QMCommand>(vorn::ADObject(), nullptr, true);
    c.restrictCommand = std::make_shared<RestrictCommand>(vorn::ADObject(), nullptr, true);
    c.pamApp = std::make_shared<PamApp>(vorn::ADObject(), nullptr, true);
    c.assignment = std::make_shared<Assignment>(true);
    c.zoneUser = std::make_shared<NssZoneUser>();
    c.localUser = std::make_shared<NssLocalUser>();
    c.zoneComputer = std::make_shared<ZoneComputer>();
    c.isNewObject = true;
    ClearZone();
    // Covers every pointer set above. A pointer added to the selection must be both filled above
    // and listed here, or a ClearZone that forgets it goes unnoticed.
    EXPECT_FALSE(c.zone || c.zoneUser || c.localUser || c.assignment || c.zoneGroup || c.localGroup ||
                 c.zoneComputer || c.role || c.qmCommand || c.rsEnv || c.restrictCommand || c.pamApp || c.nisMap);
    EXPECT_TRUE(c.isNewObject);
    // The size comes first because operator[] inserts an empty entry for a missing key, which
    // would change the count.
    ASSERT_EQ(1u, c.zoneMap.size());
    EXPECT_EQ(zone, c.zoneMap["cn=z"]);
}

TEST(ZoneAccess, PushPopKeepAndRestoreTheSelection)
{
    Interp a;
    Context& c = a.ctx();
    auto first = std::make_shared<FakeZone>("cn=first");
    auto group = std::make_shared<NssGroup>();
    c.zone = first;
    c.zoneGroup = group;
    ASSERT_EQ(TCL_OK, Tcl_Eval(a.ip, "push"));
    EXPECT_EQ(first, c.zone); // push leaves the selection as it was
    // Three kinds of change follow the push: a replaced zone, a cleared group and a role where
    // there was none. Pop has to undo all three, so the saved empty role must overwrite the new
    // one and not be skipped.
    c.zone = std::make_shared<FakeZone>("cn=second");
    ClearZGroup();
    c.role = std::make_shared<QMNGRole>(vorn::ADObject(), nullptr, true);
    ASSERT_EQ(TCL_OK, Tcl_Eval(a.ip, "pop"));
    EXPECT_EQ(first, c.zone);
    EXPECT_EQ(group, c.zoneGroup);
    EXPECT_FALSE(c.role);
}

// Each accessor's message reaches the user as the command's error text.
struct AccessorCase {
    const char* message;
    void (*probe)();
};

// GoogleTest finds this by argument-dependent lookup and prints the parameter with it; otherwise a
// failure would show the raw bytes of the struct.
void PrintTo(const AccessorCase& c, std::ostream* os) { *os << '"' << c.message << '"'; }

class AccessorMessages : public ::testing::TestWithParam<AccessorCase> {};

// Carries the current case to RunProbe, which takes no arguments and so cannot be handed one. It
// has to be set before the command runs, and it points at GoogleTest's own parameter, which it
// does not own.
const AccessorCase* gProbeCase = nullptr;
void RunProbe() { gProbeCase->probe(); }

TEST_P(AccessorMessages, ShownThroughTheDispatcher)
{
    Interp a;
    a.ctx().zone = std::make_shared<FakeZone>("cn=z"); // a zone does not satisfy the others
    Tcl::interpreter handle(a.ip, false);
    handle.def("probe", RunProbe);
    gProbeCase = &GetParam();
    // errorOf runs the command, so the comparison covers the way from the accessor to the Tcl
    // error text. Unlike the BadData strings, this text has no slash and number.
    EXPECT_EQ(GetParam().message, a.errorOf("probe"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AccessorMessages,
    ::testing::Values(AccessorCase{"Must set current zone user", [] { GetCurrentNssZUser(); }},
                      AccessorCase{"Must set current local user", [] { GetCurrentNssLocalUser(); }},
                      AccessorCase{"Must set current user role", [] { GetCurrentAssignment(); }},
                      AccessorCase{"Must set current user role", [] { CheckAssignment(); }},
                      AccessorCase{"Must set current object", [] { CheckObject(); }},
                      AccessorCase{"Must set current zone group", [] { GetCurrentZGroup(); }},
                      AccessorCase{"Must set current local group", [] { GetCurrentLocalGroup(); }},
                      AccessorCase{"Must set current role", [] { CheckCurrentRole(); }},
                      AccessorCase{"Must set current role", [] { GetCurrentRole(); }},
                      AccessorCase{"Must set current restricted environment", [] { CheckCurrentRSEnv(); }},
                      AccessorCase{"Must set current restricted environment", [] { GetCurrentRSEnv(); }},
                      AccessorCase{"Must set current pam app", [] { GetCurrentPamApp(); }},
                      AccessorCase{"Must set current qm command", [] { GetCurrentQMCommand(); }},
                      AccessorCase{"Must set current restrict command", [] { GetCurrentRestrictCommand(); }},
                      AccessorCase{"Must set current computer", [] { CheckCurrentZoneComputer(); }},
                      AccessorCase{"Must set current computer", [] { GetCurrentZoneComputer(); }},
                      AccessorCase{"Wrong zone type", [] { GetCurrentZone<IZoneManageRights>(); }},
                      AccessorCase{"Wrong zone type", [] { GetCurrentZone<NGZone>(); }}));

// Kept out of the table because the cases there run with a zone selected.
TEST(Accessors, NoZoneMessageThroughTheDispatcher)
{
    Interp a;
    Tcl::interpreter handle(a.ip, false);
    // The unary plus turns the lambda into a plain function pointer, the same kind of argument as
    // RunProbe.
    handle.def("probe", +[] { GetCurrentZone<IZoneSupportNssZoneUser>(); });
    EXPECT_EQ("Must set current zone", a.errorOf("probe"));
}

TEST(Accessors, SetObjectsAreHandedOut)
{
    Interp a;
    Context& c = a.ctx();
    c.zoneGroup = std::make_shared<NssGroup>();
    c.localGroup = std::make_shared<NssGroup>();
    c.role = std::make_shared<QMNGRole>(vorn::ADObject(), nullptr, true);
    c.zoneComputer = std::make_shared<ZoneComputer>();
    // Identity is compared, not content: the groups against the raw pointer, the role and computer
    // against the shared pointer itself.
    EXPECT_EQ(c.zoneGroup.get(), GetCurrentZGroup());
    EXPECT_EQ(c.localGroup.get(), GetCurrentLocalGroup());
    EXPECT_EQ(c.role, GetCurrentRole());
    EXPECT_EQ(c.zoneComputer, GetCurrentZoneComputer());
    EXPECT_NO_THROW(CheckCurrentRole());
    EXPECT_NO_THROW(CheckCurrentZoneComputer());
}

struct FieldCase {
    const char* value;
    int expect; // 1 true, 0 false, -1 refused
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << '"' << c.value << '"'; }

class CheckFieldEnabledTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(CheckFieldEnabledTest, Table)
{
    Interp a;
    const FieldCase& fc = GetParam();
    if (fc.expect >= 0) {
        EXPECT_EQ(fc.expect == 1, CheckFieldEnabled(fc.value, "enabled")) << fc.value;
        return;
    }
    // The refusal names the field passed in and carries 2 after the slash. The whole word has to
    // match, without trimming or number parsing: " yes", "yes " and "01" end up here, while "tRuE"
    // is accepted.
    EXPECT_EQ("Invalid value for field \"required\". Please use 1/y/yes/true to enable, and 0/n/no/false to "
              "disable. Case is insensitive./2",
              BadData([&] { CheckFieldEnabled(fc.value, "required"); }))
        << fc.value;
}

INSTANTIATE_TEST_SUITE_P(Words, CheckFieldEnabledTest,
                         ::testing::Values(FieldCase{"1", 1}, FieldCase{"y", 1}, FieldCase{"Yes", 1},
                                           FieldCase{"TRUE", 1}, FieldCase{"tRuE", 1}, FieldCase{"0", 0},
                                           FieldCase{"N", 0}, FieldCase{"no", 0}, FieldCase{"False", 0},
                                           FieldCase{"2", -1}, FieldCase{"on", -1}, FieldCase{" yes", -1},
                                           FieldCase{"yes ", -1}, FieldCase{"", -1}, FieldCase{"01", -1}));

// Runs AreYouSure with the given standard input; returns answer and output.
std::pair<bool, std::string> AskWith(const char* input, bool closeInput)
{
    // Descriptor 0 is swapped for a pipe and put back from this copy afterwards, so later tests
    // get their own standard input again.
    int saved = dup(0);
    int fds[2];
    EXPECT_EQ(0, pipe(fds));
    EXPECT_GE(write(fds[1], input, strlen(input)), 0);
    // Closing the write end lets the reader meet end of file after the input. Left open, the pipe
    // would block a read past the newline, so those cases also check that the question is settled
    // by one line.
    if (closeInput)
        close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
    // The end-of-file mark on stdin is sticky: one left by an earlier case could make the next
    // read fail without looking at the pipe. It is cleared again at the end for the same reason.
    clearerr(stdin);
    testing::internal::CaptureStdout();
    bool answer = AreYouSure("cn=x,dc=test");
    std::string out = testing::internal::GetCapturedStdout();
    dup2(saved, 0);
    close(saved);
    if (!closeInput)
        close(fds[1]);
    clearerr(stdin);
    return {answer, out};
}

TEST(Accessors, AreYouSure)
{
    Interp a;
    // Without interactive mode the answer is yes and nothing is printed, so a script is not held
    // up by the question.
    EXPECT_FALSE(IsInteractive());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(AreYouSure("anything"));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());

    a.ctx().interactive = true;
    EXPECT_TRUE(IsInteractive());
    // A leading y in either case means yes and the rest of the line does not matter, as "Yes
    // please" shows. A blank before it, an empty line or end of input means no, while "yes" ended
    // by end of file instead of a newline still counts.
    struct Case {
        const char* input;
        bool closeInput;
        bool expect;
    } cases[] = {{"y\n", false, true},   {"Yes please\n", false, true}, {"n\n", false, false},
                 {"\n", false, false},   {" y\n", false, false},        {"", true, false},
                 {"yes", true, true}};
    for (const Case& c : cases) {
        auto [answer, out] = AskWith(c.input, c.closeInput);
        EXPECT_EQ(c.expect, answer) << '"' << c.input << '"';
        EXPECT_EQ("Are you sure you want to remove cn=x,dc=test? ", out);
    }
}

TEST(Show, SectionsInOrderAndOnlyForTheirWord)
{
    Interp a;
    // Checks the command's result as well as collecting its output, so an empty string below means
    // that show succeeded and printed nothing. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    auto show = [&](const std::string& cmd) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(TCL_OK, Tcl_Eval(a.ip, cmd.c_str())) << Tcl_GetStringResult(a.ip);
        return testing::internal::GetCapturedStdout();
    };
    // The bindings heading appears even with no lines under it, whereas the zone section is left
    // out altogether while no zone is set.
    EXPECT_EQ("Bindings:\n", show("show"));
    EXPECT_EQ("", show("show zone"));
    a.ctx().zone = std::make_shared<FakeZone>("cn=global,cn=zones,dc=test");
    EXPECT_EQ("Bindings:\nCurrent zone:\n\tcn=global,cn=zones,dc=test\n", show("show"));
    EXPECT_EQ("Bindings:\nCurrent zone:\n\tcn=global,cn=zones,dc=test\n", show("show all"));
    // The second word has no effect: bind adds no section here.
    EXPECT_EQ("Current zone:\n\tcn=global,cn=zones,dc=test\n", show("show zone bind"));
    EXPECT_EQ("Bindings:\n", show("show bind"));
    // Words are case-sensitive, and an unknown one gives empty output, not an error.
    EXPECT_EQ("", show("show Zone"));
    EXPECT_EQ("", show("show nothing"));
    a.ctx().object = vorn::ADObject("CN=ann,CN=Users,DC=test");
    EXPECT_EQ("Current AD object:\n\tCN=ann,CN=Users,DC=test\n", show("show object"));
    // The object's section comes last, after the bindings and the zone.
    EXPECT_EQ("Bindings:\nCurrent zone:\n\tcn=global,cn=zones,dc=test\nCurrent AD object:\n\tCN=ann,CN=Users,DC=test\n",
              show("show"));
    // a selection change elsewhere clears the zone but keeps the object
    ClearZone();
    EXPECT_EQ("Bindings:\nCurrent AD object:\n\tCN=ann,CN=Users,DC=test\n", show("show"));
}

} // namespace

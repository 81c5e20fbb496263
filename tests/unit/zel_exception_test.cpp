// The exception family: accessors, copies, message length and the clock rule.
#include "zel/timesync.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace {

// One of each thrown class, "abc" their text; with the write kinds and the
// classes above them too when asked: then one of every kind of the family.
std::vector<std::unique_ptr<VORNException>> OneOfEach(bool every)
{
    std::vector<std::unique_ptr<VORNException>> made;
    made.push_back(std::make_unique<vorn::BadDataException>(2, "abc", "f.cpp", 1, "any name at all"));
    made.push_back(std::make_unique<vorn::NotFoundException>(0, "abc", "f.cpp", 2));
    made.push_back(std::make_unique<vorn::SystemException>(7, "abc", "f.cpp", 3));
    made.push_back(std::make_unique<KerberosException>(5, "abc", "f.cpp", 4, "KerberosException"));
    made.push_back(std::make_unique<BaseException>(1008, "abc", "f.cpp", 5, "BaseException"));
    made.push_back(std::make_unique<LDAPException>(32, "abc", "f.cpp", 6));
    if (every) {
        made.push_back(std::make_unique<OutcomeUnknownException>(85, "abc", "f.cpp", 7));
        made.push_back(std::make_unique<UnansweredWriteException>(81, "abc", "f.cpp", 8));
        made.push_back(std::make_unique<WriteNotSeenException>(-5, "abc", "f.cpp", 9));
        made.push_back(std::make_unique<VORNException>("f.cpp", 10, "abc", "VORNException", 3));
        made.push_back(std::make_unique<ZELException>("f.cpp", 11, "abc", "ZELException", 4));
        made.push_back(std::make_unique<vorn::Base_Exception>("f.cpp", 12, "abc", "vorn::Base_Exception", 5));
    }
    return made;
}

template <class... E> std::set<std::type_index> TypesOf(vorn::ExceptionKinds<E...>) { return {typeid(E)...}; }

// A class of the family that forgot VORN_SAME_KIND.
class Forgetful : public LDAPException {
public:
    using LDAPException::LDAPException;
};

TEST(Exceptions, AccessorsOfEveryThrownClass)
{
    const auto made = OneOfEach(false);
    const struct {
        int rc;
        const char* className;
    } expected[] = {{2, "any name at all"}, {0, "vorn::NotFoundException"}, {7, "SystemException"},
                    {5, "KerberosException"}, {1008, "BaseException"}, {32, "LDAPException"}};
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ("abc", made[i]->what());
        EXPECT_EQ(expected[i].rc, made[i]->rc());
        EXPECT_STREQ(expected[i].className, made[i]->className());
    }
    EXPECT_NE(nullptr, dynamic_cast<ZELException*>(made[3].get()));
    EXPECT_NE(nullptr, dynamic_cast<vorn::Base_Exception*>(made[0].get()));
    EXPECT_EQ(nullptr, dynamic_cast<ZELException*>(made[0].get()));
}

TEST(Exceptions, CopyKeepsMessageClassAndCode)
{
    try {
        THROW_NOT_FOUND(0, "No binding for domain %s", "example.test");
    } catch (const vorn::NotFoundException& e) {
        vorn::NotFoundException copy(e);
        EXPECT_STREQ("No binding for domain example.test", copy.what());
        EXPECT_STREQ("vorn::NotFoundException", copy.className());
        EXPECT_EQ(0, copy.rc());
    }
    try {
        THROW_BASE(1008, "No credential cache found");
    } catch (const ZELException& e) {
        EXPECT_STREQ("BaseException", e.className());
        EXPECT_EQ(1008, e.rc());
    }
}

TEST(Exceptions, MessageCutAt511Characters)
{
    const std::string longText(600, 'm');
    try {
        THROW_BAD_DATA(2, "%s", longText.c_str());
    } catch (const vorn::BadDataException& e) {
        EXPECT_EQ(std::string(511, 'm'), e.what());
        EXPECT_EQ(2, e.rc());
    }
}

// Every kind of the family passed on with new text stays of its kind, code
// and class name: a caller that tells an outcome unknown or an absence apart
// still can.
TEST(Exceptions, ThrowWithTextKeepsTheKind)
{
    for (const auto& e : OneOfEach(true)) {
        SCOPED_TRACE(typeid(*e).name());
        try {
            e->throwWithText("Saved x, but could not y: abc");
        } catch (const VORNException& again) {
            EXPECT_EQ(typeid(*e), typeid(again));
            EXPECT_STREQ("Saved x, but could not y: abc", again.what());
            EXPECT_EQ(e->rc(), again.rc());
            EXPECT_STREQ(e->className(), again.className());
        }
        EXPECT_STREQ("abc", e->what()) << "the original keeps its text";
    }
}

// The kinds the family holds to VORN_SAME_KIND are the ones passed on above:
// a class added to either list and not to the other fails here.
TEST(Exceptions, EveryKindIsPassedOnWithText)
{
    std::set<std::type_index> made;
    for (const auto& e : OneOfEach(true))
        made.insert(typeid(*e));
    EXPECT_EQ(TypesOf(vorn::EveryExceptionKind()), made);
}

// A class that forgets VORN_SAME_KIND is told when compiled as one of the
// kinds, and stops a build with assertions when passed on, rather than
// travelling on as an LDAPException.
TEST(Exceptions, AClassWithoutItsOwnKindIsCaught)
{
    static_assert(!vorn::KeepsItsKind<Forgetful>);
    static_assert(!vorn::ExceptionKinds<LDAPException, Forgetful>::eachKeepsItsKind);
    static_assert(vorn::ExceptionKinds<LDAPException, OutcomeUnknownException>::eachKeepsItsKind);
    const Forgetful f(32, "abc", "f.cpp", 1);
    auto passOn = [&] {
        try {
            f.throwWithText("Saved x, but could not y: abc");
        } catch (const VORNException&) {
        }
    };
    EXPECT_DEBUG_DEATH(passOn(), "lacks VORN_SAME_KIND");
}

TEST(Exceptions, ClockErrorsForceOneSync)
{
    const struct {
        int rc;
        unsigned syncs;
    } cases[] = {
        {-1765328373, 1}, {-1765328363, 1}, {-1765328351, 1}, {-1765328347, 1},
        {-1765328236, 1}, {-1765328348, 0}, {0, 0}, {-1765328360, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rc);
        const unsigned before = TimeSyncScheduler::getScheduler().forcedCount();
        KerberosException e(c.rc, "get user credentials:x", "f.cpp", 1, "KerberosException");
        EXPECT_EQ(before + c.syncs, TimeSyncScheduler::getScheduler().forcedCount());
        KerberosException copy(e);
        EXPECT_EQ(before + c.syncs, TimeSyncScheduler::getScheduler().forcedCount()) << "a copy forces nothing";
        EXPECT_EQ(c.rc, copy.rc());
    }
}

} // namespace

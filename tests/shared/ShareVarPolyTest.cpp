/*
 * Checks how TShareVarPoly makes, clamps, hands out and frees share variables, and how
 * TShareManager passes its settings through to the one shared TShareManBase. That manager is state
 * common to the tests: it appears with a new variable and is gone once the last owner has been
 * destroyed. The exact register counts therefore hold only when no variable is left over from
 * elsewhere, which is why the owners live inside the test bodies. The last test also drives
 * delivery by hand through a ManualExecutor.
 */
#include "shared/ShareManBase.h"
#include "shared/ShareManager.h"
#include "shared/ShareVarBool.h"
#include "shared/ShareVarDouble.h"
#include "shared/ShareVarFloat.h"
#include "shared/ShareVarInt.h"
#include "shared/ShareVarPoly.h"
#include "platform/fake/ManualExecutor.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

using namespace tavrel;

namespace {

struct TypeCase {
    // The type name given to AddItem.
    const char* name;
    // What GetVarType answers for it; it also becomes part of the setting key.
    const char* code;
};

// The order matters: the first test casts GetVar(0) to GetVar(3) by position and expects four
// calls of each handler.
const TypeCase kTypes[] = {{"Bool", "Boo"}, {"Int", "Int"}, {"Float", "Flo"}, {"Double", "Dou"}};

TEST(ShareVarPoly, AddItemMakesEachTypeWithItsSettings)
{
    TShareVarPoly poly;
    int changes = 0;
    int polls = 0;
    TObject* changeSender = nullptr;
    for (const TypeCase& c : kTypes) {
        SCOPED_TRACE(c.name);
        const int before = poly.GetCount();
        // The last argument alternates with the index, so Bool and Float are made saveable, Int
        // and Double not.
        TShareVarBase* v = poly.AddItem("Sec", std::string("V") + c.name, c.name, 2,
                                        [&](TObject* s) { ++changes; changeSender = s; },
                                        [&](TObject*) { ++polls; }, before % 2 == 0);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->GetVarType(), c.code);
        EXPECT_EQ(v->SecName(), "Sec");
        EXPECT_EQ(v->VarName(), std::string("V") + c.name);
        EXPECT_EQ(v->VarCount(), 2);
        EXPECT_EQ(v->Saveable(), before % 2 == 0);
        // Name, type code and count run together without the section: "VBool", "Boo" and 2 give
        // "VBoolBoo2".
        EXPECT_EQ(v->SettingKey(), std::string("V") + c.name + c.code + "2");
        EXPECT_EQ(poly.GetCount(), before + 1);
        EXPECT_EQ(poly.GetVar(before), v);
        EXPECT_EQ(TShareManBase::GetShareManBase()->GetRegisterCount(), before + 1);
        ASSERT_TRUE(v->OnChange);
        ASSERT_TRUE(v->OnPoll);
        // The handlers are called directly, so this proves only that they were stored, without an
        // active manager.
        v->OnChange(v);
        v->OnPoll(v);
        EXPECT_EQ(changeSender, v);
    }
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(polls, 4);
    EXPECT_NE(dynamic_cast<TShareVarBool*>(poly.GetVar(0)), nullptr);
    EXPECT_NE(dynamic_cast<TShareVarInt*>(poly.GetVar(1)), nullptr);
    EXPECT_NE(dynamic_cast<TShareVarFloat*>(poly.GetVar(2)), nullptr);
    EXPECT_NE(dynamic_cast<TShareVarDouble*>(poly.GetVar(3)), nullptr);
    // The registry follows the order of creation.
    const auto& registry = TShareManBase::GetShareManBase()->Registry();
    ASSERT_EQ(registry.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(registry[static_cast<size_t>(i)], poly.GetVar(i));
}

TEST(ShareVarPoly, AnyOtherTypeNameMakesNothing)
{
    TShareVarPoly poly;
    // One variable is there first, so the counts of 1 below show that a refused name neither adds
    // nor removes anything.
    ASSERT_NE(poly.AddItem("Sec", "Keep", "Int", 1, nullptr, nullptr, true), nullptr);
    // Names must match exactly, in case and spacing, and the short type codes are no substitute.
    // "Int" is not in this list because its name and code are the same.
    for (const char* name : {"bool", "Integer", "int", "FLOAT", "double", "Boo", "Flo", "Dou", "Int ", " Int", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(poly.AddItem("Sec", "V", name, 1, nullptr, nullptr, true), nullptr);
        EXPECT_EQ(poly.GetCount(), 1);
        EXPECT_EQ(TShareManBase::GetShareManBase()->GetRegisterCount(), 1);
    }
}

TEST(ShareVarPoly, CountsAreClamped)
{
    TShareVarPoly poly;
    // Pairs of count asked for and count made: the result stays within 1 to 128.
    const std::pair<int, int> counts[] = {{0, 1}, {-5, 1}, {INT_MIN, 1}, {1, 1}, {128, 128}, {129, 128}, {200, 128},
                                          {INT_MAX, 128}};
    for (const auto& [asked, got] : counts) {
        SCOPED_TRACE(asked);
        TShareVarBase* v = poly.AddItem("Sec", "V" + std::to_string(asked), "Float", asked, nullptr, nullptr, true);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->VarCount(), got);
        // The last valid index is got - 1: asking for 200 gives 128 values, so 127 is read here
        // and 128 is the first one outside.
        EXPECT_EQ(v->GetValueFloatA(got - 1), 0.0f);
        v->SetValueFloatA(got, 1.0f);  // beyond the end: nothing
        EXPECT_EQ(v->GetValueFloatA(got), 0.0f);
    }
}

TEST(ShareVarPoly, GetVarOutsideTheListIsNothing)
{
    TShareVarPoly poly;
    EXPECT_EQ(poly.GetVar(0), nullptr);
    poly.AddItem("Sec", "A", "Bool", 1, nullptr, nullptr, true);
    poly.AddItem("Sec", "B", "Bool", 1, nullptr, nullptr, true);
    // With two variables the valid indexes are 0 and 1, so 2 is the first beyond the end.
    for (int i : {-1, 2, 3, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(poly.GetVar(i), nullptr);
    }
    EXPECT_NE(poly.GetVar(1), nullptr);
}

TEST(ShareVarPoly, DestroyingTheOwnerFreesItsVariablesAndTheLastOneTheManager)
{
    // Held by pointer so that the test chooses when each owner is destroyed.
    auto first = std::make_unique<TShareVarPoly>();
    auto second = std::make_unique<TShareVarPoly>();
    first->AddItem("Sec", "A", "Int", 1, nullptr, nullptr, true);
    first->AddItem("Sec", "B", "Double", 4, nullptr, nullptr, true);
    TShareVarBase* kept = second->AddItem("Sec", "C", "Bool", 1, nullptr, nullptr, true);
    TShareManBase* manager = TShareManBase::Existing();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetRegisterCount(), 3);

    first.reset();
    // Must stop the test on failure, since the next lines go through this pointer and would use a
    // freed manager.
    ASSERT_EQ(TShareManBase::Existing(), manager);
    EXPECT_EQ(manager->GetRegisterCount(), 1);
    ASSERT_EQ(manager->Registry().size(), 1u);
    EXPECT_EQ(manager->Registry()[0], kept);

    // From here on the manager pointer dangles, so the checks below ask Existing again.
    second.reset();
    EXPECT_EQ(TShareManBase::Existing(), nullptr);
    // A new variable makes a new manager.
    TShareVarPoly third;
    third.AddItem("Sec", "D", "Int", 1, nullptr, nullptr, true);
    ASSERT_NE(TShareManBase::Existing(), nullptr);
    EXPECT_EQ(TShareManBase::Existing()->GetRegisterCount(), 1);
}

TEST(ShareManager, PassesItsSettingsOnToTheManager)
{
    TShareVarPoly poly;
    poly.AddItem("Sec", "A", "Int", 1, nullptr, nullptr, true);
    TShareManager face;
    TShareManBase* manager = TShareManBase::GetShareManBase();
    EXPECT_EQ(face.GetFileName(), "KX5.INI");
    face.SetFileName("/some/where/Settings.ini");
    EXPECT_EQ(manager->GetFileName(), "/some/where/Settings.ini");
    face.SetGrpName("Other");
    EXPECT_EQ(manager->GetGrpName(), "Other");
    EXPECT_EQ(face.GetGrpName(), "Other");
    face.SetMaster(true);
    EXPECT_TRUE(manager->GetMaster());
    face.SetDirty(true);
    EXPECT_TRUE(manager->GetDirty());
    EXPECT_TRUE(face.GetDirty());
    // The interval is held between 10 and 1000: 5 becomes 10, and 5000 becomes 1000.
    face.SetInterval(5);
    EXPECT_EQ(face.GetInterval(), 10u);
    face.SetInterval(5000);
    EXPECT_EQ(face.GetInterval(), 1000u);
    EXPECT_EQ(face.GetRegisterCount(), 1);
    EXPECT_FALSE(face.GetActive());
    EXPECT_EQ(face.GetSlaveCount(), 0);
}

TEST(ShareManager, AMonitorSetBeforeActivationSeesEachDeliveredChange)
{
    // Declared before the variables and the manager face, so it is destroyed after them.
    platform::ManualExecutor exec;
    TShareVarPoly poly;
    int changes = 0;
    poly.AddItem("Sec", "A", "Int", 1, nullptr, nullptr, true);
    TShareVarBase* b = poly.AddItem("Sec", "B", "Int", 1, [&](TObject*) { ++changes; }, nullptr, true);
    TShareManager face(&exec);
    std::vector<std::pair<TObject*, int>> seen;
    face.SetOnMonitor([&](TObject* sender, int id) { seen.emplace_back(sender, id); });
    EXPECT_EQ(face.GetSlaveCount(), 0);
    face.SetMaster(true);
    face.SetActive(true);
    ASSERT_TRUE(face.GetActive());
    b->SetValueInt(7);
    const bool delivered = exec.PumpUntil([&] { return changes >= 1; }, 10s);
    // Taken before deactivation, while the checks wait until after it, so a failed delivery cannot
    // end the test with the manager still active.
    const int id = b->ID();
    face.SetActive(false);
    ASSERT_TRUE(delivered);
    EXPECT_NE(id, 0);
    // Only b was changed, so a single entry is expected. Its sender is the manager, not the
    // variable, which is known by its id alone.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, TShareManBase::Existing());
    EXPECT_EQ(seen[0].second, id);
}

}  // namespace

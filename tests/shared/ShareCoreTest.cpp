/*
 * Checks the shared-variable core from within one process: variables are made through a poly,
 * sharing is switched on as master or slave, and polls are driven by hand. Writes go to a memory
 * block per variable and announcements to a ring in the group block; a later poll reads the ring
 * and runs the change handlers. Many tests open those blocks themselves to compare exact bytes, or
 * to plant what another process would have left there. The order of activation, writes and polls
 * matters throughout, because a write made before activation waits for the first poll and a change
 * is heard at a poll, not during the write.
 */
#include "shared/QZThread.h"
#include "shared/ShareManager.h"
#include "shared/ShareVarBool.h"
#include "shared/ShareVarInt.h"
#include "tests/shared/ShareFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// ------------------------------------------------------------------ bytes

TEST_F(ShareTest, BlocksHoldTheExactBytesOfTheExchange)
{
    TShareVarBase* b = Add("Test", "B", "Bool", 2);
    // Both elements are written before sharing starts, so they go out together in one flush. That
    // is why this block's counter ends at 1, and the ring gets one entry for the variable, not
    // two.
    TShareVarBase* i = Add("Test", "I", "Int", 2);
    TShareVarBase* f = Add("Test", "F", "Float");
    TShareVarBase* d = Add("Test", "D", "Double");
    b->SetValueBoolA(0, true);
    i->SetValueIntA(0, -2);
    i->SetValueIntA(1, 0x12345678);
    f->SetValueFloat(0x1.8p0f);
    d->SetValueDouble(-0x1.999999999999ap-4);
    Activate(true);
    Poll();  // writes the pending values out and announces them

    const Bytes group = FileBytes("MemGrp");
    // The group block is an 8-byte head followed by 1024 one-byte ring slots, which makes 1032.
    ASSERT_EQ(group.size(), 1032u);
    Bytes expected(1032, 0);
    // Byte 0 is the master mark and byte 1 the slave count. Bytes 4 to 7 are the little-endian
    // write index, here 4 because four variables were announced. The ring then holds their
    // identifiers 1 to 4 in the order the variables were added.
    const Bytes head = {0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04};
    std::copy(head.begin(), head.end(), expected.begin());
    EXPECT_EQ(group, expected);

    EXPECT_EQ(FileBytes("MemGrpTestBBoo2"), (Bytes{0x01, 0x01, 0x01, 0x00}));
    // A variable block starts with a change counter and the identifier, and the elements follow
    // without padding. Little-endian, -2 becomes FE FF FF FF and 0x12345678 becomes 78 56 34 12,
    // so the block is 2 + 2 * 4 = 10 bytes long.
    EXPECT_EQ(FileBytes("MemGrpTestIInt2"), (Bytes{0x01, 0x02, 0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}));
    // 0x1.8p0f is 1.5, whose bit pattern 3FC00000 is stored with its lowest byte first.
    EXPECT_EQ(FileBytes("MemGrpTestFFlo1"), (Bytes{0x01, 0x03, 0x00, 0x00, 0xC0, 0x3F}));
    EXPECT_EQ(FileBytes("MemGrpTestDDou1"),
              (Bytes{0x01, 0x04, 0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0xBF}));
    // Each block has a mutex of the same name with Mut in place of Mem, and the group has one too.
    for (const char* mutex : {"MutGrp", "MutGrpTestBBoo2", "MutGrpTestIInt2", "MutGrpTestFFlo1", "MutGrpTestDDou1"})
        EXPECT_TRUE(FileExists(mutex)) << mutex;

    // A silent write advances the counter and changes nothing else.
    i->SetValueIntXA(1, 7);
    EXPECT_EQ(FileBytes("MemGrpTestIInt2"), (Bytes{0x02, 0x02, 0xFE, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00}));
    // The low byte of the write index still says 4, so the silent write added no ring entry.
    EXPECT_EQ(FileBytes("MemGrp")[4], 0x04);
}

TEST_F(ShareTest, AnyNonZeroByteReadsTrue)
{
    TShareVarBase* b = Add("Test", "B", "Bool");
    Activate(true);
    // Three bytes: counter, identifier and a single Bool element, which therefore sits at offset
    // 2.
    auto block = platform::SharedMapping::Open("MemGrpTestBBoo1", 3);
    ASSERT_TRUE(block);
    // 0x80 has its lowest bit clear, so a reader that tested just that bit, or compared with 1,
    // would fail here.
    block->Data()[2] = 0x80;
    EXPECT_TRUE(b->ValueBool());
    block->Data()[2] = 0x00;
    EXPECT_FALSE(b->ValueBool());
}

TEST_F(ShareTest, IdentityIsTheWholeNameTypeAndCountIncluded)
{
    TShareVarBase* x1 = Add("Test", "X", "Int", 1);
    TShareVarBase* x2 = Add("Test", "X", "Int", 2);  // differs only in its count
    TShareVarBase* xf = Add("Test", "X", "Float");
    TShareVarBase* same = Add("Test", "X", "Int", 1);
    TShareVarBase* y = Add("Test", "Y", "Int");
    Activate(true);
    EXPECT_EQ(x1->ID(), 1);
    EXPECT_EQ(x2->ID(), 0) << "a count twin gets a block of its own and no number";
    // The count twin x2 used up no number: the Float takes 2 although it was added third, and Y
    // gets 3.
    EXPECT_EQ(xf->ID(), 2);
    EXPECT_EQ(same->ID(), 1);
    EXPECT_EQ(y->ID(), 3);
    EXPECT_TRUE(FileExists("MemGrpTestXInt1"));
    EXPECT_TRUE(FileExists("MemGrpTestXInt2"));
    EXPECT_TRUE(FileExists("MemGrpTestXFlo1"));

    // Two variables of one identity share the block and both hear its changes.
    int heard = 0;
    same->OnChange = [&](TObject*) { ++heard; };
    x1->OnChange = [&](TObject*) { ++heard; };
    x1->SetValueInt(9);
    EXPECT_EQ(same->ValueInt(), 9);
    Poll();
    // One write makes one ring entry with identifier 1, and the poll runs the handler of both
    // variables that carry that identifier.
    EXPECT_EQ(heard, 2);
}

// ------------------------------------------------------------------- ring

TEST_F(ShareTest, RingDeliversInOrderAndStaysInsideTheRing)
{
    struct Case {
        const char* name;
        std::string before;           // writes of A and B, then a poll
        std::optional<int32_t> plant;  // write index planted after that, then a poll
        std::string after;            // writes, then a poll
        std::string delivered;        // every change seen, in order
        int32_t finalIndex;
    };
    const std::string k1024(1024, 'A');
    // In the first case the writes fill slots 1022, 1023, 0 and 1, which leaves the index at 2.
    // Exactly 1024 writes bring the index back to where the reader stands, so the ring looks empty
    // and nothing is delivered. One more write replaces the A in slot 0 with B and moves the index
    // to 1, so just that B is seen. A planted index outside 0 to 1023 restarts the ring at slot 0;
    // it is not reduced modulo 1024, which would turn 5000 into 904 and end at 905.
    const Case cases[] = {
        {"wrap after slot 1023", "", 1022, "ABAB", "ABAB", 2},
        {"exactly 1024 between polls", "", std::nullopt, k1024, "", 0},
        {"1025 between polls", "", std::nullopt, k1024 + "B", "B", 1},
        {"planted index 5000", "AA", 5000, "B", "AAB", 1},
        {"planted index -1", "AA", -1, "B", "AAB", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        poly = std::make_unique<TShareVarPoly>();
        std::string seen;
        TShareVarBase* a = poly->AddItem("Ring", "A", "Int", 1, [&](TObject*) { seen += 'A'; }, nullptr, true);
        TShareVarBase* b = poly->AddItem("Ring", "B", "Int", 1, [&](TObject*) { seen += 'B'; }, nullptr, true);
        Activate(true);
        auto group = platform::SharedMapping::Open("MemGrp", 1032);
        ASSERT_TRUE(group);
        auto write = [&](const std::string& s) {
            for (char ch : s) (ch == 'A' ? a : b)->SetValueInt(1);
        };
        write(c.before);
        Poll();
        if (c.plant) {
            // The poll after this one must cope with the planted index on its own, before any new
            // write touches the ring.
            PlantWriteIndex(group->Data(), *c.plant);
            Poll();
        }
        write(c.after);
        Poll();
        EXPECT_EQ(seen, c.delivered);
        EXPECT_EQ(WriteIndexOf(group->Data()), c.finalIndex);
        // This extra handle goes before sharing ends, so that it does not keep the block, with its
        // index and old slots, alive into the next case.
        group.reset();
        Man()->SetActive(false);
        // The handlers hold a reference to seen, which ends with this pass of the loop, so the
        // variables must be destroyed first.
        poly.reset();
    }
}

// A slave that joins a group without master and whose master arrives before
// the slave's first poll: the master's ring starts at slot 0, wherever the
// ring stood when the slave joined.
TEST_F(ShareTest, ASlaveJoinedWithoutMasterReadsTheArrivingMastersRingFromItsStart)
{
    // Each start catches a different mistake. A slave reading on from slot 3 would see three of
    // the six changes. One reading on from 700 would first pass 324 stale identifiers, slots 700
    // to 1023, and then the six, giving 330 monitor calls.
    for (const int32_t leftAt : {3, 700}) {
        SCOPED_TRACE(leftAt);
        poly = std::make_unique<TShareVarPoly>();
        int changes = 0;
        int monitors = 0;
        AddCounted("Test", "V", "Int", &changes);
        Man()->SetOnMonitor([&](TObject*, int) { ++monitors; });
        // Opening the block before activation creates it, so the slave joins a group that already
        // has contents.
        auto group = platform::SharedMapping::Open("MemGrp", 1032);
        ASSERT_TRUE(group);
        // An earlier master left its ring at leftAt and stale identifiers in it.
        PlantWriteIndex(group->Data(), leftAt);
        // No variable here has identifier 9, so a stale slot that was read would show in the
        // monitor count and not in the change count.
        for (size_t s = 0; s < 1024; ++s) group->Data()[8 + s] = 9;
        Activate(false);
        auto block = platform::SharedMapping::Open("MemGrpTestVInt1", 6);
        ASSERT_TRUE(block);

        // The master arrives: it numbers V, starts its ring at 0 and
        // announces six changes of V before the slave polls.
        block->Data()[1] = 1;
        for (size_t s = 0; s < 6; ++s) group->Data()[8 + s] = 1;
        PlantWriteIndex(group->Data(), 6);
        group->Data()[0] = 1;
        Poll();
        EXPECT_EQ(changes, 6);
        EXPECT_EQ(monitors, 6) << "nothing the earlier master left is delivered";
        Man()->SetActive(false);
        block.reset();
        group.reset();
        poly.reset();
    }
}

// -------------------------------------------------------- pending writes

TEST_F(ShareTest, MasterKeepsItsPendingWriteAndAnnouncesItAtTheFirstPoll)
{
    int changes = 0;
    TShareVarBase* v = AddCounted("Test", "V", "Int", &changes);
    // An earlier run left 42 in the block.
    auto block = platform::SharedMapping::Open("MemGrpTestVInt1", 6);
    ASSERT_TRUE(block);
    block->Data()[2] = 42;
    // Sharing is not active yet, so the value stays in the variable's own copy and is marked as
    // pending.
    v->SetValueInt(5);
    Activate(true);
    EXPECT_TRUE(v->GetPendingWrite());
    EXPECT_EQ(v->ValueInt(), 5) << "the master's own value wins";
    // The read above was answered from the own copy; the block keeps the old value until the poll
    // writes it out.
    EXPECT_EQ(block->Data()[2], 42);
    Poll();
    EXPECT_FALSE(v->GetPendingWrite());
    EXPECT_EQ(block->Data()[2], 5);
    EXPECT_EQ(changes, 0) << "announced, delivered at the next poll";
    // The master hears its own announcement through the ring like that of any other process, which
    // takes this second poll.
    Poll();
    EXPECT_EQ(changes, 1);
}

TEST_F(ShareTest, SlaveReadBeforeTheFirstPollTakesTheSharedValue)
{
    TShareVarBase* v = Add("Test", "V", "Int");
    auto block = platform::SharedMapping::Open("MemGrpTestVInt1", 6);
    ASSERT_TRUE(block);
    block->Data()[2] = 42;
    v->SetValueInt(5);
    Activate(false);
    // For a slave the block wins: this read replaces the own 5 with 42, so the pending flush has
    // nothing older left to put over the shared value.
    EXPECT_EQ(v->ValueInt(), 42);
    Poll();
    EXPECT_EQ(block->Data()[2], 42) << "the flush writes the fetched value back";
    EXPECT_FALSE(v->GetPendingWrite());
}

TEST_F(ShareTest, SilentWritesAreNeverAnnounced)
{
    int changes = 0;
    TShareVarBase* v = AddCounted("Test", "V", "Int", &changes);
    Activate(true);
    Poll();
    v->SetValueIntX(7);
    // Two polls, because an announcement made at the first would be delivered no sooner than the
    // second.
    Poll();
    Poll();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(v->ValueInt(), 7);
    // The value is 7 already, yet the change is announced: a signalled write is not compared with
    // what is stored.
    v->SetValueInt(7);
    EXPECT_EQ(changes, 0) << "not during the write";
    Poll();
    EXPECT_EQ(changes, 1);
}

TEST_F(ShareTest, EveryAnnouncementGivesOneChangeThatReadsTheNewestValue)
{
    std::vector<int> seen;
    TShareVarBase* v = nullptr;
    // The handler captures v by reference because v gets its value when AddItem returns, after the
    // lambda has been made.
    v = poly->AddItem("Test", "V", "Int", 1, [&](TObject*) { seen.push_back(v->ValueInt()); }, nullptr, true);
    Activate(true);
    Poll();
    v->SetValueInt(1);
    v->SetValueInt(2);
    Poll();
    // Both writes were announced, so the handler runs twice, but it reads the block at delivery
    // time, when 1 has already been replaced by 2.
    EXPECT_EQ(seen, (std::vector<int>{2, 2}));
}

TEST_F(ShareTest, WithoutMasterPollsFlushAndFireOnPollButDeliverNothing)
{
    int changes = 0;
    int polls = 0;
    int monitors = 0;
    TShareVarBase* v = poly->AddItem("Test", "V", "Int", 1, [&](TObject*) { ++changes; },
                                     [&](TObject*) { ++polls; }, true);
    Man()->SetOnMonitor([&](TObject*, int) { ++monitors; });
    v->SetValueInt(3);
    Activate(false);
    Poll();
    Poll();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(monitors, 0);
    EXPECT_EQ(polls, 2);
    EXPECT_FALSE(v->GetPendingWrite());
    // The flush of a pending write does not depend on a master: the low byte of the 3 is in the
    // block, even though there is no identifier to announce it with.
    EXPECT_EQ(FileBytes("MemGrpTestVInt1")[2], 3);
    EXPECT_EQ(v->ID(), 0);
    EXPECT_EQ(v->GetMasterCount(), 0);
    EXPECT_EQ(v->GetSlaveCount(), 1) << "a slave counts itself";
}

TEST_F(ShareTest, AfterDeactivationVariablesKeepTheirLastValues)
{
    TShareVarBase* v = Add("Test", "V", "Float", 3);
    Activate(true);
    v->SetValueFloatA(2, 0x1.4p1f);
    Man()->SetActive(false);
    EXPECT_FALSE(v->HasBlock());
    // The block is gone, so this comes from the variable's own copy; 0x1.4p1f is 2.5.
    EXPECT_EQ(v->GetValueFloatA(2), 0x1.4p1f);
    EXPECT_FALSE(FileExists("MemGrpTestVFlo3")) << "the last holder removed the block";
}

// ------------------------------------------------------------ accessors

TEST_F(ShareTest, NewVariableAndCountClamp)
{
    TShareVarBase* v = Add("Test", "V", "Int");
    EXPECT_EQ(v->ValueInt(), 0);
    EXPECT_EQ(v->VarCount(), 1);
    EXPECT_EQ(v->GetVarType(), "Int");
    EXPECT_EQ(v->ID(), 0);
    // The key is built from the name, the three-letter type and the count; the section is not part
    // of it.
    EXPECT_EQ(v->SettingKey(), "VInt1");
    v->SetValueInt(4);
    // 0 is raised to 1, which is the count the variable already has, and the value is cleared all
    // the same.
    v->SetVarCount(0);
    EXPECT_EQ(v->VarCount(), 1);
    EXPECT_EQ(v->ValueInt(), 0) << "a new count starts from zeros";
    v->SetValueInt(4);
    v->SetVarCount(500);
    EXPECT_EQ(v->VarCount(), 128);
    EXPECT_EQ(v->GetValueIntA(0), 0);
    EXPECT_EQ(v->GetValueIntA(127), 0);
}

TEST_F(ShareTest, IndexOutsideTheElementsReadsZeroAndWritesNothing)
{
    TShareVarBase* v = Add("Test", "V", "Int");
    Activate(true);
    // 1 is the first index past the single element, 5 lies well beyond it and -1 lies before it.
    for (int i : {5, 1, -1}) {
        v->SetValueIntA(i, 9);
        v->SetValueIntXA(i, 9);
        EXPECT_EQ(v->GetValueIntA(i), 0) << i;
    }
    EXPECT_EQ(v->ValueInt(), 0);
    // The counter in byte 0 is still 0, so a refused write does not count as a change either; byte
    // 1 is the identifier given at activation.
    EXPECT_EQ(FileBytes("MemGrpTestVInt1"), (Bytes{0, 1, 0, 0, 0, 0}));
}

TEST_F(ShareTest, AVariableAnswersOnlyItsOwnType)
{
    for (const char* type : {"Bool", "Int", "Float", "Double"}) {
        SCOPED_TRACE(type);
        poly = std::make_unique<TShareVarPoly>();
        TShareVarBase* v = Add("Test", type, type);
        const std::string t = type;
        // The three setters of the other types are called and the matching one is left out, so any
        // value that showed up would have been converted from a foreign type.
        if (t != "Bool") v->SetValueBool(true);
        if (t != "Int") v->SetValueInt(3);
        if (t != "Float") v->SetValueFloat(3.0f);
        if (t != "Double") v->SetValueDouble(3.0);
        EXPECT_FALSE(v->GetPendingWrite()) << "nothing was written";
        EXPECT_EQ(v->ValueBool(), false);
        EXPECT_EQ(v->ValueInt(), 0);
        EXPECT_EQ(v->ValueFloat(), 0.0f);
        EXPECT_EQ(v->ValueDouble(), 0.0);
        poly.reset();
    }
}

TEST_F(ShareTest, PolyMakesOnlyTheFourTypesAndClampsTheCount)
{
    // Type names are matched whole and with their case: even Flo, the short form that GetVarType
    // reports for a Float, is not accepted here.
    for (const char* bad : {"bool", "Integer", "Flo", ""}) {
        EXPECT_EQ(Add("Test", "V", bad), nullptr) << bad;
    }
    EXPECT_EQ(poly->GetCount(), 0);
    TShareVarBase* zero = Add("Test", "Z", "Double", 0);
    TShareVarBase* big = Add("Test", "B", "Bool", 200);
    ASSERT_NE(zero, nullptr);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(zero->VarCount(), 1);
    EXPECT_EQ(big->VarCount(), 128);
    EXPECT_EQ(zero->GetVarType(), "Dou");
    EXPECT_EQ(big->GetVarType(), "Boo");
    EXPECT_EQ(poly->GetCount(), 2);
    EXPECT_EQ(poly->GetVar(0), zero);
    EXPECT_EQ(poly->GetVar(1), big);
    // Indices on either side of the range 0 to 1 give null, so a loop over GetCount needs no
    // further check.
    EXPECT_EQ(poly->GetVar(-1), nullptr);
    EXPECT_EQ(poly->GetVar(2), nullptr);
}

// -------------------------------------------------------------- manager

TEST_F(ShareTest, IntervalIsClamped)
{
    Add("Test", "V", "Int");
    // The range is 10 to 1000 with both ends included: 5 is raised to 10, 5000 is lowered to 1000,
    // and 77 passes unchanged.
    for (auto [in, out] : {std::pair{5ul, 10ul}, {5000ul, 1000ul}, {10ul, 10ul}, {1000ul, 1000ul}, {77ul, 77ul}}) {
        Man()->SetInterval(in);
        EXPECT_EQ(Man()->GetInterval(), out) << in;
    }
}

TEST_F(ShareTest, MasterChangeFiresOnlyForARealChangeWhileInactive)
{
    int events = 0;
    TShareVarBase* a = Add("Test", "A", "Int");
    TShareVarBase* b = Add("Test", "B", "Int");
    a->OnMasterChange = [&](TObject*) { ++events; };
    b->OnMasterChange = [&](TObject*) { ++events; };
    Man()->SetMaster(true);
    // One role change is reported to each of the two variables, which gives 2; asking again for
    // the same role adds nothing.
    EXPECT_EQ(events, 2);
    Man()->SetMaster(true);
    EXPECT_EQ(events, 2);
    Man()->SetExecutor(&exec);
    Man()->SetActive(true);
    Man()->SetMaster(false);
    EXPECT_TRUE(Man()->GetMaster()) << "ignored while active";
    EXPECT_EQ(events, 2);
}

TEST_F(ShareTest, ActivationAndDeactivationHappenOnce)
{
    int events = 0;
    TShareVarBase* v = Add("Test", "V", "Int");
    v->OnActiveChange = [&](TObject*) { ++events; };
    EXPECT_EQ(Man()->GetMasterCount(), 0);
    EXPECT_EQ(Man()->GetSlaveCount(), 0);
    Man()->SetActive(false);
    EXPECT_EQ(events, 0);

    Man()->SetActive(true);
    EXPECT_FALSE(Man()->GetActive()) << "no executor, no sharing";
    EXPECT_EQ(events, 0);

    Activate(true);
    Man()->SetActive(true);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(Man()->GetMasterCount(), 1);
    EXPECT_EQ(Man()->GetSlaveCount(), 0);
    Man()->SetActive(false);
    Man()->SetActive(false);
    // One event for the activation and one for the deactivation; the repeated calls in both
    // directions were ignored.
    EXPECT_EQ(events, 2);
    EXPECT_EQ(Man()->GetMasterCount(), 0);
}

TEST_F(ShareTest, AVariableMadeWhileActiveIsInert)
{
    Add("Test", "V", "Int");
    Activate(true);
    int events = 0;
    TShareVarBase* late = poly->AddItem("Test", "Late", "Int", 4, [&](TObject*) { ++events; },
                                        [&](TObject*) { ++events; }, true);
    // The caller still gets an object, not null, so code that adds a variable too late does not
    // crash. It is not registered, holds no elements, reports a section other than the one asked
    // for, and gets no block.
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(Man()->GetRegisterCount(), 1);
    EXPECT_EQ(late->VarCount(), 0);
    EXPECT_EQ(late->SecName(), "Sec");
    late->SetValueInt(5);
    EXPECT_EQ(late->ValueInt(), 0);
    Poll();
    EXPECT_EQ(events, 0);
    EXPECT_FALSE(FileExists("MemGrpTestLateInt4"));
}

TEST_F(ShareTest, DestroyingTheLastVariableEndsTheManager)
{
    Add("Test", "V", "Int");
    Add("Test", "W", "Int");
    TShareManBase* first = Man();
    // Each setting is moved away from its default, so that the defaults found at the end prove a
    // new manager and not the old one reused.
    first->SetGrpName("Other");
    first->SetInterval(500);
    first->SetDirty(true);
    first->SetMaster(true);
    Activate(true);
    EXPECT_TRUE(FileExists("MemOther"));
    poly.reset();
    // Existing has to be asked before Man, since Man makes a new manager when there is none.
    EXPECT_EQ(TShareManBase::Existing(), nullptr);
    EXPECT_FALSE(FileExists("MemOther")) << "deactivated on the way";
    TShareManBase* fresh = Man();
    EXPECT_FALSE(fresh->GetActive());
    EXPECT_EQ(fresh->GetGrpName(), "Grp");
    EXPECT_EQ(fresh->GetInterval(), 50u);
    EXPECT_FALSE(fresh->GetDirty());
    EXPECT_FALSE(fresh->GetMaster());
    EXPECT_EQ(fresh->GetFileName(), "KX5.INI");
    EXPECT_EQ(fresh->GetRegisterCount(), 0);
}

TEST_F(ShareTest, ManagerFaceHandsOverTheMonitorAndTheExecutor)
{
    TShareManager face(&exec);
    EXPECT_EQ(face.GetSlaveCount(), 0);
    std::vector<std::pair<TObject*, int>> seen;
    face.SetOnMonitor([&](TObject* s, int id) { seen.emplace_back(s, id); });
    Add("Test", "A", "Int");
    TShareVarBase* b = Add("Test", "B", "Int");
    face.SetMaster(true);
    face.SetActive(true);
    ASSERT_TRUE(face.GetActive());
    EXPECT_EQ(face.GetRegisterCount(), 2);
    Poll();
    b->SetValueInt(1);
    Poll();
    ASSERT_EQ(seen.size(), 1u);
    // The sender is the one manager behind the face, not the face object itself, so a monitor must
    // not cast it to TShareManager.
    EXPECT_EQ(seen[0].first, Man());
    EXPECT_EQ(seen[0].second, 2);
    face.SetActive(false);
}

// --------------------------------------------------------------- liveness

TEST_F(ShareTest, MarksOfDeadRolesAreRemovedAndLiveOnesKept)
{
    struct Case {
        const char* name;
        uint8_t masterByte, slaveCount;
        std::vector<size_t> deadTaken;  // roles the record shows taken, their holders gone
        bool becomesMaster;
        int slavesAfter;
    };
    // A mark is removed if the record shows its role taken and the holder gone; a mark without a
    // record entry is kept. With a count of 3 and two dead slaves, 3 - 2 = 1 remains. With a count
    // of 1 and two dead, the result stops at 0 and does not wrap round to 255. In the second case
    // the unknown master stays, so this process joins as a slave and counts itself.
    const Case cases[] = {
        {"dead master", 1, 0, {0}, true, 0},
        {"master unknown to the record", 1, 0, {}, false, 1},
        {"dead slaves", 0, 3, {1, 2}, true, 1},
        {"count below the dead", 0, 1, {1, 7}, true, 0},
        {"dead master and slave", 1, 2, {0, 4}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        poly = std::make_unique<TShareVarPoly>();
        Add("Test", "V", "Int");
        auto group = platform::SharedMapping::Open("MemGrp", 1032);
        auto live = platform::SharedMapping::Open("LiveGrp", 256);
        ASSERT_TRUE(group && live);
        group->Data()[0] = c.masterByte;
        group->Data()[1] = c.slaveCount;
        // Role 0 is the master and the higher numbers are slaves. Setting the byte directly,
        // without claiming the role, makes it look taken with nobody holding it.
        for (size_t s : c.deadTaken) live->Data()[s] = 1;
        Activate(true);
        ASSERT_TRUE(Man()->GetActive());
        EXPECT_EQ(Man()->GetMaster(), c.becomesMaster);
        EXPECT_EQ(Man()->GetMasterCount(), 1);
        EXPECT_EQ(Man()->GetSlaveCount(), c.slavesAfter);
        Man()->SetActive(false);
        EXPECT_EQ(group->Data()[0], c.becomesMaster ? 0 : 1);
        // Leaving undoes just the process's own mark: a master clears byte 0 and leaves the slave
        // count alone, while a slave takes one off the count and leaves the master byte set.
        EXPECT_EQ(group->Data()[1], c.becomesMaster ? c.slavesAfter : c.slavesAfter - 1);
        group.reset();
        live.reset();
        poly.reset();
    }
}

TEST_F(ShareTest, PollsRemoveMarksOfRolesThatDiedMeanwhile)
{
    Add("Test", "V", "Int");
    Activate(true);
    auto group = platform::SharedMapping::Open("MemGrp", 1032);
    auto live = platform::SharedMapping::Open("LiveGrp", 256);
    ASSERT_TRUE(group && live);
    group->Data()[1] = 2;  // two slaves came and died
    live->Data()[3] = 1;
    live->Data()[9] = 1;
    Poll();
    EXPECT_EQ(Man()->GetSlaveCount(), 0);
    EXPECT_EQ(live->Data()[3], 0);
    Man()->SetActive(false);
    Man()->SetMaster(false);

    // A slave whose master died: its poll removes the mark, so the group
    // shows no master.
    group->Data()[0] = 1;
    // With the record entry cleared, the mark in the group block has no role to be checked
    // against, which is the state of a master that keeps no record.
    live->Data()[0] = 0;
    Activate(false);
    EXPECT_EQ(Man()->GetMasterCount(), 1);
    Poll();
    EXPECT_EQ(Man()->GetMasterCount(), 1) << "a master unknown to the record stays";
    live->Data()[0] = 1;
    Poll();
    EXPECT_EQ(Man()->GetMasterCount(), 0);
}

// A faulty peer clears the group block's marks. The master's next poll puts
// its own mark back, with the ring emptied and restarted at slot 0: a slave
// that saw no master reads from slot 0, one that did not reads on from where
// it was, and neither meets a stale identifier. What the master announced
// meanwhile still goes out. The slave count comes back to the slaves that the
// role record shows alive, never below what the count says.
TEST_F(ShareTest, TheMasterRestoresTheMarksThatAFaultyPeerCleared)
{
    int changes = 0;
    TShareVarBase* v = AddCounted("Test", "V", "Int", &changes);
    Activate(true);
    auto group = platform::SharedMapping::Open("MemGrp", 1032);
    auto slave = platform::RoleRecord::Open("LiveGrp");  // a live slave, of its own open file
    ASSERT_TRUE(group && slave);
    // The claim takes a slave role from the range 1 to 255 in the role record alone; the count in
    // the group block has to be set separately below.
    ASSERT_TRUE(slave->Claim(1, 255));
    group->Data()[1] = 1;
    Poll();
    ASSERT_EQ(v->ID(), 1);
    for (size_t s = 600; s < 1024; ++s) group->Data()[8 + s] = 1;  // old announcements of V
    // Two bytes are enough for an index that stays below 1024.
    const int w = group->Data()[4] | group->Data()[5] << 8;            // where the master writes next
    changes = 0;

    ::testing::internal::CaptureStderr();
    group->Data()[0] = 0;
    group->Data()[1] = 0;
    v->SetValueInt(7);  // the master's own change, while its mark is gone
    EXPECT_EQ(changes, 0);
    Poll();
    Poll();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(group->Data()[0], 1);
    EXPECT_EQ(group->Data()[1], 1) << "the live slave is counted again";
    // Readers keep their places: the ring is emptied but for the one
    // announcement, written where the master's write index stood.
    EXPECT_EQ(group->Data()[4] | group->Data()[5] << 8, w + 1);
    // Slots 600 to 1023 were filled with V's own identifier, so any that survived the restart
    // would be delivered as extra changes of V. The checks on w + 1 do not wrap, so they need w to
    // be below 1023.
    for (size_t s = 0; s < 1024; ++s)
        ASSERT_EQ(group->Data()[8 + s], s == static_cast<size_t>(w) ? 1 : 0) << "slot " << s;
    EXPECT_EQ(changes, 1) << "the master's change was announced after all, once";
    EXPECT_NE(err.find("the master mark was cleared"), std::string::npos) << err;
    EXPECT_NE(err.find("the slave count (0) was below"), std::string::npos) << err;

    group->Data()[1] = 3;  // slaves that keep no record
    Poll();
    EXPECT_EQ(group->Data()[1], 3) << "never lowered to the recorded ones";
    slave.reset();
}

// A faulty peer cleared the master mark while the master lives on, as the
// role record shows: a process that asks for the master role joins as a
// slave, rather than as a second master numbering the variables anew.
TEST_F(ShareTest, ALiveMasterWhoseMarkWasClearedKeepsItsRole)
{
    Add("Test", "V", "Int");
    auto group = platform::SharedMapping::Open("MemGrp", 1032);
    auto master = platform::RoleRecord::Open("LiveGrp");  // the live master, of its own open file
    ASSERT_TRUE(group && master);
    // A range of 0 to 0 can yield nothing but the master role, and the returned role number
    // confirms that it was free.
    ASSERT_EQ(master->Claim(0, 0), std::optional<size_t>(0));
    group->Data()[0] = 0;  // its mark, cleared
    Activate(true);
    ASSERT_TRUE(Man()->GetActive());
    EXPECT_FALSE(Man()->GetMaster());
    EXPECT_TRUE(Man()->OtherMasterAlive());
    EXPECT_EQ(group->Data()[0], 0) << "the mark is the live master's to put back";
    EXPECT_EQ(group->Data()[1], 1) << "counted as a slave";
    Man()->SetActive(false);
    master.reset();
}

TEST_F(ShareTest, PollCadenceFollowsTheSlaveCount)
{
    Add("Test", "V", "Int");
    // 70 differs from the fixed 100 and 1000, so each check below shows which rule chose the
    // interval. While inactive the answer is 0.
    Man()->SetInterval(70);
    EXPECT_EQ(Man()->PollInterval(), 0u);
    Activate(true);
    EXPECT_EQ(Man()->PollInterval(), 100u) << "the first poll";
    Poll();
    EXPECT_EQ(Man()->PollInterval(), 1000u) << "a master alone";
    auto group = platform::SharedMapping::Open("MemGrp", 1032);
    ASSERT_TRUE(group);
    // A poll takes off the count just the slaves recorded as dead, so this one stays and moves the
    // master from the slow 1000 to the set interval.
    group->Data()[1] = 1;  // a slave without a role record: kept
    Poll();
    EXPECT_EQ(Man()->PollInterval(), 70u);
}

TEST_F(ShareTest, PollThreadStartsStoppedAndTakesAnyInterval)
{
    TQZThread thread(exec);
    EXPECT_FALSE(thread.GetRun());
    EXPECT_EQ(thread.GetInterval(), 1000u);
    thread.SetInterval(5);
    EXPECT_EQ(thread.GetInterval(), 5u);
    // The thread stores what it is given; the limits of 10 and 1000 belong to the manager and do
    // not apply here.
    thread.SetInterval(100000);
    EXPECT_EQ(thread.GetInterval(), 100000u);
    TObject* sender = nullptr;
    int polls = 0;
    thread.OnPoll = [&](TObject* s) {
        sender = s;
        ++polls;
    };
    thread.SetInterval(5);
    thread.SetRun(true);
    EXPECT_TRUE(thread.GetRun());
    ASSERT_TRUE(exec.PumpUntil([&] { return polls >= 2; }, 10s));
    EXPECT_EQ(sender, &thread);
    thread.SetRun(false);
    // A poll may already be queued when the thread is stopped. Running it before the count is
    // taken keeps it from passing for a poll made after the stop.
    exec.RunPending();
    const int stoppedAt = polls;
    // 50 ms is ten times the 5 ms interval, long enough for a thread that was still running to
    // show itself.
    exec.PumpFor(50ms);
    EXPECT_EQ(polls, stoppedAt);
}

}  // namespace
}  // namespace tavrel::test

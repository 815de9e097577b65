/*
 * Checks how three processing components expose their settings as shared variables. One test
 * builds each component alone and compares the manager's whole registry, in order, with a table of
 * expected entries. The others look variables up by section and name, then watch values move
 * between variable and component through change handlers and setters, and check what a grapher
 * leaves in its variables when input passes through.
 */
#include "driver/processing/KX5_Grapher.h"
#include "driver/processing/KX5_PacketSplitter.h"
#include "driver/processing/KX5_ProcDualPeak.h"
#include "shared/ShareManBase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel {
namespace {

// Returns the first match in registry order, or null when there is no manager or no such variable,
// so callers check the result before using it.
TShareVarBase* FindVar(const std::string& section, const std::string& name)
{
    TShareManBase* man = TShareManBase::Existing();
    if (man == nullptr) {
        return nullptr;
    }
    for (TShareVarBase* v : man->Registry()) {
        if (v->SecName() == section && v->VarName() == name) {
            return v;
        }
    }
    return nullptr;
}

struct Declared {
    std::string section;
    std::string name;
    std::string type;  // as the variable reports it
    int count;
    bool saveable;
    // One double serves all three types, with a Bool as 0 or 1; the comparison is exact, which 0.5
    // survives as a float.
    double initial;
};

void ExpectDeclared(const std::vector<Declared>& expected)
{
    TShareManBase* man = TShareManBase::Existing();
    ASSERT_NE(man, nullptr);
    const std::vector<TShareVarBase*>& reg = man->Registry();
    // Equal sizes are required before the loop because reg[i] is indexed by the expected table; an
    // extra variable fails here too.
    ASSERT_EQ(reg.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Declared& d = expected[i];
        TShareVarBase* v = reg[i];
        const std::string what = d.section + "/" + d.name;
        EXPECT_EQ(v->SecName(), d.section) << what;
        EXPECT_EQ(v->VarName(), d.name) << what;
        EXPECT_EQ(v->GetVarType(), d.type) << what;
        EXPECT_EQ(v->VarCount(), d.count) << what;
        EXPECT_EQ(v->Saveable(), d.saveable) << what;
        for (int e = 0; e < d.count; ++e) {
            // Anything that is neither "Int" nor "Flo" is read as a Bool.
            const double value = d.type == "Int" ? v->GetValueIntA(e)
                                 : d.type == "Flo" ? v->GetValueFloatA(e)
                                                   : (v->GetValueBoolA(e) ? 1.0 : 0.0);
            EXPECT_EQ(value, d.initial) << what << "[" << e << "]";
        }
    }
}

TEST(SharedVariables, EachComponentDeclaresItsVariablesInOrder)
{
    {
        // Each block destroys its component before the next is built, since a variable left in the
        // registry would break the size check.
        TKX5_PacketSplitter splitter;
        ExpectDeclared({{"Split", "FixedA", "Int", 1, true, 0}});
    }
    {
        TKX5_ProcDualPeak peaks;
        ExpectDeclared({{"DeWiggle", "Inner", "Flo", 1, true, 0.5},
                        {"DeWiggle", "Outer", "Flo", 1, true, 0.5},
                        {"DeWiggle", "Advanced", "Boo", 1, true, 0}});
    }
    {
        TKX5_Grapher grapher;
        // The channel number becomes part of the section name, here "Grapher1", so it is set
        // before the check.
        grapher.SetChannel(1);
        ExpectDeclared({{"Grapher1", "Length", "Int", 1, false, 0}, {"Grapher1", "Diff", "Flo", 66, false, 0}});
    }
}

// A value written from outside reaches the component clamped, and stays in
// the variable as written.
TEST(SharedVariables, ChangeHandlersClampWithoutWritingBack)
{
    TKX5_PacketSplitter splitter;
    TKX5_ProcDualPeak peaks;
    TShareVarBase* fixedA = FindVar("Split", "FixedA");
    TShareVarBase* inner = FindVar("DeWiggle", "Inner");
    TShareVarBase* outer = FindVar("DeWiggle", "Outer");
    TShareVarBase* advanced = FindVar("DeWiggle", "Advanced");
    ASSERT_TRUE(fixedA && inner && outer && advanced);

    fixedA->SetValueIntX(100);
    // The handler is called by hand because nothing polls the manager in this test.
    fixedA->OnChange(fixedA);
    EXPECT_EQ(splitter.GetFixedA(), 64);
    EXPECT_EQ(fixedA->ValueInt(), 100);
    fixedA->SetValueIntX(-5);
    fixedA->OnChange(fixedA);
    EXPECT_EQ(splitter.GetFixedA(), 0);

    inner->SetValueFloatX(1.5f);
    inner->OnChange(inner);
    EXPECT_EQ(peaks.GetDeWiggleInner(), 1.0f);
    EXPECT_EQ(inner->ValueFloat(), 1.5f);
    outer->SetValueFloatX(-1.0f);
    outer->OnChange(outer);
    EXPECT_EQ(peaks.GetDeWiggleOuter(), 0.0f);
    advanced->SetValueBoolX(true);
    advanced->OnChange(advanced);
    EXPECT_TRUE(peaks.GetDeWiggleAdvanced());

    // The setters write the clamped value.
    peaks.SetDeWiggleInner(3.0f);
    // Unlike the handler path, 3.0 is stored in the variable as 1.0.
    EXPECT_EQ(inner->ValueFloat(), 1.0f);
    splitter.SetFixedA(70);
    EXPECT_EQ(fixedA->ValueInt(), 64);
}

TEST(SharedVariables, GrapherWithoutAPanelWritesNothing)
{
    TKX5_Grapher grapher;
    const std::vector<float> profile(32, 4.0f);
    int passed = 0;
    grapher.OnOutput = [&](TObject*, int n, const float* d) {
        // Comparing pointers proves the caller's own buffer is handed on, not a copy.
        passed += (n == 32 && d == profile.data()) ? 1 : 0;
    };
    grapher.Input(nullptr, 32, profile.data());
    EXPECT_EQ(passed, 1);
    EXPECT_EQ(grapher.LengthVar()->ValueInt(), 0);
    EXPECT_EQ(grapher.DiffVar()->GetValueFloatA(0), 0.0f);
}

}  // namespace
}  // namespace tavrel

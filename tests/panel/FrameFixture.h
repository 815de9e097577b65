#pragma once

// The frames' logic against fake controls, with this test process as the
// master of its group: the driver's side of each variable is a probe in the
// same process that sets the values the frame reads and writes down every
// signalled write, as the driver's change handlers would see it.

#include "platform/fake/ManualExecutor.h"
#include "shared/ShareManBase.h"
#include "shared/ShareVarEntry.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tavrel::test {

class FrameFixture : public ::testing::Test {
protected:
    FrameFixture() { TShareManBase::GetShareManBase()->SetMaster(true); }
    ~FrameFixture() override { TShareManBase::GetShareManBase()->SetActive(false); }

    // The driver's side of a variable; create every probe before Start.
    TShareVarBase& Driver(const TShareVarSpec& spec)
    {
        const std::string key = std::string(spec.Section) + "/" + spec.Name;
        auto it = probes_.find(key);
        if (it != probes_.end()) return *it->second;
        TShareVarBase* v = AddShareVar(poly_, spec, [this, type = std::string(spec.Type)](TObject* s) {
            auto* var = static_cast<TShareVarBase*>(s);
            std::ostringstream out;
            out << var->VarName() << "=";
            if (type == "Float") out << var->ValueFloat();
            else if (type == "Bool") out << var->ValueBool();
            else out << var->ValueInt();
            writes.push_back(out.str());
        });
        probes_[key] = v;
        return *v;
    }
    // Joins the group and runs the first poll, which sends what was written
    // before; returns the signalled writes that reach the driver from it.
    std::vector<std::string> Start()
    {
        Join();
        return Take();
    }
    // Joins the group and runs the first poll only.
    void Join()
    {
        TShareManBase* man = TShareManBase::GetShareManBase();
        man->SetExecutor(&executor_);
        man->SetActive(true);
        Poll();
    }
    // One poll as the poll thread runs it: changes announced before it
    // reach the change handlers, then pending writes go out and the poll
    // handlers run.
    void Poll() { TShareManBase::GetShareManBase()->DoPoll(nullptr); }
    // The signalled writes so far, delivered by one more poll; cleared.
    std::vector<std::string> Take()
    {
        Poll();
        std::vector<std::string> out;
        out.swap(writes);
        return out;
    }

    // Polls until a poll delivers nothing: every echo of an echo has been
    // written and delivered. Returns the signalled writes in their order.
    std::vector<std::string> Settle()
    {
        std::vector<std::string> all;
        for (int round = 0; round < 10; ++round) {
            Poll();
            if (round > 0 && writes.empty()) break;
            all.insert(all.end(), writes.begin(), writes.end());
            writes.clear();
        }
        return all;
    }

    std::vector<std::string> writes;

private:
    platform::ManualExecutor executor_;
    TShareVarPoly poly_;
    std::map<std::string, TShareVarBase*> probes_;
};

}  // namespace tavrel::test

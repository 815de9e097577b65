// A process of a sharing group, driven by tests. It takes one command per
// line on stdin and prints what it sees on stdout, one line per event:
//
//   var <Bool|Int|Float|Double> <section> <name> <count>   make a variable (index = order made)
//   master                                                 ask for the master role
//   activate | deactivate
//   set <var> <element> <value>      signalled write
//   setx <var> <element> <value>     silent write
//   get <var> <element>              prints "value <var> <value>"
//   info                             prints "info active=.. master=.. masters=.. slaves=.. ids=a,b,.."
//   hold <mutex name>                waits for that named mutex and keeps it; prints "held <name> 0|1"
//   polls                            prints "polls <n>": the poll events of variable 0 so far
//   echo <token>                     prints "echo <token>" (orders the test's reads)
//   quit                             deactivates, destroys everything, exits 0
//
// Events: "change <var> <value of element 0>" for every delivered change,
// "active <0|1>" once per activation change, "masterchange".
// The main loop pumps the main-thread executor, so polls run as in a program.

#include "platform/NamedObjects.h"
#include "platform/fake/ManualExecutor.h"
#include "shared/ShareManager.h"
#include "shared/ShareVarPoly.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tavrel;

struct Helper {
    platform::ManualExecutor executor;
    std::unique_ptr<TShareManager> face = std::make_unique<TShareManager>(&executor);
    std::unique_ptr<TShareVarPoly> poly = std::make_unique<TShareVarPoly>();
    std::vector<TShareVarBase*> vars;
    std::vector<std::string> types;
    std::vector<std::unique_ptr<platform::SharedMutex>> held;
    bool quit = false;
    long polls = 0;  // poll events of variable 0

    static void Out(const std::string& line)
    {
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    }

    int Index(const TObject* sender) const
    {
        for (size_t i = 0; i < vars.size(); ++i)
            if (vars[i] == sender) return static_cast<int>(i);
        return -1;
    }

    std::string Value(size_t i, int element)
    {
        TShareVarBase* v = vars[i];
        std::ostringstream s;
        if (types[i] == "Bool") s << (v->GetValueBoolA(element) ? 1 : 0);
        else if (types[i] == "Int") s << v->GetValueIntA(element);
        else if (types[i] == "Float") s << v->GetValueFloatA(element);
        else s << v->GetValueDoubleA(element);
        return s.str();
    }

    void Write(size_t i, int element, const std::string& text, bool signalled)
    {
        TShareVarBase* v = vars[i];
        if (types[i] == "Bool") {
            const bool b = std::stoi(text) != 0;
            signalled ? v->SetValueBoolA(element, b) : v->SetValueBoolXA(element, b);
        } else if (types[i] == "Int") {
            const int32_t n = static_cast<int32_t>(std::stol(text));
            signalled ? v->SetValueIntA(element, n) : v->SetValueIntXA(element, n);
        } else if (types[i] == "Float") {
            const float f = std::stof(text);
            signalled ? v->SetValueFloatA(element, f) : v->SetValueFloatXA(element, f);
        } else {
            const double d = std::stod(text);
            signalled ? v->SetValueDoubleA(element, d) : v->SetValueDoubleXA(element, d);
        }
    }

    void Command(const std::string& line)
    {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "var") {
            std::string type, sec, name;
            int count = 1;
            in >> type >> sec >> name >> count;
            TShareVarBase* v = poly->AddItem(
                sec, name, type, count,
                [this](TObject* s) {
                    const int i = Index(s);
                    Out("change " + std::to_string(i) + " " + Value(static_cast<size_t>(i), 0));
                },
                [this](TObject* s) {
                    if (Index(s) == 0) ++polls;
                },
                true);
            if (v == nullptr) {
                Out("error bad type " + type);
                return;
            }
            v->OnActiveChange = [this](TObject* s) {
                if (Index(s) == 0) Out(std::string("active ") + (face->GetActive() ? "1" : "0"));
            };
            v->OnMasterChange = [this](TObject* s) {
                if (Index(s) == 0) Out("masterchange");
            };
            vars.push_back(v);
            types.push_back(type);
        } else if (cmd == "master") {
            face->SetMaster(true);
        } else if (cmd == "activate") {
            face->SetActive(true);
        } else if (cmd == "deactivate") {
            face->SetActive(false);
        } else if (cmd == "set" || cmd == "setx") {
            size_t i = 0;
            int element = 0;
            std::string value;
            in >> i >> element >> value;
            if (i < vars.size()) Write(i, element, value, cmd == "set");
        } else if (cmd == "get") {
            size_t i = 0;
            int element = 0;
            in >> i >> element;
            if (i < vars.size()) Out("value " + std::to_string(i) + " " + Value(i, element));
        } else if (cmd == "info") {
            std::string ids;
            for (size_t i = 0; i < vars.size(); ++i) ids += (i ? "," : "") + std::to_string(vars[i]->ID());
            Out("info active=" + std::to_string(face->GetActive()) + " master=" + std::to_string(face->GetMaster()) +
                " masters=" + std::to_string(vars.empty() ? 0 : vars[0]->GetMasterCount()) +
                " slaves=" + std::to_string(face->GetSlaveCount()) + " ids=" + ids);
        } else if (cmd == "hold") {
            std::string name;
            in >> name;
            auto m = platform::SharedMutex::Open(name);
            const bool ok = m && m->Wait(1000);
            if (ok) held.push_back(std::move(m));
            Out("held " + name + (ok ? " 1" : " 0"));
        } else if (cmd == "polls") {
            Out("polls " + std::to_string(polls));
        } else if (cmd == "echo") {
            std::string token;
            in >> token;
            Out("echo " + token);
        } else if (cmd == "quit") {
            quit = true;
        } else if (!cmd.empty()) {
            Out("error unknown command " + cmd);
        }
    }

    int Run()
    {
        std::string pending;
        bool eof = false;
        while (!quit && !eof) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0) {
                char buf[4096];
                const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
                if (n <= 0) eof = true;
                else pending.append(buf, static_cast<size_t>(n));
                for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                    const std::string line = pending.substr(0, nl);
                    pending.erase(0, nl + 1);
                    Command(line);
                    if (quit) break;
                }
            }
            executor.RunPending();
        }
        face->SetActive(false);
        for (auto& m : held) m->Release();
        held.clear();
        poly.reset();
        face.reset();
        Out("bye");
        return 0;
    }
};

}  // namespace

int main()
{
    Helper helper;
    return helper.Run();
}

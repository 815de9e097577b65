// A stand-in for the control panel in tests: joins the sharing group as a
// slave with the variables named on its command line, then obeys lines on
// standard input and answers on standard output.
//
//   driver_peer Status/Save:Int Status/Dirty:Bool Grapher0/Diff:Float:66 ...
//
// A variable is Section/Name:Type, with :Count for more than one element.
// Commands (i is the variable's position on the command line, k an element):
//   w i v    signalled write of v into element 0
//   r i [k]  prints the value of element k (0 when not given)
//   a i n    prints elements 0 to n-1 on one line, read one right after the
//            other, so that they come as near as can be from one write of
//            the whole array
//   m        prints the master count and the slave count
//   q        detaches and exits
// Prints "ready" once attached.

#include "platform/fake/ManualExecutor.h"
#include "shared/ShareManager.h"
#include "shared/ShareVarPoly.h"

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tavrel;

int main(int argc, char** argv)
{
    platform::ManualExecutor executor;
    TShareVarPoly poly;
    std::vector<TShareVarBase*> vars;
    for (int i = 1; i < argc; ++i) {
        const std::string spec = argv[i];
        const size_t slash = spec.find('/');
        const size_t colon = spec.find(':');
        const size_t countColon = colon == std::string::npos ? std::string::npos : spec.find(':', colon + 1);
        const int count = countColon == std::string::npos ? 1 : std::atoi(spec.c_str() + countColon + 1);
        if (slash == std::string::npos || colon == std::string::npos || colon < slash || count < 1) {
            std::fprintf(stderr, "driver_peer: bad variable %s\n", argv[i]);
            return 2;
        }
        const std::string type =
            spec.substr(colon + 1, countColon == std::string::npos ? std::string::npos : countColon - colon - 1);
        vars.push_back(poly.AddItem(spec.substr(0, slash), spec.substr(slash + 1, colon - slash - 1), type, count,
                                    nullptr, nullptr, false));
        if (vars.back() == nullptr) {
            std::fprintf(stderr, "driver_peer: bad type in %s\n", argv[i]);
            return 2;
        }
    }
    if (vars.empty()) return 2;

    TShareManager manager(&executor);
    manager.SetActive(true);
    if (!manager.GetActive()) {
        std::fprintf(stderr, "driver_peer: cannot join the group\n");
        return 3;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::string pending;
    for (;;) {
        executor.RunPending();
        pollfd pfd{0, POLLIN, 0};
        if (::poll(&pfd, 1, 5) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            std::istringstream line(pending.substr(0, eol));
            pending.erase(0, eol + 1);
            std::string cmd;
            line >> cmd;
            size_t i = 0;
            if (cmd == "q") {
                manager.SetActive(false);
                return 0;
            }
            if (cmd == "m") {
                std::printf("%d %d\n", vars[0]->GetMasterCount(), manager.GetSlaveCount());
            } else if (cmd == "a" && (line >> i) && i < vars.size()) {
                TShareVarBase* v = vars[i];
                const std::string type = v->GetVarType();
                int n = 0;
                if (!(line >> n) || n < 1 || n > v->VarCount()) n = v->VarCount();
                std::vector<double> values(static_cast<size_t>(n));
                for (int k = 0; k < n; ++k) {
                    double& value = values[static_cast<size_t>(k)];
                    if (type == "Boo") value = v->GetValueBoolA(k) ? 1.0 : 0.0;
                    else if (type == "Int") value = v->GetValueIntA(k);
                    else if (type == "Flo") value = static_cast<double>(v->GetValueFloatA(k));
                    else value = v->GetValueDoubleA(k);
                }
                for (int k = 0; k < n; ++k) std::printf(k == 0 ? "%.17g" : " %.17g", values[static_cast<size_t>(k)]);
                std::printf("\n");
            } else if ((cmd == "w" || cmd == "r") && (line >> i) && i < vars.size()) {
                TShareVarBase* v = vars[i];
                const std::string type = v->GetVarType();
                if (cmd == "w") {
                    double value = 0;
                    line >> value;
                    if (type == "Boo") v->SetValueBool(value != 0);
                    else if (type == "Int") v->SetValueInt(static_cast<int32_t>(value));
                    else if (type == "Flo") v->SetValueFloat(static_cast<float>(value));
                    else v->SetValueDouble(value);
                    std::printf("ok\n");
                } else {
                    int k = 0;
                    if (!(line >> k)) k = 0;
                    if (type == "Boo") std::printf("%d\n", v->GetValueBoolA(k) ? 1 : 0);
                    else if (type == "Int") std::printf("%d\n", v->GetValueIntA(k));
                    else if (type == "Flo") std::printf("%.9g\n", static_cast<double>(v->GetValueFloatA(k)));
                    else std::printf("%.17g\n", v->GetValueDoubleA(k));
                }
            } else {
                std::printf("error\n");
            }
            std::fflush(stdout);
        }
    }
    manager.SetActive(false);
    return 0;
}

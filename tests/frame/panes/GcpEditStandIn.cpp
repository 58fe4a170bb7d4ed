// Stand-in for the GCP coordinate editor "gcp_edit": reads the exchange file named by its
// argument (relative to its working folder), changes coordinates and writes it back.
//   TOVAK_GCP_EDIT_SEEN   folder that receives cwd.txt, args.txt and received.csv
//   TOVAK_GCP_EDIT_SET    "5=10.5,20.25,3.125;7=1,2,3": new X,Y,Z of those GCP numbers
//   TOVAK_GCP_EDIT_REPLY  a file whose bytes are written back instead
//   TOVAK_GCP_EDIT_DELETE when set, the exchange file is removed
#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string file = argv[1];
    const std::string received = ReadFileBytes(file);

    if (std::string seen = Env("TOVAK_GCP_EDIT_SEEN"); !seen.empty()) {
        char cwd[4096] = {};
        WriteFileBytes(seen + "/cwd.txt", getcwd(cwd, sizeof cwd) ? cwd : "");
        WriteFileBytes(seen + "/args.txt", file);
        WriteFileBytes(seen + "/received.csv", received);
    }
    if (!Env("TOVAK_GCP_EDIT_DELETE").empty()) {
        std::remove(file.c_str());
        return 0;
    }
    if (std::string reply = Env("TOVAK_GCP_EDIT_REPLY"); !reply.empty()) {
        WriteFileBytes(file, ReadFileBytes(reply));
        return 0;
    }

    std::map<int, std::string> set;  // number -> "X,Y,Z"
    std::istringstream rules(Env("TOVAK_GCP_EDIT_SET"));
    for (std::string rule; std::getline(rules, rule, ';');) {
        auto eq = rule.find('=');
        if (eq != std::string::npos)
            set[std::atoi(rule.substr(0, eq).c_str())] = rule.substr(eq + 1);
    }
    std::istringstream lines(received);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        auto first = line.find(','), last = line.rfind(',');
        auto it = set.find(std::atoi(line.c_str()));
        if (it != set.end() && first != std::string::npos && last > first)
            line = line.substr(0, first + 1) + it->second + line.substr(last);
        out += line + "\r\n";
    }
    WriteFileBytes(file, out);
    return 0;
}

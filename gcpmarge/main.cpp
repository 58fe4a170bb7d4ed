// GcpMarge: the pipeline step that fits the scene to the surveyed GCPs.
#include "gcpmarge/GcpMarge.h"
#include "platform/StopSignal.h"

#include <iostream>

int main(int argc, char** argv)
{
    // A cancelled run ends the step's process group: the step stops its converter and removes
    // its scratch files before it goes.
    platform::CatchStopSignals();
    std::vector<std::string> args(argv + 1, argv + argc);
    gcpmarge::Options options;
    std::string error;
    if (!gcpmarge::ParseArguments(args, &options, &error)) {
        std::cerr << error << std::endl;
        return 1;
    }
    return gcpmarge::RunGcpMarge(options, std::cout);
}

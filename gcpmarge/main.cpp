// GcpMarge: the pipeline step that fits the scene to the surveyed GCPs.
#include "gcpmarge/GcpMarge.h"
#include "platform/StopSignal.h"

#include <iostream>
#include <new>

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
    // Caught, so that the stack unwinds and the scratch folder and temporary files go.
    try {
        return gcpmarge::RunGcpMarge(options, std::cout);
    } catch (const std::bad_alloc&) {
        std::cout << "メモリが足りません。 シーンは変更していません。" << std::endl;
    } catch (const std::exception&) {
        std::cout << "予期しないエラーで止まりました。 シーンは変更していません。" << std::endl;
    }
    return 1;
}

// The GCP merge step of the pipeline: fits the reconstruction's scene to the surveyed GCPs of
// "gcp_o.json" and writes it back in a local frame, with the subtracted origin in
// "local_frame_origin.txt" beside it. Refuses, leaving the scene as it was, when fewer than
// three GCPs can be used, when they lie on a line, when the fit needs a mirror image, when the
// GCPs match in plan but not in height, or when a GCP's residual exceeds the limit.
//
// What it prints is the fit's report for the run's log, one summary line each, in Japanese
// and in the surveyor's axes (X north first): per GCP its residual and its leave-one-out
// error, their RMS in the survey's units and in ground sample distances, the scale; lines
// beginning "警告: " for a camera calibration that drifted from the photo listing's, for
// residuals over 3 GSD and for GCPs the others do not confirm (leave-one-out errors over
// 3 GSD); a refusal's reason as the last line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace gcpmarge {

struct Options {
    std::string input;       // -i: the scene (".bin" through the converter, or ".json")
    std::string gcpFile;     // -g: "gcp_o.json"
    std::string output;      // -o: where the fitted scene goes (may be the input)
    std::string toolFolder;  // -m: the converter's folder; empty: looked up on PATH
    std::string listing;     // -l: the photo listing "sfm_data.json"; empty: the one beside -g
};

// False with a usage text for anything but the options above.
bool ParseArguments(const std::vector<std::string>& args, Options* options, std::string* error);

// The whole step; what it does and why it refuses goes to out. 0 when the scene was fitted.
int RunGcpMarge(const Options& options, std::ostream& out);

}  // namespace gcpmarge

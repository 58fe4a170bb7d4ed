// A similarity (scale, rotation, translation) fitted from the reconstruction's camera centres
// to their GPS positions, robust to a few bad GPS fixes: the least median of squares over
// triples of cameras picks the inliers, then a least-squares fit on them (Umeyama).
#pragma once

#include "sfm/Similarity.h"

#include <Eigen/Core>
#include <string>
#include <vector>

using sfm::Similarity;

struct SimilarityFit {
    bool ok = false;
    std::string error;          // why no fit was made
    Similarity transform;
    std::vector<bool> inliers;  // per pair
    std::size_t inlierCount = 0;
    double rmsError = 0.0;      // over the inliers, in the target's units
    double maxError = 0.0;      // over the inliers
};

// At least three pairs whose targets span a plane are needed; positions on one line leave the
// rotation about that line open, and no fit is made then, nor when their spread across that
// line is within three times the fit's error (the GPS noise would decide the site's tilt).
SimilarityFit FitSimilarityRobust(const std::vector<Eigen::Vector3d>& from, const std::vector<Eigen::Vector3d>& to);

// How a fit's inliers agree seen from above and in height: to's up is frameUp, and from is seen
// from above as the fit turns it, from the side the cameras look from (against their mean
// viewing direction lookingDown, the mean of unit vectors). Cameras that look mostly across
// tell no side: then no layout counts as mirrored.
struct FitShape {
    // Only a mirror image of the cameras' layout matches their GPS positions in plan.
    bool mirrored = false;
    double horizontalRms = 0.0, verticalRms = 0.0;  // the inliers' residuals across and along frameUp
    // Heights disagree far more than the plan does: the reconstruction's shape is bent.
    bool heightsDisagree = false;
};
FitShape CheckFitShape(const std::vector<Eigen::Vector3d>& from, const std::vector<Eigen::Vector3d>& to,
                       const SimilarityFit& fit, const Eigen::Vector3d& lookingDown, const Eigen::Vector3d& frameUp);

// Least-squares straight line y = slope * x + intercept through the points of one group of
// section points. The sums divide every term by n before adding it, so the results match
// the ground-line fit bit for bit on every machine (strict floating point, no contraction).
#pragma once

#include <vector>

class CLineFit {
public:
    double slope = 0.0;
    double intercept = 0.0;

    // Fits the first n entries; with n = 0 or all x equal, slope and intercept are not finite.
    void Fit(const std::vector<double>& x, const std::vector<double>& y, int n);
    double Evaluate(double x) const { return slope * x + intercept; }

    static double Mean(const std::vector<double>& v, int n);
    static double MeanOfSquares(const std::vector<double>& v, int n);
    static double Variance(const std::vector<double>& v, int n);
    static double Covariance(const std::vector<double>& x, const std::vector<double>& y, int n);
    static double Slope(const std::vector<double>& x, const std::vector<double>& y, int n);
    static double Intercept(const std::vector<double>& x, const std::vector<double>& y, int n);
};

/*
 * Fits a least-squares line from population moments: Mean and MeanOfSquares give Variance, the
 * mean of x*y minus the product of the means gives Covariance, and Slope divides covariance by
 * variance. Fit stores both results in the members that Evaluate reads.
 */
#include "section/LineFit.h"

double CLineFit::Mean(const std::vector<double>& v, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += v[i] / n;
    return sum;
}

double CLineFit::MeanOfSquares(const std::vector<double>& v, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += v[i] * v[i] / n;
    return sum;
}

double CLineFit::Variance(const std::vector<double>& v, int n)
{
    const double mean = Mean(v, n);
    return MeanOfSquares(v, n) - mean * mean;
}

double CLineFit::Covariance(const std::vector<double>& x, const std::vector<double>& y, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += x[i] * y[i] / n;
    return sum - Mean(x, n) * Mean(y, n);
}

double CLineFit::Slope(const std::vector<double>& x, const std::vector<double>& y, int n)
{
    return Covariance(x, y, n) / Variance(x, n);
}

double CLineFit::Intercept(const std::vector<double>& x, const std::vector<double>& y, int n)
{
    // Repeats the slope expression rather than calling Slope. For example, x = {0, 1, 2} and y =
    // {1, 3, 5} give variance 2/3, covariance 4/3, slope 2 and intercept 3 - 2 * 1 = 1, up to
    // rounding.
    return Mean(y, n) - Covariance(x, y, n) / Variance(x, n) * Mean(x, n);
}

void CLineFit::Fit(const std::vector<double>& x, const std::vector<double>& y, int n)
{
    slope = Slope(x, y, n);
    intercept = Intercept(x, y, n);
}

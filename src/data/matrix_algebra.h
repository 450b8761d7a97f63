// The numeric side of the matrix commands: an n x n block inverted in place
// by an LU decomposition with scaled partial pivoting, a product, and the
// least-squares regression built on the inversion. Blocks are row-major.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvo {

// A pivot below this fraction of the largest pivot seen before it counts as
// zero: the matrix is taken as singular rather than inverted into noise.
inline constexpr double kSingularRatio = 1e-11;

// Inverts the n x n block `a` in place. False when it is singular; `a` then
// holds the values as far as the decomposition had transformed them.
// `contents`, when given, holds one entry per element and is moved along
// with the rows and columns the inversion rearranges (cell formats follow
// their values that way).
bool invertInPlace(std::vector<double>& a, int n, std::vector<int>* contents = nullptr);

// The (rows x inner) by (inner x columns) product, row-major.
std::vector<double> multiplyMatrices(const std::vector<double>& left,
                                     const std::vector<double>& right, int rows, int inner,
                                     int columns);

// A least-squares fit of y on the columns of x (n observations, k
// variables, x row-major n x k), with the constant computed or forced to
// zero.
struct RegressionResult {
    bool singular = false;
    int degreesOfFreedom = 0;
    double constant = 0;
    double standardErrorY = 0;
    double rSquared = 0;
    std::vector<double> coefficients;    // b_1..b_k
    std::vector<double> standardErrors;  // of b_1..b_k
};
// Degrees of freedom of a fit: n - k - 1, one more with the constant forced
// to zero.
inline int regressionDegrees(int n, int k, bool zeroIntercept) {
    return n - k - 1 + (zeroIntercept ? 1 : 0);
}
RegressionResult computeRegression(const std::vector<double>& x, const std::vector<double>& y,
                                   int n, int k, bool zeroIntercept);

}  // namespace tarvo

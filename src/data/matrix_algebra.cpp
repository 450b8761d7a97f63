/*
 * Inverts square blocks, multiplies blocks and fits a least-squares regression, all on plain
 * row-major vectors with no link to the worksheet. The inversion factors the block without moving
 * rows, notes the pivot order, then sorts the rows, inverts both triangular factors where they
 * lie, multiplies them and undoes the row order on the columns. The regression builds its sums of
 * products, passes them to the same inversion and derives coefficients and errors from the result.
 * Callers must supply vectors that match the stated sizes.
 */
#include "data/matrix_algebra.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace tarvo {

namespace {

// Moves whole rows so that row i of the result is row order[i] of `a`,
// following the cycles of the permutation.
template <class T>
void orderRows(std::vector<T>& a, int n, const std::vector<int>& order) {
    // `order` must be a permutation, or a cycle would never return to its start. With order {2, 0,
    // 1}, row 0 is held, row 2 goes to 0, row 1 to 2, and the held row to 1.
    std::vector<bool> placed(static_cast<size_t>(n), false);
    std::vector<T> held(static_cast<size_t>(n));
    for (int start = 0; start < n; ++start) {
        if (placed[size_t(start)]) continue;
        for (int j = 0; j < n; ++j) held[size_t(j)] = a[size_t(start * n + j)];
        int at = start;
        for (;;) {
            placed[size_t(at)] = true;
            const int from = order[size_t(at)];
            if (from == start) break;
            for (int j = 0; j < n; ++j) a[size_t(at * n + j)] = a[size_t(from * n + j)];
            at = from;
        }
        for (int j = 0; j < n; ++j) a[size_t(at * n + j)] = held[size_t(j)];
    }
}

// Moves whole columns: column i goes to column order[i].
template <class T>
void scatterColumns(std::vector<T>& a, int n, const std::vector<int>& order) {
    std::vector<T> row(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        for (int i = 0; i < n; ++i) row[size_t(order[size_t(i)])] = a[size_t(r * n + i)];
        for (int j = 0; j < n; ++j) a[size_t(r * n + j)] = row[size_t(j)];
    }
}

}  // namespace

bool invertInPlace(std::vector<double>& a, int n, std::vector<int>* contents) {
    if (n < 1 || a.size() < size_t(n) * size_t(n)) return false;
    auto at = [&](int i, int j) -> double& { return a[size_t(i) * size_t(n) + size_t(j)]; };

    std::vector<double> scale(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int j = 0; j < n; ++j) s += std::fabs(at(i, j));
        // A row of zeros makes the matrix singular and would also be a zero divisor in the pivot
        // ratios.
        if (s == 0) return false;
        scale[size_t(i)] = s;
    }

    // order[r]: the row that became the pivot of column r.
    std::vector<int> order;
    order.reserve(size_t(n));
    std::vector<bool> used(static_cast<size_t>(n), false);
    double largestSeen = 0;
    for (int r = 0; r + 1 < n; ++r) {
        int pivot = -1;
        double best = 0;
        for (int i = 0; i < n; ++i) {
            if (used[size_t(i)]) continue;
            // Dividing by the row's scale keeps a row from winning through size alone: of rows {1,
            // 1000} and {1, 1}, the second is chosen, with 0.5 against about 0.001.
            const double ratio = std::fabs(at(i, r)) / scale[size_t(i)];
            if (pivot < 0 || ratio > best) {
                pivot = i;
                best = ratio;
            }
        }
        // Written as a negated comparison so that a NaN ratio is refused too.
        if (!(best > 0) || largestSeen * kSingularRatio > best) return false;
        if (best > largestSeen) largestSeen = best;
        used[size_t(pivot)] = true;
        order.push_back(pivot);
        const double p = at(pivot, r);
        for (int i = 0; i < n; ++i) {
            if (used[size_t(i)]) continue;
            const double factor = at(i, r) / p;
            // The multiplier takes the place of the element it eliminates, so both factors share
            // the block: the lower one without its unit diagonal, the upper one with its diagonal.
            at(i, r) = factor;
            for (int j = r + 1; j < n; ++j) at(i, j) -= factor * at(pivot, j);
        }
    }
    int last = 0;
    while (used[size_t(last)]) ++last;
    order.push_back(last);
    const double lastPivot = std::fabs(at(last, n - 1));
    if (largestSeen * kSingularRatio > lastPivot || !(lastPivot > 0)) return false;

    orderRows(a, n, order);
    if (contents) orderRows(*contents, n, order);

    // The unit lower factor, inverted in place.
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j) {
            // Going left to right in row i, the factors at k > j are still the original ones,
            // while the rows above are already inverted.
            double sum = at(i, j);
            for (int k = j + 1; k < i; ++k) sum += at(i, k) * at(k, j);
            at(i, j) = -sum;
        }
    // The upper factor, inverted in place from the bottom row up; within a
    // row from the right, so that the elements still needed are untouched.
    std::vector<double> diagonal(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) diagonal[size_t(i)] = at(i, i);
    for (int i = n - 1; i >= 0; --i) {
        for (int j = n - 1; j > i; --j) {
            double sum = 0;
            for (int k = i + 1; k <= j; ++k) sum += at(i, k) * at(k, j);
            at(i, j) = -sum / diagonal[size_t(i)];
        }
        at(i, i) = 1 / diagonal[size_t(i)];
    }
    // Upper inverse times lower inverse.
    std::vector<double> product(size_t(n) * size_t(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int from = i > j ? i : j;
            double sum = from == j ? at(i, j) : 0;  // the lower inverse's unit diagonal
            for (int k = from; k < n; ++k)
                if (k != j) sum += at(i, k) * at(k, j);
            product[size_t(i * n + j)] = sum;
        }
    a.swap(product);
    // Sorting the rows before inverting means the columns must be sent back. For {{0, 2}, {4, 0}}
    // the order is {1, 0}; the inverse of the sorted rows, {{0.25, 0}, {0, 0.5}}, becomes {{0,
    // 0.25}, {0.5, 0}}.
    scatterColumns(a, n, order);
    if (contents) scatterColumns(*contents, n, order);
    return true;
}

std::vector<double> multiplyMatrices(const std::vector<double>& left,
                                     const std::vector<double>& right, int rows, int inner,
                                     int columns) {
    std::vector<double> out(size_t(rows) * size_t(columns), 0.0);
    for (int j = 0; j < columns; ++j)
        for (int i = 0; i < rows; ++i) {
            double sum = 0.0;
            for (int k = 0; k < inner; ++k)
                sum += left[size_t(i * inner + k)] * right[size_t(k * columns + j)];
            out[size_t(i * columns + j)] = sum;
        }
    return out;
}

RegressionResult computeRegression(const std::vector<double>& x, const std::vector<double>& y,
                                   int n, int k, bool zeroIntercept) {
    RegressionResult out;
    out.degreesOfFreedom = regressionDegrees(n, k, zeroIntercept);
    const int terms = k + 1;
    // Sums of products of the terms (1, x_1, ..., x_k), and of each with y.
    std::vector<double> t(size_t(terms) * size_t(terms), 0.0);
    std::vector<double> s(static_cast<size_t>(terms), 0.0);
    double sumY2 = 0;
    std::vector<double> term(static_cast<size_t>(terms));
    for (int r = 0; r < n; ++r) {
        term[0] = 1;
        for (int j = 0; j < k; ++j) term[size_t(j + 1)] = x[size_t(r * k + j)];
        const double yr = y[size_t(r)];
        sumY2 += yr * yr;
        for (int i = 0; i < terms; ++i) {
            s[size_t(i)] += term[size_t(i)] * yr;
            for (int j = 0; j <= i; ++j)
                t[size_t(i * terms + j)] += term[size_t(i)] * term[size_t(j)];
        }
    }
    t[0] = n;
    for (int i = 0; i < terms; ++i)
        for (int j = 0; j < i; ++j) t[size_t(j * terms + i)] = t[size_t(i * terms + j)];

    // With the constant forced to zero, the row and column of the term 1 are left out, so indexes
    // into `inv` lag those into `t`, `s` and `b` by one.
    const int z = zeroIntercept ? 1 : 0;
    const int m = terms - z;
    std::vector<double> inv(size_t(m) * size_t(m));
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) inv[size_t(i * m + j)] = t[size_t((i + z) * terms + j + z)];
    if (!invertInPlace(inv, m)) {
        out.singular = true;
        return out;
    }
    // For x = 1, 2, 3 and y = 2, 4, 6, the sums are t = {3, 6, 6, 14} and s = {12, 28}, which give
    // b = {0, 2} and explained = 56.
    std::vector<double> b(static_cast<size_t>(terms), 0.0);
    double explained = 0;
    for (int i = 0; i < m; ++i) {
        double sum = 0;
        for (int j = 0; j < m; ++j) sum += inv[size_t(i * m + j)] * s[size_t(j + z)];
        b[size_t(i + z)] = sum;
        explained += sum * s[size_t(i + z)];
    }
    const double sumY = s[0];
    // Rounding can push a near-perfect fit slightly below zero, which fabs keeps out of the square
    // root. The degrees of freedom must be above zero; regressionRun checks this first.
    const double v = std::fabs(sumY2 - explained) / out.degreesOfFreedom;
    out.constant = zeroIntercept ? 0.0 : b[0];
    out.standardErrorY = std::sqrt(v);
    // The mean is taken out even with the constant forced to zero, so rSquared can then be
    // negative.
    const double mean = sumY * sumY / n;
    out.rSquared = (explained - mean) / (sumY2 - mean);
    for (int j = 1; j <= k; ++j) {
        out.coefficients.push_back(b[size_t(j)]);
        const double d = inv[size_t((j - z) * m + (j - z))];
        out.standardErrors.push_back(std::sqrt(v * d));
    }
    return out;
}

}  // namespace tarvo

#pragma once
// Levenberg-Marquardt for the small fits of the rectification: N parameters, many residuals,
// the normal equations summed point by point (a few parameters against thousands of points
// need no matrix of the whole Jacobian), and bounds on parameters that a fit may reach.
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

// Sums J^T J (its upper triangle at least) and J^T e over n residuals e with their rows of N
// entries; JtJ and Jte start at zero. The plain sums, one entry after another:
template <int N>
void sum_normal_equations_plain(const double* rows, const double* e, size_t n, double* JtJ, double* Jte)
{
    for (size_t i = 0; i < n; ++i) {
        const double* J = rows + i * N;
        for (int a = 0; a < N; ++a) {
            Jte[a] += J[a] * e[i];
            for (int b = a; b < N; ++b) JtJ[a * N + b] += J[a] * J[b];
        }
    }
}
template <int N>
void sum_normal_equations(const double* rows, const double* e, size_t n, double* JtJ, double* Jte)
{
    sum_normal_equations_plain<N>(rows, e, n, JtJ, Jte);
}
// Eight parameters: the whole square through the vector units where the processor has AVX2
// (each entry summed in the same order, without fused multiply-adds: the same values).
template <>
void sum_normal_equations<8>(const double* rows, const double* e, size_t n, double* JtJ, double* Jte);

template <int N>
struct least_squares_problem {
    using row = cv::Vec<double, N>;
    // The residuals at q.
    std::function<void(const double* q, std::vector<double>* residuals)> residuals;
    // The residuals at q and their rows of the Jacobian; where none is given, forward
    // differences of residuals stand in.
    std::function<void(const double* q, std::vector<double>* residuals, std::vector<row>* rows)> jacobian;
    // Bounds of each parameter (none where lower > upper).
    double lower[N], upper[N];
    int max_iterations = 100;
    // The fit ends once a step lowers the sum of squares by less than this share of it.
    double tolerance = 1e-14;
    // True: a parameter at its bound that the descent would push beyond it is held there for
    // the step and the others are solved for without it. False: the step is solved with every
    // parameter free and cut at the bounds afterwards.
    bool hold_at_bounds = false;

    least_squares_problem()
    {
        std::fill(lower, lower + N, 1.0);
        std::fill(upper, upper + N, -1.0);
    }
};

struct least_squares_result {
    bool ok = false;  // false: the normal equations could not be solved, or a parameter is not finite
    double cost = 0;  // the sum of squares at the parameters left
};

// Fits q (started from its values) to the problem: each accepted step lowers the sum of
// squares; a step that would take a parameter beyond a bound ends at the bound.
template <int N>
least_squares_result fit_least_squares(const least_squares_problem<N>& problem, double* q)
{
    using row = typename least_squares_problem<N>::row;
    auto bounded = [&](int a) { return problem.lower[a] <= problem.upper[a]; };
    auto sum_of_squares = [](const std::vector<double>& r) {
        double s = 0;
        for (double e : r) s += e * e;
        return s;
    };
    std::vector<double> r, r2;
    std::vector<row> rows;
    problem.residuals(q, &r);
    least_squares_result out;
    double current = sum_of_squares(r), lambda = 1e-3;
    // The parameters reached, judged: none may be other than finite.
    const auto finish = [&] {
        out.cost = current;
        out.ok = std::all_of(q, q + N, [](double v) { return std::isfinite(v); });
        return out;
    };
    for (int iteration = 0; iteration < problem.max_iterations; ++iteration) {
        if (problem.jacobian) {
            problem.jacobian(q, &r, &rows);
        } else {
            rows.assign(r.size(), row::all(0));
            for (int a = 0; a < N; ++a) {
                double t[N];
                std::copy(q, q + N, t);
                const double h = 1e-7;
                t[a] += h;
                problem.residuals(t, &r2);
                for (size_t i = 0; i < r.size(); ++i) rows[i][a] = (r2[i] - r[i]) / h;
            }
        }
        cv::Matx<double, N, N> JtJ = cv::Matx<double, N, N>::zeros();
        cv::Matx<double, N, 1> Jte = cv::Matx<double, N, 1>::zeros();
        static_assert(sizeof(row) == N * sizeof(double), "rows lie side by side");
        sum_normal_equations<N>(rows.empty() ? nullptr : rows[0].val, r.data(), r.size(), JtJ.val, Jte.val);
        for (int a = 0; a < N; ++a)
            for (int b = 0; b < a; ++b) JtJ(a, b) = JtJ(b, a);
        // A step clipped at the bound afterwards is no longer the step the normal equations ask
        // for: the fit creeps along the bound for hundreds of iterations.
        bool held[N] = {};
        for (int a = 0; a < N; ++a)
            held[a] = problem.hold_at_bounds && bounded(a) &&
                      ((q[a] >= problem.upper[a] && Jte(a) < 0) || (q[a] <= problem.lower[a] && Jte(a) > 0));
        bool moved = false;
        for (int attempt = 0; attempt < 12 && !moved; ++attempt) {
            cv::Matx<double, N, N> A = JtJ;
            cv::Matx<double, N, 1> rhs = -Jte;
            for (int a = 0; a < N; ++a) A(a, a) += lambda * (JtJ(a, a) + 1e-12);
            for (int a = 0; a < N; ++a) {
                if (!held[a]) continue;
                for (int b = 0; b < N; ++b) A(a, b) = A(b, a) = 0;
                A(a, a) = 1;
                rhs(a) = 0;
            }
            cv::Matx<double, N, 1> step;
            if (!cv::solve(A, rhs, step, cv::DECOMP_SVD)) {
                out.cost = current;
                return out;
            }
            double t[N];
            for (int a = 0; a < N; ++a) {
                t[a] = q[a] + step(a);
                if (bounded(a)) t[a] = std::max(problem.lower[a], std::min(problem.upper[a], t[a]));
            }
            problem.residuals(t, &r2);
            const double c = sum_of_squares(r2);
            if (c < current) {
                const bool worth = current - c > problem.tolerance * current;
                std::copy(t, t + N, q);
                r.swap(r2);
                current = c;
                lambda = std::max(lambda * 0.3, 1e-12);
                if (!worth) return finish();
                moved = true;
            } else {
                lambda *= 10;
            }
        }
        if (!moved) break;
    }
    return finish();
}

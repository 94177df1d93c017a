#pragma once
// Small helpers the whole-pipeline benchmarks share.
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tavrel::bench {

// The p-th percentile of `values` by nearest rank; 0 when there are none.
inline double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank =
        static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size()) + 0.5);
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// Runs Qt's events for `ms`. A coarse timer may end up to 5 % late; the
// measured time must be as asked.
inline void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace tavrel::bench

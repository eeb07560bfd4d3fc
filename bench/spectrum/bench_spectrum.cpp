// The cost of drawing a live spectrum as a 2000-point scan comes in: each point added and drawn
// at once (the worst case: a scan faster than one point a frame is drawn once a frame instead),
// over a previous scan of 2000 points, as a fraction of a 60 Hz frame; beside it, a full replot
// of the same plot, which is what every point would cost without the plot's data layers. Goal at
// 2000 points: the median of a point under 0.1 frame and its 99th percentile (the points that
// grow the y axis redraw everything) under half a frame, which leaves the rest of each frame to
// the window. Times are on the thread's own
// CPU clock. Runs off screen by default (QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "TarvexPlotWidgets/SpectrumPlot.h"

namespace {

constexpr double FRAME_MS = 1000.0 / 60.0;
constexpr int POINTS = 2000;

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> samples, double share) {
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(samples.size() - 1));
    return samples[index];
}

// A lamp-like signal: two lines on a weak slope, so the y axis grows now and then.
double signalAt(double wavelength, double height) {
    return 0.3 + 0.002 * (wavelength - 400.0) +
           height * std::exp(-std::pow(wavelength - 546.07, 2) / 0.72) +
           height * 0.8 * std::exp(-std::pow(wavelength - 763.51, 2) / 0.72);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    SpectrumPlot plot;
    plot.resize(700, 400);
    plot.show();
    QApplication::processEvents();

    const double from = 400.0;
    const double step = 0.25;
    const double to = from + step * (POINTS - 1);
    plot.startScan(from, to);
    for (int i = 0; i < POINTS; ++i) {
        plot.addPoint(from + step * i, signalAt(from + step * i, 40.0));
    }
    plot.flushPoints();

    plot.startScan(from, to);  // the first scan goes behind
    std::vector<double> per_point;
    per_point.reserve(POINTS);
    for (int i = 0; i < POINTS; ++i) {
        const double started = threadCpuMs();
        plot.addPoint(from + step * i, signalAt(from + step * i, 55.0));
        plot.flushPoints();
        QApplication::processEvents();  // the paint that shows it
        per_point.push_back(threadCpuMs() - started);
    }

    std::vector<double> full;
    for (int i = 0; i < 50; ++i) {
        const double started = threadCpuMs();
        plot.replot();
        QApplication::processEvents();
        full.push_back(threadCpuMs() - started);
    }

    const double p50 = percentile(per_point, 0.5);
    const double p99 = percentile(per_point, 0.99);
    const double replot = percentile(full, 0.5);
    std::printf(
        "point added and drawn, %d points over %d: median %.3f ms (%.3f frame), "
        "99th percentile %.3f ms (%.3f frame)\n",
        POINTS, POINTS, p50, p50 / FRAME_MS, p99, p99 / FRAME_MS);
    std::printf("full replot of the same plot: median %.3f ms (%.3f frame)\n", replot,
                replot / FRAME_MS);
    const bool met = p50 < 0.1 * FRAME_MS && p99 < 0.5 * FRAME_MS;
    std::printf("goal (median under 0.1 frame, 99th percentile under 0.5 frame): %s\n",
                met ? "met" : "NOT met");
    return met ? EXIT_SUCCESS : EXIT_FAILURE;
}

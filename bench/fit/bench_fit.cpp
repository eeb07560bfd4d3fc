// Time of one calibration refit with 4, 50 and 1000 points, and of redrawing the calibration
// plot with its result, as a fraction of a 60 Hz frame: the refit runs on the user-interface
// thread after every edit of a measured wavelength, so refit and redraw together must leave the
// frame to everything else. Goal: refit plus redraw with 50 points under a tenth of a frame.
// Runs off screen by default (QT_QPA_PLATFORM=offscreen); the log goes to a scratch file, as
// the console's goes to its own.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "CalibrationModel.h"
#include "LoggingFunctions.h"
#include "TarvexPlotWidgets/SingleYPlot.h"
#include "calibration_views/CalibrationPlotView.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double FRAME_MS = 1000.0 / 60.0;

struct Figures {
    double cpu_ms;   // median time on this thread's own clock: what the work costs
    double wall_ms;  // median time on the wall clock: what it cost here, beside others' work
};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

template <typename Body>
Figures measure(int rounds, Body body) {
    body();  // warm-up
    std::vector<double> cpu;
    std::vector<double> wall;
    for (int i = 0; i < rounds; ++i) {
        const double cpu_start = threadCpuMs();
        const auto start = Clock::now();
        body();
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpu.push_back(threadCpuMs() - cpu_start);
    }
    return {median(cpu), median(wall)};
}

// `count` points spread over 260 to 1100 nm on a gentle cubic with a few steps of noise.
QList<std::pair<double, CalibrationPosition>> points(int count) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 3.0);
    QList<std::pair<double, CalibrationPosition>> result;
    for (int i = 0; i < count; ++i) {
        const double set = 260.0 + 840.0 * i / std::max(1, count - 1);
        const double measured = set + noise(random) * 0.1;
        const double position = 1.2e-6 * measured * measured * measured -
                                0.0021 * measured * measured + 17.9 * measured + 310.0;
        result.append({set, {static_cast<long long>(position + noise(random)), measured}});
    }
    return result;
}

void row(const char* what, int count, const Figures& f) {
    std::printf("  %-22s %5d points  %8.3f ms  %6.4f frame   (wall %8.3f ms)\n", what, count,
                f.cpu_ms, f.cpu_ms / FRAME_MS, f.wall_ms);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 201;
    QTemporaryDir scratch;
    installLogFile(QDir(scratch.path()).filePath(QStringLiteral("bench-fit.log")));

    CalibrationPlotWidget plot;
    plot.resize(700, 500);
    plot.show();
    QCoreApplication::processEvents();

    std::printf(
        "calibration refit and plot redraw, median thread CPU time of %d rounds; 1 frame = "
        "%.3f ms\n",
        rounds, FRAME_MS);
    for (const int count : {4, 50, 1000}) {
        SpectralCalibration model(260.0, 1100.0);
        model.addDataPoints(points(count));
        QList<QList<double>> fit;
        QObject::connect(&model, &SpectralCalibration::fit_data_signal, &plot,
                         [&fit](const QList<QList<double>>& data) { fit = data; });
        QList<double> measured;
        QList<double> positions;
        for (const auto& [set, data] : model.measuredData()) {
            measured.append(data.wavelength);
            positions.append(static_cast<double>(data.position));
        }

        SingleYPlot* const view = plot.calibration_plot;
        // Redraw as the window does after an edit: the fit line, then the markers, then the
        // paint that puts the result in the window.
        auto redraw = [&](const QList<double>& y) {
            plot.plotFitData(fit[0], fit[1]);
            plot.plotCalibrationData(measured, y);
            view->repaint();
        };
        // Every other round one point a long way out, so that the view's range changes and
        // the axes, labels and grid are drawn again too.
        QList<double> far_out = positions;
        far_out.front() -= 5000.0;
        int round = 0;
        auto moving = [&] { return ++round % 2 == 0 ? positions : far_out; };

        const Figures refit = measure(rounds, [&] { model.calculateFit(); });
        const Figures same = measure(rounds, [&] { redraw(positions); });
        const Figures moved = measure(rounds, [&] { redraw(moving()); });
        const Figures both_same = measure(rounds, [&] {
            model.calculateFit();
            redraw(positions);
        });
        const Figures both_moved = measure(rounds, [&] {
            model.calculateFit();
            redraw(moving());
        });
        row("refit", count, refit);
        row("redraw, same range", count, same);
        row("redraw, new range", count, moved);
        row("refit + redraw, same", count, both_same);
        row("refit + redraw, new", count, both_moved);
        if (count == 50) {
            std::printf(
                "  goal: refit + redraw with 50 points under 0.1 frame: %s (same range), "
                "%s (new range)\n",
                both_same.cpu_ms < FRAME_MS / 10 ? "met" : "NOT met",
                both_moved.cpu_ms < FRAME_MS / 10 ? "met" : "NOT met");
        }
    }
    uninstallLogFile();
    return 0;
}

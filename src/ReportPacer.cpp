/*
 * Paces the instrument's wavelength and scan-progress reports through two PacedLane streams, each
 * delivered on this object's thread at most once a frame. Wavelength reports without a position
 * fold into the latest; progress keeps only its newest step. flush() empties both at once,
 * wavelengths first.
 */
#include "ReportPacer.h"

ReportPacer::ReportPacer(QObject* parent, std::chrono::milliseconds frame)
    : QObject(parent),
      wavelengths_(
          this,
          [](std::vector<WavelengthInfo>& waiting, const WavelengthInfo& info) {
              // Only a report with a position is kept whole: the spectral calibration records
              // a row from each.
              if (!info.position && !waiting.empty() && !waiting.back().position) {
                  // A positionless report replaces a positionless one still waiting, so a burst of
                  // such reports delivers only its last.
                  waiting.back() = info;
              } else {
                  waiting.push_back(info);
              }
          },
          [this](const WavelengthInfo& info) { Q_EMIT wavelength_signal(info); }, frame),
      progress_(
          this,
          [](std::vector<Progress>& waiting, const Progress& step) { waiting.assign(1, step); },
          [this](const Progress& step) { Q_EMIT progress_signal(step.step, step.count); }, frame) {}

void ReportPacer::reportWavelength(const WavelengthInfo& info) {
    wavelengths_.push(info);
}

void ReportPacer::reportProgress(long long step, long long count) {
    progress_.push(Progress{step, count});
}

void ReportPacer::flush() {
    wavelengths_.flush();
    progress_.flush();
}

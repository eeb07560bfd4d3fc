/*
 * Builds a timeline of motor motion from legs, which move between positions with a trapezoidal or
 * triangular speed profile, and creeps, which run at a set speed without changing position. Each
 * segment begins where and when the previous one ended, so end_ and duration_ carry the running
 * end position and total time, and segments must be added in time order. sampleAt finds the
 * segment covering a moment by its start time and evaluates it.
 */
#include "MotionProfile.h"

#include <algorithm>
#include <cmath>

namespace sim {

MotionProfile::MotionProfile(double start) : end_(start) {}

void MotionProfile::addLeg(double target, double top_speed, double acceleration) {
    Segment leg;
    leg.start = end_;
    leg.distance = target - end_;
    leg.begins = duration_;
    leg.acceleration = acceleration;
    const double distance = std::abs(leg.distance);
    // Nothing is added then: position, end_ and duration stay as they were.
    if (distance == 0.0 || top_speed <= 0.0 || acceleration <= 0.0) {
        return;
    }
    // Reaching top speed and braking back takes top²/a of distance. With speed 100 and
    // acceleration 200 that is 50: a distance of 80 cruises (80−50)/100 = 0.3 s after 0.5 s of
    // accelerating, 1.3 s in all; a distance of 20 peaks at √4000 ≈ 63.2 over 0.316 s, 0.632 s in
    // all.
    if (distance >= top_speed * top_speed / acceleration) {
        leg.peak_speed = top_speed;
        leg.accel_time = top_speed / acceleration;
        leg.cruise_time = (distance - top_speed * leg.accel_time) / top_speed;
    } else {
        leg.peak_speed = std::sqrt(distance * acceleration);
        leg.accel_time = leg.peak_speed / acceleration;
    }
    segments_.push_back(leg);
    end_ = target;
    duration_ += 2.0 * leg.accel_time + leg.cruise_time;
}

// A creep holds the start position for its whole time while reporting its speed, so end_ is left
// unchanged.
void MotionProfile::addCreep(double seconds, double speed) {
    if (seconds <= 0.0) {
        return;
    }
    Segment creep;
    creep.start = end_;
    creep.begins = duration_;
    creep.cruise_time = seconds;
    creep.peak_speed = speed;
    creep.creep = true;
    segments_.push_back(creep);
    duration_ += seconds;
}

MotorSample MotionProfile::sampleAt(double seconds) const {
    // Past the end, or with no segments, the motor stands still at end_.
    if (seconds >= duration_ || segments_.empty()) {
        return {end_, 0.0, MotorStatus::Still};
    }
    // begins ascends with each segment, so upper_bound finds the first segment starting after the
    // moment, and the one before it covers it.
    const auto later =
        std::upper_bound(segments_.begin(), segments_.end(), seconds,
                         [](double t, const Segment& segment) { return t < segment.begins; });
    const Segment& segment = later == segments_.begin() ? segments_.front() : *(later - 1);
    return sampleSegment(segment, std::max(0.0, seconds - segment.begins));
}

MotorSample MotionProfile::sampleSegment(const Segment& segment, double t) {
    if (segment.creep) {
        return {segment.start, segment.peak_speed, MotorStatus::Constant};
    }
    const double direction = segment.distance < 0.0 ? -1.0 : 1.0;
    const double ta = segment.accel_time;
    const double tc = segment.cruise_time;
    const double a = segment.acceleration;
    const double v = segment.peak_speed;
    double travelled = 0.0;
    MotorSample sample;
    if (t < ta) {
        sample.speed = a * t;
        sample.status = MotorStatus::Accelerating;
        travelled = 0.5 * a * t * t;
    } else if (t < ta + tc) {
        sample.speed = v;
        sample.status = MotorStatus::Constant;
        travelled = 0.5 * v * ta + v * (t - ta);
    } else {
        // Clamping to ta keeps speed and travel from going past the stop when t slightly overruns
        // the segment.
        const double td = std::min(t - ta - tc, ta);
        sample.speed = std::max(0.0, v - a * td);
        sample.status = MotorStatus::Decelerating;
        travelled = 0.5 * v * ta + v * tc + v * td - 0.5 * a * td * td;
    }
    // Guards against rounding carrying the position past the leg's target.
    travelled = std::min(travelled, std::abs(segment.distance));
    sample.position = segment.start + direction * travelled;
    return sample;
}

}  // namespace sim

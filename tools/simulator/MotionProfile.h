#pragma once

#include <vector>

namespace sim {

// What the motor controller reports while a profile plays.
enum class MotorStatus { Still = 0, Accelerating = 1, Constant = 2, Decelerating = 3 };

struct MotorSample {
    double position = 0.0;  // steps, fractional while moving
    double speed = 0.0;     // steps per second, never negative
    MotorStatus status = MotorStatus::Still;
};

// A planned motion in motor time (seconds since the motion began): trapezoidal legs at a given
// top speed and acceleration, and dwells where the motor creeps or waits. Homing is a leg to the
// switch followed by a slow creep; an unhomed absolute move adds the leg to the target.
class MotionProfile {
public:
    MotionProfile() = default;
    explicit MotionProfile(double start);

    // A trapezoidal (or, when too short to reach `top_speed`, triangular) leg from the end of
    // the previous leg to `target`.
    void addLeg(double target, double top_speed, double acceleration);
    // Holds the position for `seconds`, reporting `speed` at constant status.
    void addCreep(double seconds, double speed);

    [[nodiscard]] double duration() const { return duration_; }
    [[nodiscard]] double endPosition() const { return end_; }
    [[nodiscard]] MotorSample sampleAt(double seconds) const;

private:
    struct Segment {
        double start = 0.0;        // position at the segment's beginning
        double distance = 0.0;     // signed
        double begins = 0.0;       // motor time of the segment's beginning
        double accel_time = 0.0;   // also the deceleration time
        double cruise_time = 0.0;  // at constant speed (or the creep's length)
        double peak_speed = 0.0;
        double acceleration = 0.0;
        bool creep = false;
    };
    [[nodiscard]] static MotorSample sampleSegment(const Segment& segment, double t);

    std::vector<Segment> segments_;
    double end_ = 0.0;
    double duration_ = 0.0;
};

}  // namespace sim

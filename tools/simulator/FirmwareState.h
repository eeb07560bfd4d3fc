#pragma once

#include "MotionProfile.h"
#include "WireText.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>

namespace sim {

// Numbers of the simulated instrument. The factory equation puts 260 nm near step 4840 and
// 1100 nm near step 19060, so the park position of 20000 steps lies beyond the red end and
// still inside the travel.
struct FirmwareDefaults {
    static constexpr double kMaxSpeed = 2000.0;      // steps/s after power-up
    static constexpr double kSpeedLimit = 10000.0;   // highest speed the driver stage accepts
    static constexpr double kAcceleration = 8000.0;  // steps/s², the same for every leg
    static constexpr double kHomingSpeed = 2000.0;   // the firmware's own, whatever maxspeed says
    static constexpr double kCreepSeconds = 0.5;     // slow final approach onto the home switch
    static constexpr double kCreepSpeed = 100.0;
    // Where the grating sits, seen from the home switch, when the instrument is switched on.
    static constexpr double kPowerUpDistance = 7350.0;
    static constexpr long long kTravelEnd = 36000;  // steps; the home switch is at 0
    static constexpr std::array<double, 4> kFactoryEquation{1.2e-06, -0.0021, 17.9, 310.0};
    static constexpr long long kFactoryZeroOrder = 305;
};

// How the outside world bends the firmware for one request.
struct FirmwareBehaviour {
    double time_scale = 1.0;
    bool undef_forever = false;
    bool never_stops = false;
};

// The reply to one request. `wait_for_motion` asks the caller to hold the reply back until the
// motion just started has ended (homing answers only when the grating is on the switch).
struct FirmwareReply {
    std::string line;  // "<word values>", without the line end
    bool wait_for_motion = false;
};

struct FirmwareIdentity {
    std::string product_id;
    long long serial_no = 0;
    std::string firmware;
};

// The command interpreter and the mechanics behind it: grating position, homing, motion
// profiles, calibrations and factory mode. It knows nothing of ports or threads; the caller
// passes the time of each request and keeps calls from overlapping.
class FirmwareState {
public:
    using Clock = std::chrono::steady_clock;

    explicit FirmwareState(FirmwareIdentity identity);

    [[nodiscard]] FirmwareReply handle(const Request& request, Clock::time_point now,
                                       const FirmwareBehaviour& behaviour);

    [[nodiscard]] long long position(Clock::time_point now) const;
    [[nodiscard]] bool isHomed(Clock::time_point now) const;
    [[nodiscard]] bool isMoving(Clock::time_point now) const;
    [[nodiscard]] bool usesUserCalibration() const { return use_user_calibration_; }
    // Real time left until the present motion ends.
    [[nodiscard]] Clock::duration remainingMotion(Clock::time_point now) const;
    // The grating moved by hand: any motion ends and the wavelength is no longer known.
    void place(long long steps, bool homed);

private:
    using Equation = std::array<double, 4>;  // cubic, quadratic, linear, constant
    struct Motion {
        MotionProfile profile;
        Clock::time_point started;
        double time_scale = 1.0;
        bool homes = false;  // the grating is on the switch, and homed, at the end
    };

    [[nodiscard]] FirmwareReply dispatch(const Request& request, Clock::time_point now,
                                         const FirmwareBehaviour& behaviour);
    [[nodiscard]] std::optional<MotorSample> sample(Clock::time_point now) const;
    void settle(Clock::time_point now);
    void startMotion(MotionProfile profile, bool homes, Clock::time_point now, double scale);
    [[nodiscard]] MotionProfile homingProfile(long long counter) const;
    [[nodiscard]] const Equation& activeEquation() const;
    [[nodiscard]] long long activeZeroOrder() const;
    [[nodiscard]] std::optional<long long> positionOf(double wavelength) const;
    [[nodiscard]] double wavelengthAt(long long steps) const;

    FirmwareReply onGoto(const Request& request, Clock::time_point now,
                         const FirmwareBehaviour& behaviour);
    FirmwareReply onMove(const Request& request, Clock::time_point now, double scale);
    FirmwareReply onWavelength(const Request& request, Clock::time_point now, double scale);
    FirmwareReply onHome(Clock::time_point now, double scale);
    FirmwareReply onCoefficient(const Request& request, std::size_t index);

    FirmwareIdentity identity_;
    long long position_ = 0;  // where the last motion ended
    bool homed_ = false;
    std::optional<Motion> motion_;
    double max_speed_ = FirmwareDefaults::kMaxSpeed;
    Equation user_equation_ = FirmwareDefaults::kFactoryEquation;
    long long user_zero_order_ = FirmwareDefaults::kFactoryZeroOrder;
    bool use_user_calibration_ = false;
    bool factory_mode_ = false;
    // The wavelength last asked for; forgotten once the grating is sent anywhere else.
    std::optional<double> wavelength_;
};

}  // namespace sim

/*
 * Simulates the instrument's firmware without any I/O: `handle` takes one parsed request plus the
 * caller's clock reading and returns the reply line. Motion is never stepped by a timer; a
 * `Motion` holds a profile and its start time, `sample` reads it at the given time, and `settle`
 * folds a finished motion into `position_` and `homed_`. Because of this, every entry point first
 * settles at `now` before it answers. The user and factory calibration equations map a wavelength
 * to steps, and a bisection maps steps back to a wavelength.
 */
#include "FirmwareState.h"

#include <cmath>
#include <utility>

namespace sim {

namespace {

using Defaults = FirmwareDefaults;

constexpr std::array<const char*, 4> kCoefficientWords{"cubic", "quadratic", "linear", "constant"};
constexpr std::array<const char*, 4> kFactoryCoefficientWords{"factorycubic", "factoryquadratic",
                                                              "factorylinear", "factoryconstant"};

// Builds a reply in the wire form, leaving the space out when there are no values: line("pos",
// "120") gives "<pos 120>", while line("home", "") gives "<home>".
std::string line(const std::string& word, const std::string& values) {
    return values.empty() ? "<" + word + ">" : "<" + word + " " + values + ">";
}

FirmwareReply answer(const std::string& word, const std::string& values) {
    return {line(word, values), false};
}

FirmwareReply failure(const std::string& word) {
    return answer(word, "error");
}

// Horner form with the coefficients in Equation order, cubic first; for example {1, 0, 0, 0} at x
// = 2 gives ((1·2+0)·2+0)·2+0 = 8.
double evaluate(const std::array<double, 4>& eq, double x) {
    return ((eq[0] * x + eq[1]) * x + eq[2]) * x + eq[3];
}

// Both ends are inclusive, so 0 (the home switch) and kTravelEnd are both valid targets.
bool insideTravel(long long steps) {
    return steps >= 0 && steps <= Defaults::kTravelEnd;
}

// One argument, nothing else.
std::optional<std::string> single(const Request& request) {
    // A query, no argument or two or more arguments all count as malformed for the setters that
    // use this.
    if (request.query || request.args.size() != 1) {
        return std::nullopt;
    }
    return request.args.front();
}

}  // namespace

FirmwareState::FirmwareState(FirmwareIdentity identity) : identity_(std::move(identity)) {}

FirmwareReply FirmwareState::handle(const Request& request, Clock::time_point now,
                                    const FirmwareBehaviour& behaviour) {
    // Settling first means a motion that has finished since the last request is already committed
    // before the request is read, so `homed_` and `position_` are up to date for checks such as
    // the one in onGoto.
    settle(now);
    return dispatch(request, now, behaviour);
}

FirmwareReply FirmwareState::dispatch(const Request& request, Clock::time_point now,
                                      const FirmwareBehaviour& behaviour) {
    // The checks run in order and the first match wins. A word that matches none of them in the
    // form it was sent falls through to the list of known words near the end.
    const std::string& word = request.word;
    const bool bare = !request.query && request.args.empty();
    const double scale = behaviour.time_scale;

    if (word == "pos" && request.query) {
        return answer(word, wholeText(position(now)));
    }
    if (word == "goto") {
        return onGoto(request, now, behaviour);
    }
    if (word == "move") {
        return onMove(request, now, scale);
    }
    if (word == "wavelength" || word == "wavelengthd") {
        return onWavelength(request, now, scale);
    }
    if (word == "motorstatus" && request.query) {
        const auto now_sample = sample(now);
        int status = now_sample ? static_cast<int>(now_sample->status) : 0;
        // With never_stops, an idle motor still reports the Constant status, and `speed` reports
        // max_speed_, so a client polling for the end of a move never sees it end.
        if (behaviour.never_stops && status == 0) {
            status = static_cast<int>(MotorStatus::Constant);
        }
        return answer(word, wholeText(status));
    }
    if (word == "speed" && request.query) {
        const auto now_sample = sample(now);
        double speed = now_sample ? now_sample->speed : 0.0;
        if (behaviour.never_stops && speed == 0.0) {
            speed = max_speed_;
        }
        return answer(word, realText(speed));
    }
    if (word == "maxspeed") {
        if (request.query) {
            return answer(word, realText(max_speed_));
        }
        const auto arg = single(request);
        const auto speed = arg ? parseNumber(*arg) : std::nullopt;
        // The value must lie in (0, kSpeedLimit]. The echo uses numberText on the parsed number,
        // not realText on the stored double.
        if (!speed || speed->value <= 0.0 || speed->value > Defaults::kSpeedLimit) {
            return failure(word);
        }
        max_speed_ = speed->value;
        return answer(word, numberText(*speed));
    }
    if (word == "home" && bare) {
        return onHome(now, scale);
    }
    if (word == "device" && request.query) {
        return answer(word, identity_.product_id);
    }
    if (word == "serial" && request.query) {
        return answer(word, wholeText(identity_.serial_no));
    }
    if (word == "firmware" && request.query) {
        return answer(word, identity_.firmware);
    }
    if (word == "calibrated" && request.query) {
        return answer(word, "1");
    }
    if (word == "usercal" || word == "factory") {
        // The reference picks which of the two flags the shared parse-and-set code below writes.
        bool& flag = word == "usercal" ? use_user_calibration_ : factory_mode_;
        if (request.query) {
            return answer(word, flag ? "1" : "0");
        }
        const auto arg = single(request);
        const auto value = arg ? parseWhole(*arg) : std::nullopt;
        // Only the whole numbers 0 and 1 are accepted; "2" or "1.0" (if parseWhole rejects it) is
        // answered with an error.
        if (!value || (*value != 0 && *value != 1)) {
            return failure(word);
        }
        flag = *value == 1;
        return answer(word, wholeText(*value));
    }
    // Index i lines up with the Equation layout, so "linear" reads or writes user_equation_[2].
    for (std::size_t i = 0; i < kCoefficientWords.size(); ++i) {
        if (word == kCoefficientWords[i]) {
            return onCoefficient(request, i);
        }
        if (word == kFactoryCoefficientWords[i]) {
            // Factory coefficients are read-only and visible only in factory mode; setting one, or
            // reading one outside factory mode, answers an error.
            if (!request.query || !factory_mode_) {
                return failure(word);
            }
            return answer(word, realText(Defaults::kFactoryEquation[i]));
        }
    }
    if (word == "zeroordersteps") {
        if (request.query) {
            return answer(word, wholeText(user_zero_order_));
        }
        const auto arg = single(request);
        const auto steps = arg ? parseWhole(*arg) : std::nullopt;
        if (!steps || !insideTravel(*steps)) {
            return failure(word);
        }
        user_zero_order_ = *steps;
        return answer(word, wholeText(*steps));
    }
    if (word == "factoryzeroordersteps") {
        if (!request.query || !factory_mode_) {
            return failure(word);
        }
        return answer(word, wholeText(Defaults::kFactoryZeroOrder));
    }
    // These words take only one form. Any other form of them reaches this point and gets "<word
    // error>" rather than "<invalid command>"; for example, "home" with arguments.
    static const std::array known{"pos",    "motorstatus", "speed",    "home",
                                  "device", "serial",      "firmware", "calibrated"};
    for (const char* name : known) {
        if (word == name) {
            return failure(word);  // a known word in a form it does not take
        }
    }
    return {"<invalid command>", false};
}

FirmwareReply FirmwareState::onGoto(const Request& request, Clock::time_point now,
                                    const FirmwareBehaviour& behaviour) {
    // The argument is parsed before the homing check, so a malformed goto gets an error even when
    // the grating is unhomed. A well-formed but out-of-range target on an unhomed grating gets
    // "undef".
    const auto arg = single(request);
    const auto target = arg ? parseWhole(*arg) : std::nullopt;
    if (!target) {
        return failure(request.word);
    }
    if (!homed_ || behaviour.undef_forever) {
        // Without a reference the firmware refuses absolute moves and says why.
        return answer(request.word, "undef");
    }
    if (!insideTravel(*target)) {
        return failure(request.word);
    }
    // The leg starts from the truncated position at this instant. startMotion replaces any motion
    // in progress, so a goto issued mid-move redirects it.
    MotionProfile profile(static_cast<double>(position(now)));
    profile.addLeg(static_cast<double>(*target), max_speed_, Defaults::kAcceleration);
    startMotion(std::move(profile), false, now, behaviour.time_scale);
    wavelength_.reset();
    return answer(request.word, wholeText(*target));
}

FirmwareReply FirmwareState::onMove(const Request& request, Clock::time_point now, double scale) {
    if (request.query || request.args.empty() || request.args.size() > 2) {
        return failure(request.word);
    }
    const auto steps = parseWhole(request.args[0]);
    // Without a second argument the speed falls back to max_speed_, and in that case the echo
    // below leaves the speed out.
    const auto speed = request.args.size() == 2 ? parseWhole(request.args[1])
                                                : std::optional<long long>(max_speed_);
    if (!steps || !speed || *speed <= 0 || static_cast<double>(*speed) > Defaults::kSpeedLimit) {
        return failure(request.word);
    }
    const long long start = position(now);
    // Relative moves work before homing too; once homed the limit switches bound them.
    if (homed_ && !insideTravel(start + *steps)) {
        return failure(request.word);
    }
    MotionProfile profile(static_cast<double>(start));
    profile.addLeg(static_cast<double>(start + *steps), static_cast<double>(*speed),
                   Defaults::kAcceleration);
    startMotion(std::move(profile), false, now, scale);
    wavelength_.reset();
    std::string values = wholeText(*steps);
    if (request.args.size() == 2) {
        values += " " + wholeText(*speed);
    }
    return answer(request.word, values);
}

FirmwareReply FirmwareState::onWavelength(const Request& request, Clock::time_point now,
                                          double scale) {
    if (request.query) {
        // A remembered request is answered exactly as it was given. Otherwise the wavelength is
        // recomputed from the current, possibly moving, position.
        const double wavelength = wavelength_ ? *wavelength_ : wavelengthAt(position(now));
        return answer(request.word, realText(wavelength));
    }
    const auto arg = single(request);
    const auto wavelength = arg ? parseNumber(*arg) : std::nullopt;
    if (!wavelength || wavelength->value < 0.0) {
        return failure(request.word);
    }
    // Zero is the zero-order position of the active calibration, not an evaluation of the equation
    // at 0.
    const auto target =
        wavelength->value == 0.0 ? std::optional(activeZeroOrder()) : positionOf(wavelength->value);
    if (!target || !insideTravel(*target)) {
        return failure(request.word);
    }
    // Wavelengths are absolute: an unhomed grating is homed on the way.
    const bool homes = !homed_;
    MotionProfile profile =
        homes ? homingProfile(position(now)) : MotionProfile(static_cast<double>(position(now)));
    profile.addLeg(static_cast<double>(*target), max_speed_, Defaults::kAcceleration);
    // Passing `homes` makes settle set homed_ once the combined homing-and-travel profile ends.
    startMotion(std::move(profile), homes, now, scale);
    wavelength_ = wavelength->value;
    return answer(request.word, numberText(*wavelength));
}

FirmwareReply FirmwareState::onHome(Clock::time_point now, double scale) {
    startMotion(homingProfile(position(now)), true, now, scale);
    wavelength_.reset();
    // The second field asks the caller to send this reply only after the homing motion has ended.
    // Unlike goto, homing ignores undef_forever.
    return {line("home", ""), true};
}

FirmwareReply FirmwareState::onCoefficient(const Request& request, std::size_t index) {
    if (request.query) {
        return answer(request.word, realText(user_equation_[index]));
    }
    const auto arg = single(request);
    const auto value = arg ? parseNumber(*arg) : std::nullopt;
    if (!value) {
        return failure(request.word);
    }
    // Any parsed number is stored unchecked; wavelength requests later reject the results only
    // through positionOf and the travel check.
    user_equation_[index] = value->value;
    return answer(request.word, numberText(*value));
}

MotionProfile FirmwareState::homingProfile(long long counter) const {
    // The step counter means nothing before homing, so the run to the switch is as long as the
    // grating's real distance from it; the counter shows the distance left while it runs.
    const double distance =
        homed_ ? std::abs(static_cast<double>(counter)) : Defaults::kPowerUpDistance;
    // The profile runs from `distance` down to 0 and then creeps, so the reported position counts
    // down towards the switch.
    MotionProfile profile(distance);
    profile.addLeg(0.0, Defaults::kHomingSpeed, Defaults::kAcceleration);
    profile.addCreep(Defaults::kCreepSeconds, Defaults::kCreepSpeed);
    return profile;
}

void FirmwareState::startMotion(MotionProfile profile, bool homes, Clock::time_point now,
                                double scale) {
    motion_ = Motion{std::move(profile), now, scale, homes};
    settle(now);  // a time scale of 0 ends every motion at once
}

std::optional<MotorSample> FirmwareState::sample(Clock::time_point now) const {
    if (!motion_) {
        return std::nullopt;
    }
    if (motion_->time_scale <= 0.0) {
        // A non-positive scale samples the profile at its end, so the motion is already Still here
        // and settle clears it.
        return motion_->profile.sampleAt(motion_->profile.duration());
    }
    const std::chrono::duration<double> elapsed = now - motion_->started;
    // Real seconds are divided by the scale to give profile seconds; with scale 2, 3 s of real
    // time reads the profile at 1.5 s, so motion runs at half speed.
    return motion_->profile.sampleAt(elapsed.count() / motion_->time_scale);
}

void FirmwareState::settle(Clock::time_point now) {
    const auto now_sample = sample(now);
    if (!now_sample || now_sample->status != MotorStatus::Still) {
        return;
    }
    // The end position is rounded, whereas position() truncates while moving, so a run towards
    // 4840 might read 4839 mid-flight and then 4840 once settled.
    position_ = std::llround(motion_->profile.endPosition());
    if (motion_->homes) {
        homed_ = true;
    }
    motion_.reset();
}

long long FirmwareState::position(Clock::time_point now) const {
    const auto now_sample = sample(now);
    // std::trunc rounds toward zero in both directions, so 12.9 reads as 12 and -0.5 reads as 0.
    return now_sample ? static_cast<long long>(std::trunc(now_sample->position)) : position_;
}

bool FirmwareState::isHomed(Clock::time_point now) const {
    // This also counts a homing motion that has ended but not yet been settled, because settle
    // only runs inside handle.
    return homed_ || (motion_ && motion_->homes && !isMoving(now));
}

bool FirmwareState::isMoving(Clock::time_point now) const {
    const auto now_sample = sample(now);
    return now_sample && now_sample->status != MotorStatus::Still;
}

FirmwareState::Clock::duration FirmwareState::remainingMotion(Clock::time_point now) const {
    // With no motion, or with a time scale of 0 (where the motion ends at once), nothing is left
    // to wait for.
    if (!motion_ || motion_->time_scale <= 0.0) {
        return Clock::duration::zero();
    }
    // Profile seconds times the scale gives real seconds, which is the inverse of the division in
    // sample.
    const std::chrono::duration<double> length(motion_->profile.duration() * motion_->time_scale);
    const auto ends = motion_->started + std::chrono::duration_cast<Clock::duration>(length);
    return ends > now ? ends - now : Clock::duration::zero();
}

void FirmwareState::place(long long steps, bool homed) {
    motion_.reset();
    position_ = steps;
    homed_ = homed;
    wavelength_.reset();
}

const FirmwareState::Equation& FirmwareState::activeEquation() const {
    return use_user_calibration_ ? user_equation_ : Defaults::kFactoryEquation;
}

long long FirmwareState::activeZeroOrder() const {
    return use_user_calibration_ ? user_zero_order_ : Defaults::kFactoryZeroOrder;
}

std::optional<long long> FirmwareState::positionOf(double wavelength) const {
    const double steps = evaluate(activeEquation(), wavelength);
    // Non-finite or huge step counts are rejected before the conversion to long long; otherwise
    // the result is truncated, so 4840.7 becomes 4840.
    if (!std::isfinite(steps) || std::abs(steps) > 1e15) {
        return std::nullopt;
    }
    return static_cast<long long>(std::trunc(steps));
}

double FirmwareState::wavelengthAt(long long steps) const {
    // The zero-order step count maps to 0 exactly, mirroring the zero case in onWavelength.
    if (steps == activeZeroOrder()) {
        return 0.0;
    }
    // The equation rises with the wavelength over the grating's useful range; bisect there.
    const auto& eq = activeEquation();
    const double goal = static_cast<double>(steps);
    double low = 0.0;
    double high = 3000.0;
    // `below(x)` is true when x lies on the low-wavelength side of the goal, whichever way the
    // curve runs over [0, 3000].
    const bool rising = evaluate(eq, high) >= evaluate(eq, low);
    const auto below = [&](double x) { return (evaluate(eq, x) < goal) == rising; };
    // Goals beyond either end are clamped to 0 or 3000 instead of being searched.
    if (!below(low)) {
        return low;
    }
    if (below(high)) {
        return high;
    }
    // The loop halves the bracket until it is at most 1e-9 wide or 100 steps have run, and the
    // midpoint is then rounded to three decimals.
    for (int i = 0; i < 100 && high - low > 1e-9; ++i) {
        const double middle = 0.5 * (low + high);
        (below(middle) ? low : high) = middle;
    }
    return std::round(0.5 * (low + high) * 1000.0) / 1000.0;
}

}  // namespace sim

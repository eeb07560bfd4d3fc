/*
 * Turns the lamp subcommand's arguments and environment into a request, then prints one rounded
 * reading from LampSpectrum on stdout. parse first collects the raw texts of the wavelength and
 * seed options, and only afterwards validates them, falling back to HALVORIN_WAVELENGTH and
 * HALVORIN_LAMP_SEED when no option gave them; --noise is validated as soon as it is met. Every
 * bad input throws UsageError, which runLampCommand turns into a message on stderr and exit status
 * 2, while --help returns early and prints kHelp.
 */
#include "LampCommand.h"

#include "LampSpectrum.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

namespace {

// Printed for --help; its options, defaults and limits must be kept in step with parse, noiseFrom
// and kMostNoise by hand.
constexpr std::string_view kHelp =
    "Usage: halvorin-sim lamp [--wavelength NM] [--seed N] [--noise SIGMA]\n"
    "\n"
    "Prints on one line the signal, in arbitrary units (a.u.; the mercury line at 546.07 nm\n"
    "reads about 1), that a detector gives when a mercury-argon calibration lamp shines through\n"
    "the monochromator set to the wavelength: the lamp's lines widened to a band pass of 2 nm\n"
    "full width, on a weak continuum, with a little noise. Made to be a scan's detector command:\n"
    "  halvorin-cli scan 540 552 0.5 0 --measure \"halvorin-sim lamp\"\n"
    "\n"
    "  --wavelength NM  the wavelength in nm (default: HALVORIN_WAVELENGTH, which a scan sets)\n"
    "  --seed N         draws another noise (default: HALVORIN_LAMP_SEED, else 0); the same\n"
    "                   wavelength and seed always give the same reading\n"
    "  --noise SIGMA    standard deviation of the noise in a.u., 0 to 10 (default 0.002);\n"
    "                   0 turns it off\n"
    "\n"
    "A missing or unreadable wavelength or option ends with exit status 2.\n";

// Upper bound checked in noiseFrom; the help text and the error message both spell it out as 10.
constexpr double kMostNoise = 10.0;

// Thrown by the parsing helpers and caught only in runLampCommand, which maps it to exit status 2.
struct UsageError {
    std::string message;
};

// All-whitespace or empty text gives an empty view; otherwise both ends are cut, e.g. " 5\n"
// becomes "5".
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The whole text as one number of type T, or nothing: "12abc", "" and "0x10" are not numbers.
template <typename T>
std::optional<T> wholeNumber(std::string_view text) {
    // std::from_chars accepts neither surrounding whitespace nor a leading '+', so both are
    // removed here; only one '+' goes, so "++5" still fails.
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    // For "0x10", from_chars stops after the "0", so the end check below rejects it rather than
    // reading 0.
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

double wavelengthFrom(std::string_view text, std::string_view source) {
    const std::optional<double> value = wholeNumber<double>(text);
    // from_chars also reads "inf" and "nan", hence the finiteness test; 0 passes, being the zeroth
    // order.
    if (!value || !std::isfinite(*value) || *value < 0.0) {
        throw UsageError{std::string(source) + " is not a wavelength in nm: '" + std::string(text) +
                         "'."};
    }
    return *value;
}

std::uint64_t seedFrom(std::string_view text, std::string_view source) {
    // For an unsigned type, from_chars rejects a minus sign, and values above UINT64_MAX report
    // out of range, so both fail here.
    const std::optional<std::uint64_t> value = wholeNumber<std::uint64_t>(text);
    if (!value) {
        throw UsageError{std::string(source) + " expects a whole number from 0 to " +
                         std::to_string(UINT64_MAX) + ", not '" + std::string(text) + "'."};
    }
    return *value;
}

double noiseFrom(std::string_view text) {
    const std::optional<double> value = wholeNumber<double>(text);
    // Beyond ten times the strongest line it is no longer a lamp, and the sum could overflow.
    if (!value || !(*value >= 0.0 && *value <= kMostNoise)) {
        throw UsageError{"--noise expects a standard deviation from 0 to 10, not '" +
                         std::string(text) + "'."};
    }
    return *value;
}

// wavelength_nm is filled by parse or parse throws, unless help is set; runLampCommand relies on
// this.
struct LampRequest {
    std::optional<double> wavelength_nm;
    std::uint64_t seed = 0;
    double noise = LampSpectrum::kDefaultNoise;
    bool help = false;
};

LampRequest parse(int argc, char** argv) {
    LampRequest request;
    // Options first, so that the environment is read only where no option overrides it: a
    // garbled variable the command line replaces is no error.
    std::optional<std::string_view> wavelength;
    std::optional<std::string_view> seed;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Help wins over everything after it, but an unknown or unreadable argument before it has
        // already thrown.
        if (argument == "--help" || argument == "-h") {
            request.help = true;
            return request;
        }
        // Both "--seed=5" and "--seed 5" are accepted; "--seed=" yields an empty value, which the
        // number parsers reject.
        const auto equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        if (name != "--wavelength" && name != "--seed" && name != "--noise") {
            throw UsageError{"unknown argument '" + std::string(argument) + "'."};
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < argc) {
            // The next argument is taken as the value even when it looks like an option.
            value = argv[++i];
        } else {
            throw UsageError{std::string(name) + " needs a value."};
        }
        if (name == "--wavelength") {
            // Repeated options overwrite, so the last one counts and only it is validated; each
            // --noise, by contrast, is checked as met.
            wavelength = value;
        } else if (name == "--seed") {
            seed = value;
        } else {
            request.noise = noiseFrom(value);
        }
    }
    if (wavelength) {
        request.wavelength_nm = wavelengthFrom(*wavelength, "--wavelength");
    } else if (const char* variable = std::getenv("HALVORIN_WAVELENGTH"); variable != nullptr) {
        request.wavelength_nm = wavelengthFrom(variable, "HALVORIN_WAVELENGTH");
    } else {
        throw UsageError{
            "no wavelength: set HALVORIN_WAVELENGTH (nm), as a scan does, or give "
            "--wavelength NM."};
    }
    // With neither the option nor the variable, the seed stays 0.
    if (seed) {
        request.seed = seedFrom(*seed, "--seed");
    } else if (const char* variable = std::getenv("HALVORIN_LAMP_SEED"); variable != nullptr) {
        request.seed = seedFrom(variable, "HALVORIN_LAMP_SEED");
    }
    return request;
}

}  // namespace

int runLampCommand(int argc, char** argv) {
    LampRequest request;
    try {
        request = parse(argc, argv);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "halvorin-sim lamp: %s\nTry 'halvorin-sim lamp --help'.\n",
                     error.message.c_str());
        return 2;
    }
    if (request.help) {
        std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
        return 0;
    }
    // The dereference holds because parse either set the wavelength or threw.
    const double value = LampSpectrum::reading(*request.wavelength_nm, request.noise, request.seed);
    // The shortest round-trip form of any double fits easily in 64 characters.
    char text[64];
    const char* end = std::to_chars(text, text + sizeof text, value).ptr;
    std::fwrite(text, 1, static_cast<std::size_t>(end - text), stdout);
    std::fputc('\n', stdout);
    // A failing flush, for instance on a closed output, gives exit status 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace sim

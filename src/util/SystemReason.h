#pragma once

#include <QString>
#include <cstring>

// The system's own words for an errno value ("No space left on device"), which a user can look
// up, rather than a text of ours that hides the cause.
[[nodiscard]] inline QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

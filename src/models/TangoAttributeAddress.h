#pragma once

#include <QString>
#include <optional>

// The address of a Tango attribute as the user writes it:
//   tango://HOST:PORT/domain/family/member/Attribute[#dbase=no]
//   domain/family/member/Attribute            (the database of TANGO_HOST)
// checked for its shape before anything is sent.
struct TangoAttributeAddress {
    QString device;     // as a Tango client names it, "tango://HOST:PORT/d/f/m#dbase=no" or "d/f/m"
    QString attribute;  // "Attribute"

    // The address read, or nothing with `error` saying what is wrong with it.
    [[nodiscard]] static std::optional<TangoAttributeAddress> parse(const QString& text,
                                                                    QString* error);
};

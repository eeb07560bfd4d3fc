#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

class QWidget;

// The gallery's sections, by the names --only accepts.
[[nodiscard]] QStringList gallery_section_names();

// A new widget showing one section in the given theme ("light" or "dark"); nullptr for an
// unknown name. The caller owns it.
[[nodiscard]] QWidget* make_gallery_section(QStringView name, QStringView theme);

// The console's light-output switch alone: handle radius 12, "On"/"Off", 44 × 24 pixels.
[[nodiscard]] QWidget* make_system_switch(bool checked, bool enabled, QStringView theme);

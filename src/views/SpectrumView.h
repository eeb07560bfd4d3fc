#pragma once

#include <QString>
#include <QWidget>

class SpectrumPlot;

// The live spectrum beside the wavelength display: a SpectrumPlot in the theme's colours, which
// it takes from the application palette whenever that changes. Built only once a detector is
// chosen, so a console that never measures pays nothing for it.
//
// Threads: user-interface thread only.
class SpectrumView : public QWidget {
    Q_OBJECT

public:
    explicit SpectrumView(QWidget* parent = nullptr);

    SpectrumPlot* const plot;

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateColours();
};

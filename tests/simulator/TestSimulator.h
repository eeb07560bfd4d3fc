#pragma once

#include <QObject>

enum class Knob { Silent, Garbage, NonUtf8, Error, Invalid, Override };
enum class Life { Idle, Exchanges, Unplugged, Homing, Linked, Chunked };

// The simulator as a client on its pseudo-terminal sees it. The firmware's commands, motion and
// calibrations are in tst_simulator.cpp; the fault knobs, the line itself, unplugging, the link
// and clean-up in tst_simulator_line.cpp.
class TestSimulator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void identification_data();
    void identification();
    void queriesAnswerInTheirKind_data();
    void queriesAnswerInTheirKind();
    void setCommands_data();
    void setCommands();
    void gotoIsUndefUntilHomed();
    void motionProfile_data();
    void motionProfile();
    void timeScaleZeroEndsMovesAtOnce();
    void wavelengthFollowsTheActiveCalibration_data();
    void wavelengthFollowsTheActiveCalibration();
    void wavelengthQuery_data();
    void wavelengthQuery();
    void unhomedWavelengthHomesOnTheWay();
    void factoryReadsNeedFactoryMode_data();
    void factoryReadsNeedFactoryMode();
    void userCalibrationStartsAsFactoryCopyAndIsKept();
    void faultKnobs_data();
    void faultKnobs();
    void wildcardKnobHitsEveryWord();
    void rejectedCommandsDoNothingLostRepliesStillAct_data();
    void rejectedCommandsDoNothingLostRepliesStillAct();
    void undefForever();
    void motorNeverStops();
    void replyDelay();
    void chunkedReplies();
    void requestsAcrossReadsAndNoise();
    void staleReplyIsNotReadByTheNextClient();
    void receivedRecordsRequestsAsSent();
    void unplug_data();
    void unplug();
    void unplugDuringHomingEndsTheWait();
    void link();
    void linkRefusesToReplaceAFile();
    void noDescriptorOrThreadLeft_data();
    void noDescriptorOrThreadLeft();
};

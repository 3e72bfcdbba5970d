#pragma once

// "Event List ...": the operator picks a motion or sensor event of the DVR to play. A month
// calendar shows the days with events in bold; the day bar marks the minutes of the chosen day
// that have an event, the hour bar those of the chosen hour, and one row per channel (CH01 to
// CH16) the motion and sensor minutes of that hour. A click on a channel row picks the channel
// and minute, and the kind field shows what is there ("M", "S", or " " for nothing).
//
// OK plays only an event that exists: kind " " is refused with "Event Void", and a time, kind
// and channel without a matching record with "Cann't Find File!! Motion" / "... Sensor";
// otherwise the result is that record's name and channel. Refusals go to the message sink.
//
// Controls carry their control numbers as object names: "1053" the month calendar, "1054" the
// date text, "1055" hour, "1056" minute, "1057" the spin (arrows "1057up", "1057down"), "1058"
// day, "1059" month, "1060" year, "1061" kind, "1062" channel (1..16, 0 for none); "ok",
// "cancel".
//
// Threads: window thread only.

#include <QDialog>
#include <string>

#include "playback/calendar_index.h"
#include "playback/calendar_input.h"
#include "playback/playback_packets.h"

class QCalendarWidget;
class QLabel;
class QLineEdit;

namespace quenmar {

class EventCalendarDialog : public QDialog {
    Q_OBJECT

  public:
    EventCalendarDialog(EventCalendarIndex index, const PlaybackTime& now,
                        CalendarMessageSink showMessage, QWidget* parent = nullptr);
    ~EventCalendarDialog() override;

    // After OK: the 17-character name of the chosen event (what the event start request
    // sends) and its channel counted from 0.
    const std::string& eventRequestName() const { return requestName_; }
    int channelIndex() const { return channel_; }
    const PlaybackTime& selectedTime() const { return selected_; }

    const MinuteMarkSet& minuteMarks() const { return minuteMarks_; }
    const DayMarkSet& dayMarks() const { return dayMarks_; }
    const ChannelMinuteMarks& motionMarks() const { return motion_; }
    const ChannelMinuteMarks& sensorMarks() const { return sensor_; }

  public slots:
    // "OK": checks the fields, then plays only an existing event (see above).
    void confirm();
    // The spin arrows: -1 is the arrow pointing up (one minute later).
    void spin(int delta);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void OnDateChosen();
    void OnPageShown(int year, int month);
    void ShowTime();
    void ShowKind();
    void Refuse(const std::string& text);
    bool ReadClockFields(ClockTime* time);

    EventCalendarIndex index_;
    CalendarMessageSink showMessage_;
    PlaybackTime selected_;
    int channel_ = 0;
    std::string requestName_;
    DayMarkSet dayMarks_;
    MinuteMarkSet minuteMarks_;
    ChannelMinuteMarks motion_;
    ChannelMinuteMarks sensor_;

    QCalendarWidget* calendar_ = nullptr;
    QLabel* dateText_ = nullptr;
    QLineEdit* hour_ = nullptr;
    QLineEdit* minute_ = nullptr;
    QLineEdit* day_ = nullptr;
    QLineEdit* month_ = nullptr;
    QLineEdit* year_ = nullptr;
    QLineEdit* kind_ = nullptr;
    QLineEdit* channelField_ = nullptr;
};

}  // namespace quenmar

#pragma once

// "PlayBack......": the operator picks the date and time remote playback starts at. A month
// calendar shows the days with recordings in bold; the day bar below marks the recorded
// minutes of the chosen day (2 minutes per pixel column, a red cursor at the chosen time) and
// the hour bar the recorded minutes of the chosen hour (one 12-pixel cell per minute). A click
// on a bar picks a time; the spin arrows move the minute with carry into the hour.
//
// The marks come from an index built once from the list; changing the date or the calendar's
// page asks the index again. Refusals of the edit fields (a year outside 2008..2040, ...) go
// to the message sink and keep the dialog open.
//
// Controls carry their control numbers as object names: "1053" the month calendar, "1054" the
// date text, "1055" hour, "1056" minute, "1057" the spin (its arrows "1057up", "1057down"),
// "1058" day, "1059" month, "1060" year; and "ok", "cancel".
//
// Threads: window thread only.

#include <QDialog>

#include "playback/calendar_index.h"
#include "playback/calendar_input.h"
#include "playback/playback_packets.h"

class QCalendarWidget;
class QLabel;
class QLineEdit;

namespace quenmar {

class PlaybackCalendarDialog : public QDialog {
    Q_OBJECT

  public:
    // `now` is the local time the dialog opens at (see OpeningTime). An empty sink shows
    // refusals in a plain message box.
    PlaybackCalendarDialog(PlaybackCalendarIndex index, const PlaybackTime& now,
                           CalendarMessageSink showMessage, QWidget* parent = nullptr);
    ~PlaybackCalendarDialog() override;

    // The chosen date and time: what playback starts at after OK.
    const PlaybackTime& selectedTime() const { return selected_; }
    // The marks the bars show now (for the chosen date).
    const MinuteMarkSet& minuteMarks() const { return minuteMarks_; }
    const DayMarkSet& dayMarks() const { return dayMarks_; }

  public slots:
    // "OK": checks the fields, takes them as the chosen time and closes; stays open when a
    // field is refused.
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
    void Refuse(const std::string& text);
    bool ReadClockFields(ClockTime* time);

    PlaybackCalendarIndex index_;
    CalendarMessageSink showMessage_;
    PlaybackTime selected_;
    DayMarkSet dayMarks_;
    MinuteMarkSet minuteMarks_;

    QCalendarWidget* calendar_ = nullptr;
    QLabel* dateText_ = nullptr;
    QLineEdit* hour_ = nullptr;
    QLineEdit* minute_ = nullptr;
    QLineEdit* day_ = nullptr;
    QLineEdit* month_ = nullptr;
    QLineEdit* year_ = nullptr;
};

}  // namespace quenmar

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

#include <QColor>
#include <QDialog>
#include <QPoint>
#include <QRect>
#include <functional>
#include <optional>
#include <string>

#include "playback/calendar_index.h"
#include "playback/calendar_input.h"
#include "playback/playback_packets.h"

class QCalendarWidget;
class QLabel;
class QLineEdit;
class QPainter;

namespace quenmar {

// The pieces both calendars are made of (the event calendar uses them too).
namespace calendar_parts {

inline const QColor kRecordColor{0x3d, 0xdc, 0x84};
inline const QColor kMotionColor{0xff, 0x9f, 0x43};
inline const QColor kSensorColor{0x4f, 0xc3, 0xf7};
inline const QColor kGridColor{0x4a, 0x52, 0x60};
inline const QColor kCursorColor{0xff, 0x30, 0x30};

// The month calendar (object name "1053") at `geometry`, Sunday first, no week numbers.
QCalendarWidget* MakeCalendar(QWidget* dialog, const QRect& geometry);
// Shows the days of `marks` bold on the page (year, month), every other day plain.
void ShowBoldDays(QCalendarWidget* calendar, int year, int month, const DayMarkSet& marks);
// A labelled integer field named `name`: the label at (x, y), `labelWidth` wide, and the
// field right after it.
QLineEdit* Field(QWidget* dialog, const char* name, const char* label, int x, int y, int fieldWidth,
                 int labelWidth = 56);
// The spin "1057": an up arrow ("1057up", calls spin(-1)) over a down arrow ("1057down",
// spin(+1)) at `at`; both repeat while held.
void MakeSpin(QWidget* dialog, QPoint at, std::function<void(int delta)> spin);
void SetInt(QLineEdit* field, int value);
// Shows the date of `time` in the year, month and day fields.
void ShowDate(QLineEdit* year, QLineEdit* month, QLineEdit* day, const PlaybackTime& time);
// The calendar's selected date at the time of the clock fields (a field that does not hold a
// number keeps the time of `before`); nullopt while no date is selected.
std::optional<PlaybackTime> DateChosen(const QCalendarWidget* calendar, QLineEdit* hour,
                                       QLineEdit* minute, const PlaybackTime& before);
// Reads a field as an integer in [min, max]; a refusal is told (see Tell), the field gets the
// focus with its text selected, and false is returned.
bool ReadInt(QLineEdit* field, int min, int max, int* value, const CalendarMessageSink& sink,
             QWidget* dialog);
// Reads a field without telling anything; *value is unchanged when it is refused.
void PeekInt(QLineEdit* field, int min, int max, int* value);
// Hands `text` to the sink, or without one shows it in a plain box over `dialog`.
void Tell(QWidget* dialog, const CalendarMessageSink& sink, const std::string& text);
// The dark ground of a bar.
void BarBackground(QPainter& painter, const QRect& bar);

}  // namespace calendar_parts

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

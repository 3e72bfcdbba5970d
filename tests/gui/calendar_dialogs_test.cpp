// The playback calendar, the event calendar and the log list, driven as an operator would:
// clicks on the bars and rows, the spin arrows, the fields and OK. Every dialog is given its
// list and "now", so what it shows is fixed.

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QTextCharFormat>
#include <QToolButton>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gui_test_util.h"
#include "playback/event_calendar_dialog.h"
#include "playback/log_list_dialog.h"
#include "playback/playback_calendar_dialog.h"
#include "qt_app.h"
#include "ui/dark_style_widget.h"

namespace quenmar {
namespace {

using test::Child;
using test::Grab;
using test::S;

// Exercises the playback calendar, the event calendar and the log list by feeding them parsed list
// records and the fixed kNow. The tests then send synthetic clicks, set line edits by object name
// and press buttons. They read back fields, marks, the selected time and painted pixels. Records
// are written as text, packed into raw list records by Raw and parsed by the production parsers,
// so the dialogs see what a real list would give them. Messages the dialogs raise go through the
// fixture's sink into messages_, where each test checks their exact order.
const PlaybackTime kNow{2008, 3, 15, 10, 30};  // the calendars open at 10:27

ListRecord Raw(const std::string& text) {
    ListRecord r;
    r.raw.assign(kPbListEntrySize, 0);
    // At most 20 characters are copied and the rest stays zero; the 17-character
    // "20080315100530M03" fills 17 bytes.
    std::memcpy(r.raw.data(), text.data(), std::min<std::size_t>(text.size(), 20));
    return r;
}

std::vector<PlaybackEntry> Recordings(const std::vector<std::string>& texts) {
    std::vector<PlaybackEntry> out;
    for (const std::string& t : texts)
        out.push_back(ParsePlaybackEntry(Raw(t)));
    return out;
}

std::vector<EventEntry> Events(const std::vector<std::string>& texts) {
    std::vector<EventEntry> out;
    for (const std::string& t : texts)
        out.push_back(ParseEventEntry(Raw(t)));
    return out;
}

void Click(QWidget& w, int x, int y) {
    const QPointF at(x, y);
    // Press and release go straight to the widget through sendEvent, so the click is handled
    // before Click returns, with no event loop. Coordinates are widget-local.
    QMouseEvent press(QEvent::MouseButtonPress, at, w.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &press);
    // The release carries NoButton because no button is still held once the left one is let go.
    QMouseEvent release(QEvent::MouseButtonRelease, at, w.mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &release);
}

std::string Field(const QWidget& w, const char* name) {
    return S(Child<QLineEdit>(w, name)->text());
}

void SetField(const QWidget& w, const char* name, const char* text) {
    // setText does not emit editingFinished, so a test that needs the dialog to react to a typed
    // value emits that signal itself.
    Child<QLineEdit>(w, name)->setText(QString::fromLatin1(text));
}

bool Bold(const QWidget& w, int year, int month, int day) {
    // Days that have records are shown bold in the calendar widget named "1053".
    return Child<QCalendarWidget>(w, "1053")
               ->dateTextFormat(QDate(year, month, day))
               .fontWeight() == QFont::Bold;
}

class CalendarDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override { test::EnsureQtApp(); }

    CalendarMessageSink Sink() {
        // Messages are collected in order instead of being shown, so tests can compare the exact
        // list.
        return [this](const std::string& text) { messages_.push_back(text); };
    }

    std::vector<std::string> messages_;
};

// ---- Playback calendar -------------------------------------------------------------------

TEST_F(CalendarDialogsTest, PlaybackCalendarOpensAtNowWithTheDaysMarks) {
    // Recordings on 15 March at 14:30 and on 20 March at 08:00; only the first falls on kNow's
    // day.
    const auto list = Recordings({"20080315143000", "20080320080000"});
    PlaybackCalendarDialog d(PlaybackCalendarIndex(list), kNow, Sink());
    d.show();

    EXPECT_EQ(S(d.windowTitle()), "PlayBack......");
    EXPECT_EQ(d.selectedTime(), (PlaybackTime{2008, 3, 15, 10, 27}));
    // By object name: 1055 is the hour, 1056 the minute, 1058 the day, 1059 the month and 1060 the
    // year, all written without leading zeros.
    EXPECT_EQ(Field(d, "1055"), "10");
    EXPECT_EQ(Field(d, "1056"), "27");
    EXPECT_EQ(Field(d, "1058"), "15");
    EXPECT_EQ(Field(d, "1059"), "3");
    EXPECT_EQ(Field(d, "1060"), "2008");
    EXPECT_EQ(S(Child<QLabel>(d, "1054")->text()), "2008/03/15");
    EXPECT_TRUE(Bold(d, 2008, 3, 15));
    EXPECT_TRUE(Bold(d, 2008, 3, 20));
    EXPECT_FALSE(Bold(d, 2008, 3, 16));
    // Minute 870 is 14 × 60 + 30, the single recording of the 15th.
    EXPECT_TRUE(d.minuteMarks().test(870));
    EXPECT_EQ(d.minuteMarks().count(), 1u);
    // 14:30 is drawn in the day bar's column 440, and only there.
    const QImage shown = d.grab().toImage();
    // With the clicks of the next test, column 440 is 14:30 and column 720 is 23:50. That is 280
    // columns for 560 minutes, two minutes a column, so neighbours 439 and 441 stay unmarked.
    EXPECT_EQ(shown.pixelColor(440, 228), calendar_parts::kRecordColor);
    EXPECT_NE(shown.pixelColor(439, 228), calendar_parts::kRecordColor);
    EXPECT_NE(shown.pixelColor(441, 228), calendar_parts::kRecordColor);

    // Another day of March: day 15 stays bold, the day bar has no mark.
    Child<QCalendarWidget>(d, "1053")->setSelectedDate(QDate(2008, 3, 5));
    // The day is padded to two places with a space, not a zero.
    EXPECT_EQ(S(Child<QLabel>(d, "1054")->text()), "2008/03/ 5");
    EXPECT_EQ(Field(d, "1058"), "5");
    EXPECT_TRUE(d.minuteMarks().none());
    EXPECT_TRUE(Bold(d, 2008, 3, 15));
    // Picking another day keeps the hour and minute.
    EXPECT_EQ(d.selectedTime(), (PlaybackTime{2008, 3, 5, 10, 27}));

    // Turning to April asks the index for April's days.
    Child<QCalendarWidget>(d, "1053")->setCurrentPage(2008, 4);
    // April has no recordings, and March's bold marks are cleared once its page is left.
    EXPECT_TRUE(d.dayMarks().none());
    EXPECT_FALSE(Bold(d, 2008, 3, 15));
}

TEST_F(CalendarDialogsTest, PlaybackBarClicksPickTheTime) {
    // An empty index, so clicks only move the time and raise no messages.
    PlaybackCalendarDialog d(PlaybackCalendarIndex(), kNow, Sink());
    d.show();
    const struct {
        int x;
        int y;
        const char* hour;
        const char* minute;
    } clicks[] = {
        {440, 228, "14", "30"},                          // day bar
        {725, 228, "14", "30"},                          // right of the bar: ignored
        {720, 228, "23", "50"},                          // its last column
        {17, 245, "23", "1"},                            // hour bar: only the minute
        {720, 250, "23", "59"}, {300, 100, "23", "59"},  // elsewhere
    };
    // Rows run in order and each checks the fields left by every click so far. A click that is
    // ignored therefore shows the previous row's values; x 725 keeps 14:30.
    for (const auto& c : clicks) {
        Click(d, c.x, c.y);
        EXPECT_EQ(Field(d, "1055"), c.hour) << c.x << "," << c.y;
        EXPECT_EQ(Field(d, "1056"), c.minute) << c.x << "," << c.y;
    }
    EXPECT_EQ(d.selectedTime().hour, 23);
    EXPECT_EQ(d.selectedTime().minute, 59);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(CalendarDialogsTest, PlaybackSpinArrowsCarryIntoTheHour) {
    PlaybackCalendarDialog d(PlaybackCalendarIndex(), kNow, Sink());
    d.show();
    SetField(d, "1055", "23");
    SetField(d, "1056", "59");
    // Up from 23:59 carries into the hour and gives 24:0 instead of wrapping to 0; down borrows
    // back to 23:59.
    Child<QToolButton>(d, "1057up")->click();
    EXPECT_EQ(Field(d, "1055"), "24");
    EXPECT_EQ(Field(d, "1056"), "0");
    Child<QToolButton>(d, "1057down")->click();
    EXPECT_EQ(Field(d, "1055"), "23");
    EXPECT_EQ(Field(d, "1056"), "59");
    EXPECT_EQ(d.selectedTime().hour, 23);

    // A field that holds no number refuses the spin with the fields' own message.
    SetField(d, "1056", "x");
    Child<QToolButton>(d, "1057up")->click();
    EXPECT_EQ(messages_, std::vector<std::string>{"Please enter an integer."});
    // The refused spin leaves selectedTime at the last good minute.
    EXPECT_EQ(d.selectedTime().minute, 59);
}

TEST_F(CalendarDialogsTest, TypedClockFieldsMoveTheChosenTime) {
    PlaybackCalendarDialog d(PlaybackCalendarIndex(), kNow, Sink());
    d.show();
    SetField(d, "1055", "14");
    emit Child<QLineEdit>(d, "1055")->editingFinished();
    EXPECT_EQ(d.selectedTime().hour, 14);
    // A field the calendar cannot read keeps the time chosen before.
    SetField(d, "1056", "77");
    emit Child<QLineEdit>(d, "1056")->editingFinished();
    // Minute 77 is not applied and, unlike a non-number under the spin arrows, raises no message.
    EXPECT_EQ(d.selectedTime().minute, 27);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(CalendarDialogsTest, PlaybackOkRefusesAYearOutOfRangeAndThenAcceptsTheFields) {
    PlaybackCalendarDialog d(PlaybackCalendarIndex(), kNow, Sink());
    d.show();
    SetField(d, "1060", "2050");
    // 2050 is outside 2008–2040, so OK raises the message and the dialog stays open.
    Child<QPushButton>(d, "ok")->click();
    EXPECT_EQ(messages_,
              std::vector<std::string>{"Please enter an integer between 2008 and 2040."});
    EXPECT_TRUE(d.isVisible());
    // result() still holds Rejected, its value before any accept.
    EXPECT_EQ(d.result(), QDialog::Rejected);

    SetField(d, "1060", "2009");
    SetField(d, "1055", "7");
    Child<QPushButton>(d, "ok")->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Only the year and hour change; month, day and minute keep their opening values.
    EXPECT_EQ(d.selectedTime(), (PlaybackTime{2009, 3, 15, 7, 27}));
}

// ---- Event calendar ----------------------------------------------------------------------

// Where a click on channel row `row` lands at `minute` of the hour.
int RowX(int minute) {
    // Two pixels into the minute's cell; minute 5 is kEvX0 + kEvMargin + 5 × kEvHourCell + 2.
    return kEvX0 + kEvMargin + kEvHourCell * minute + 2;
}
int RowY(int row) {
    // Five pixels below the row's top; the pixel checks read RowY(row) - 3, two pixels into the
    // row.
    return kEvRowsTop + kEvRowPitch * row + 5;
}

TEST_F(CalendarDialogsTest, EventCalendarMarksAndPlaysTheClickedEvent) {
    // Three events at 10:05: motion on channel 3, and both motion and sensor on channel 0.
    const auto list = Events({"20080315100530M03", "20080315100510M00", "20080315100520S00"});
    EventCalendarDialog d(EventCalendarIndex(list), kNow, Sink());
    d.show();

    EXPECT_EQ(S(d.windowTitle()), "Event List ...");
    EXPECT_EQ(Field(d, "1061"), "M");
    EXPECT_EQ(Field(d, "1055"), "10");
    EXPECT_EQ(Field(d, "1056"), "27");
    EXPECT_TRUE(Bold(d, 2008, 3, 15));
    // Marks are kept per channel and per minute of the day: 605 is 10 × 60 + 5, with the seconds
    // dropped.
    EXPECT_TRUE(d.motionMarks()[3].test(605));
    EXPECT_TRUE(d.motionMarks()[0].test(605));
    EXPECT_TRUE(d.sensorMarks()[0].test(605));
    EXPECT_EQ(d.motionMarks()[3].count(), 1u);
    // The rows show the hour of the chosen time, 10:00 to 10:59: CH04's cell of minute 5.
    const QImage shown = d.grab().toImage();
    // CH04 is channel index 3, so row 3 is marked at minute 5 and at no neighbouring cell.
    EXPECT_EQ(shown.pixelColor(RowX(5), RowY(3) - 3), calendar_parts::kMotionColor);
    EXPECT_NE(shown.pixelColor(RowX(4), RowY(3) - 3), calendar_parts::kMotionColor);
    EXPECT_NE(shown.pixelColor(RowX(5), RowY(2) - 3), calendar_parts::kMotionColor);

    // Row 0 at 10:05 has both kinds: the kind shown is motion.
    Click(d, RowX(5), RowY(0));
    EXPECT_EQ(Field(d, "1061"), "M");
    // Field 1061 holds the kind, M, S or a space, and 1062 holds the channel counted from 1.
    EXPECT_EQ(Field(d, "1062"), "1");
    EXPECT_EQ(Field(d, "1056"), "5");
    // Row 1 has nothing there.
    Click(d, RowX(5), RowY(1));
    // An empty cell shows a space for the kind but still sets the channel.
    EXPECT_EQ(Field(d, "1061"), " ");
    EXPECT_EQ(Field(d, "1062"), "2");

    Click(d, RowX(5), RowY(3));
    EXPECT_EQ(Field(d, "1061"), "M");
    EXPECT_EQ(Field(d, "1062"), "4");
    Child<QPushButton>(d, "ok")->click();
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The request name is the full text of the record that matched channel, minute and kind,
    // seconds included.
    EXPECT_EQ(d.eventRequestName(), "20080315100530M03");
    // channelIndex counts from 0, while the field showed 4.
    EXPECT_EQ(d.channelIndex(), 3);
    EXPECT_EQ(d.selectedTime(), (PlaybackTime{2008, 3, 15, 10, 5}));
}

TEST_F(CalendarDialogsTest, EventOkStaysOpenWithoutAnExactRecord) {
    const auto list = Events({"20080315100530M03"});
    EventCalendarDialog d(EventCalendarIndex(list), kNow, Sink());
    d.show();

    Click(d, RowX(6), RowY(3));  // 10:06: nothing there
    ASSERT_EQ(Field(d, "1061"), " ");
    // OK with a blank kind raises "Event Void" and leaves the dialog open.
    Child<QPushButton>(d, "ok")->click();

    Click(d, RowX(5), RowY(3));
    SetField(d, "1061", "S");  // the operator asks for a sensor event that is not there
    Child<QPushButton>(d, "ok")->click();

    SetField(d, "1061", "M");
    SetField(d, "1056", "6");  // the minute typed next to it has no motion
    Child<QPushButton>(d, "ok")->click();

    SetField(d, "1056", "5");
    SetField(d, "1055", "24");  // 24:00 has no marks at all
    Child<QPushButton>(d, "ok")->click();

    // One message per refused OK, in order; the missing sensor and motion records name their kind.
    EXPECT_EQ(messages_,
              (std::vector<std::string>{"Event Void", "Cann't Find File!! Sensor",
                                        "Cann't Find File!! Motion", "Cann't Find File!! Motion"}));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // No request name is set when every OK was refused.
    EXPECT_TRUE(d.eventRequestName().empty());
}

TEST_F(CalendarDialogsTest, EventSpinStaysInTheHourAndRecomputesTheKind) {
    const auto list = Events({"20080315100530S03"});
    EventCalendarDialog d(EventCalendarIndex(list), kNow, Sink());
    d.show();
    Click(d, RowX(4), RowY(3));
    // Minute 4 is empty; one step up reaches the sensor record at minute 5, and the kind is
    // recomputed.
    ASSERT_EQ(Field(d, "1061"), " ");
    Child<QToolButton>(d, "1057up")->click();
    EXPECT_EQ(Field(d, "1056"), "5");
    EXPECT_EQ(Field(d, "1061"), "S");
    SetField(d, "1056", "0");
    // Unlike the playback calendar, the event spin wraps within the hour: 10:00 down gives 10:59,
    // not 9:59.
    Child<QToolButton>(d, "1057down")->click();
    EXPECT_EQ(Field(d, "1055"), "10");
    EXPECT_EQ(Field(d, "1056"), "59");
    EXPECT_EQ(Field(d, "1061"), " ");
}

TEST_F(CalendarDialogsTest, EventBarClicksAtTheRightEdgeStayInTheHour) {
    const auto list = Events({"20080315235930M15"});
    EventCalendarDialog d(EventCalendarIndex(list), kNow, Sink());
    d.show();
    Click(d, kEvX0 + 360, kEvY0 + 10);  // day bar's last column: 23:40
    EXPECT_EQ(Field(d, "1055"), "23");
    EXPECT_EQ(Field(d, "1056"), "40");
    Click(d, kEvX0 + 365, RowY(15));  // the rows' last column is minute 59
    EXPECT_EQ(Field(d, "1056"), "59");
    // M, because the first click moved the chosen hour to 23 and the record is at 23:59 on channel
    // 15.
    EXPECT_EQ(Field(d, "1061"), "M");
    d.update();
    QCoreApplication::processEvents();  // paints the last minute of the day
}

// ---- Log list ----------------------------------------------------------------------------

TEST_F(CalendarDialogsTest, LogListShowsOneRowPerRecord) {
    std::vector<LogEntry> log(3);
    log[0].time = "20080315100530";
    log[0].event = "Power On";
    log[1].time = "20080315101200";
    log[1].event = "Motion CH03";
    log[2].time = "20080315101500";
    log[2].event = "Administrator Lo";
    LogListDialog d(log);
    d.show();
    // Pending events are run so layout work is done before the table's sizes are read.
    QCoreApplication::processEvents();

    EXPECT_EQ(S(d.windowTitle()), "LogList");
    QTableView* table = Child<QTableView>(d, "1114");
    ASSERT_EQ(table->model()->rowCount(), 3);
    ASSERT_EQ(table->model()->columnCount(), 3);
    const char* const headers[] = {"Index", "Time", "Event"};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(S(table->model()->headerData(c, Qt::Horizontal).toString()), headers[c]);
    }
    auto cell = [&](int r, int c) { return S(table->model()->index(r, c).data().toString()); };
    // The index column counts from 1 and is right-aligned to five characters.
    EXPECT_EQ(cell(0, 0), "    1");
    EXPECT_EQ(cell(2, 0), "    3");
    EXPECT_EQ(cell(1, 1), "20080315101200");
    EXPECT_EQ(cell(1, 2), "Motion CH03");
    EXPECT_TRUE(table->showGrid());
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    const int width = table->viewport()->width();
    // Widths are 1/7, 2/7 and 3/7 of the viewport, using integer division; a 700-pixel viewport
    // gives 100, 200 and 300.
    EXPECT_EQ(table->columnWidth(0), width / 7);
    EXPECT_EQ(table->columnWidth(1), width * 2 / 7);
    EXPECT_EQ(table->columnWidth(2), width * 3 / 7);
}

// ---- Long lists --------------------------------------------------------------------------

TEST_F(CalendarDialogsTest, CalendarsOpenAndCloseAtOnceOnALongList) {
    // Builds both dialogs over a very large list; the test only checks that they open, paint and
    // close without raising a message, and measures no time.
    constexpr int kRecords = 600'000;
    std::vector<PlaybackEntry> recordings(kRecords);
    std::vector<EventEntry> events(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        // One record a minute back from 15 March 2008, 416 days of them.
        const int day = i / kMinutesPerDay;
        // Days from 15 on all fall in March 2007 and the day of the month cycles from 15 down to
        // 1, so the records pile onto 30 dates. For example, i = 90 gives 2008-03-15 01:30.
        const RecordTime t{2008 - (day >= 15 ? 1 : 0), 3, 15 - day % 15, (i / 60) % 24, i % 60, 0};
        recordings[static_cast<std::size_t>(i)].time = t;
        EventEntry& e = events[static_cast<std::size_t>(i)];
        e.time = t;
        // Odd records are motion and even ones sensor, with the channel cycling over all
        // kEventChannels.
        e.kind = i % 2 ? 'M' : 'S';
        e.channel = i % kEventChannels;
        e.text = "x";
    }
    {
        PlaybackCalendarDialog d(PlaybackCalendarIndex(recordings), kNow, Sink());
        d.show();
        QCoreApplication::processEvents();
        // Each dialog is rejected and then destroyed at the end of its block, so both building and
        // teardown run over the full list.
        d.reject();
    }
    {
        EventCalendarDialog d(EventCalendarIndex(events), kNow, Sink());
        d.show();
        QCoreApplication::processEvents();
        d.reject();
    }
    EXPECT_TRUE(messages_.empty());
}

// ---- Look --------------------------------------------------------------------------------

TEST_F(CalendarDialogsTest, DialogsRender) {
    std::vector<std::string> recorded;
    for (int minute = 0; minute < kMinutesPerDay; ++minute) {
        // Four runs of recorded minutes on the 15th plus every 97th minute, so the day bar shows
        // long runs as well as scattered marks.
        const bool on = (minute >= 7 * 60 && minute < 9 * 60 + 40) ||
                        (minute >= 10 * 60 && minute < 10 * 60 + 23) ||
                        (minute >= 10 * 60 + 41 && minute < 10 * 60 + 50) ||
                        (minute >= 14 * 60 && minute < 18 * 60 + 15) || minute % 97 == 0;
        if (!on) continue;
        char text[16];
        std::snprintf(text, sizeof text, "20080315%02d%02d00", minute / 60, minute % 60);
        recorded.push_back(text);
    }
    // Three other March days, so the calendar shows more bold days than the 15th.
    for (const char* other : {"20080302120000", "20080309120000", "20080321120000"})
        recorded.push_back(other);
    const auto recordings = Recordings(recorded);
    {
        PlaybackCalendarDialog d(PlaybackCalendarIndex(recordings), kNow, Sink());
        ApplyDarkStyle(&d);
        Grab(d, "playback_calendar.png");
    }

    std::vector<std::string> happened;
    const struct {
        int minute;
        char kind;
        int channel;
    } events[] = {{3, 'M', 0},   {3, 'S', 0},  {5, 'M', 3},  {6, 'M', 3},   {7, 'M', 3},
                  {12, 'S', 7},  {20, 'M', 1}, {21, 'M', 1}, {33, 'S', 12}, {34, 'S', 12},
                  {40, 'M', 15}, {52, 'M', 5}, {58, 'S', 9}};
    for (const auto& e : events) {
        char text[24];
        // Every event falls in hour 10 at 30 seconds, the hour the dialog opens on, so each one
        // shows in the channel rows; {5, 'M', 3} gives "20080315100530M03".
        std::snprintf(text, sizeof text, "2008031510%02d30%c%02d", e.minute, e.kind, e.channel);
        happened.push_back(text);
    }
    // These lie outside hour 10 or on another day, so they stay off the channel rows.
    for (const char* other : {"20080315083000M02", "20080315160000S04", "20080310120000M00"})
        happened.push_back(other);
    const auto eventList = Events(happened);
    {
        EventCalendarDialog d(EventCalendarIndex(eventList), kNow, Sink());
        ApplyDarkStyle(&d);
        d.show();
        // The click picks CH04 at 10:05, so the screenshot shows filled-in kind and channel
        // fields.
        Click(d, RowX(5), RowY(3));
        Grab(d, "event_calendar.png");
    }

    std::vector<LogEntry> log;
    const char* const lines[][2] = {
        {"20080315080002", "Power On"},         {"20080315080115", "Record Start"},
        {"20080315100530", "Motion CH04"},      {"20080315101240", "Sensor CH08"},
        {"20080315103012", "Administrator Lo"}, {"20080315111500", "Setup Change"},
        {"20080315120000", "HDD Full"},         {"20080315120005", "Overwrite Start"}};
    for (const auto& line : lines) {
        LogEntry e;
        e.time = line[0];
        e.event = line[1];
        log.push_back(e);
    }
    {
        LogListDialog d(log);
        ApplyDarkStyle(&d);
        // Eight log lines in time order, styled dark and saved as a screenshot.
        Grab(d, "log_list.png");
    }
}

}  // namespace
}  // namespace quenmar

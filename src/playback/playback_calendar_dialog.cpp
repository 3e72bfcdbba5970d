/*
 * Builds the playback calendar dialog. It holds a month calendar with recorded days shown in bold,
 * date and clock fields with an up/down spin pair, and two painted bars that show the recorded
 * minutes of the chosen day and of the chosen hour. The calendar_parts helpers build the widgets
 * and read, check and report on the fields. selected_ holds the chosen time. Every way of changing
 * it (a calendar click, typed clock fields, the spin arrows, a click on either bar) updates it and
 * then refreshes the fields or repaints the bars. dayMarks_ is reloaded from index_ whenever the
 * calendar shows another month, and minuteMarks_ whenever another date is chosen. confirm checks
 * all five fields and accepts only when each passes.
 */
#include "playback/playback_calendar_dialog.h"

#include <QCalendarWidget>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextCharFormat>
#include <QToolButton>
#include <utility>

namespace quenmar {
namespace calendar_parts {

QCalendarWidget* MakeCalendar(QWidget* dialog, const QRect& geometry) {
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("1053"));
    calendar->setGeometry(geometry);
    // Weeks start on Sunday, and no week-number column is shown.
    calendar->setFirstDayOfWeek(Qt::Sunday);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setGridVisible(false);
    return calendar;
}

void ShowBoldDays(QCalendarWidget* calendar, int year, int month, const DayMarkSet& marks) {
    // Clearing first keeps the previous month's bold days from staying bold.
    calendar->setDateTextFormat(QDate(), QTextCharFormat());  // clears every day's format
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(kRecordColor);
    const int days = DaysInMonth(year, month);
    // The loop stops at the month's last day and at the end of the mark set. Bits are indexed by
    // day number, so bit 0 is never read; for February 2025, days 1..28 are tested.
    for (int day = 1; day <= days && day < static_cast<int>(marks.size()); ++day) {
        if (marks.test(static_cast<std::size_t>(day))) {
            calendar->setDateTextFormat(QDate(year, month, day), bold);
        }
    }
}

// The caption sits at (x, y) and the field starts 2 pixels to its right; both are 26 pixels tall.
QLineEdit* Field(QWidget* dialog, const char* name, const char* label, int x, int y, int fieldWidth,
                 int labelWidth) {
    auto* caption = new QLabel(QLatin1String(label), dialog);
    caption->setGeometry(x, y, labelWidth, 26);
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QLatin1String(name));
    field->setGeometry(x + labelWidth + 2, y, fieldWidth, 26);
    return field;
}

void MakeSpin(QWidget* dialog, QPoint at, std::function<void(int delta)> spin) {
    auto* box = new QWidget(dialog);
    box->setObjectName(QStringLiteral("1057"));
    // An 18 × 26 box holds the two 13-pixel arrow buttons, stacked one above the other.
    box->setGeometry(at.x(), at.y(), 18, 26);
    const struct {
        const char* name;
        Qt::ArrowType arrow;
        int delta;
    } arrows[] = {{"1057up", Qt::UpArrow, -1}, {"1057down", Qt::DownArrow, +1}};
    int top = 0;
    for (const auto& a : arrows) {
        auto* button = new QToolButton(box);
        button->setObjectName(QLatin1String(a.name));
        button->setArrowType(a.arrow);
        // Auto-repeat makes a held button send repeated clicks.
        button->setAutoRepeat(true);
        button->setGeometry(0, top, 18, 13);
        top += 13;
        // The delta is copied into the lambda because `a` refers to an element of the local array.
        const int delta = a.delta;
        // The dialog is the context object, so the connection ends when the dialog is destroyed.
        QObject::connect(button, &QToolButton::clicked, dialog, [spin, delta] { spin(delta); });
    }
}

void SetInt(QLineEdit* field, int value) {
    field->setText(QString::number(value));
}

void ShowDate(QLineEdit* year, QLineEdit* month, QLineEdit* day, const PlaybackTime& time) {
    SetInt(year, time.year);
    SetInt(month, time.month);
    SetInt(day, time.day);
}

std::optional<PlaybackTime> DateChosen(const QCalendarWidget* calendar, QLineEdit* hour,
                                       QLineEdit* minute, const PlaybackTime& before) {
    const QDate date = calendar->selectedDate();
    // With no valid selection the caller keeps selected_ as it is.
    if (!date.isValid()) return std::nullopt;
    // Starts from the previous hour and minute. PeekInt replaces each one only when its field
    // holds an in-range number, so bad text keeps the old value and shows no message.
    ClockTime time{before.hour, before.minute};
    PeekInt(hour, 0, 24, &time.hour);
    PeekInt(minute, 0, 60, &time.minute);
    return PlaybackTime{date.year(), date.month(), date.day(), time.hour, time.minute};
}

bool ReadInt(QLineEdit* field, int min, int max, int* value, const CalendarMessageSink& sink,
             QWidget* dialog) {
    // CheckIntField returns either a value or the text that explains the refusal.
    const FieldValue read = CheckIntField(field->text().toStdString(), min, max);
    if (!read.value) {
        // On refusal the message is shown, then the field takes focus with its text selected for
        // retyping; *value is left untouched.
        Tell(dialog, sink, read.refusal);
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        return false;
    }
    *value = *read.value;
    return true;
}

void PeekInt(QLineEdit* field, int min, int max, int* value) {
    const FieldValue read = CheckIntField(field->text().toStdString(), min, max);
    // The silent form of ReadInt: a value that does not pass changes nothing and shows nothing.
    if (read.value) *value = *read.value;
}

void Tell(QWidget* dialog, const CalendarMessageSink& sink, const std::string& text) {
    // When a sink is set it receives the text instead of the operator seeing a warning box, which
    // is titled with the dialog's window title.
    if (sink) {
        sink(text);
    } else {
        QMessageBox::warning(dialog, dialog->windowTitle(), QString::fromStdString(text));
    }
}

void BarBackground(QPainter& painter, const QRect& bar) {
    // The bar gets a dark fill and a grid-coloured outline, shrunk one pixel so the outline stays
    // inside `bar`.
    painter.fillRect(bar, QColor(0x10, 0x13, 0x18));
    painter.setPen(kGridColor);
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
}

}  // namespace calendar_parts

namespace {

constexpr int kWidth = 730;
constexpr int kHeight = 282;
constexpr int kFieldsLeft = 310;

}  // namespace

PlaybackCalendarDialog::PlaybackCalendarDialog(PlaybackCalendarIndex index, const PlaybackTime& now,
                                               CalendarMessageSink showMessage, QWidget* parent)
    : QDialog(parent),
      index_(std::move(index)),
      showMessage_(std::move(showMessage)),
      selected_(OpeningTime(now)) {
    setWindowTitle(QStringLiteral("PlayBack......"));
    setFixedSize(kWidth, kHeight);

    calendar_ = calendar_parts::MakeCalendar(this, QRect(5, 5, 290, 190));
    // The calendar opens on the chosen date, and with it that date's month.
    calendar_->setSelectedDate(QDate(selected_.year, selected_.month, selected_.day));

    auto* title = new QLabel(QStringLiteral("Digital Video Record Mpeg4."), this);
    title->setObjectName(QStringLiteral("caption"));
    title->setGeometry(kFieldsLeft, 8, kWidth - kFieldsLeft - 10, 26);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    title->setFont(big);
    auto* subtitle = new QLabel(QStringLiteral("Play Back List"), this);
    subtitle->setObjectName(QStringLiteral("listCaption"));
    subtitle->setGeometry(kFieldsLeft, 36, 300, 20);

    dateText_ = new QLabel(this);
    dateText_->setObjectName(QStringLiteral("1054"));
    dateText_->setGeometry(kFieldsLeft, 66, 200, 22);
    QFont mono = dateText_->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setBold(true);
    dateText_->setFont(mono);

    using calendar_parts::Field;
    year_ = Field(this, "1060", "Year", kFieldsLeft, 100, 60);
    month_ = Field(this, "1059", "Month", kFieldsLeft + 130, 100, 44);
    day_ = Field(this, "1058", "Day", kFieldsLeft + 240, 100, 44);
    hour_ = Field(this, "1055", "Hour", kFieldsLeft, 140, 60);
    minute_ = Field(this, "1056", "Minute", kFieldsLeft + 130, 140, 44);
    // The spin box sits to the right of the Minute field.
    calendar_parts::MakeSpin(this, QPoint(kFieldsLeft + 236, 140),
                             [this](int delta) { spin(delta); });

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    ok->setGeometry(kWidth - 190, 172, 86, 28);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Cancel does not become the default button on focus, so Enter goes to OK.
    cancel->setAutoDefault(false);
    cancel->setGeometry(kWidth - 96, 172, 86, 28);
    connect(ok, &QPushButton::clicked, this, &PlaybackCalendarDialog::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // A time typed into the clock fields moves the cursor and the hour's marks with it.
    for (QLineEdit* clock : {hour_, minute_}) {
        // Typed clock text is read silently: an out-of-range value is ignored. The fields are not
        // rewritten here; the bars are repainted for the new time.
        connect(clock, &QLineEdit::editingFinished, this, [this] {
            calendar_parts::PeekInt(hour_, 0, 24, &selected_.hour);
            calendar_parts::PeekInt(minute_, 0, 60, &selected_.minute);
            update();
        });
    }
    // Both signals lead to OnDateChosen: clicked also fires for a day that is already selected,
    // which selectionChanged would not.
    connect(calendar_, &QCalendarWidget::selectionChanged, this,
            &PlaybackCalendarDialog::OnDateChosen);
    connect(calendar_, &QCalendarWidget::clicked, this, &PlaybackCalendarDialog::OnDateChosen);
    // A month or year change in the calendar reloads the bold days.
    connect(calendar_, &QCalendarWidget::currentPageChanged, this,
            &PlaybackCalendarDialog::OnPageShown);

    calendar_parts::ShowDate(year_, month_, day_, selected_);
    // These connections were made after setSelectedDate, so the opening month's marks are loaded
    // here by hand.
    OnPageShown(calendar_->yearShown(), calendar_->monthShown());
    // The minute marks for the opening date, used by both bars.
    minuteMarks_ = index_.MinuteMarks(selected_.year, selected_.month, selected_.day);
    ShowTime();
}

PlaybackCalendarDialog::~PlaybackCalendarDialog() = default;

void PlaybackCalendarDialog::Refuse(const std::string& text) {
    calendar_parts::Tell(this, showMessage_, text);
}

bool PlaybackCalendarDialog::ReadClockFields(ClockTime* time) {
    // The hour is read first; when it is refused, the minute field is never read.
    return calendar_parts::ReadInt(hour_, 0, 24, &time->hour, showMessage_, this) &&
           calendar_parts::ReadInt(minute_, 0, 60, &time->minute, showMessage_, this);
}

void PlaybackCalendarDialog::OnDateChosen() {
    const std::optional<PlaybackTime> chosen =
        calendar_parts::DateChosen(calendar_, hour_, minute_, selected_);
    if (!chosen) return;
    selected_ = *chosen;
    calendar_parts::ShowDate(year_, month_, day_, selected_);
    // A new date brings its own recorded minutes, which both bars redraw from.
    minuteMarks_ = index_.MinuteMarks(selected_.year, selected_.month, selected_.day);
    ShowTime();
}

void PlaybackCalendarDialog::OnPageShown(int year, int month) {
    dayMarks_ = index_.DayMarks(year, month);
    calendar_parts::ShowBoldDays(calendar_, year, month, dayMarks_);
}

void PlaybackCalendarDialog::ShowTime() {
    calendar_parts::SetInt(hour_, selected_.hour);
    calendar_parts::SetInt(minute_, selected_.minute);
    dateText_->setText(
        QString::fromStdString(CalendarDateText(selected_.year, selected_.month, selected_.day)));
    update();
}

void PlaybackCalendarDialog::spin(int delta) {
    ClockTime time;
    // Both clock fields must pass, or a message is shown and the time does not move.
    if (!ReadClockFields(&time)) return;
    time = SpinPlaybackTime(time, delta);
    selected_.hour = time.hour;
    selected_.minute = time.minute;
    ShowTime();
}

void PlaybackCalendarDialog::confirm() {
    PlaybackTime chosen;
    using calendar_parts::ReadInt;
    // Fields are checked in order: year (2008..2040), month, day, hour, minute. The first one
    // refused gets the message and the focus, and the rest are not read. selected_ changes only
    // after all five pass.
    if (!ReadInt(year_, 2008, 2040, &chosen.year, showMessage_, this) ||
        !ReadInt(month_, 1, 12, &chosen.month, showMessage_, this) ||
        !ReadInt(day_, 0, 31, &chosen.day, showMessage_, this) ||
        !ReadInt(hour_, 0, 24, &chosen.hour, showMessage_, this) ||
        !ReadInt(minute_, 0, 60, &chosen.minute, showMessage_, this)) {
        return;
    }
    selected_ = chosen;
    // selected_ is set before accept, so a caller reading it after the dialog closes gets the
    // confirmed time.
    accept();
}

void PlaybackCalendarDialog::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the bars are drawn on top of the dialog's background.
    QDialog::paintEvent(event);
    QPainter p(this);
    const QColor text = palette().color(QPalette::WindowText);
    calendar_parts::BarBackground(
        p, QRect(kPbBarLeft, kPbDayBarTop + 1, kPbBarWidth, kPbDayBarBottom - kPbDayBarTop));
    calendar_parts::BarBackground(
        p, QRect(kPbBarLeft, kPbHourBarTop, kPbBarWidth, kPbHourBarBottom - kPbHourBarTop + 1));

    // Day bar: each pixel column is two minutes; grid line every hour (30 columns).
    p.setPen(calendar_parts::kRecordColor);
    // Each recorded minute is drawn as a full-height line at PlaybackDayBarX(m).
    for (int m = 0; m < kMinutesPerDay; ++m) {
        if (!minuteMarks_.test(static_cast<std::size_t>(m))) continue;
        const int x = PlaybackDayBarX(m);
        p.drawLine(x, kPbDayBarTop + 1, x, kPbDayBarBottom);
    }
    p.setPen(calendar_parts::kGridColor);
    // There are 25 hour lines for 24 hours; h = 0 and h = 24 fall on the bar's two ends.
    for (int h = 0; h <= 24; ++h) {
        const int x = kPbBarLeft + 30 * h;
        p.drawLine(x, kPbDayBarTop + 1, x, kPbDayBarBottom);
    }

    // Hour bar: one 12-pixel cell per minute of the chosen hour.
    for (int m = 0; m < 60; ++m) {
        // MarkMinute turns an hour and a minute into an index into minuteMarks_; nullopt skips the
        // cell.
        const std::optional<int> at = MarkMinute(selected_.hour, m);
        if (!at || !minuteMarks_.test(static_cast<std::size_t>(*at))) continue;
        // Each filled cell is inset one pixel so the grid lines stay visible.
        p.fillRect(QRect(kPbBarLeft + kPbHourCell * m + 1, kPbHourBarTop + 1, kPbHourCell - 1,
                         kPbHourBarBottom - kPbHourBarTop),
                   calendar_parts::kRecordColor);
    }
    p.setPen(calendar_parts::kGridColor);
    // 61 lines bound the 60 minute cells.
    for (int m = 0; m <= 60; ++m) {
        const int x = kPbBarLeft + kPbHourCell * m;
        p.drawLine(x, kPbHourBarTop, x, kPbHourBarBottom);
    }

    // The chosen time: a red cursor in the day bar, its minute's cell outlined in the hour bar.
    p.setPen(QPen(calendar_parts::kCursorColor, 2));
    const int cursor = PlaybackCursorX(ClockTime{selected_.hour, selected_.minute});
    p.drawLine(cursor, kPbDayBarTop - 2, cursor, kPbDayBarBottom + 2);
    // The outline is drawn only for a minute within the hour bar's 60 cells.
    if (selected_.minute >= 0 && selected_.minute < 60) {
        p.drawRect(QRect(kPbBarLeft + kPbHourCell * selected_.minute, kPbHourBarTop, kPbHourCell,
                         kPbHourBarBottom - kPbHourBarTop + 1));
    }

    // Hours above the day bar, minutes 10..60 below the hour bar.
    p.setPen(text);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    p.setFont(small);
    // Hour labels for 0, 2, ..., 24: 13 labels, each centred in a 30-pixel box on its grid line.
    for (int h = 0; h <= 24; h += 2) {
        const int x = kPbBarLeft + 30 * h;
        p.drawText(QRect(x - 15, kPbDayBarTop - 16, 30, 14), Qt::AlignCenter, QString::number(h));
    }
    // Labels for 10, 20, ..., 60 under the hour bar; minute 0 gets no label.
    for (int m = 10; m <= 60; m += 10) {
        const int x = kPbBarLeft + kPbHourCell * m;
        p.drawText(QRect(x - 15, kPbHourBarBottom + 3, 30, 14), Qt::AlignCenter,
                   QString::number(m));
    }
}

void PlaybackCalendarDialog::mousePressEvent(QMouseEvent* event) {
    // Only the left button picks a time; any other button goes to the base class.
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    // The day bar is tested first; a click on neither bar goes to the base class.
    if (const std::optional<ClockTime> time = PlaybackDayBarClick(at.x(), at.y())) {
        selected_.hour = time->hour;
        selected_.minute = time->minute;
        ShowTime();
    } else if (const std::optional<int> minute = PlaybackHourBarClick(at.x(), at.y())) {
        // A click on the hour bar changes only the minute and keeps the chosen hour.
        selected_.minute = *minute;
        ShowTime();
    } else {
        QDialog::mousePressEvent(event);
    }
}

}  // namespace quenmar

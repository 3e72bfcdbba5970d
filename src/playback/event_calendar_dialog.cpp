/*
 * Runs the event picker dialog, keeping the chosen date, time and channel in selected_ and
 * channel_ and caching the index's marks for what is shown. A page change refreshes the bold days,
 * and a date choice refreshes the day's minute, motion and sensor marks. Clicks, the spin and
 * typed clock fields change only selected_ or channel_, then write the fields back and repaint.
 * paintEvent reads nothing but these cached sets and the selection. confirm re-reads every field,
 * asks ChooseEvent, and stores the record name only when a matching record exists.
 */
#include "playback/event_calendar_dialog.h"

#include <QCalendarWidget>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <utility>

#include "base/log.h"
#include "playback/playback_calendar_dialog.h"

namespace quenmar {
namespace {

constexpr int kWidth = 730;
constexpr int kHeight = 400;
// The day bar spans y 40..60 and the hour bar 60..75, the same ranges EventCalendarClick tests, so
// drawn and clicked areas agree.
constexpr int kDayBarTop = kEvY0;
constexpr int kDayBarBottom = kEvY0 + 20;
constexpr int kHourBarTop = kEvY0 + 20;
constexpr int kHourBarBottom = kEvY0 + 35;
constexpr int kBarLeft = kEvX0 + kEvMargin;
constexpr int kRowWidth = 60 * kEvHourCell;

// Same row formula as EventCalendarClick, so row r is drawn where a click selects channel r.
int RowTop(int row) {
    return kEvRowsTop + kEvRowPitch * row;
}

}  // namespace

EventCalendarDialog::EventCalendarDialog(EventCalendarIndex index, const PlaybackTime& now,
                                         CalendarMessageSink showMessage, QWidget* parent)
    : QDialog(parent),
      index_(std::move(index)),
      showMessage_(std::move(showMessage)),
      selected_(OpeningTime(now)) {
    setWindowTitle(QStringLiteral("Event List ..."));
    setFixedSize(kWidth, kHeight);

    calendar_ = calendar_parts::MakeCalendar(this, QRect(5, 5, 290, 190));
    // This runs before the calendar's signals are connected below, so OnDateChosen is not called
    // for it; the constructor loads the day's marks itself at the end.
    calendar_->setSelectedDate(QDate(selected_.year, selected_.month, selected_.day));

    using calendar_parts::Field;
    auto* dateCaption = new QLabel(QStringLiteral("DATE"), this);
    dateCaption->setGeometry(5, 206, 56, 22);
    dateText_ = new QLabel(this);
    dateText_->setObjectName(QStringLiteral("1054"));
    dateText_->setGeometry(63, 206, 140, 22);
    QFont mono = dateText_->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setBold(true);
    dateText_->setFont(mono);

    year_ = Field(this, "1060", "Year", 5, 236, 56);
    month_ = Field(this, "1059", "Month", 125, 236, 40);
    day_ = Field(this, "1058", "Day", 5, 268, 56);
    hour_ = Field(this, "1055", "TIME", 5, 302, 40);
    minute_ = Field(this, "1056", ":", 105, 302, 40, 8);
    calendar_parts::MakeSpin(this, QPoint(159, 302), [this](int delta) { spin(delta); });
    kind_ = Field(this, "1061", "EVENT", 5, 336, 30);
    // ChooseEvent looks up only a one-character kind, so longer text is cut off here.
    kind_->setMaxLength(1);
    kind_->setAlignment(Qt::AlignCenter);
    channelField_ = Field(this, "1062", "CH", 105, 336, 40, 26);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    ok->setGeometry(kWidth - 190, kHeight - 38, 86, 28);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    cancel->setGeometry(kWidth - 96, kHeight - 38, 86, 28);
    connect(ok, &QPushButton::clicked, this, &EventCalendarDialog::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // A time typed into the clock fields moves the cursor and the hour's marks with it.
    for (QLineEdit* clock : {hour_, minute_}) {
        connect(clock, &QLineEdit::editingFinished, this, [this] {
            // The ranges admit hour 24 and minute 60; paintEvent and MarkMinute then draw no hour
            // marks and no minute cell for them.
            calendar_parts::PeekInt(hour_, 0, 24, &selected_.hour);
            calendar_parts::PeekInt(minute_, 0, 60, &selected_.minute);
            update();
        });
    }
    connect(calendar_, &QCalendarWidget::selectionChanged, this,
            &EventCalendarDialog::OnDateChosen);
    connect(calendar_, &QCalendarWidget::clicked, this, &EventCalendarDialog::OnDateChosen);
    connect(calendar_, &QCalendarWidget::currentPageChanged, this,
            &EventCalendarDialog::OnPageShown);

    kind_->setText(QStringLiteral("M"));
    calendar_parts::SetInt(channelField_, channel_ + 1);
    calendar_parts::ShowDate(year_, month_, day_, selected_);
    // Called directly because currentPageChanged is connected only after the calendar got its
    // date, so the first page's bold days would otherwise be missing.
    OnPageShown(calendar_->yearShown(), calendar_->monthShown());
    minuteMarks_ = index_.MinuteMarks(selected_.year, selected_.month, selected_.day);
    motion_ = index_.MotionMarks(selected_.year, selected_.month, selected_.day);
    sensor_ = index_.SensorMarks(selected_.year, selected_.month, selected_.day);
    ShowTime();
}

EventCalendarDialog::~EventCalendarDialog() = default;

void EventCalendarDialog::Refuse(const std::string& text) {
    calendar_parts::Tell(this, showMessage_, text);
}

bool EventCalendarDialog::ReadClockFields(ClockTime* time) {
    return calendar_parts::ReadInt(hour_, 0, 24, &time->hour, showMessage_, this) &&
           calendar_parts::ReadInt(minute_, 0, 60, &time->minute, showMessage_, this);
}

void EventCalendarDialog::OnDateChosen() {
    // With no date chosen, selected_ and all cached marks stay as they were.
    const std::optional<PlaybackTime> chosen =
        calendar_parts::DateChosen(calendar_, hour_, minute_, selected_);
    if (!chosen) return;
    selected_ = *chosen;
    calendar_parts::ShowDate(year_, month_, day_, selected_);
    // Only the day-scoped sets are reloaded here; the bold days follow the shown page through
    // OnPageShown.
    minuteMarks_ = index_.MinuteMarks(selected_.year, selected_.month, selected_.day);
    motion_ = index_.MotionMarks(selected_.year, selected_.month, selected_.day);
    sensor_ = index_.SensorMarks(selected_.year, selected_.month, selected_.day);
    ShowTime();
}

void EventCalendarDialog::OnPageShown(int year, int month) {
    dayMarks_ = index_.DayMarks(year, month);
    calendar_parts::ShowBoldDays(calendar_, year, month, dayMarks_);
}

void EventCalendarDialog::ShowTime() {
    calendar_parts::SetInt(hour_, selected_.hour);
    calendar_parts::SetInt(minute_, selected_.minute);
    dateText_->setText(
        QString::fromStdString(CalendarDateText(selected_.year, selected_.month, selected_.day)));
    update();
}

void EventCalendarDialog::ShowKind() {
    // Called only after a spin or a channel-row click, so otherwise the kind field keeps what was
    // typed or last shown; it starts as "M".
    kind_->setText(QString::fromStdString(
        EventKindAt(motion_, sensor_, channel_, ClockTime{selected_.hour, selected_.minute})));
}

void EventCalendarDialog::spin(int delta) {
    ClockTime time;
    // The typed field values are the base, not selected_, so an unconfirmed edit still counts; a
    // field out of range stops the spin.
    if (!ReadClockFields(&time)) return;
    time = SpinEventTime(time, delta);
    selected_.hour = time.hour;
    // selected_ is updated before ShowKind so the kind is looked up at the new minute, and
    // ShowTime then rewrites the fields from it.
    selected_.minute = time.minute;
    ShowKind();
    ShowTime();
}

void EventCalendarDialog::confirm() {
    PlaybackTime chosen;
    int channelShown = 0;
    using calendar_parts::ReadInt;
    // Fields are read in order and the first failure stops the OK. Day 0 and hour 24 pass here but
    // match no record in ChooseEvent, so they end in a refusal.
    if (!ReadInt(year_, 2008, 2040, &chosen.year, showMessage_, this) ||
        !ReadInt(month_, 1, 12, &chosen.month, showMessage_, this) ||
        !ReadInt(day_, 0, 31, &chosen.day, showMessage_, this) ||
        !ReadInt(hour_, 0, 24, &chosen.hour, showMessage_, this) ||
        !ReadInt(minute_, 0, 60, &chosen.minute, showMessage_, this) ||
        !ReadInt(channelField_, 0, 16, &channelShown, showMessage_, this)) {
        return;
    }
    const std::string kind = kind_->text().toStdString();
    WriteLog("EventReq %04d%02d%02d%02d%02d %s %02d", chosen.year, chosen.month, chosen.day,
             chosen.hour, chosen.minute, kind.c_str(), channel_);
    // The channel passed on is channel_, which a row click sets, with the field showing it as
    // channel_ + 1.
    const EventChoice choice = ChooseEvent(index_, chosen, kind, channel_);
    if (!choice.refusal.empty()) {
        Refuse(choice.refusal);
        return;
    }
    // selected_ is replaced only when a record was found, so a refused OK leaves the shown date,
    // marks and cursor unchanged.
    selected_ = chosen;
    requestName_ = choice.requestName;
    WriteLog("m_EventRequestFileName =  %s", requestName_.c_str());
    accept();
}

void EventCalendarDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter p(this);
    const QColor text = palette().color(QPalette::WindowText);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);

    calendar_parts::BarBackground(
        p, QRect(kBarLeft, kDayBarTop, kEvDayBarWidth, kDayBarBottom - kDayBarTop));
    calendar_parts::BarBackground(
        p, QRect(kBarLeft, kHourBarTop + 1, kRowWidth, kHourBarBottom - kHourBarTop));

    // Day bar: 4 minutes per pixel column, a grid line every hour (15 columns).
    p.setPen(calendar_parts::kRecordColor);
    for (int m = 0; m < kMinutesPerDay; ++m) {
        if (!minuteMarks_.test(static_cast<std::size_t>(m))) continue;
        // Four minutes share a column: minute 1439 falls at 355 + 359 = 714.
        const int x = kBarLeft + m / 4;
        p.drawLine(x, kDayBarTop + 1, x, kDayBarBottom - 2);
    }
    p.setPen(calendar_parts::kGridColor);
    // Every 15 columns is one hour; h = 24 draws the bar's closing line at x = 715.
    for (int h = 0; h <= 24; ++h) {
        const int x = kBarLeft + 15 * h;
        p.drawLine(x, kDayBarTop, x, kDayBarBottom - 1);
    }

    // The chosen hour's minutes: in the hour bar (any event), and per channel row the motion
    // minutes in the upper half of a cell and the sensor minutes in the lower half.
    const int hour = selected_.hour;
    for (int m = 0; m < 60; ++m) {
        const std::optional<int> at = MarkMinute(hour, m);
        // MarkMinute fails for every minute when the hour is 24, so the break leaves the hour bar
        // and rows empty; for hours 0..23 all 60 minutes pass.
        if (!at) break;
        const auto bit = static_cast<std::size_t>(*at);
        const int x = kBarLeft + kEvHourCell * m;
        if (minuteMarks_.test(bit)) {
            // Fills start one pixel inside the cell so the grid lines drawn afterwards stay
            // visible.
            p.fillRect(QRect(x + 1, kHourBarTop + 2, kEvHourCell - 1, 13),
                       calendar_parts::kRecordColor);
        }
        for (int row = 0; row < kEventChannels; ++row) {
            const auto c = static_cast<std::size_t>(row);
            if (motion_[c].test(bit)) {
                // Each row is split in two: motion fills the upper 5 pixels and sensor the lower
                // 5, so a minute with both shows two colours.
                p.fillRect(QRect(x + 1, RowTop(row) + 1, kEvHourCell - 1, kEvRowHeight / 2),
                           calendar_parts::kMotionColor);
            }
            if (sensor_[c].test(bit)) {
                p.fillRect(QRect(x + 1, RowTop(row) + 1 + kEvRowHeight / 2, kEvHourCell - 1,
                                 kEvRowHeight / 2),
                           calendar_parts::kSensorColor);
            }
        }
    }
    p.setPen(calendar_parts::kGridColor);
    for (int row = 0; row < kEventChannels; ++row) {
        p.drawRect(QRect(kBarLeft, RowTop(row), kRowWidth, kEvRowHeight + 1));
    }
    // 61 lines bound 60 cells; every tenth line also crosses all 16 channel rows.
    for (int m = 0; m <= 60; ++m) {
        const int x = kBarLeft + kEvHourCell * m;
        p.drawLine(x, kHourBarTop + 1, x, kHourBarBottom);
        if (m % 10 == 0) p.drawLine(x, RowTop(0), x, RowTop(kEventChannels - 1) + kEvRowHeight);
    }

    // The chosen time and channel.
    p.setPen(QPen(calendar_parts::kCursorColor, 2));
    // 12:30 gives 750 / 4 = 187, so x = 542; 24:00 gives 1440, the bar's right end at 715.
    const int minuteOfDay = std::min(hour * 60 + selected_.minute, kMinutesPerDay);
    const int cursor = std::min(kBarLeft + minuteOfDay / 4, kBarLeft + kEvDayBarWidth);
    p.drawLine(cursor, kDayBarTop - 2, cursor, kDayBarBottom);
    // Minute 60, which the clock fields accept, draws no minute cell or channel cursor.
    if (selected_.minute >= 0 && selected_.minute < 60) {
        const int x = kBarLeft + kEvHourCell * selected_.minute;
        p.drawRect(QRect(x, kHourBarTop + 1, kEvHourCell, kHourBarBottom - kHourBarTop));
        p.drawRect(QRect(x, RowTop(channel_), kEvHourCell, kEvRowHeight + 1));
    }

    // Labels: hours above the day bar, minutes below the hour bar, the channels left of rows.
    p.setPen(text);
    p.drawText(QRect(kEvX0 - 54, kDayBarTop, 50, 20), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Hour"));
    p.drawText(QRect(kEvX0 - 54, kHourBarTop, 50, 16), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Minute"));
    p.drawText(QRect(kEvX0 - 54, RowTop(0) - 18, 50, 16), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("CH"));
    p.setFont(small);
    for (int h = 0; h <= 24; h += 3) {
        const int x = kBarLeft + 15 * h;
        p.drawText(QRect(x - 12, kDayBarTop - 15, 24, 13), Qt::AlignCenter, QString::number(h));
    }
    for (int m = 10; m <= 60; m += 10) {
        const int x = kBarLeft + kEvHourCell * m;
        p.drawText(QRect(x - 12, kHourBarBottom + 2, 24, 13), Qt::AlignCenter, QString::number(m));
    }
    for (int row = 0; row < kEventChannels; ++row) {
        // Only the selected channel's label is bold; the font is reset after each row so the next
        // label is plain.
        if (row == channel_) {
            QFont boldSmall = small;
            boldSmall.setBold(true);
            p.setFont(boldSmall);
        }
        p.drawText(QRect(kEvX0 - 54, RowTop(row) - 2, 50, kEvRowHeight + 4),
                   Qt::AlignRight | Qt::AlignVCenter, QString::asprintf("CH%02d", row + 1));
        p.setFont(small);
    }
}

void EventCalendarDialog::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const std::optional<EventClick> click =
        event->button() == Qt::LeftButton ? EventCalendarClick(at.x(), at.y()) : std::nullopt;
    if (!click) {
        QDialog::mousePressEvent(event);
        return;
    }
    switch (click->target) {
        case EventTarget::kDayBar:
            selected_.hour = click->time.hour;
            selected_.minute = click->time.minute;
            break;
        case EventTarget::kHourBar:
            // An hour-bar click keeps the hour and sets only the minute.
            selected_.minute = click->time.minute;
            break;
        case EventTarget::kChannelRow:
            channel_ = click->channel;
            selected_.minute = click->time.minute;
            // The field shows channels from 1, so row 0 appears as 1.
            calendar_parts::SetInt(channelField_, channel_ + 1);
            ShowKind();
            break;
    }
    // Writes the clock fields and date text from selected_ and repaints; the kind field is
    // refreshed only for a channel-row click.
    ShowTime();
}

}  // namespace quenmar

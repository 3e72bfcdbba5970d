/*
 * Builds one Qt control per setup field and moves values between it and a SetupForm.
 * MakeFieldControl creates the control, ShowFieldValue fills it from the form, ClearFieldValue
 * empties it, and ReadFieldValue stores what it holds back through SetFormValue. Each control
 * carries its field's kind in a property set at creation, and the other functions cast the widget
 * by that kind, so they take only controls that MakeFieldControl made. Text crosses between
 * std::string and QString as Latin-1, one byte per character. ReadFieldValue returns a refusal
 * message, or nothing when it stored the value or left the form's value as it was.
 */
#include "setup/remote_setup_controls_qt.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <algorithm>

namespace quenmar {
namespace {

// The kinds of control, told apart by a property rather than by probing widget classes.
constexpr char kKindProperty[] = "setupFieldType";
constexpr int kOctetEditChars = 3;
constexpr int kOctetEditMax = 999;  // the page's check, not the edit, refuses 256..999

// Latin-1 maps each byte 0..255 to one character and back, so a DVR text with bytes above 127
// makes the round trip unchanged.
QString Bytes(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Bytes(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

FormFieldType TypeOf(const QWidget* control) {
    return static_cast<FormFieldType>(control->property(kKindProperty).toInt());
}

// The refusal the page gives an address it cannot read.
std::string OctetsMessage(const std::string& key) {
    // These are the same messages CheckNetworkSettings gives for the three addresses; any other
    // key appears as itself in the message.
    if (key == "ip") return "Please! Check Value IPAddress";
    if (key == "mask") return "Please! Check Value SubNetMask";
    if (key == "gateway") return "Please! Check Value Gateway";
    return "Please! Check Value " + key;
}

QWidget* MakeStep(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* slider = new QSlider(Qt::Horizontal, box);
    // The slider covers the same steps CheckCameraSettings accepts, 0 to kPictureSteps - 1.
    slider->setRange(0, kPictureSteps - 1);
    slider->setPageStep(1);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(1);
    slider->setMinimumWidth(160);
    auto* value = new QLabel("0", box);
    value->setMinimumWidth(16);
    // The label beside the slider follows its value, and it starts at "0" because a new slider's
    // value is 0.
    QObject::connect(slider, &QSlider::valueChanged, value, [value](int v) { value->setNum(v); });
    row->addWidget(slider, 1);
    row->addWidget(value);
    return box;
}

QWidget* MakeOctets(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (int k = 0; k < 4; ++k) {
        if (k > 0) row->addWidget(new QLabel(".", box));
        auto* edit = new QLineEdit(box);
        // OctetEdits finds the four edits again by these names, octet0 to octet3 in address order.
        edit->setObjectName(QString("octet%1").arg(k));
        edit->setMaxLength(kOctetEditChars);
        edit->setValidator(new QIntValidator(0, kOctetEditMax, edit));
        edit->setFixedWidth(44);
        edit->setAlignment(Qt::AlignCenter);
        row->addWidget(edit);
    }
    row->addStretch(1);
    return box;
}

QList<QLineEdit*> OctetEdits(const QWidget* control) {
    QList<QLineEdit*> edits;
    for (int k = 0; k < 4; ++k)
        edits << control->findChild<QLineEdit*>(QString("octet%1").arg(k));
    return edits;
}

}  // namespace

QWidget* MakeFieldControl(const FormField& field, QWidget* parent) {
    QWidget* control = nullptr;
    switch (field.type) {
        case FormFieldType::kList: {
            auto* combo = new QComboBox(parent);
            for (std::string_view item : *field.list)
                combo->addItem(
                    QString::fromLatin1(item.data(), static_cast<qsizetype>(item.size())));
            // No item is selected until a value is shown, so an untouched list keeps the form's
            // byte.
            combo->setCurrentIndex(-1);
            control = combo;
            break;
        }
        case FormFieldType::kNumber: {
            auto* spin = new QSpinBox(parent);
            spin->setRange(0, field.max);
            spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
            control = spin;
            break;
        }
        case FormFieldType::kStep:
            control = MakeStep(parent);
            break;
        case FormFieldType::kText: {
            auto* edit = new QLineEdit(parent);
            edit->setMaxLength(static_cast<int>(field.maxChars));
            // typedLimit keeps the field's own limit, since ShowFieldValue may raise the edit's
            // maximum for a longer received text.
            edit->setProperty("typedLimit", static_cast<int>(field.maxChars));
            if (field.secret) edit->setEchoMode(QLineEdit::Password);
            control = edit;
            break;
        }
        case FormFieldType::kOctets:
            control = MakeOctets(parent);
            break;
        case FormFieldType::kReadOnly: {
            auto* label = new QLabel(parent);
            label->setTextFormat(Qt::PlainText);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            control = label;
            break;
        }
    }
    control->setObjectName(QString::fromStdString(field.key));
    // Every later function decides how to cast the control from this property.
    control->setProperty(kKindProperty, static_cast<int>(field.type));
    return control;
}

void ShowFieldValue(QWidget* control, const SetupForm& form, std::size_t index) {
    const int number = form.numbers.at(index);
    switch (TypeOf(control)) {
        case FormFieldType::kList: {
            auto* combo = static_cast<QComboBox*>(control);
            // A received byte outside the list, say 5 in a three-item list, shows no selection and
            // so is left as received on reading.
            combo->setCurrentIndex(number >= 0 && number < combo->count() ? number : -1);
            break;
        }
        case FormFieldType::kNumber: {
            auto* spin = static_cast<QSpinBox*>(control);
            const int max = form.fields.at(index).max;
            // The maximum is raised to the received number first, since a spin box clamps to its
            // range: a received 300 with max 255 shows as 300, and ReadFieldValue passes it on
            // unchanged.
            spin->setMaximum(std::max(max, number));
            spin->setValue(number);
            break;
        }
        case FormFieldType::kStep:
            control->findChild<QSlider*>()->setValue(number);
            break;
        case FormFieldType::kText: {
            auto* edit = static_cast<QLineEdit*>(control);
            const QString text = Bytes(form.texts.at(index));
            // The length limit is raised to the received text's length before setText, since an
            // edit keeps no more than its maximum. A 12-character text in an 8-character field
            // stays whole and may then be edited within 12.
            edit->setMaxLength(
                std::max(edit->property("typedLimit").toInt(), static_cast<int>(text.size())));
            edit->setText(text);
            break;
        }
        case FormFieldType::kOctets: {
            const std::array<int, 4>& o = form.octets.at(index);
            const QList<QLineEdit*> edits = OctetEdits(control);
            for (int k = 0; k < 4; ++k)
                edits[k]->setText(QString::number(o[static_cast<std::size_t>(k)]));
            break;
        }
        case FormFieldType::kReadOnly:
            static_cast<QLabel*>(control)->setText(Bytes(form.texts.at(index)));
            break;
    }
}

void ClearFieldValue(QWidget* control) {
    switch (TypeOf(control)) {
        case FormFieldType::kList:
            static_cast<QComboBox*>(control)->setCurrentIndex(-1);
            break;
        case FormFieldType::kNumber:
            static_cast<QSpinBox*>(control)->setValue(0);
            break;
        case FormFieldType::kStep:
            control->findChild<QSlider*>()->setValue(0);
            break;
        case FormFieldType::kText: {
            auto* edit = static_cast<QLineEdit*>(control);
            edit->clear();
            // Clearing also drops any raised limit back to the field's own.
            edit->setMaxLength(edit->property("typedLimit").toInt());
            break;
        }
        case FormFieldType::kOctets:
            for (QLineEdit* edit : OctetEdits(control))
                edit->clear();
            break;
        case FormFieldType::kReadOnly:
            static_cast<QLabel*>(control)->clear();
            break;
    }
}

std::optional<std::string> ReadFieldValue(const QWidget* control, SetupForm& form,
                                          std::size_t index) {
    const FormField& field = form.fields.at(index);
    std::string value;
    switch (TypeOf(control)) {
        case FormFieldType::kList: {
            const auto* combo = static_cast<const QComboBox*>(control);
            if (combo->currentIndex() < 0) return std::nullopt;  // the received byte stays
            // The item text, not its index, goes to SetFormValue.
            value = Bytes(combo->currentText());
            break;
        }
        case FormFieldType::kNumber:
            value = std::to_string(static_cast<const QSpinBox*>(control)->value());
            // A number the DVR sent above the edit's limit goes to the page's check as it is.
            if (static_cast<const QSpinBox*>(control)->value() > field.max) {
                // The number is written straight into the form, skipping SetFormValue.
                form.numbers.at(index) = static_cast<const QSpinBox*>(control)->value();
                return std::nullopt;
            }
            break;
        case FormFieldType::kStep:
            value = std::to_string(control->findChild<QSlider*>()->value());
            break;
        case FormFieldType::kText:
            value = Bytes(static_cast<const QLineEdit*>(control)->text());
            break;
        case FormFieldType::kOctets: {
            for (const QLineEdit* edit : OctetEdits(control)) {
                // An empty octet refuses the address at once: "192", "168", "", "1" in the ip
                // field gives "Please! Check Value IPAddress".
                if (edit->text().isEmpty()) return OctetsMessage(field.key);
                value += (value.empty() ? "" : ".") + Bytes(edit->text());
            }
            break;
        }
        case FormFieldType::kReadOnly:
            // Read-only values are shown but never stored back.
            return std::nullopt;
    }
    if (std::optional<std::string> error = SetFormValue(form, field.key, value)) {
        // For an address, any refusal from SetFormValue becomes the address message; other kinds
        // pass SetFormValue's message on.
        return field.type == FormFieldType::kOctets ? OctetsMessage(field.key) : *error;
    }
    return std::nullopt;
}

}  // namespace quenmar

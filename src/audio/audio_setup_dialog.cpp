/*
 * Builds the noise-filter dialog from the given settings: an Auto box plus one box per DVR
 * channel, laid out four per row. settings() reads the boxes back into a new NoiseSettings,
 * storing 1 for checked and 0 for unchecked. Each channel box is disabled while Auto is checked.
 * OK and Cancel only accept or reject; the caller reads settings() afterwards.
 */
#include "audio/audio_setup_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenmar {

AudioSetupDialog::AudioSetupDialog(const NoiseSettings& settings, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Auido Configure"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Noise Filter Setup"), this);
    auto* grid = new QGridLayout(group);
    auto_ = new QCheckBox(QStringLiteral("Auto"), group);
    auto_->setObjectName(QStringLiteral("noiseAuto"));
    auto_->setToolTip(QStringLiteral("Silence quiet channels automatically"));
    auto_->setChecked(settings.noiseAuto != 0);
    grid->addWidget(auto_, 0, 0, 1, 4);
    // Names are zero-padded to two digits, so index 0 becomes "CH01" and "noiseCh01". Index 5
    // lands on row 1+5/4 = 2, column 5%4 = 1.
    for (int c = 0; c < kDvrChannels; ++c) {
        const QString name = QStringLiteral("CH%1").arg(c + 1, 2, 10, QLatin1Char('0'));
        auto* box = new QCheckBox(name, group);
        box->setObjectName(QStringLiteral("noiseCh%1").arg(c + 1, 2, 10, QLatin1Char('0')));
        box->setChecked(settings.channel[static_cast<std::size_t>(c)] != 0);
        // The channel boxes count only while the automatic squelch is off.
        box->setEnabled(!auto_->isChecked());
        connect(auto_, &QCheckBox::toggled, box, [box](bool on) { box->setEnabled(!on); });
        grid->addWidget(box, 1 + c / 4, c % 4);
        channels_[static_cast<std::size_t>(c)] = box;
    }
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

NoiseSettings AudioSetupDialog::settings() const {
    NoiseSettings s;
    s.noiseAuto = auto_->isChecked() ? 1 : 0;
    for (std::size_t c = 0; c < channels_.size(); ++c)
        s.channel[c] = channels_[c]->isChecked() ? 1 : 0;
    return s;
}

}  // namespace quenmar

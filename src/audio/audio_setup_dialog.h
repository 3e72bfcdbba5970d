#pragma once

// "Auido Configure": the noise filter of the speaker. The group "Noise Filter Setup" holds the
// automatic squelch ("Auto", NOISE_AUTO) and one box per channel (NOISE_CH01 .. NOISE_CH16,
// heard when the automatic squelch is off). OK writes all 17 keys.
//
// Controls carry object names: "noiseAuto", "noiseCh01" .. "noiseCh16", "ok", "cancel".
//
// Threads: window thread only.

#include <QDialog>
#include <array>

#include "base/profile_store.h"

class QCheckBox;

namespace quenmar {

class AudioSetupDialog : public QDialog {
    Q_OBJECT

  public:
    AudioSetupDialog(const NoiseSettings& settings, QWidget* parent = nullptr);

    // The settings as the boxes show them.
    NoiseSettings settings() const;

  private:
    QCheckBox* auto_ = nullptr;
    std::array<QCheckBox*, kDvrChannels> channels_{};
};

}  // namespace quenmar

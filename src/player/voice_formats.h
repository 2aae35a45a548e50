#pragma once

#include <QString>

namespace telvanto {

// Whether the built-in player can play a voice file, judged by its name before
// any byte is read. Dictation recorders write a few formats that no decoder on
// this system understands; for those the player says so plainly instead of
// handing the bytes to a decoder that might take them for something else and
// play noise.
struct VoiceFormatSupport {
    bool playable = true;
    // For a file that cannot be played: the sentence to show the user.
    QString reason;
    // Headerless Dialogic ADPCM (".vox"): no container to probe, so the decoder
    // is told the codec and rate.
    bool rawDialogicAdpcm = false;
};

VoiceFormatSupport CheckVoiceFormat(const QString& path);

// Sample rate assumed for headerless ".vox" files: dictation systems record
// Dialogic ADPCM at 8 kHz, and the file itself does not say.
inline constexpr int kVoxSampleRate = 8000;

}  // namespace telvanto

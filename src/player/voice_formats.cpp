/*
 * Decides from the file name alone whether the built-in player can open a voice file. A name that
 * ends in an underscore is refused as still encrypted. Otherwise the lowercased suffix is checked
 * against a table of unplayable formats, and each refusal carries a message for the user. Anything
 * else is playable, and ".vox" is flagged for raw decoding.
 */
#include "player/voice_formats.h"

#include <QFileInfo>

namespace telvanto {

namespace {

struct Unplayable {
    const char* ext;
    const char* format;
};

// Proprietary dictation formats without a decoder in FFmpeg or any other
// library Debian ships.
constexpr Unplayable kUnplayable[] = {
    {"ds2", "DSS Pro (.ds2)"},
    {"msv", "Sony Memory Stick Voice (.msv)"},
    {"dvf", "Sony Digital Voice (.dvf)"},
};

}  // namespace

VoiceFormatSupport CheckVoiceFormat(const QString& path) {
    VoiceFormatSupport support;
    const QString name = QFileInfo(path).fileName();
    const QString ext = QFileInfo(path).suffix().toLower();
    // This check comes first, so "a.ds2_" is reported as encrypted rather than as an unplayable
    // format.
    if (name.endsWith(u'_')) {
        support.playable = false;
        support.reason =
            QStringLiteral(
                "\"%1\" is still encrypted. Only the decrypted copy in the local job folders "
                "can be played.")
                .arg(name);
        return support;
    }
    for (const Unplayable& u : kUnplayable) {
        if (ext == QLatin1String(u.ext)) {
            support.playable = false;
            support.reason = QStringLiteral(
                                 "%1 voice files cannot be played by the built-in player: no "
                                 "decoder for this format is available on Linux. Convert the "
                                 "file with the recorder maker's software to WAV or MP3.")
                                 .arg(QLatin1String(u.format));
            return support;
        }
    }
    // Only reached for playable files; the suffix was lowercased, so ".VOX" counts too.
    support.rawDialogicAdpcm = ext == QLatin1String("vox");
    return support;
}

}  // namespace telvanto

// SPDX-License-Identifier: MIT
#include "ui/StatusTexts.h"

#include <QFile>
#include <QObject>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "workflow/ConvertSettings.h"

namespace pixelbay {

QString FileSizeText(std::uintmax_t bytes) {
    constexpr double KiB = 1024;
    if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1024 * 1024) {
        return QStringLiteral("%1 KiB").arg(std::llround(static_cast<double>(bytes) / KiB));
    }
    if (bytes < 1024ull * 1024 * 1024) {
        return QStringLiteral("%1 MiB").arg(static_cast<double>(bytes) / (KiB * KiB), 0, 'f', 2);
    }
    return QStringLiteral("%1 GiB").arg(static_cast<double>(bytes) / (KiB * KiB * KiB), 0, 'f', 2);
}

QString ZoomText(double zoom, bool bestFit) {
    const double percent = zoom * 100;
    QString text = percent >= 10 ? QStringLiteral("%1%").arg(std::llround(percent))
                                 : QStringLiteral("%1%").arg(percent, 0, 'f', 1);
    if (bestFit) text += QStringLiteral(" (Best Fit)");
    return text;
}

QString PhotoText(const PhotoInfo& info) {
    QStringList done;
    if (info.turned) done << QObject::tr("turned upright");
    if (info.colorsConverted) done << QObject::tr("colours converted to sRGB");
    return done.join(QStringLiteral(", "));
}

QString ResizeText(const ResizeRequest& request, std::int64_t width, std::int64_t height) {
    QString fit = QString::fromLatin1(ResizeFitName(request.fit));
    if (request.fit == ResizeFit::Pad) {
        fit += QStringLiteral(" on #%1").arg(static_cast<qulonglong>(request.background & 0xFFFFFF),
                                             6, 16, QLatin1Char('0'));
    }
    return QStringLiteral("resized to %1 x %2 (%3)").arg(width).arg(height).arg(fit);
}

namespace {

QString ConversionTextWithoutTone(FileKind kind, const ConvertSettings& settings) {
    const bool grey = settings.grayscale != 0;
    if (kind == FileKind::Jpeg) {
        QString text = QStringLiteral("JPEG q%1").arg(settings.quality);
        if (settings.progressive != 0) text += QStringLiteral(" progressive");
        if (grey) text += QStringLiteral(" grey");
        return text;
    }
    if (kind != FileKind::Bmp) return {};
    QString text = QStringLiteral("BMP %1-bit").arg(settings.bitsPerPixel);
    if (settings.bitsPerPixel == 24) return grey ? text + QStringLiteral(" grey") : text;
    // A given palette and 16 bits say how they are dithered, when they are.
    const auto dithered = [&settings](Dither fallback) {
        switch (settings.dither.value_or(fallback)) {
            case Dither::FloydSteinberg:
                return QStringLiteral(", Floyd-Steinberg dither");
            case Dither::Atkinson:
                return QStringLiteral(", Atkinson dither");
            case Dither::JarvisJudiceNinke:
                return QStringLiteral(", Jarvis-Judice-Ninke dither");
            case Dither::Stucki:
                return QStringLiteral(", Stucki dither");
            case Dither::Burkes:
                return QStringLiteral(", Burkes dither");
            case Dither::Sierra:
                return QStringLiteral(", Sierra dither");
            case Dither::SierraLite:
                return QStringLiteral(", Sierra Lite dither");
            case Dither::Bayer:
                return QStringLiteral(", Bayer dither");
            case Dither::BlueNoise:
                return QStringLiteral(", blue-noise dither");
            case Dither::None:
                return QString();
        }
        return QString();
    };
    // The mapper's options beyond the dither, when they are not the defaults.
    const auto mapped = [&settings, &dithered](Dither fallback) {
        QString said = dithered(fallback);
        const bool diffused = settings.dither.value_or(fallback) != Dither::None;
        if (diffused && settings.ditherStrength < 1) {
            said += QStringLiteral(" at %1%").arg(std::lround(settings.ditherStrength * 100));
        }
        const bool looks = settings.palette.count > 0 && settings.palette.appears &&
                           !settings.matchWritten && settings.bitsPerPixel <= 8;
        if (looks) said += QStringLiteral(", matched as the panel looks");
        if (diffused && settings.linear.value_or(looks)) said += QStringLiteral(", linear light");
        return said;
    };
    if (settings.bitsPerPixel == 16) {
        if (grey) text += QStringLiteral(" grey");
        return text + QStringLiteral(" RGB565") + mapped(Dither::None);
    }
    if (settings.palette.count > 0) {
        const std::string& name = settings.palette.name;
        const QString title = QFile::decodeName(name.substr(name.rfind('/') + 1).c_str());
        text += QStringLiteral(" %1 palette").arg(title);
        if (grey && !settings.palette.grey) text += QStringLiteral(" grey");
        return text + mapped(Dither::FloydSteinberg);
    }
    // What the file can hold, as the writer takes it.
    const std::int32_t most = settings.bitsPerPixel >= 1 && settings.bitsPerPixel <= 8
                                  ? (1 << settings.bitsPerPixel)
                                  : 256;
    const std::int32_t count = std::clamp(settings.colorCount, 0, most);
    text += (grey ? QStringLiteral(" %1 greys") : QStringLiteral(" %1 colours")).arg(count);
    if (!grey && settings.refine) text += QStringLiteral(", refined");
    return text;
}

}  // namespace

QString ConversionText(FileKind kind, const ConvertSettings& settings) {
    QString text = ConversionTextWithoutTone(kind, settings);
    if (!text.isEmpty() && !settings.tone.Unchanged()) {
        text += QStringLiteral(", tone: saturation %1, contrast %2, brightness %3")
                    .arg(settings.tone.saturation)
                    .arg(settings.tone.contrast)
                    .arg(settings.tone.brightness);
    }
    return text;
}

}  // namespace pixelbay

// SPDX-License-Identifier: MIT
// StatusTexts.h: what the main window's status bar says about the file shown, a conversion and
// the zoom.
#pragma once

#include <cstdint>
#include <string>

#include <QString>

#include "image/PhotoInfo.h"
#include "image/ResizePlan.h"
#include "workflow/FileKind.h"

namespace pixelbay {

struct ConvertSettings;

// A file size as people read it: "812 bytes", "548 KiB", "4.18 MiB", "1.50 GiB".
QString FileSizeText(std::uintmax_t bytes);

// The zoom as a percentage: whole numbers from 10% on ("100%", "67%", "3200%"), one decimal
// below ("1.6%"); "(Best Fit)" follows when the zoom is Best Fit's.
QString ZoomText(double zoom, bool bestFit);

// The conversion the settings make into `kind`: "JPEG q30", "JPEG q85 progressive grey",
// "BMP 24-bit", "BMP 8-bit 256 colours", "BMP 4-bit 16 greys", "BMP 4-bit epaper7 palette,
// Floyd-Steinberg dither" (a palette file by its file name), "BMP 16-bit RGB565".
QString ConversionText(FileKind kind, const ConvertSettings& settings);

// A resize into `width` x `height` (the picture it made), with the fit: "resized to 300 x 180
// (inside)", "resized to 320 x 240 (pad on #ffffff)".
QString ResizeText(const ResizeRequest& request, std::int64_t width, std::int64_t height);

// What was done to a photo to show it: "turned upright", "colours converted to sRGB", both
// ("turned upright, colours converted to sRGB"), or nothing.
QString PhotoText(const PhotoInfo& info);

}  // namespace pixelbay

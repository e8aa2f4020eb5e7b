#pragma once
// A separable Lanczos-3 resampler on QImage, for shrinking previews (Qt's smooth scaling is a
// bilinear/box filter). Thread-safe: QImage only.
#include <QImage>
#include <QSize>

namespace image_resample {

// Resamples src to size (each side at least 1). The result is Format_ARGB32_Premultiplied when src
// has an alpha channel, otherwise Format_RGB32. A null src or empty size gives a null image.
QImage lanczos3(const QImage& src, QSize size);

}  // namespace image_resample

// The Lanczos-3 resampler against a plain area average.
#include <cmath>
#include <vector>

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <QBuffer>

#include "ui/media/chat_media.h"
#include "ui/media/image_resample.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// Vertical sine stripes of the given period, full range.
QImage stripes(int w, int h, int period_px) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The sine runs from -1 to 1, so the level stays within 0 to 255 and needs no clamp. It
      // depends on x alone, which makes all rows equal: box_row may read row 0 and stand for the
      // whole picture.
      const int v = static_cast<int>(std::lround(127.5 + 127.5 * std::sin(2 * PI * x / period_px)));
      img.setPixel(x, y, qRgb(v, v, v));
    }
  return img;
}

// Exact area average of the grey level (the "box" filter), for one output row.
std::vector<double> box_row(const QImage& src, int out_w) {
  const double scale = static_cast<double>(src.width()) / out_w;
  std::vector<double> out(static_cast<std::size_t>(out_w));
  for (int i = 0; i < out_w; ++i) {
    const double a = i * scale;
    const double b = (i + 1) * scale;
    double sum = 0;
    // Source pixels cut by the edges of [a, b) count by the part covered. For 1000 -> 240, output
    // pixel 1 spans 4.17 to 8.33: pixel 4 weighs 0.83, pixels 5 to 7 weigh 1 and pixel 8 weighs
    // 0.33. The width check keeps a rounded-up b from reading past the last column.
    for (int x = static_cast<int>(a); x < std::ceil(b) && x < src.width(); ++x) {
      const double cover = std::min<double>(b, x + 1) - std::max<double>(a, x);
      if (cover > 0) sum += cover * qGray(src.pixel(x, 0));
    }
    // The weights add up to scale, so this division turns the sum into a mean.
    out[static_cast<std::size_t>(i)] = sum / scale;
  }
  return out;
}

// Used as the measure of contrast: a full sine of amplitude A gives A / sqrt(2), and whatever a
// filter flattens lowers it. An empty vector would divide by zero.
double stddev(const std::vector<double>& v) {
  double mean = 0;
  for (double x : v) mean += x;
  mean /= static_cast<double>(v.size());
  double var = 0;
  for (double x : v) var += (x - mean) * (x - mean);
  return std::sqrt(var / static_cast<double>(v.size()));
}

std::vector<double> grey_row(const QImage& img, int y) {
  std::vector<double> out;
  for (int x = 0; x < img.width(); ++x) out.push_back(qGray(img.pixel(x, y)));
  return out;
}

}  // namespace

TEST(Lanczos3, KeepsMoreFineDetailThanAnAreaAverage) {
  // Stripes of 14 px shrunk by 1000 -> 240 are 3.4 px wide afterwards, still well below the
  // output's Nyquist limit; an area average flattens them, a Lanczos kernel keeps nearly all.
  const QImage src = stripes(1000, 20, 14);
  const QImage out = image_resample::lanczos3(src, QSize(240, 5));
  ASSERT_EQ(out.size(), QSize(240, 5));
  // Ignore the borders, where the kernel is clipped.
  auto inner = [](std::vector<double> v) { return std::vector<double>(v.begin() + 8, v.end() - 8); };
  // Row 2 is the middle of the five. Trimming 8 values from each end leaves 224 of 240; a row
  // shorter than 16 would break the iterator range.
  const double lanczos_contrast = stddev(inner(grey_row(out, 2)));
  const double box_contrast = stddev(inner(box_row(src, 240)));
  EXPECT_GT(lanczos_contrast, box_contrast * 1.1)
      << "lanczos " << lanczos_contrast << " box " << box_contrast;
  // About 90.2, the contrast of the unshrunk sine. The 5% band also fails a result with too much
  // contrast, not just a flattened one.
  const double ideal = 127.5 / std::sqrt(2.0);
  EXPECT_NEAR(lanczos_contrast, ideal, ideal * 0.05);
}

TEST(Lanczos3, SharperEdgeThanAnAreaAverage) {
  // The edge at 502 falls inside output pixel 120, which spans 500 to 504.17. The area average
  // therefore gives it a mid grey near 133 and splits the edge into two steps. An edge at 500
  // would sit on a pixel boundary and leave the average a full step that nothing could beat.
  QImage src(1000, 4, QImage::Format_RGB32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 1000; ++x) src.setPixel(x, y, x < 502 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  const QImage out = image_resample::lanczos3(src, QSize(240, 1));
  const auto lz = grey_row(out, 0);
  const auto box = box_row(src, 240);
  double lz_step = 0, box_step = 0;
  for (std::size_t i = 1; i < lz.size(); ++i) {
    lz_step = std::max(lz_step, std::fabs(lz[i] - lz[i - 1]));
    box_step = std::max(box_step, std::fabs(box[i] - box[i - 1]));
  }
  EXPECT_GT(lz_step, box_step);
  // Far from the edge the levels are exact.
  EXPECT_EQ(lz[20], 0);
  EXPECT_EQ(lz[220], 255);
}

TEST(Lanczos3, FlatColourAndAlphaSurvive) {
  // Neither side shrinks by a whole factor, so the sampling position shifts from pixel to pixel.
  // The exact colour survives only if the weights add up to one at each position, including x = 0
  // and y = 0, where the kernel is clipped.
  QImage flat(333, 177, QImage::Format_RGB32);
  flat.fill(qRgb(18, 140, 126));
  const QImage out = image_resample::lanczos3(flat, QSize(97, 51));
  ASSERT_EQ(out.size(), QSize(97, 51));
  EXPECT_FALSE(out.hasAlphaChannel());
  for (int y = 0; y < out.height(); y += 10)
    for (int x = 0; x < out.width(); x += 10) ASSERT_EQ(out.pixel(x, y), qRgb(18, 140, 126));

  QImage clear(300, 300, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  // The opaque half ends at row 150, which lands on output row 30. Rows 5 and 55 lie 25 rows away,
  // beyond the kernel's reach.
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 300; ++x) clear.setPixel(x, y, qRgba(255, 0, 0, 255));
  const QImage half = image_resample::lanczos3(clear, QSize(60, 60));
  ASSERT_TRUE(half.hasAlphaChannel());
  EXPECT_EQ(qAlpha(half.pixel(30, 5)), 255);
  EXPECT_EQ(qAlpha(half.pixel(30, 55)), 0);
  // Premultiplied output never has a colour channel above its alpha.
  const QImage premul = half.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // The column crosses the edge at row 30, where the negative lobes of the kernel can overshoot.
  // Red is the one channel checked because the source has no other colour.
  for (int y = 0; y < 60; ++y) {
    const QRgb p = premul.pixel(30, y);
    ASSERT_LE(qRed(p), qAlpha(p));
  }
}

TEST(Lanczos3, RejectsEmptyInputOrTarget) {
  EXPECT_TRUE(image_resample::lanczos3(QImage(), QSize(10, 10)).isNull());
  QImage one(5, 5, QImage::Format_RGB32);
  one.fill(Qt::white);
  EXPECT_TRUE(image_resample::lanczos3(one, QSize(0, 10)).isNull());
  // All 25 pixels fold into one with the kernel clipped on each side, so white stays white only
  // with normalised weights.
  EXPECT_EQ(image_resample::lanczos3(one, QSize(1, 1)).pixel(0, 0), qRgb(255, 255, 255));
}

TEST(Lanczos3, PreviewPipelineKeepsTheSharpness) {
  // make_preview reduces big pictures in two steps; the result must still beat an area average.
  for (const char* format : {"PNG", "JPEG"}) {
    SCOPED_TRACE(format);
    // 28 px stripes shrunk by 2000 -> 240 end up 3.4 px wide, as in the first test, so the two
    // contrasts compare.
    const QImage src = stripes(2000, 1000, 28);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(src.save(&buffer, format, 95));
    const auto preview = chat_media::make_preview(bytes);
    ASSERT_TRUE(preview);
    ASSERT_EQ(preview->size(), QSize(240, 120));
    auto inner = [](std::vector<double> v) { return std::vector<double>(v.begin() + 8, v.end() - 8); };
    const double contrast = stddev(inner(grey_row(*preview, 60)));
    // The average is taken from the stripes before encoding, so any JPEG loss counts against the
    // preview alone.
    const double box = stddev(inner(box_row(src, 240)));
    EXPECT_GT(contrast, box * 1.08) << "preview " << contrast << " box " << box;
  }
}

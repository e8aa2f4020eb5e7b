/*
 * Resizes an image with a Lanczos-3 kernel in two one-dimensional passes, which needs far fewer
 * reads per output pixel than a two-dimensional kernel. lanczos3 has make_taps work out, once per
 * axis, which inputs feed each output position and with what weights. Rows are then filtered into
 * a float buffer and that buffer's columns into the result. Values stay unrounded and may leave
 * 0..255 between the passes; pack rounds and clamps them once at the end.
 */
#include "ui/media/image_resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace image_resample {
namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double LOBES = 3.0;

double sinc(double x) {
  // The limit at zero, where the formula below would divide 0 by 0.
  if (x == 0.0) return 1.0;
  const double px = PI * x;
  return std::sin(px) / px;
}

double lanczos(double x) {
  x = std::fabs(x);
  return x < LOBES ? sinc(x) * sinc(x / LOBES) : 0.0;
}

// For each output position, the first contributing input index and the normalised weights.
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;  // count[i] weights per output, at offsets[i]
  std::vector<std::size_t> offsets;
};

// Both sizes must be at least 1. Shrinking 480 to 240 gives scale 2 and support 6, so output 10
// has its centre at 20.5 and reads inputs 15 to 26, twelve weights.
Taps make_taps(int in_size, int out_size) {
  Taps taps;
  taps.first.resize(static_cast<std::size_t>(out_size));
  taps.count.resize(static_cast<std::size_t>(out_size));
  taps.offsets.resize(static_cast<std::size_t>(out_size));
  const double scale = static_cast<double>(in_size) / out_size;
  // When shrinking, the kernel is stretched over the input so that it also low-passes; when
  // enlarging it keeps its natural width.
  const double stretch = std::max(1.0, scale);
  const double support = LOBES * stretch;
  for (int i = 0; i < out_size; ++i) {
    // Maps pixel centres, not left edges, so the picture does not shift: at scale 2, output 0 lies
    // at 0.5, midway between inputs 0 and 1.
    const double centre = (i + 0.5) * scale - 0.5;
    // The +1 here and the -1 below leave out inputs exactly at the support's edge, where the
    // kernel is zero.
    int lo = static_cast<int>(std::floor(centre - support)) + 1;
    int hi = static_cast<int>(std::ceil(centre + support)) - 1;
    lo = std::max(lo, 0);
    hi = std::min(hi, in_size - 1);
    if (hi < lo) hi = lo = std::clamp(static_cast<int>(std::lround(centre)), 0, in_size - 1);
    const auto idx = static_cast<std::size_t>(i);
    taps.first[idx] = lo;
    taps.count[idx] = hi - lo + 1;
    taps.offsets[idx] = taps.weights.size();
    double sum = 0.0;
    std::vector<double> w(static_cast<std::size_t>(hi - lo + 1));
    for (int j = lo; j <= hi; ++j) {
      const double v = lanczos((j - centre) / stretch);
      w[static_cast<std::size_t>(j - lo)] = v;
      sum += v;
    }
    if (sum == 0.0) {
      std::fill(w.begin(), w.end(), 0.0);
      w[0] = 1.0;
      sum = 1.0;
    }
    // Dividing by the sum makes the weights add up to 1, so flat areas keep their brightness, also
    // at borders where the range was cut.
    for (double v : w) taps.weights.push_back(static_cast<float>(v / sum));
  }
  return taps;
}

std::uint32_t pack(const float* px, bool alpha) {
  const auto to8 = [](float v) {
    return static_cast<std::uint32_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
  };
  // Opaque images get alpha 255, which also makes the caps below harmless to their colours.
  std::uint32_t a = alpha ? to8(px[3]) : 255u;
  // Ringing can push a premultiplied channel above its alpha; keep the pixel valid.
  std::uint32_t r = std::min(to8(px[0]), a);
  std::uint32_t g = std::min(to8(px[1]), a);
  std::uint32_t b = std::min(to8(px[2]), a);
  return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace

QImage lanczos3(const QImage& src, QSize size) {
  if (src.isNull() || size.width() < 1 || size.height() < 1) return {};
  const bool alpha = src.hasAlphaChannel();
  // Premultiplied colour keeps transparent pixels from bleeding into their neighbours. Both
  // formats store 32-bit 0xAARRGGBB words, so the same loops serve either.
  const QImage in = src.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied
                                              : QImage::Format_RGB32);
  if (in.isNull()) return {};
  const int sw = in.width();
  const int sh = in.height();
  const int dw = size.width();
  const int dh = size.height();
  QImage out(dw, dh, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (out.isNull()) return {};

  const Taps htaps = make_taps(sw, dw);
  const Taps vtaps = make_taps(sh, dh);

  // Horizontal pass into a float buffer of dw x sh, four channels (r, g, b, a).
  std::vector<float> mid(static_cast<std::size_t>(dw) * static_cast<std::size_t>(sh) * 4u);
  for (int y = 0; y < sh; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(in.constScanLine(y));
    float* dst = &mid[static_cast<std::size_t>(y) * static_cast<std::size_t>(dw) * 4u];
    for (int x = 0; x < dw; ++x) {
      const auto xi = static_cast<std::size_t>(x);
      const float* w = &htaps.weights[htaps.offsets[xi]];
      float acc[4] = {0, 0, 0, 0};
      for (int k = 0; k < htaps.count[xi]; ++k) {
        const std::uint32_t p = row[htaps.first[xi] + k];
        acc[0] += w[k] * static_cast<float>((p >> 16) & 0xFF);
        acc[1] += w[k] * static_cast<float>((p >> 8) & 0xFF);
        acc[2] += w[k] * static_cast<float>(p & 0xFF);
        acc[3] += w[k] * static_cast<float>((p >> 24) & 0xFF);
      }
      std::copy(acc, acc + 4, dst + xi * 4u);
    }
  }

  // Vertical pass into the result.
  for (int y = 0; y < dh; ++y) {
    const auto yi = static_cast<std::size_t>(y);
    const float* w = &vtaps.weights[vtaps.offsets[yi]];
    auto* row = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
    for (int x = 0; x < dw; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (int k = 0; k < vtaps.count[yi]; ++k) {
        // Steps down column x of the buffer, one row of dw pixels per tap.
        const float* p = &mid[(static_cast<std::size_t>(vtaps.first[yi] + k) *
                                   static_cast<std::size_t>(dw) +
                               static_cast<std::size_t>(x)) *
                              4u];
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
      }
      row[x] = pack(acc, alpha);
    }
  }
  return out;
}

}  // namespace image_resample

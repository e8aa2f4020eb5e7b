#pragma once
// The chat text size: a percentage kept as a property of the chat list, which the bubbles read
// when they set their fonts.
class QWidget;

namespace text_scale {

inline constexpr const char* PROPERTY = "velto_text_scale";

// px scaled by the percentage of the nearest ancestor of w (w included) that carries one.
int scaled_px(const QWidget* w, int px);

}  // namespace text_scale

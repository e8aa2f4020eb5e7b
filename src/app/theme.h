#pragma once
// Palettes and sizes of every window, in one place.
namespace theme {

// Main window.
inline constexpr const char* ACCENT = "#128C7E";
inline constexpr const char* ACCENT_HOVER = "#075E54";
inline constexpr const char* BG = "#0B141A";
inline constexpr const char* PANEL = "#1F2C34";
inline constexpr const char* BUBBLE_THEM = "#202C33";
inline constexpr const char* TEXT = "#E9EDEF";
inline constexpr const char* MUTED = "#8696A0";
inline constexpr const char* WHITE = "#FFFFFF";
inline constexpr const char* MODE_LINE = "#DCF8C6";
inline constexpr const char* CALL_BTN = "#0F3460";
inline constexpr const char* CALL_BTN_HOVER = "#1A5276";
inline constexpr const char* CHAT_BG_PATTERN = "#111B21";

}  // namespace theme

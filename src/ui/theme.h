#pragma once
// Palettes and sizes of every window, in one place.
namespace theme {

// Main window.
// Darker than the original #128C7E so that white and the mode line read at 4.5:1 on it.
inline constexpr const char* ACCENT = "#0E7A6D";
// The accent as text on the dark backgrounds (ticket line, sign-in title).
inline constexpr const char* ACCENT_TEXT = "#2BB5A5";
// The keyboard focus ring: the light accent, which stands out at 3:1 or more on every dark background.
inline constexpr const char* FOCUS_RING = ACCENT_TEXT;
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

// Chat list (bubbles, system pills, attachment buttons).
inline constexpr const char* CHAT_BG = "#0B141A";
inline constexpr const char* CHAT_OUT = "#005C4B";
inline constexpr const char* CHAT_IN = "#202C33";
inline constexpr const char* CHAT_SYSTEM = "#182229";
inline constexpr const char* CHAT_TEXT = "#E9EDEF";
inline constexpr const char* CHAT_TIME = "#B3D6CD";
inline constexpr const char* CHAT_TIME_IN = "#8696A0";
inline constexpr const char* CHAT_ACCENT = "#0E7A6D";
inline constexpr const char* CHAT_SYSTEM_TIME = "#8D9EA8";
inline constexpr const char* CHAT_SENDER_LABEL = "#53BDEB";
inline constexpr const char* CHAT_ACCENT_HOVER = "#075E54";
// Links in message text: readable on both the customer's teal bubbles and the grey ones.
inline constexpr const char* CHAT_LINK = "#9BD8F5";

// Main window: what its palette leaves open (a dark theme with a blue accent).
inline constexpr const char* FOCUS_BLUE = "#3B82F6";
inline constexpr const char* ENTRY_BG = "#2A3942";
// Failure texts (the sign-in status line), readable on PANEL.
inline constexpr const char* ERROR_TEXT = "#F28B82";
inline constexpr const char* PLACEHOLDER = "#95A5AE";  // entry hints, on ENTRY_BG

// Call window.
namespace call_window {
inline constexpr const char* BG = "#1A1A2E";
inline constexpr const char* PANEL = "#16213E";
inline constexpr const char* TEXT = "#EAEAEA";
inline constexpr const char* MUTED = "#A0AEC0";
inline constexpr const char* END_CALL = "#C0392B";
inline constexpr const char* END_CALL_HOVER = "#E74C3C";
}  // namespace call_window

}  // namespace theme

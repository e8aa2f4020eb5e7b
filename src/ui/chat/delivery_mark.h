#pragma once
// The "Not delivered" mark: small red text under an outgoing bubble whose send failed. It sits on
// the bubble's row and leaves how the bubble itself is built alone.
class QWidget;

namespace chat_ui {

inline constexpr const char* NOT_DELIVERED = "Not delivered";

// Shows or hides the mark on a chat row; a null row, or a row without an outgoing bubble, is
// left as it is.
void set_row_not_delivered(QWidget* row, bool not_delivered);
// Whether the row shows the mark.
bool row_not_delivered(const QWidget* row);

}  // namespace chat_ui

/*
 * Sorts a copy of the notes by after_id, leaving notes_ as it was.
 */
#include "ui/chat/chat_local_notes.h"

#include <algorithm>

namespace chat_local_notes {

std::vector<Note> LocalNotes::in_order() const {
  std::vector<Note> out = notes_;
  // Stable, so notes with the same after_id keep their order from notes_.
  std::stable_sort(out.begin(), out.end(), [](const Note& a, const Note& b) { return a.after_id < b.after_id; });
  return out;
}

}  // namespace chat_local_notes

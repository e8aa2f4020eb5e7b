#pragma once
// The chat's own notes: a call's line, a missed call, a late delivery. The server's conversation
// does not hold them, so a full reload, which draws that conversation again, would lose them; each
// is kept here with the newest message it followed, and the reload draws it again after that one.
#include <cstdint>
#include <string>
#include <vector>

namespace chat_local_notes {

struct Note {
  std::int64_t after_id = 0;  // the highest message id seen when the note was added
  std::string text;
  std::string created_at;     // local ISO time; the note keeps the time it was added at
};

class LocalNotes {
 public:
  void add(Note note) { notes_.push_back(std::move(note)); }
  void clear() { notes_.clear(); }
  const std::vector<Note>& notes() const { return notes_; }

  // The notes in the order a redraw places them: by the message they follow, then as added.
  std::vector<Note> in_order() const;

 private:
  std::vector<Note> notes_;
};

}  // namespace chat_local_notes

#pragma once
// The chat's own notes (a call's line, a missed call, a late delivery) live in the conversation;
// the window's names for them.
#include "session/conversation.h"

namespace chat_local_notes {

using Note = conversation_data::Note;
using LocalNotes = conversation_data::LocalNotes;

}  // namespace chat_local_notes

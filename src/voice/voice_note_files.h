#pragma once
// The per-user private folder for the files the program makes to upload: recorded voice notes and
// pasted pictures. They hold what the customer said or copied, so nobody else on the machine may
// read them or guess their names: the folder is the user's alone (0700 on Linux; the per-user
// temporary folder on Windows), each file is 0600 under a random name, and each is deleted once it
// has been sent or taken off the tray, and at exit. Qt Core only.
#include <QString>

namespace voice_note_files {

// The folder, made (or its permissions repaired) on first use; empty when it cannot be had
// safely: on Linux, when the name is taken by a link, or by a folder of another user.
QString private_dir();

// A new empty file "<prefix><random><suffix>" in the folder, created exclusively, 0600; its
// path, or empty on failure.
QString create_file(const QString& prefix, const QString& suffix);

// True when path is a file the program made in the folder (and so may delete).
bool is_private_file(const QString& path);

// Deletes path when it is one of the program's own files; anything else is left alone.
void remove_file(const QString& path);

// Deletes the program's files in the folder last written more than max_age_s ago: what an
// earlier run that did not end normally left behind.
void remove_stale(qint64 max_age_s);

}  // namespace voice_note_files

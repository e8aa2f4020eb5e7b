#pragma once
// Running one statement of the local store, and what its failures mean.
#include <stdexcept>
#include <string>

#include <QSqlError>
#include <QSqlQuery>
#include <QString>

namespace local_store_sql {

// A failed statement, with SQLite's primary result code.
class StoreError : public std::runtime_error {
 public:
  StoreError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
  int code() const { return code_; }
  // The file's content is not a sound database (SQLITE_CORRUPT, SQLITE_NOTADB).
  bool damaged() const { return code_ == 11 || code_ == 26; }
  // The file cannot take the write: disk full, read-only, I/O error, cannot open, damaged.
  bool refused_by_file() const {
    return code_ == 13 || code_ == 8 || code_ == 10 || code_ == 14 || code_ == 23 || damaged();
  }
  bool busy() const { return code_ == 5 || code_ == 6; }

 private:
  int code_;
};

inline StoreError error_of(const QSqlError& e) {
  bool ok = false;
  int code = e.nativeErrorCode().toInt(&ok);
  if (!ok) code = -1;
  // Extended result codes carry the primary one in their low byte.
  if (code > 255) code &= 0xff;
  return StoreError(code, e.text().toStdString());
}

inline void run(QSqlQuery& q, const char* sql) {
  if (!q.exec(QString::fromUtf8(sql))) throw error_of(q.lastError());
}

// Runs a query made with prepare() and bound values.
inline void run(QSqlQuery& q) {
  if (!q.exec()) throw error_of(q.lastError());
}

inline void prepare(QSqlQuery& q, const char* sql) {
  if (!q.prepare(QString::fromUtf8(sql))) throw error_of(q.lastError());
}

}  // namespace local_store_sql

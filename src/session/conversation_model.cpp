/*
 * Exposes the entries of a Conversation to Qt views as a flat, read-only list. No rows are stored
 * here: rowCount and data read the conversation's entries at the moment of the call. The model
 * registers itself as the conversation's listener, and each before/after pair it receives becomes
 * the matching begin/end call of Qt, so views stay in step with the entries.
 */
#include "session/conversation_model.h"

using conversation_data::Entry;
using conversation_data::Kind;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
// A missing value becomes a null QString, so the role still yields a string, an empty one.
QString q(const std::optional<std::string>& s) {
  return s ? QString::fromStdString(*s) : QString();
}

QString kind_name(Kind kind) {
  switch (kind) {
    case Kind::Message:
      return QStringLiteral("message");
    case Kind::Local:
      return QStringLiteral("local");
    case Kind::Greeting:
      return QStringLiteral("greeting");
    case Kind::Note:
      return QStringLiteral("note");
  }
  return {};
}

}  // namespace

ConversationModel::ConversationModel(Conversation& conv, QObject* parent)
    : QAbstractListModel(parent), conv_(conv) {
  // The conversation holds one listener, so a second model over it would take the notifications
  // away from this one.
  conv_.set_listener(this);
}

ConversationModel::~ConversationModel() { conv_.set_listener(nullptr); }

int ConversationModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(conv_.entries().size());
}

QVariant ConversationModel::data(const QModelIndex& index, int role) const {
  // Keeps the lookup below in bounds: with 3 entries, row 3 gets an empty QVariant.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return {};
  const Entry& e = conv_.entries()[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case BodyRole:
      return q(e.body);
    case SenderRole:
      return q(e.sender);
    case TimeRole:
      return q(e.created_at);
    case AttachmentRole:
      return q(e.attachment_url);
    case MessageTypeRole:
      return q(e.message_type);
    case KindRole:
      return kind_name(e.kind);
    case ExpertNameRole:
      return q(e.expert_name);
    case NotDeliveredRole:
      return e.not_delivered;
    case IdRole:
      return QVariant::fromValue<qint64>(e.id);
    default:
      return {};
  }
}

QHash<int, QByteArray> ConversationModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert(SenderRole, "sender");
  names.insert(BodyRole, "body");
  names.insert(TimeRole, "created_at");
  names.insert(AttachmentRole, "attachment_url");
  names.insert(MessageTypeRole, "message_type");
  names.insert(KindRole, "kind");
  names.insert(ExpertNameRole, "expert_name");
  names.insert(NotDeliveredRole, "not_delivered");
  names.insert(IdRole, "id");
  return names;
}

// Qt's first and last rows are inclusive, so (row, row) is one row; appending to 5 entries
// announces 5 to 5. The entries may change only between this call and after_insert.
void ConversationModel::before_insert(int row) { beginInsertRows({}, row, row); }
void ConversationModel::after_insert() { endInsertRows(); }
void ConversationModel::before_remove(int row) { beginRemoveRows({}, row, row); }
void ConversationModel::after_remove() { endRemoveRows(); }
void ConversationModel::before_reset() { beginResetModel(); }
void ConversationModel::after_reset() { endResetModel(); }
// Names the delivery role alone, so a view that heeds the role list won't refresh other fields.
void ConversationModel::changed(int row) {
  const QModelIndex at = index(row);
  emit dataChanged(at, at, {NotDeliveredRole});
}

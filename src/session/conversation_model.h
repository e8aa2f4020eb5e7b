#pragma once
// A list model over a Conversation: one row per entry, in order. UI thread only; the model
// follows the conversation's changes as they happen.
#include <QAbstractListModel>

#include "session/conversation.h"

class ConversationModel : public QAbstractListModel,
                          private conversation_data::ConversationListener {
  Q_OBJECT

 public:
  enum Role {
    SenderRole = Qt::UserRole + 1,  // "customer", "ai", "expert", …; empty for the chat's own line
    BodyRole,                       // the text as sent (Qt::DisplayRole too)
    TimeRole,                       // created_at as sent; empty when absent
    AttachmentRole,                 // attachment_url; empty when none
    MessageTypeRole,
    KindRole,          // "message", "local", "greeting" or "note"
    ExpertNameRole,    // the name an expert reply arrived with; empty otherwise
    NotDeliveredRole,  // bool: an echo whose delivery failed or is unknown
    IdRole,            // qint64; 0 for none
  };
  Q_ENUM(Role)

  // conv must outlive the model, or be detached from it first (its destructor does that).
  explicit ConversationModel(Conversation& conv, QObject* parent = nullptr);
  ~ConversationModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  void before_insert(int row) override;
  void after_insert() override;
  void before_remove(int row) override;
  void after_remove() override;
  void before_reset() override;
  void after_reset() override;
  void changed(int row) override;

  Conversation& conv_;
};

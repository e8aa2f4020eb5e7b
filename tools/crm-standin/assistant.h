// The stand-in's assistant ("ai" sender) and the wording of its simulated expert: a few canned
// rules about UAE VAT, e-invoicing and corporate tax, and the contact details people give in chat.
#pragma once

#include <QByteArray>
#include <QString>

namespace standin::assistant {

// Contact details found in one chat message; empty fields were not mentioned.
struct ContactHints {
  QString name, phone, role;
  bool any() const { return !name.isEmpty() || !phone.isEmpty() || !role.isEmpty(); }
};

ContactHints extract_contact(const QString& text);

// "Can I talk to a human / an expert / an agent?"
bool asks_for_human(const QString& text);
// "I need an expert now / urgently": the desk hands over without asking.
bool asks_for_human_urgently(const QString& text);

// The assistant's answer to a customer message.
QString answer(const QString& text, const ContactHints& hints);

// What the simulated expert says in reply to a customer message.
QString expert_reply(const QString& text, const QString& expert_name);

// The assistant's note on an uploaded image.
QString vision_note(const QString& filename, qint64 size);

// The assistant's spoken answer to a voice note: a short WAV (16 kHz mono, 16-bit), so that
// clients have an incoming audio attachment to play.
QByteArray voice_reply_wav();

}  // namespace standin::assistant

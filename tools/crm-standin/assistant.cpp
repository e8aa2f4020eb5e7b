/*
 * Builds chat replies by matching regular expressions against a customer's message. No
 * conversation state is kept, so a result depends on the arguments alone. answer does not look for
 * contact details itself: its caller passes in the hints that extract_contact found. answer and
 * expert_reply both draw on topic_answer, so the assistant and the simulated expert say the same
 * about a topic. The voice reply is computed sample by sample, not loaded from a file.
 */
#include "assistant.h"

#include <QRegularExpression>
#include <QtEndian>

#include <cmath>
#include <QStringList>

namespace standin::assistant {
namespace {

constexpr auto CI = QRegularExpression::CaseInsensitiveOption;

// Returns the first topic that matches, or an empty string when none does, which callers test for.
// The order settles messages that fit two patterns: "When is my corporate tax return due?" also
// matches the VAT pattern through "tax return", but gets the corporate answer because that test
// comes first.
QString topic_answer(const QString& text) {
  static const QRegularExpression einvoice(R"(e-?\s?invoic|peppol|einvoic)", CI);
  static const QRegularExpression corporate(R"(corporate\s+tax|\bct\b|9\s?%)", CI);
  static const QRegularExpression vat(R"(\bvat\b|tax\s+return|\bfta\b|5\s?%|\btrn\b)", CI);
  if (einvoice.match(text).hasMatch()) {
    return "E-invoicing in the UAE is being phased in through the Peppol network, with "
           "structured invoices exchanged via accredited service providers. In Velto, turn it on "
           "under **Settings → E-invoicing**:\n\n"
           "- add your TRN\n"
           "- choose your provider\n\n"
           "Each sales invoice then gets a compliant e-invoice file, named like this:\n\n"
           "```\nINV-2026-0001.xml\n```";
  }
  if (corporate.match(text).hasMatch()) {
    return "UAE Corporate Tax is **0%** on taxable income up to AED 375,000 and **9%** above "
           "that. Returns are due within *9 months* of the end of the tax period. Velto's "
           "Corporate Tax report (`Reports → Tax → Corporate Tax`) prepares the figures from "
           "your books.";
  }
  if (vat.match(text).hasMatch()) {
    return "UAE VAT is charged at the standard rate of 5%. Registration is mandatory once taxable "
           "supplies pass **AED 375,000** a year. To prepare the return for the FTA in Velto:\n\n"
           "1. Open **Taxes → VAT Return**.\n"
           "2. Check that each item has the right VAT code (`SR` for standard-rated).\n"
           "3. Press *Submit*.";
  }
  return {};
}

}  // namespace

// Each field is searched on its own and takes the first match. The patterns need a lead-in such as
// "my name is" or "mobile", so a bare name or number is not picked up.
ContactHints extract_contact(const QString& text) {
  static const QRegularExpression name_re(
      R"((?:my name is|name\s*:)\s+([\p{L}][\p{L}'.\-]*(?:\s+[\p{L}][\p{L}'.\-]*){0,3}))",
      CI | QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression phone_re(
      R"((?:mobile|phone|number|cell|whatsapp)(?:\s+(?:number|no\.?))?\s*(?:is|:)?\s*(\+?\d[\d\s\-]{5,17}\d))",
      CI);
  static const QRegularExpression role_re(
      R"((?:i am|i'm|im|role\s*(?:is|:))\s+(?:the\s+|an\s+|a\s+)?(owner|accountant|bookkeeper|manager|director|cfo|finance manager|partner))",
      CI);
  static const QRegularExpression stop_words(R"(\s+(?:and|my|from|i|i'm|the|mobile|phone|role)\b.*$)", CI);

  ContactHints hints;
  if (const auto m = name_re.match(text); m.hasMatch()) {
    QString name = m.captured(1);
    // The name pattern takes up to four words and can run on into the sentence. "My name is Sara
    // Khan and my mobile is..." captures "Sara Khan and my"; cutting from the first stop word
    // leaves "Sara Khan".
    name.remove(stop_words);
    hints.name = name.trimmed();
  }
  if (const auto m = phone_re.match(text); m.hasMatch()) {
    hints.phone = m.captured(1).simplified();
  }
  if (const auto m = role_re.match(text); m.hasMatch()) {
    hints.role = m.captured(1).toLower();
  }
  return hints;
}

bool asks_for_human(const QString& text) {
  static const QRegularExpression re(
      R"(\b(human|real person|agent|expert|executive|representative|staff member)s?\b)",
      CI);
  return re.match(text).hasMatch();
}

bool asks_for_human_urgently(const QString& text) {
  static const QRegularExpression re(R"(\b(urgent|urgently|right now|immediately|asap)\b)", CI);
  return asks_for_human(text) && re.match(text).hasMatch();
}

QString answer(const QString& text, const ContactHints& hints) {
  QStringList parts;
  if (hints.any()) {
    QStringList noted;
    if (!hints.name.isEmpty()) noted << "your name (" + hints.name + ")";
    if (!hints.phone.isEmpty()) noted << "your mobile number (" + hints.phone + ")";
    if (!hints.role.isEmpty()) noted << "your role (" + hints.role + ")";
    parts << "Thank you! I've noted " + noted.join(", ") + ".";
  }
  const QString topic = topic_answer(text);
  if (!topic.isEmpty()) parts << topic;
  if (asks_for_human(text)) {
    parts << "I can connect you with one of our experts: choose an expert from the list and tap "
             "'Connect with Expert'.";
  }
  // Reached only when no hint, topic or request for a human added a part, so "Hello, what is the
  // VAT rate?" gets the VAT answer without a greeting.
  if (parts.isEmpty()) {
    static const QRegularExpression greeting(R"(^\s*(hi|hello|hey|salam|good (morning|afternoon|evening))\b)", CI);
    if (greeting.match(text).hasMatch()) {
      parts << "Hello! How can I help you with Velto today?";
    } else {
      parts << "I'm Oria, the Velto support assistant. I can help with UAE VAT, e-invoicing, "
               "corporate tax and daily use of Velto. Could you tell me a little more about what "
               "you need?";
    }
  }
  return parts.join("\n\n");
}

// Unlike answer, this ignores contact details and requests for a human. Without a topic it quotes
// at most the first 80 characters of the message.
QString expert_reply(const QString& text, const QString& expert_name) {
  const QString first = expert_name.section(' ', 0, 0);
  const QString topic = topic_answer(text);
  if (!topic.isEmpty()) return first + " here. " + topic;
  return first + " here. Thanks, I'm looking into \"" + text.left(80).simplified() +
         "\" in your Velto file now and will come back to you in a moment.";
}

QString vision_note(const QString& filename, qint64 size) {
  return QString("I received your image %1 (%2 bytes). It looks like a Velto screen; tell me what "
                 "you were trying to do and I'll walk you through it.")
      .arg(filename)
      .arg(size);
}

QByteArray voice_reply_wav() {
  // Two seconds of a voice-like hum: a 180 Hz tone with overtones, rising and falling in syllables.
  constexpr int rate = 16000;
  constexpr int samples = rate * 2;
  QByteArray pcm(samples * 2, '\0');
  for (int i = 0; i < samples; ++i) {
    const double t = double(i) / rate;
    // The squared sine peaks four times a second, which gives eight syllables in two seconds, and
    // it starts and ends near zero so the clip does not click.
    const double syllable = std::pow(std::sin(3.14159265358979 * 4.0 * t), 2.0);
    const double w = 2 * 3.14159265358979 * 180.0 * t;
    // The three amplitudes add up to 1.75, so dividing keeps v within -1 to 1. Scaled by 0.35 *
    // 32767, a sample stays below 11469 and cannot overflow the 16-bit cast.
    const double v = (std::sin(w) + 0.5 * std::sin(2 * w) + 0.25 * std::sin(3 * w)) / 1.75;
    qToLittleEndian<qint16>(static_cast<qint16>(v * syllable * 0.35 * 32767), pcm.data() + 2 * i);
  }
  QByteArray wav("RIFF");
  const auto put32 = [&wav](quint32 v) { char b[4]; qToLittleEndian(v, b); wav.append(b, 4); };
  const auto put16 = [&wav](quint16 v) { char b[2]; qToLittleEndian(v, b); wav.append(b, 2); };
  // The RIFF size leaves out its own first 8 bytes: 36 header bytes plus 64000 of samples gives
  // 64036 for a 64044-byte file.
  put32(quint32(36 + pcm.size()));
  wav.append("WAVEfmt ");
  put32(16);
  put16(1);  // PCM
  put16(1);  // mono
  // These four fields must agree: 16000 samples a second at 2 bytes each make 32000 bytes a
  // second, in blocks of 2 bytes, 16 bits per sample.
  put32(rate);
  put32(rate * 2);
  put16(2);
  put16(16);
  wav.append("data");
  put32(quint32(pcm.size()));
  return wav + pcm;
}

}  // namespace standin::assistant

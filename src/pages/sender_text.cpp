/*
 * Builds the sender text from a message's name and address. senderText cuts the address after its
 * last "@" and gives the domain to domainForms, which returns the ASCII form and, when it passes
 * the checks there, a Unicode form to show beside it. SenderText::whole joins the two into one
 * string.
 */
#include "pages/sender_text.h"

#include <QSet>
#include <QString>
#include <QUrl>
#include <algorithm>

#include "base/ascii_text.h"

namespace grelvane {
namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

bool inOneScript(std::string_view text) {
  QSet<int> scripts;
  for (const char32_t c : qText(text).toUcs4()) {
    const QChar::Script script = QChar::script(c);
    // An accent that combines with the letter before it counts as Inherited, so it adds no second
    // script.
    if (script != QChar::Script_Common && script != QChar::Script_Inherited) scripts.insert(script);
  }
  return scripts.size() <= 1;
}

DomainForms domainForms(std::string_view domain) {
  // A plain ASCII name is shown as written; a Unicode one as the ASCII form it stands for.
  const QByteArray ascii = isAscii(domain) ? QByteArray(domain.data(), static_cast<qsizetype>(domain.size()))
                                           : QUrl::toAce(qText(domain));
  if (ascii.isEmpty()) return DomainForms{std::string(domain), {}};
  // The option makes Qt decode under every top-level domain, not only those on its own list.
  // "xn--bcher-kva.example" becomes "bücher.example", which encodes back and is all Latin, so it
  // is shown; "example.org" decodes to itself and gets no second form.
  const QString unicode = QUrl::fromAce(ascii, QUrl::IgnoreIDNWhitelist);
  // A label that is no valid "xn--" encoding decodes to something that does not encode back.
  const bool readable = unicode.compare(QString::fromLatin1(ascii), Qt::CaseInsensitive) != 0 &&
                        QUrl::toAce(unicode).compare(ascii.toLower()) == 0;
  const std::string unicodeText = unicode.toStdString();
  return DomainForms{ascii.toStdString(), readable && inOneScript(unicodeText) ? unicodeText : std::string()};
}

std::string SenderText::whole() const { return unicodeDomain.empty() ? shown : shown + " (" + unicodeDomain + ")"; }

SenderText senderText(const std::string& name, const std::string& address) {
  // The last "@" counts, because a quoted local part may hold one itself. Without an "@" the
  // address is shown unchanged.
  const std::size_t at = address.rfind('@');
  DomainForms domain;
  std::string shownAddress = address;
  if (at != std::string::npos) {
    domain = domainForms(std::string_view(address).substr(at + 1));
    shownAddress = address.substr(0, at + 1) + domain.ascii;
  }
  const std::string trimmed(ascii::trimWhitespace(name));
  const bool named = !trimmed.empty() && !ascii::equalsIgnoringCase(trimmed, address);
  return SenderText{named ? trimmed + " <" + shownAddress + ">" : shownAddress, domain.unicode};
}

}  // namespace grelvane

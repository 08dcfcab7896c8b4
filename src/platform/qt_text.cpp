#include "platform/qt_text.h"

#include <QStringDecoder>

#include "core/text.h"

namespace ormeau {

QString ToDisplay(std::string_view bytes) {
    bool ascii = true;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    const auto size = static_cast<qsizetype>(bytes.size());
    if (ascii || !IsValidUtf8(bytes)) return QString::fromLatin1(bytes.data(), size);
    // A byte-order mark at the start (a list saved by Notepad) stays a
    // character of the text, so that the text goes back to the same bytes.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(QByteArrayView(bytes.data(), size));
}

std::string FromDisplay(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

}  // namespace ormeau

#include "support/catalogue.h"

#include <QFile>
#include <QXmlStreamReader>

const char* const catalogue_resource_path = ":/Files/msg_rectify.xml";

namespace {

// Inner scan: the reader stands on the start of the matching Class element. Elements other
// than Label are stepped into; non-matching labels are skipped with their content.
bool scan_class(QXmlStreamReader& xml, const QString& label_id, const QString& attribute, QString& result)
{
    int depth = 1;
    while (!xml.atEnd() && depth > 0) {
        xml.readNext();
        if (xml.isEndElement()) {
            --depth;
            continue;
        }
        if (!xml.isStartElement()) continue;
        if (xml.name() != QLatin1String("Label")) {
            ++depth;
            continue;
        }
        if (xml.attributes().value(QLatin1String("ID")) != label_id) {
            xml.skipCurrentElement();
            continue;
        }
        result = xml.attributes().value(attribute).toString();
        return true;
    }
    return false;
}

}  // namespace

QString catalogue_text_from(const QString& path, const QString& class_id, const QString& label_id,
                            const QString& fallback, int language)
{
    const QString attribute = language == 59 ? QStringLiteral("Jp") : QStringLiteral("En");
    QString result = fallback;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return result;
    QXmlStreamReader xml(&file);
    if (xml.readNextStartElement() && xml.name() == QLatin1String("tavirel") &&
        xml.attributes().value(QLatin1String("version")) == QLatin1String("1.0")) {
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement() || xml.name() != QLatin1String("Class")) continue;
            if (xml.attributes().value(QLatin1String("ID")) != class_id) {
                xml.skipCurrentElement();
                continue;
            }
            QString found;
            const bool matched = scan_class(xml, label_id, attribute, found);
            // A catalogue that is not well-formed as a whole is not used at all, even where
            // the entry itself could be read.
            while (!xml.atEnd()) xml.readNext();
            if (matched && !xml.hasError()) result = found;
            break;
        }
    }
    file.close();
    return result;
}

QString catalogue_text(const QString& class_id, const QString& label_id, int language)
{
    return catalogue_text_from(QString::fromLatin1(catalogue_resource_path), class_id, label_id, label_id, language);
}

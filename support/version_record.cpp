/*
 * Fills a version record from the attributes of the first Version element directly under the XML
 * root. Reading starts by clearing the record, so values from an earlier read do not survive a
 * failed one, and program_version builds its fallback from the same cleared state.
 */
#include "support/version_record.h"

#include <QFile>
#include <QXmlStreamReader>

// Assigning a default-constructed record also returns kind_code to 0, which is why program_version
// sets it after reading.
void version_record::clear()
{
    *this = version_record();
}

QString version_record::version_string() const
{
    return QString("%1.%2.%3").arg(major).arg(minor).arg(release);
}

bool version_record::read_xml(const QString& path)
{
    clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("tavirel") ||
        xml.attributes().value("version") != QLatin1String("1.0"))
        return false;
    // Other elements are skipped whole, which keeps the loop at the level of the root's children.
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("Version")) {
            xml.skipCurrentElement();
            continue;
        }
        const QXmlStreamAttributes a = xml.attributes();
        auto text = [&](const char* key) { return a.value(QLatin1String(key)).toString(); };
        // A missing or non-numeric attribute gives 0, because toInt returns 0 when it cannot
        // convert.
        auto number = [&](const char* key) { return a.value(QLatin1String(key)).toInt(); };
        company = text("company");
        product = text("product");
        application = text("application");
        jp_description = text("jp_description");
        en_description = text("en_description");
        module = text("module");
        platform = text("platform");
        major = uint16_t(number("major"));
        minor = uint16_t(number("minor"));
        release = uint16_t(number("release"));
        year = number("year");
        month = number("month");
        day = number("day");
        contact = text("contact");
        website = text("website");
        devblog = text("devblog");
        if (company.isEmpty() || application.isEmpty()) {
            clear();
            return false;
        }
        return !xml.hasError();
    }
    clear();
    return false;
}

version_record program_version()
{
    version_record record;
    if (!record.read_xml(":/Files/rectify_version.xml")) {
        record.clear();
        record.set_company("Tavirel");
        record.set_product_name("Epilune");
    }
    record.kind_code = 2;
    return record;
}

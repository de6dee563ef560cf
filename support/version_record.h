#pragma once
// The version record of the application: company, product and version numbers, read from
// an XML resource (root "tavirel" version "1.0", one element "Version" with attributes).
#include <QString>
#include <cstdint>

class version_record {
public:
    QString company, product, application, jp_description, en_description, module, platform;
    QString contact, website, devblog;
    uint16_t major = 0, minor = 0, release = 0;
    int year = 0, month = 0, day = 0;
    int16_t kind_code = 0;  // kind of program the record describes (2: image tool)

    // Fills the record from the XML at path; false (record cleared) when the file cannot be
    // read or is not a version record.
    bool read_xml(const QString& path);
    void clear();
    void set_company(const QString& name) { company = name; }
    void set_product_name(const QString& name)
    {
        product = name;
        application = name;
    }
    QString version_string() const;  // "1.3.0"
};

// The program's own version record from the embedded resource, or the fallback record
// (company "Tavirel", product "Epilune") when it cannot be read; kind_code 2 either way.
version_record program_version();

#pragma once
#include <QString>

class zevq_Properties;
class zevq_Version;

// Modal options dialog over the settings store. Every item is edited with a fitting editor
// (object name = item name), grouped in tabs and labelled in the interface language. The
// items change only when the user accepts; true then. pages selects the set of pages
// (12: every page of an image tool).
bool showZevProperty_ZC(const QString& company, const QString& application, zevq_Properties* store,
                        int pages);

// The About box for the version record, in the interface language of the store.
void showZevAbout_ZC(const zevq_Version* version, const zevq_Properties* store);
